/*
 * Keeps secrets in memory and answers the D-Bus calls a keyring client makes to store, find, read
 * and delete them. One virtual object covers the root path and everything below it, and
 * handleMessage() chooses a branch by member name. Items are keyed by object path: CreateItem
 * hands out the paths, SearchItems finds them, and GetSecrets and Delete take them back. The
 * service runs on its own thread, so m_mutex guards the items against a test calling items()
 * meanwhile.
 */
#include "FakeSecretService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace varnelle::test {

namespace {

const QString kService = "org.freedesktop.secrets";
const QString kRoot = "/org/freedesktop/secrets";
const QString kCollection = "/org/freedesktop/secrets/collection/login";

// The Secret Service's secret structure, D-Bus signature (oayays). Both stream operators below
// must handle the fields in this order, or the signature no longer matches what clients send and
// expect.
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace
} // namespace varnelle::test

// The macro specialises a Qt template and must stand at global scope, which is why the namespace
// is closed and reopened around it.
Q_DECLARE_METATYPE(varnelle::test::SecretValue)

namespace varnelle::test {
namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const SecretValue& s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SecretValue& s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

using SecretMap = QMap<QDBusObjectPath, SecretValue>;
using StringMap = QMap<QString, QString>;

} // namespace
} // namespace varnelle::test

Q_DECLARE_METATYPE(varnelle::test::SecretMap)

namespace varnelle::test {

FakeSecretService::FakeSecretService(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    // QtDBus can marshal these custom types only once they are registered, so this comes before
    // any call can be served.
    qDBusRegisterMetaType<SecretValue>();
    qDBusRegisterMetaType<SecretMap>();
    qDBusRegisterMetaType<StringMap>();
    // SubPath also routes calls on child paths here, such as those made on a single item or on the
    // collection.
    m_connection.registerVirtualObject(kRoot, this, QDBusConnection::SubPath);
    m_connection.registerService(kService);
    m_thread.start();
    moveToThread(&m_thread);
}

FakeSecretService::~FakeSecretService()
{
    // Withdraws the name and the object tree before stopping the thread, then waits for it to end,
    // since it must not outlive the members it uses.
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    m_thread.quit();
    m_thread.wait();
}

QMap<QString, FakeSecretService::Item> FakeSecretService::items() const
{
    // Returns a copy taken under the lock, so the caller can inspect it while the service goes on
    // changing its own map.
    QMutexLocker lock(&m_mutex);
    return m_items;
}

bool FakeSecretService::handleMessage(const QDBusMessage& message,
                                      const QDBusConnection& connection)
{
    QMutexLocker lock(&m_mutex);
    const auto member = message.member();
    const auto args = message.arguments();
    auto reply = [&](const QVariantList& values) {
        auto r = message.createReply();
        r.setArguments(values);
        connection.send(r);
        return true;
    };
    // In this protocol the path "/" means that no prompt is needed, so clients can finish without
    // asking the user.
    const auto none = QVariant::fromValue(QDBusObjectPath("/"));

    // No properties are offered: GetAll gives an empty map, and any other call on this interface
    // gets an error.
    if (message.interface() == "org.freedesktop.DBus.Properties") {
        if (member == "GetAll")
            return reply({QVariant::fromValue(QVariantMap{})});
        connection.send(
            message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty", "no"));
        return true;
    }
    if (member == "OpenSession") {
        // Secrets travel unencrypted over the bus here, so a client that proposes an encrypted
        // session is refused and has to fall back to "plain".
        if (args.value(0).toString() != "plain") {
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.NotSupported",
                                                     "plain sessions only"));
            return true;
        }
        return reply({QVariant::fromValue(QDBusVariant(QString())),
                      QVariant::fromValue(QDBusObjectPath(kRoot + "/session/s1"))});
    }
    // Any alias name resolves to the one collection.
    if (member == "ReadAlias")
        return reply({QVariant::fromValue(QDBusObjectPath(kCollection))});
    if (member == "CreateItem") {
        const auto properties = qdbus_cast<QVariantMap>(args.value(0));
        const auto secret = qdbus_cast<SecretValue>(args.value(1));
        Item item;
        item.label = properties.value("org.freedesktop.Secret.Item.Label").toString();
        item.attributes =
            qdbus_cast<StringMap>(properties.value("org.freedesktop.Secret.Item.Attributes"));
        item.secret = secret.value;
        QString path;
        // The third argument is the replace flag. When it is set, an item with exactly equal
        // attributes is overwritten under its existing path; otherwise a new path is made, the
        // first ending in /login/1.
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it.value().attributes == item.attributes && args.value(2).toBool())
                path = it.key();
        if (path.isEmpty())
            path = kCollection + "/" + QString::number(m_next++);
        m_items[path] = item;
        return reply({QVariant::fromValue(QDBusObjectPath(path)), none});
    }
    if (member == "SearchItems") {
        const auto wanted = qdbus_cast<StringMap>(args.value(0));
        QList<QDBusObjectPath> found;
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            bool matches = true;
            // An item matches when it has every wanted pair, and extra attributes do no harm. An
            // empty request therefore matches all items.
            for (auto w = wanted.begin(); w != wanted.end(); ++w)
                matches = matches && it.value().attributes.value(w.key()) == w.value();
            if (matches)
                found << QDBusObjectPath(it.key());
        }
        // The second list is for locked items and is always empty, as nothing here is ever locked.
        return reply({QVariant::fromValue(found), QVariant::fromValue(QList<QDBusObjectPath>{})});
    }
    if (member == "GetSecrets") {
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
        SecretMap secrets;
        // Unknown paths are left out of the reply instead of failing the whole call.
        for (const auto& path : paths)
            if (m_items.contains(path.path()))
                secrets[path] = {QDBusObjectPath(kRoot + "/session/s1"),
                                 {},
                                 m_items[path.path()].secret,
                                 "text/plain"};
        return reply({QVariant::fromValue(secrets)});
    }
    if (member == "Delete") {
        // The item is identified by the object path the call was made on, not by an argument.
        m_items.remove(message.path());
        return reply({none});
    }
    // Reports every requested object as already unlocked.
    if (member == "Unlock")
        return reply({args.value(0), none});
    // Naming the member in the error shows which call a client made beyond those handled above.
    connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                             "not part of the fake: " + member));
    return true;
}

} // namespace varnelle::test
