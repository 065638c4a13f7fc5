#pragma once

#include "helper/HelperConstants.h"
#include "helper/PrivilegedCleanupCategory.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// The application's side of the privileged helper: whether the helper is installed (its unit
// is enabled, which links it under the alias its bus activation starts), installing and removing it
// through pkexec and the package's fixed setup program, and the helper's calls over the system bus.
// Main thread only.
class PrivilegedHelperClient : public QObject {
    Q_OBJECT
public:
    enum class StatusKind { failed, ready, awaitingApproval, notInstalled, unsupported };

    struct Status {
        StatusKind kind = StatusKind::notInstalled;
        // The sentence shown: for `failed`, and for `ready` after a removal that did not go
        // through.
        std::string failureText;

        bool operator==(const Status&) const = default;
    };

    struct Options {
        QDBusConnection bus = QDBusConnection::systemBus();
        // A call that gets no answer in this time ends with `unreachable`. Long enough for the
        // person to answer the administrator prompt and for a large folder to be cleared.
        std::chrono::milliseconds callTimeout = std::chrono::minutes(10);
        QString pkexec = QStringLiteral("/usr/bin/pkexec");
        QString setupProgram = QStringLiteral("/usr/libexec/varnelle/varnelle-helper-setup");
        // Present while the helper's unit is enabled (systemctl enable makes it).
        QString enabledUnitLink =
            QStringLiteral("/etc/systemd/system/") +
            QString::fromUtf8(HelperConstants::unitAlias.data(),
                              static_cast<qsizetype>(HelperConstants::unitAlias.size()));
    };

    explicit PrivilegedHelperClient(QObject* parent = nullptr);
    explicit PrivilegedHelperClient(Options options, QObject* parent = nullptr);

    const Status& status() const { return m_status; }

    // How the setup program run through pkexec ended, when it failed: its exit status (-1 when
    // it did not start or crashed) and what it wrote to its standard error.
    struct SetupFailure {
        int exitStatus = -1;
        std::string errorText;
    };
    // The sentence for a failed install or remove ("install" or "remove"): a closed password
    // prompt, a refusal, polkit out of reach or no password prompt in this session each say
    // what happened.
    static std::string setupFailureSentence(std::string_view action, const SetupFailure& failure);

    // Re-reads whether the helper is installed.
    void refresh();
    // Installs or removes the helper as the administrator, then refreshes.
    QCoro::Task<> install();
    QCoro::Task<> remove();

    // The helper's calls. Each fails with HelperClientError.
    QCoro::Task<> purgeInactiveMemory();
    QCoro::Task<std::int64_t> removeSystemJunk(PrivilegedCleanupCategory category);
    QCoro::Task<std::string> helperVersion();

signals:
    void statusChanged();

private:
    void setStatus(Status status);
    // The sentence for a setup that cannot start here (no pkexec, no setup program), or none.
    std::optional<std::string> missingForSetup() const;
    // Runs the setup program as root; the failure's message, or none when it succeeded.
    QCoro::Task<std::optional<SetupFailure>> runSetup(const QString& action);

    Options m_options;
    Status m_status;
};

} // namespace varnelle
