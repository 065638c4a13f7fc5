/*
 * Sends notices to the notification server over D-Bus and turns clicks on them back into
 * activated() signals. post() records each accepted notice in two maps, identifier to server id
 * and server id to notice. The first lets a later post with the same identifier replace the
 * notice, the second lets a click find its identifier and userInfo, and the closing signal clears
 * both. m_lock guards the maps and the cached markup answer, and is released during bus calls and
 * signal emission.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace varnelle::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // The empty service name accepts the signal from whichever sender owns the path, so ids that
    // were not issued to this object arrive too and are filtered by m_noticeByID.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

bool DesktopNotifications::isAvailable() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const auto registered = m_bus.interface()->isServiceRegistered(kService);
    if (registered.isValid() && registered.value())
        return true;
    const auto activatable = m_bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

QString DesktopNotifications::escapedMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

bool DesktopNotifications::serverReadsMarkup()
{
    {
        std::lock_guard lock(m_lock);
        if (m_markup >= 0)
            return m_markup == 1;
    }
    const QDBusReply<QStringList> reply = m_bus.call(QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("GetCapabilities")));
    // Without an answer, escaping is the safe side: a stray "&amp;" beats injected markup.
    const bool markup = !reply.isValid() || reply.value().contains(QStringLiteral("body-markup"));
    // The lock was not held during the blocking call, so two threads may both ask the server the
    // first time; each then stores its own answer.
    std::lock_guard lock(m_lock);
    m_markup = markup ? 1 : 0;
    return markup;
}

std::uint32_t DesktopNotifications::post(const DesktopNotice& notice)
{
    // Zero asks the server for a new notice; a known id asks it to replace that one.
    std::uint32_t replaces = 0;
    {
        std::lock_guard lock(m_lock);
        if (auto it = m_idByIdentifier.find(notice.identifier); it != m_idByIdentifier.end())
            replaces = it->second;
    }
    auto body = QString::fromStdString(notice.body);
    if (serverReadsMarkup())
        body = escapedMarkup(body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.brinmoor.varnelle"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Varnelle") << static_cast<uint>(replaces) << QString()
         << QString::fromStdString(notice.title) << body
         << QStringList{kDefaultAction, QStringLiteral("Open")} << hints << -1;
    const QDBusReply<uint> reply = m_bus.call(call);
    // A failed call leaves both maps as they were, so an earlier notice with this identifier stays
    // known.
    if (!reply.isValid())
        return 0;
    const auto id = reply.value();
    std::lock_guard lock(m_lock);
    // The server may answer a replacement with a new id. If 5 was to be replaced and 9 comes back,
    // the record of 5 is dropped and the identifier now leads to 9.
    if (replaces != 0 && replaces != id)
        m_noticeByID.erase(replaces);
    m_idByIdentifier[notice.identifier] = id;
    m_noticeByID[id] = notice;
    return id;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    if (action != kDefaultAction)
        return;
    DesktopNotice notice;
    {
        std::lock_guard lock(m_lock);
        auto it = m_noticeByID.find(id);
        if (it == m_noticeByID.end())
            return; // another application's notice
        notice = it->second;
    }
    // Emitted from a copy after the lock is released: a directly connected slot may call post(),
    // which takes the same non-recursive mutex.
    emit activated(QString::fromStdString(notice.identifier), notice.userInfo);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    std::lock_guard lock(m_lock);
    auto it = m_noticeByID.find(id);
    if (it == m_noticeByID.end())
        return;
    // The identifier is forgotten only if it still leads to this id. When two posts of one
    // identifier got 5 and 6 and the map holds 6, closing 5 must not remove it.
    if (auto known = m_idByIdentifier.find(it->second.identifier);
        known != m_idByIdentifier.end() && known->second == id)
        m_idByIdentifier.erase(known);
    m_noticeByID.erase(it);
}

} // namespace varnelle::platform
