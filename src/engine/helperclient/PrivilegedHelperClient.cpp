#include "engine/helperclient/PrivilegedHelperClient.h"

#include "core/base/WorkerPool.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "core/text/QtStrings.h"
#include "engine/helperclient/HelperClientError.h"
#include "helper/HelperConstants.h"
#include "helper/HelperReplies.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <QCoroDBusPendingCall>
#include <QCoroFuture>
#include <QtConcurrent>

#include <utility>

namespace varnelle {
namespace {

bool isSandboxed()
{
    return AppConfig::edition() == AppConfig::Edition::classic;
}

// The program pkexec runs as root must be one only root can change: a root-owned regular file
// that neither group nor others may write, in a folder of the same kind.
bool isRootOnlyProgram(const QString& path)
{
    const auto rootOnly = [](const QFileInfo& info) {
        return !info.isSymLink() && info.ownerId() == 0 &&
               !info.permission(QFileDevice::WriteGroup) &&
               !info.permission(QFileDevice::WriteOther);
    };
    const QFileInfo program(path);
    const QFileInfo folder(program.absolutePath());
    return program.isAbsolute() && program.isFile() && folder.isDir() && rootOnly(program) &&
           rootOnly(folder);
}

} // namespace

PrivilegedHelperClient::PrivilegedHelperClient(QObject* parent)
    : PrivilegedHelperClient(Options(), parent)
{
}

PrivilegedHelperClient::PrivilegedHelperClient(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    refresh();
}

void PrivilegedHelperClient::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

void PrivilegedHelperClient::refresh()
{
    if (isSandboxed()) {
        setStatus({StatusKind::unsupported, {}});
        return;
    }
    // The package always ships the activation file; the bus can start the helper only through
    // systemd, and systemd only while the unit is enabled. A link left pointing at a unit that
    // is gone counts as not installed.
    const bool enabled = QFileInfo(m_options.enabledUnitLink).exists();
    setStatus({enabled ? StatusKind::ready : StatusKind::notInstalled, {}});
}

QCoro::Task<std::optional<PrivilegedHelperClient::SetupFailure>>
PrivilegedHelperClient::runSetup(const QString& action)
{
    if (!isRootOnlyProgram(m_options.setupProgram))
        co_return SetupFailure{-1, "The helper's setup program can be changed by someone other "
                                   "than the administrator."};
    // The administrator prompt may stay open as long as the person likes, so the program runs
    // and is waited for on a worker thread; the window stays live meanwhile.
    const QString pkexec = m_options.pkexec;
    const QString program = m_options.setupProgram;
    auto ran = QtConcurrent::run(
        &workerPool(), [pkexec, program, action]() -> std::optional<SetupFailure> {
            QProcess process;
            process.setProgram(pkexec);
            process.setArguments({program, action});
            process.setStandardInputFile(QProcess::nullDevice());
            process.start();
            if (!process.waitForStarted(-1))
                return SetupFailure{-1, process.errorString().toStdString()};
            process.waitForFinished(-1);
            const bool exited = process.exitStatus() == QProcess::NormalExit;
            if (exited && process.exitCode() == 0)
                return std::nullopt;
            const QString message =
                QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return SetupFailure{exited ? process.exitCode() : -1,
                                message.isEmpty() ? process.errorString().toStdString()
                                                  : message.toStdString()};
        });
    co_return co_await ran;
}

std::optional<std::string> PrivilegedHelperClient::missingForSetup() const
{
    // Trying again cannot help with these: the sentence says what is missing and how to get it.
    const QFileInfo pkexec(m_options.pkexec);
    if (!pkexec.exists() || !pkexec.isExecutable())
        return "Varnelle couldn't install the helper, because the administrator password prompt "
               "(pkexec) isn't installed on this computer. Install the \u201cpkexec\u201d package "
               "with your software manager, then try again.";
    if (!QFileInfo::exists(m_options.setupProgram))
        return "Varnelle couldn't install the helper, because its files aren't on this computer. "
               "The helper comes with Varnelle's Debian package: install Varnelle from the "
               "package, then try again.";
    return std::nullopt;
}

QCoro::Task<> PrivilegedHelperClient::install()
{
    if (isSandboxed()) {
        setStatus({StatusKind::unsupported, {}});
        co_return;
    }
    if (auto missing = missingForSetup()) {
        setStatus({StatusKind::failed, std::move(*missing)});
        co_return;
    }
    QPointer<PrivilegedHelperClient> self(this);
    auto setup = runSetup(QStringLiteral("install"));
    const std::optional<SetupFailure> failure = co_await setup;
    if (!self)
        co_return;
    if (failure) {
        setStatus({StatusKind::failed, setupFailureSentence("install", *failure)});
        co_return;
    }
    refresh();
}

QCoro::Task<> PrivilegedHelperClient::remove()
{
    if (isSandboxed())
        co_return;
    QPointer<PrivilegedHelperClient> self(this);
    auto setup = runSetup(QStringLiteral("remove"));
    const std::optional<SetupFailure> failure = co_await setup;
    if (!self)
        co_return;
    refresh();
    // A removal that did not go through says so beside the state it left, never silently.
    if (failure) {
        Status status = m_status;
        std::string sentence = setupFailureSentence("remove", *failure);
        if (status.kind == StatusKind::ready)
            sentence += " The helper is still installed.";
        if (status.kind != StatusKind::notInstalled) {
            status.failureText = std::move(sentence);
            setStatus(std::move(status));
        }
    }
}

std::string PrivilegedHelperClient::setupFailureSentence(std::string_view action,
                                                         const SetupFailure& failure)
{
    const std::string verb(action);
    const std::string lead = "Varnelle couldn't " + verb + " the helper";
    const std::string unchanged = " Nothing on your computer was changed.";
    const auto says = [&failure](std::string_view text) {
        return failure.errorText.find(text) != std::string::npos;
    };
    // pkexec's own ways of ending: 126 when the person closed the password prompt, 127 when
    // the administrator's approval was not given, with its reason on standard error.
    if (failure.exitStatus == 126)
        return lead +
               ", because the administrator password prompt was closed before it was "
               "answered." +
               unchanged;
    if (failure.exitStatus == 127) {
        if (says("No authentication agent"))
            return lead +
                   ", because no administrator password prompt is running in your "
                   "session. Log out and back in, or start your desktop's polkit "
                   "authentication agent, then try again." +
                   unchanged;
        if (says("authority") || says("PolicyKit1") || says("polkit"))
            return lead +
                   ", because the system's permission service (polkit) can't be "
                   "reached. Install or start the “polkitd” package's service, "
                   "then try again." +
                   unchanged;
        if (says("Not authorized"))
            return lead + ", because the system refused the administrator's approval for it." +
                   unchanged;
    }
    return PlainError::describe(failure.errorText, verb + " the helper", AppConfig::deviceNoun);
}

namespace {

// One call to the helper. Anything but a reply of the expected shape ends the call with
// `unreachable`: no answer within the time-out (a later answer is dropped by the bus
// connection), the helper not installed, the caller turned away, or a foreign reply.
QCoro::Task<QDBusMessage> callHelper(QDBusConnection bus, std::chrono::milliseconds timeout,
                                     std::string_view method, QVariantList arguments,
                                     std::string_view replySignature)
{
    if (isSandboxed())
        throw HelperClientError::unreachable();
    QDBusMessage message = QDBusMessage::createMethodCall(
        qs(HelperConstants::busName), qs(HelperConstants::objectPath),
        qs(HelperConstants::interfaceName), qs(method));
    message.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(message, static_cast<int>(timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != qs(replySignature))
        throw HelperClientError::unreachable();
    co_return reply;
}

} // namespace

QCoro::Task<> PrivilegedHelperClient::purgeInactiveMemory()
{
    auto call =
        callHelper(m_options.bus, m_options.callTimeout, HelperConstants::purgeInactiveMemoryMethod,
                   {}, HelperConstants::purgeInactiveMemoryReply);
    const QDBusMessage reply = co_await call;
    const bool success = reply.arguments().at(0).toBool();
    const auto message = messageFromWire(reply.arguments().at(1).toString().toStdString());
    if (!success)
        throw HelperClientError::refused(message.value_or("purge failed"));
}

QCoro::Task<std::int64_t>
PrivilegedHelperClient::removeSystemJunk(PrivilegedCleanupCategory category)
{
    auto call =
        callHelper(m_options.bus, m_options.callTimeout, HelperConstants::removeSystemJunkMethod,
                   {qs(rawValue(category))}, HelperConstants::removeSystemJunkReply);
    const QDBusMessage reply = co_await call;
    const auto message = messageFromWire(reply.arguments().at(1).toString().toStdString());
    if (message)
        throw HelperClientError::refused(*message);
    co_return static_cast<std::int64_t>(reply.arguments().at(0).toLongLong());
}

QCoro::Task<std::string> PrivilegedHelperClient::helperVersion()
{
    auto call =
        callHelper(m_options.bus, m_options.callTimeout, HelperConstants::helperVersionMethod, {},
                   HelperConstants::helperVersionReply);
    const QDBusMessage reply = co_await call;
    co_return reply.arguments().at(0).toString().toStdString();
}

} // namespace varnelle
