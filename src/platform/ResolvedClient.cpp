/*
 * Talks to systemd-resolved through blocking D-Bus calls on the connection it was given. isRunning
 * asks the bus itself who owns the name, while flushCaches calls the service directly and does not
 * check isRunning first.
 */
#include "platform/ResolvedClient.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace varnelle::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.resolve1");

} // namespace

ResolvedClient::ResolvedClient(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool ResolvedClient::isRunning() const
{
    // interface() is null on a connection that is not open, so both tests come before its use.
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const auto reply = m_bus.interface()->isServiceRegistered(kService);
    // A failed query counts as not running.
    return reply.isValid() && reply.value();
}

std::optional<std::string> ResolvedClient::flushCaches() const
{
    auto call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/resolve1"),
        QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("FlushCaches"));
    // Without this flag the service may refuse the call outright instead of letting an
    // authorisation prompt appear.
    call.setInteractiveAuthorizationAllowed(true);
    // An authorisation prompt may stand open for a while.
    const auto reply = m_bus.call(call, QDBus::Block, 120'000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return std::nullopt;
    auto message = reply.errorMessage().trimmed().toStdString();
    // Falls back from the error's text to its name, then to a fixed sentence, so a failure has
    // words to show.
    if (message.empty())
        message = reply.errorName().toStdString();
    if (message.empty())
        message = "The DNS cache could not be flushed.";
    return message;
}

} // namespace varnelle::platform
