#pragma once

#include "core/health/ToolAction.h"
#include "core/scan/CleanupResult.h"
#include "platform/FreedesktopTrash.h"

#include <QDBusConnection>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// The engine's three one-purpose tools: empty the Trash, flush the DNS cache and rebuild the
// applications database. Child programs run by absolute path with an argument list, never
// through a shell. One tool runs at a time; a second request waits for the first.
class MaintenanceTools {
public:
    inline static constexpr std::string_view emptyTrashID = ToolAction::emptyTrashID;
    inline static constexpr std::string_view flushDnsID = "flush-dns";
    inline static constexpr std::string_view rebuildID = "rebuild-launch-services";
    inline static constexpr std::string_view noApplicationsFolder =
        "No Applications folder found to re-register.";

    struct Environment {
        // The person's $XDG_DATA_HOME: its Trash, applications and mime folders.
        std::filesystem::path dataHome;
        // The Trash folders emptied, home Trash first; by default the person's own ones.
        std::function<std::vector<platform::TrashDirectory>()> trashDirectories;
        // The bus on which systemd-resolved is looked for; by default the system bus.
        std::optional<QDBusConnection> resolvedBus;
        std::filesystem::path nscd = "/usr/sbin/nscd";
        // nscd runs when one of these sockets exists.
        std::vector<std::filesystem::path> nscdSockets{"/run/nscd/socket", "/var/run/nscd/socket"};
        std::filesystem::path updateDesktopDatabase = "/usr/bin/update-desktop-database";
        std::filesystem::path updateMimeDatabase = "/usr/bin/update-mime-database";
        std::function<std::chrono::system_clock::time_point()> now;
    };

    explicit MaintenanceTools(Environment environment);

    // The three tools; measures the Trash anew on every call.
    std::vector<ToolAction> availableTools(std::stop_token stop = {}) const;
    // Throws EngineError, the system's error when a program cannot be started, or
    // CancellationError when stopped before anything was removed.
    CleanupResult run(const ToolAction& tool, std::stop_token stop);

    // What emptying the Trash releases: every entry measured to depth 8, at most 40,000 entries
    // each, with its info file, and the Trash's directorysizes cache.
    std::int64_t trashSize(std::stop_token stop) const;

    // Runs a program and returns its standard output; a status other than 0 fails with
    // cleanFailed carrying the trimmed standard error, or "<name> exited with status <n>.".
    static std::string runSystemTool(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments);

private:
    enum class DnsMethod { resolved, nscd, none };
    DnsMethod dnsMethod() const;
    std::vector<platform::TrashDirectory> trashes() const;
    CleanupResult emptyTrash(std::stop_token stop) const;
    CleanupResult flushDns() const;
    CleanupResult rebuildApplicationsDatabase() const;
    CleanupResult success(std::string category) const;

    Environment m_env;
    std::mutex m_runLock;
};

} // namespace varnelle
