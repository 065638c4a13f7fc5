/*
 * Quitting tries three routes in order, the application's D-Bus quit action, closing its windows,
 * then SIGTERM, and stops at the first one that takes. quit() and canQuitPolitely() both find the
 * action through quitActionPath(), so the question and the request apply the same tests. The bus
 * and window routes reach only processes that the controller's mayAsk() accepts. Signals go to the
 * controller with the whole target list.
 */
#include "monitor/LinuxAppQuitter.h"

#include "monitor/VitalsError.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace varnelle {

namespace {

// Applies to the List and ActivateAction calls separately, so an application that hangs can hold
// quit() for up to four seconds across the two.
constexpr int busTimeoutMs = 2000;

} // namespace

LinuxAppQuitter::LinuxAppQuitter(std::shared_ptr<const LinuxProcessSampler> sampler,
                                 std::shared_ptr<LinuxProcessController> controller,
                                 QDBusConnection bus, std::shared_ptr<WindowCloser> windows)
    : m_sampler(std::move(sampler)), m_controller(std::move(controller)), m_bus(std::move(bus)),
      m_windows(std::move(windows))
{
}

std::optional<QString> LinuxAppQuitter::objectPath(std::string_view applicationID)
{
    // A well-known bus name: two or more dot-separated elements, none starting with a digit.
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    const QString id =
        QString::fromUtf8(applicationID.data(), static_cast<int>(applicationID.size()));
    // 255 characters is the D-Bus limit for a name. An id without a dot, such as "editor", fails
    // the pattern and so never gets a quit action.
    if (id.size() > 255 || !name.match(id).hasMatch())
        return std::nullopt;
    QString path = QLatin1Char('/') + id;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    // Object path elements allow no hyphen, though bus names do: "org.my-app.Editor" becomes
    // "/org/my_app/Editor".
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

std::optional<QString>
LinuxAppQuitter::quitActionPath(const std::string& applicationID,
                                const std::vector<ProcessTarget>& targets) const
{
    const auto path = objectPath(applicationID);
    if (!path || !m_bus.isConnected() || !m_bus.interface())
        return std::nullopt;
    const QString service = QString::fromStdString(applicationID);
    // Anyone may own a name: only the application's own process is asked.
    const QDBusReply<uint> owner = m_bus.interface()->servicePid(service);
    // Also the ordinary case of an application that is not running under this name.
    if (!owner.isValid())
        return std::nullopt;
    const auto ownerPID = static_cast<std::int32_t>(owner.value());
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const ProcessTarget& t) { return t.pid == ownerPID; });
    // A matching pid is not enough, since pids are reused; mayAsk() has to accept the target as
    // well.
    if (target == targets.end() || !m_controller->mayAsk(*target))
        return std::nullopt;

    const QDBusReply<QStringList> actions =
        m_bus.call(QDBusMessage::createMethodCall(service, *path, QStringLiteral("org.gtk.Actions"),
                                                  QStringLiteral("List")),
                   QDBus::Block, busTimeoutMs);
    // An application can own its name without exporting actions; the failed reply then sends the
    // caller on to the next route.
    if (!actions.isValid() || !actions.value().contains(QStringLiteral("quit")))
        return std::nullopt;
    return path;
}

bool LinuxAppQuitter::canQuitPolitely(const std::optional<std::string>& applicationID,
                                      const std::vector<ProcessTarget>& targets) const
{
    if (applicationID && quitActionPath(*applicationID, targets))
        return true;
    if (!m_windows)
        return false;
    std::vector<std::int32_t> askable;
    for (const auto& target : targets)
        if (m_controller->mayAsk(target))
            askable.push_back(target.pid);
    // An empty list is settled here, so the window closer is never asked about no processes.
    return !askable.empty() && m_windows->hasWindows(askable);
}

bool LinuxAppQuitter::askThroughQuitAction(const std::string& applicationID,
                                           const std::vector<ProcessTarget>& targets,
                                           const std::optional<std::string>& appName) const
{
    const auto path = quitActionPath(applicationID, targets);
    if (!path)
        return false;
    const QString service = QString::fromStdString(applicationID);
    auto activate = QDBusMessage::createMethodCall(service, *path,
                                                   QStringLiteral("org.freedesktop.Application"),
                                                   QStringLiteral("ActivateAction"));
    activate << QStringLiteral("quit") << QVariant::fromValue(QVariantList())
             << QVariant::fromValue(QVariantMap());
    const QDBusMessage reply = m_bus.call(activate, QDBus::Block, busTimeoutMs);
    // An error or a timeout throws instead of returning false. With false, quit() would go on to
    // close windows or send SIGTERM to an application that had just declined.
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw VitalsError::declinedToQuit(appName);
    return true;
}

LinuxAppQuitter::Way LinuxAppQuitter::quit(const std::optional<std::string>& applicationID,
                                           const std::vector<ProcessTarget>& targets,
                                           const std::optional<std::string>& appName) const
{
    if (applicationID && askThroughQuitAction(*applicationID, targets, appName))
        return Way::quitAction;

    if (m_windows) {
        std::vector<std::int32_t> askable;
        for (const auto& target : targets)
            if (m_controller->mayAsk(target))
                askable.push_back(target.pid);
        // When the closer reports false, control falls through to SIGTERM.
        if (!askable.empty() && m_windows->closeWindows(askable))
            return Way::closeWindows;
    }

    // Receives every target, not just the askable ones, because the controller makes its own check
    // on each before signalling.
    m_controller->terminateEach(targets);
    return Way::terminate;
}

void LinuxAppQuitter::forceQuit(const std::vector<ProcessTarget>& targets) const
{
    m_controller->forceTerminateEach(targets);
}

} // namespace varnelle
