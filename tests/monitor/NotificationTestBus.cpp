/*
 * Plays the desktop notification service on a D-Bus connection so that tests can see what a client
 * sends. The constructor claims the object path and service name, after which QtDBus passes
 * incoming calls to handleMessage, which answers them by hand. Accepted Notify calls are stored
 * under m_lock and read back through notices(), while click() sends traffic the other way, as a
 * signal to the client.
 */
#include "NotificationTestBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>

#include <atomic>

namespace varnelle::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, bool readsMarkup)
    : m_connection(std::move(connection)), m_readsMarkup(readsMarkup)
{
    // The object goes up before the name, so a client that sees the name appear finds the path
    // already served; if the first step fails, the name is not requested.
    m_registered =
        m_connection.registerVirtualObject(kPath, this) && m_connection.registerService(kService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(kPath);
}

std::vector<ReceivedNotice> FakeNotificationServer::notices() const
{
    // The copy is made under the lock, so callers can walk it while new calls arrive.
    std::lock_guard lock(m_lock);
    return m_notices;
}

void FakeNotificationServer::click(uint id, const QString& action)
{
    auto signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    // The id is not checked against m_notices, so a click can name a notice that was never sent.
    signal << id << action;
    m_connection.send(signal);
}

QString FakeNotificationServer::introspect(const QString&) const
{
    return {};
}

bool FakeNotificationServer::handleMessage(const QDBusMessage& message,
                                           const QDBusConnection& connection)
{
    if (message.interface() != kInterface)
        return false;
    const QString member = message.member();
    if (member == QLatin1String("GetCapabilities")) {
        QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
        if (m_readsMarkup)
            caps << QStringLiteral("body-markup");
        // One QVariant around the list makes it a single array argument; the braced list in the
        // next branch yields four separate strings.
        connection.send(message.createReply(QVariant(caps)));
        return true;
    }
    if (member == QLatin1String("GetServerInformation")) {
        connection.send(message.createReply({QStringLiteral("fake"), QStringLiteral("varnelle"),
                                             QStringLiteral("1"), QStringLiteral("1.2")}));
        return true;
    }
    if (member == QLatin1String("Notify")) {
        // A refused call is not recorded and uses up no id.
        if (refuse) {
            connection.send(message.createErrorReply(QStringLiteral("org.example.Refused"),
                                                     QStringLiteral("Too many notifications")));
            return true;
        }
        const auto args = message.arguments();
        ReceivedNotice notice;
        // value() gives an invalid QVariant past the end, so a short call leaves fields empty or
        // zero. Index 2, the icon, is skipped.
        notice.appName = args.value(0).toString();
        notice.replacesID = args.value(1).toUInt();
        notice.summary = args.value(3).toString();
        notice.body = args.value(4).toString();
        notice.actions = qdbus_cast<QStringList>(args.value(5));
        notice.hints = qdbus_cast<QVariantMap>(args.value(6));
        {
            std::lock_guard lock(m_lock);
            // Replacing id 5 returns 5 and leaves the counter alone, yet still appends, so both
            // versions stay in arrival order.
            notice.id = notice.replacesID != 0 ? notice.replacesID : m_nextID++;
            m_notices.push_back(notice);
        }
        // Sent after storing, so a client holding the reply can count on notices() including its
        // entry.
        connection.send(message.createReply(QVariant::fromValue(notice.id)));
        return true;
    }
    return false;
}

} // namespace varnelle::test
