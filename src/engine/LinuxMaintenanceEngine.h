#pragma once

#include "core/access/SystemAccessProvider.h"
#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/capabilities/LastCopyChecking.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/PrivilegedHelping.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/capabilities/TrashMeasuring.h"
#include "core/health/HalvornActions.h"
#include "core/protection/ProtectionWatching.h"
#include "core/scan/RunningAppProbe.h"
#include "core/scan/ScanEventCoalescer.h"
#include "core/scan/ScanSizeCache.h"
#include "core/vitals/MemoryPressure.h"
#include "engine/base/EngineSinks.h"
#include "engine/clean/FoundItems.h"
#include "engine/helperclient/PrivilegedHelperAccess.h"
#include "engine/scans/CleanupScan.h"
#include "engine/scans/InstalledAppNames.h"
#include "engine/scans/RemovalRule.h"
#include "engine/scans/SectionScans.h"
#include "engine/services/FolderAccessGrants.h"
#include "engine/services/LinuxProtectionWatch.h"
#include "engine/services/LinuxRunningApps.h"
#include "engine/services/LinuxVolumeProvider.h"
#include "engine/tools/MaintenanceTools.h"
#include "monitor/MaintenanceSchedule.h"
#include "monitor/MonitorServices.h"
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

class AutoMaintenance;
class MaintenanceScheduleSlot;
class ScanSession;

// The maintenance engine of this system: scans the sections, moves a reviewed selection to
// the Trash and tells which processes belong to a listed application.
//
// Every operation is stopped through the token and told through the listeners passed with its
// own call; the engine keeps no "current operation". Operations that use the per-scan state
// (scans and cleans) run one at a time: a second caller waits for the first instead of
// disturbing it.
class LinuxMaintenanceEngine : public MaintenanceEngine,
                               public RunningAppProbe,
                               public SystemAccessProvider,
                               public DiskVolumeProviding,
                               public HalvornActions,
                               public ProtectionWatching,
                               public PrivilegedHelping,
                               public SystemVitalsProvider,
                               public ProcessManager,
                               public ProcessPriorityManager,
                               public AppProcessGrouping,
                               public NetworkMonitor,
                               public MaintenanceScheduler,
                               public TrashMeasuring,
                               public LastCopyChecking,
                               public std::enable_shared_from_this<LinuxMaintenanceEngine> {
public:
    struct Options {
        // The person's home folder; by default the password database's.
        std::optional<std::filesystem::path> home;
        std::function<std::chrono::system_clock::time_point()> now;
        // Seconds of a monotonic clock; read from the scans' helper threads too.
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

        // Tools, grants, volumes and the protection watch. Fields left empty take the
        // engine's defaults (its data folder, the standard settings, this engine's score).
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<FolderChooser> folderChooser;
        std::filesystem::path startupVolume = "/";
        std::function<MemoryPressure()> memoryPressure;
        std::optional<MaintenanceTools::Environment> tools;
        LinuxVolumeProvider::Environment volumes;
        LinuxProtectionWatch::Environment protectionWatch;
        // How the helper is reached; by default the system bus and the package's programs.
        PrivilegedHelperClient::Options helper;
        // The process, vitals and network readers; their /proc is `procRoot`.
        MonitorServices::Environment monitors;
        // Where the hourly schedule is held, shared with whoever else starts one for this engine
        // (main()'s AutoMaintenance), so the application never runs two. Empty: the engine's own.
        std::shared_ptr<MaintenanceScheduleSlot> scheduleSlot;
    };

    LinuxMaintenanceEngine();
    explicit LinuxMaintenanceEngine(Options options);
    ~LinuxMaintenanceEngine() override;

    HealthScore computeHealthScore(std::stop_token stop) override;
    bool isSectionAvailable(Section section) const override;
    using MaintenanceEngine::scan;
    std::vector<ScanCategory> scan(Section section, std::stop_token stop,
                                   const ScanListeners& listeners) override;
    CleanupResult clean(const std::vector<ScanItem>& items, std::stop_token stop) override;
    ScanCategory measureTrash(std::stop_token stop) override;
    std::vector<std::size_t> lastCopiesIn(const std::vector<ScanItem>& items) const override;
    std::vector<ToolAction> availableTools() const override;
    CleanupResult run(const ToolAction& tool, std::stop_token stop) override;
    std::string deviceName() const override;
    std::filesystem::path speedTestDirectory() const override;
    bool supportsDuskmapDrillDown() const override { return true; }
    std::vector<ScanCategory> scanDuskmap(const std::string& path, std::stop_token stop) override;

    // The processes of the person that run the listed application at `path`, in pid order.
    std::vector<std::int32_t> runningProcessIDs(const std::string& path) const override;

    // The sandboxed edition: classic, inside Flatpak.
    static bool isSandboxed();

    // HalvornActions
    std::vector<ScanItem> planTuneUp(std::stop_token stop) override;
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>& approved,
                                     std::stop_token stop) override;
    QuickActionOutcome performSecurityCheck(std::stop_token stop) override;

    // SystemAccessProvider
    bool requiresAccessGrants() const override;
    std::vector<AccessGrant> accessGrants() override;
    void requestAccess(AccessGrant::Scope scope, QObject* asker,
                       SystemAccessProvider::Granted done) override;

    // DiskVolumeProviding
    std::vector<DiskVolumeInfo> listVolumes() override;
    bool needsAccessGrant(const DiskVolumeInfo& volume) override;
    void requestAccess(const DiskVolumeInfo& volume, QObject* asker,
                       DiskVolumeProviding::Granted done) override;
    std::optional<std::filesystem::path>
    speedTestDirectoryFor(const DiskVolumeInfo& volume) override;
    void endAccess(const DiskVolumeInfo& volume, const std::filesystem::path& directory) override;

    // ProtectionWatching
    bool isProtectionWatchEnabled() const override;
    void setProtectionWatchEnabled(bool on) override;
    std::optional<MeasuredScore> lastMeasuredScore() const override;
    void publish(const HealthScore& score) override;
    bool notificationsAuthorized() override;
    // Called when the main window is shown and the watch is on.
    void startProtectionWatch();
    // One background check, blocking.
    void runProtectionCheck(std::stop_token stop = {});

    // PrivilegedHelping: the helper's state and requests are for the thread that made the
    // engine (the main thread); a purge may be asked from any thread.
    HelperState helperStateDescription() const override;
    void installHelper() override;
    void removeHelper() override;
    void refreshHelperState() override;
    void observeHelperState(QObject* receiver, std::function<void()> changed) override;
    void purgeMemory(std::stop_token stop) override;

    FolderAccessGrants& folderGrants() { return *m_grants; }

    // The monitoring capabilities answer through the monitor layer's members.

    // SystemVitalsProvider
    SystemVitals captureVitals() override;

    // ProcessManager. Quitting is offered only outside the sandbox.
    std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                             std::stop_token stop) override;
    bool supportsTerminate() const override;
    bool supportsForceTerminate() const override;
    std::optional<std::string> terminateRefusal() const override;
    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override;
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override;
    std::optional<Date> processStartTime(std::int32_t pid) override;
    bool isProcessRunning(std::int32_t pid) override;
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override;

    // ProcessPriorityManager
    std::optional<ProcessPriority> priority(std::int32_t pid) override;
    bool canRestorePriority() const override;
    void setPrioritySince(ProcessPriority priority, std::int32_t pid,
                          std::optional<Date> startedAt) override;

    // AppProcessGrouping
    std::vector<AppProcessGroup> appProcessGroups(int limit, ProcessSort sortedBy,
                                                  std::stop_token stop) override;
    std::vector<AppProcessGroup> appMemoryGroups(int limit, std::stop_token stop) override;
    void quitApp(const AppProcessGroup& group) override;
    bool supportsForceQuit() const override { return true; }
    void forceQuitApp(const AppProcessGroup& group) override;

    // NetworkMonitor
    bool isNetworkMonitorAvailable() override { return true; }
    NetworkSnapshot captureNetworkSnapshot(std::stop_token stop) override;
    void resetThroughputBaseline() override;
    std::optional<NetworkThroughput> localTrafficRate() override;
    bool canQuitPolitely(const NetworkStopTarget& target) override;
    void terminate(const NetworkStopTarget& target, std::stop_token stop) override;

    // MaintenanceScheduler. The schedule holds the engine weakly, so it runs only for an
    // engine owned by a shared pointer.
    void setAutoMaintenanceEnabled(bool enabled) override;
    bool isAutoMaintenanceEnabled() const override;
    // Called when a main window is shown: starts the hourly schedule when the switch is on.
    void startAutoMaintenanceIfEnabled();
    // Where the scheduled runs record what they found; none drops the records.
    void setBackgroundRecorder(BackgroundRecorder recorder);

private:
    platform::XdgPaths paths() const;
    std::vector<ScanCategory> runSection(ScanSession& session, const platform::XdgPaths& paths,
                                         const InstalledAppNames& appNames);
    SectionScans::Environment sectionScansEnvironment(const platform::XdgPaths& paths,
                                                      const InstalledAppNames& appNames);
    CleanupScan::Environment cleanupEnvironment(const platform::XdgPaths& paths,
                                                const InstalledAppNames& appNames);
    RemovalRule removalRule(const platform::XdgPaths& paths);
    // Read on the caller's thread, holding none of the engine's locks: the walk of the desktop
    // entries keeps no other operation waiting.
    InstalledAppNames installedAppNames(const platform::XdgPaths& paths,
                                        std::stop_token stop) const;
    // The granted folders that still resolve, as a scan's chosen roots.
    std::vector<std::string> grantedRoots();
    std::set<std::string> runningFlatpakApps(const platform::XdgPaths& paths) const;
    // A section's routine outside a section scan: no sectionStarted, no cancelled event.
    std::vector<ScanCategory> runRoutine(Section section, std::stop_token stop);
    void setUpServices();

    Options m_options;
    ScanEventCoalescer m_coalescer;
    ScanSizeCache m_appSizes{4096};
    FoundItems m_found;
    std::atomic<double> m_openWait{8.0};

    std::mutex m_operationLock; // one operation on the per-scan state at a time

    mutable std::mutex m_appsLock;
    std::map<std::string, InstalledAppIdentity> m_appIdentities;

    std::shared_ptr<FolderAccessGrants> m_grants;
    std::unique_ptr<MaintenanceTools> m_tools;
    std::unique_ptr<LinuxVolumeProvider> m_volumes;
    std::unique_ptr<PrivilegedHelperAccess> m_helper;
    std::unique_ptr<MonitorServices> m_monitors;
    // Shared with the schedule, which may ask for the recorder after the engine is gone.
    struct RecorderSlot {
        std::mutex lock;
        BackgroundRecorder recorder;
    };
    std::shared_ptr<RecorderSlot> m_recorder = std::make_shared<RecorderSlot>();
    std::unique_ptr<AutoMaintenance> autoMaintenance() const;
    // Last, so it goes first: a running check still uses the rest of the engine.
    std::unique_ptr<LinuxProtectionWatch> m_watch;
};

} // namespace varnelle
