#pragma once

#include "core/MaintenanceEngine.h"
#include "core/RunningAppProbe.h"
#include "core/ScanEventCoalescer.h"
#include "core/ScanSizeCache.h"
#include "engine/EngineSinks.h"
#include "engine/FoundItems.h"
#include "engine/LinuxRunningApps.h"
#include "engine/SectionScans.h"
#include "platform/XdgPaths.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class ScanSession;

// The maintenance engine of this system: scans the sections, moves a reviewed selection to
// the Trash and tells which processes belong to a listed application.
//
// Every operation gets a stop token of its own; stopScan() stops the operation running now
// and never a later one. Operations that use the per-scan state (scans and cleans) run one at
// a time: a second caller waits for the first instead of disturbing it.
class LinuxMaintenanceEngine : public MaintenanceEngine, public RunningAppProbe {
public:
    struct Options {
        // The person's home folder; by default the password database's.
        std::optional<std::filesystem::path> home;
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<double()> monotonicSeconds;
        std::string tempRoot = "/tmp";
        std::string x11SocketDir = "/tmp/.X11-unix";
        std::string systemCachesRoot = "/var/cache";
        std::string systemLogsRoot = "/var/log";
        std::filesystem::path systemFlatpak = "/var/lib/flatpak";
        std::filesystem::path snapMounts = "/snap";
        std::filesystem::path snapd = "/var/lib/snapd";
        std::filesystem::path dpkgAdmin = "/var/lib/dpkg";
        // systemd's administrator configuration (user and system units).
        std::filesystem::path systemdConfig = "/etc/systemd";
        std::filesystem::path procRoot = "/proc";
        // Folders of desktop entries; by default the XDG application folders.
        std::optional<std::vector<std::filesystem::path>> applicationDirectories;
    };

    LinuxMaintenanceEngine();
    explicit LinuxMaintenanceEngine(Options options);

    HealthScore computeHealthScore(std::stop_token stop) override;
    bool isSectionAvailable(Section section) const override;
    std::vector<ScanCategory> scan(Section section, std::stop_token stop) override;
    ScanProgressSink scanProgress() const override;
    void setScanProgress(ScanProgressSink sink) override;
    ScanEventSink scanEvents() const override;
    void setScanEvents(ScanEventSink sink) override;
    // Stops the operation running now and clears the progress sink; the event sink stays.
    void stopScan() override;
    CleanupResult clean(const std::vector<ScanItem>& items, std::stop_token stop) override;
    std::vector<ToolAction> availableTools() const override;
    CleanupResult run(const ToolAction& tool, std::stop_token stop) override;
    std::string deviceName() const override;
    bool supportsDuskmapDrillDown() const override { return true; }
    std::vector<ScanCategory> scanDuskmap(const std::string& path, std::stop_token stop) override;

    // The processes of the person that run the listed application at `path`, in pid order.
    std::vector<std::int32_t> runningProcessIDs(const std::string& path) const override;

    // The display name of the installed application with this id, if one is installed.
    std::optional<std::string> installedAppName(const std::string& id) const;

    // The sandboxed edition: classic, inside Flatpak.
    static bool isSandboxed();

private:
    platform::XdgPaths paths() const;
    std::vector<ScanCategory> runSection(ScanSession& session, const platform::XdgPaths& paths);
    SectionScans::Environment sectionScansEnvironment(const platform::XdgPaths& paths);
    bool canRemove(const std::string& path, const std::string& home) const;
    std::set<std::string> runningFlatpakApps(const platform::XdgPaths& paths) const;

    // The stop source of the operation running now, so stopScan() reaches it.
    class CurrentOperation;

    Options m_options;
    EngineSinks m_sinks;
    ScanEventCoalescer m_coalescer;
    ScanSizeCache m_appSizes{4096};
    FoundItems m_found;
    std::atomic<double> m_openWait{8.0};

    std::mutex m_operationLock; // one operation on the per-scan state at a time
    mutable std::mutex m_stopLock;
    std::stop_source* m_currentStop = nullptr;

    mutable std::mutex m_appsLock;
    std::map<std::string, AppIdentity> m_appIdentities;
    mutable std::optional<std::map<std::string, std::string>> m_appNames;
};

} // namespace varnelle
