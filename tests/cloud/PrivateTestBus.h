#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDir>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <vector>

namespace varnelle::test {

// A dbus-daemon of the test's own, with no activatable services: only the fakes the test
// registers answer on it.
class PrivateTestBus {
public:
    PrivateTestBus();
    ~PrivateTestBus();
    bool started() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QDBusConnection connect();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    std::vector<QString> m_connections;
};

// A service that only answers org.freedesktop.DBus.Properties.Get from a table, served on a
// thread of its own so the test's thread may make blocking calls to it.
class FakePropertyService : public QDBusVirtualObject {
public:
    FakePropertyService(QDBusConnection connection, const QString& service, const QString& path);
    ~FakePropertyService() override;

    // Answers at one more object path of the same service.
    void serve(const QString& path);
    void set(const QString& interface, const QString& name, const QVariant& value);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    QDBusConnection m_connection;
    QString m_service;
    std::vector<QString> m_paths;
    QThread m_thread;
    mutable QMutex m_mutex;
    QMap<QPair<QString, QString>, QVariant> m_values;
};

} // namespace varnelle::test
