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
        std::string failureText; // the sentence shown, for `failed` only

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
    QCoro::Task<std::optional<std::string>> runSetup(const QString& action);

    Options m_options;
    Status m_status;
};

} // namespace varnelle
