#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <QVariant>

#include <vector>

namespace varnelle::test {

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
