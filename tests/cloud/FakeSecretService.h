#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QThread>

namespace varnelle::test {

// A small stand-in for the desktop keyring on a test bus: the parts of the freedesktop Secret
// Service that storing, finding and removing a password use (plain sessions, the "default"
// collection alias, CreateItem, SearchItems, GetSecrets, Item.Delete). Served on a thread of
// its own so the test's thread may block on calls to it.
class FakeSecretService : public QDBusVirtualObject {
public:
    explicit FakeSecretService(QDBusConnection connection);
    ~FakeSecretService() override;

    struct Item {
        QMap<QString, QString> attributes;
        QString label;
        QByteArray secret;
    };
    QMap<QString, Item> items() const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    QDBusConnection m_connection;
    QThread m_thread;
    mutable QMutex m_mutex;
    QMap<QString, Item> m_items; // by object path
    int m_next = 1;
};

} // namespace varnelle::test
