/*
 * Runs the section scans, removes selected items, computes the health score and forwards
 * monitoring, volume, grant, helper and watch calls to service objects. setUpServices builds those
 * services during construction, filling in whatever the options left unset. Each scan, clean and
 * trash measurement works out the paths afresh and holds m_operationLock, so these operations run
 * one after another. Section scans record their findings in m_found, which the clean and the
 * last-copy check read afterwards. Methods built on scan, runRoutine or clean leave the locking to
 * them.
 */
#include "engine/LinuxMaintenanceEngine.h"

#include "core/base/Errors.h"
#include "core/base/MonotonicClock.h"
#include "core/health/TuneUp.h"
#include "core/process/QuitWording.h"
#include "core/scan/SafeCleanClassifier.h"
#include "core/settings/AppConfig.h"
#include "engine/base/EngineError.h"
#include "engine/clean/LastCopyGuard.h"
#include "engine/clean/SelectionCleaner.h"
#include "engine/scans/ApplicationsScan.h"
#include "engine/scans/CleanupScan.h"
#include "engine/scans/ScanSession.h"
#include "engine/services/HealthScoring.h"
#include "engine/walk/PathOverlap.h"
#include "monitor/AutoMaintenance.h"
#include "monitor/LinuxVitalsSampler.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopEntryFinder.h"
#include "platform/DirectoryReader.h"
#include "platform/FreedMemory.h"
#include "platform/FreedesktopTrash.h"
#include "platform/ProcFs.h"

#include <cstdlib>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

namespace varnelle {

namespace {

// Declared first in an operation, so it goes last: once the operation's working data is freed,
// the pages it took go back to the system instead of staying with the process until the next
// scan, which may never come. What the operation returns is its outcome and stays.
struct EngineFreedMemoryReturn {
    // Not copyable, so each operation that declares one gives memory back once.
    EngineFreedMemoryReturn() = default;
    EngineFreedMemoryReturn(const EngineFreedMemoryReturn&) = delete;
    EngineFreedMemoryReturn& operator=(const EngineFreedMemoryReturn&) = delete;
    ~EngineFreedMemoryReturn() { platform::returnFreedMemory(); }
};

// The fallback serves an unset PATH; a PATH that is set but empty is returned as it is.
std::string searchPath()
{
    const char* path = std::getenv("PATH");
    return path ? std::string(path) : std::string("/usr/local/bin:/usr/bin:/bin");
}

// The sections whose scans name an entry after the application it belongs to.
bool namesByApplication(Section section)
{
    // For the other sections the callers pass an empty InstalledAppNames and skip the reading of
    // launchers.
    return section == Section::cleanup || section == Section::clutter ||
           section == Section::cloudCleanup;
}

} // namespace

LinuxMaintenanceEngine::LinuxMaintenanceEngine() : LinuxMaintenanceEngine(Options{}) {}

LinuxMaintenanceEngine::LinuxMaintenanceEngine(Options options) : m_options(std::move(options))
{
    // The defaults must be in place before setUpServices, which copies the clock into the tools
    // and the protection watch.
    if (!m_options.now)
        m_options.now = [] { return std::chrono::system_clock::now(); };
    if (!m_options.monotonicSeconds)
        m_options.monotonicSeconds = [] { return MonotonicClock::system().seconds(); };
    // Every AutoMaintenance this engine makes is handed this one slot, so separate objects work
    // with the same schedule.
    if (!m_options.scheduleSlot)
        m_options.scheduleSlot = std::make_shared<MaintenanceScheduleSlot>();
    setUpServices();
}

LinuxMaintenanceEngine::~LinuxMaintenanceEngine() = default;

bool LinuxMaintenanceEngine::isSandboxed()
{
    // Decided by the edition, while paths() asks detectSandbox about the process itself.
    return AppConfig::edition() == AppConfig::Edition::classic;
}

platform::XdgPaths LinuxMaintenanceEngine::paths() const
{
    // A home given in the options replaces the process's own; the other variables and the sandbox
    // detection still come from the process.
    if (!m_options.home)
        return platform::XdgPaths::fromProcess();
    return platform::XdgPaths::resolve(platform::XdgPaths::processEnvironment(), *m_options.home,
                                       platform::XdgPaths::detectSandbox());
}

bool LinuxMaintenanceEngine::isSectionAvailable(Section) const
{
    return true;
}

RemovalRule LinuxMaintenanceEngine::removalRule(const platform::XdgPaths& p)
{
    // In the sandbox only what lies inside the home folder, or inside a folder the person
    // granted, can be removed.
    RemovalRule rule;
    rule.home = p.home().string();
    rule.sandboxed = isSandboxed();
    // Outside the sandbox the granted folders stay empty and no access is begun for them.
    if (rule.sandboxed)
        for (const auto& folder : m_grants->beginAccess())
            rule.grantedFolders.push_back(folder.string());
    return rule;
}

// Reads the folder Flatpak keeps for each running instance and collects the application names from
// their info files. Two instances of one application give a single entry, and without a runtime
// folder the answer is an empty set.
std::set<std::string> LinuxMaintenanceEngine::runningFlatpakApps(const platform::XdgPaths& p) const
{
    std::set<std::string> running;
    if (!p.runtimeDir())
        return running;
    std::error_code ec;
    // With the error code, a missing folder means that nothing is running instead of throwing.
    std::filesystem::directory_iterator it(*p.runtimeDir() / ".flatpak", ec);
    if (ec)
        return running;
    for (const auto& instance : it) {
        // An instance whose info cannot be loaded is passed over, as when it ended after the
        // folder was listed.
        auto info = platform::DesktopEntry::load(instance.path() / "info");
        if (!info)
            continue;
        if (auto name = info->string("name", "Application"))
            running.insert(*name);
    }
    return running;
}

InstalledAppNames LinuxMaintenanceEngine::installedAppNames(const platform::XdgPaths& p,
                                                            std::stop_token stop) const
{
    // Directories set in the options replace the standard ones here just as in the applications
    // scan, so both look at the same launchers.
    return InstalledAppNames::gather(m_options.applicationDirectories.value_or(
                                         platform::DesktopEntryFinder::applicationDirectories(p)),
                                     platform::DesktopEntry::currentLocale(), stop);
}

// Shared by scan and runRoutine. The caller already holds m_operationLock and has called
// beginSection on m_found, and the session must carry a section because it is dereferenced at
// once.
std::vector<ScanCategory> LinuxMaintenanceEngine::runSection(ScanSession& session,
                                                             const platform::XdgPaths& p,
                                                             const InstalledAppNames& appNames)
{
    switch (*session.section()) {
    case Section::cleanup:
        return CleanupScan(session, cleanupEnvironment(p, appNames)).run();
    case Section::applications: {
        ApplicationsScan::Environment env;
        env.applicationDirectories = m_options.applicationDirectories.value_or(
            platform::DesktopEntryFinder::applicationDirectories(p));
        env.appImageDirectories = {p.home() / "Applications", p.home() / "AppImages",
                                   p.home() / ".local/bin"};
        env.userFlatpak = p.dataHome() / "flatpak";
        env.systemFlatpak = m_options.systemFlatpak;
        env.snapMounts = m_options.snapMounts;
        env.snapd = m_options.snapd;
        env.dpkgAdmin = m_options.dpkgAdmin;
        env.searchPath = searchPath();
        env.locale = platform::DesktopEntry::currentLocale();
        env.uid = ::getuid();
        env.ownLauncherDirectories = {p.dataHome() / "applications"};
        env.removal = removalRule(p);
        ApplicationsScan scan(session, m_appSizes, std::move(env));
        auto categories = scan.run();
        // Keeps the identities for runningProcessIDs, which looks them up by path. They have a
        // lock of their own because that lookup also happens inside a clean, which already holds
        // m_operationLock. A later scan overwrites the identity of a path it meets again.
        std::lock_guard lock(m_appsLock);
        for (const auto& [path, identity] : scan.identities())
            m_appIdentities[path] = identity;
        return categories;
    }
    default:
        return SectionScans(session, m_coalescer, sectionScansEnvironment(p, appNames)).run();
    }
}

// Gathers what a cleanup scan needs to know into one value: folders, clocks, running Flatpaks,
// system roots and the removal rule. It serves both the full cleanup section and the measuring of
// the trash alone.
CleanupScan::Environment
LinuxMaintenanceEngine::cleanupEnvironment(const platform::XdgPaths& p,
                                           const InstalledAppNames& appNames)
{
    CleanupScan::Environment env;
    env.folders = HomeFolders{p.home(), p.cacheHome(), p.configHome(), p.dataHome()};
    env.sandboxed = isSandboxed();
    env.uid = ::getuid();
    env.now = m_options.now;
    env.monotonicSeconds = m_options.monotonicSeconds;
    using platform::UserFolder;
    // A user folder that is switched off is commonly set to the home folder itself. Excluding that
    // path would exclude the whole home, so it is skipped.
    for (auto folder : {UserFolder::videos, UserFolder::music, UserFolder::pictures,
                        UserFolder::publicShare, UserFolder::templates})
        if (auto path = p.userFolder(folder); path && *path != p.home())
            env.excludedProjectFolders.push_back(path->string());
    // Read once for the scan, so an application started later is not in the set.
    env.runningFlatpaks = runningFlatpakApps(p);
    env.tempRoot = m_options.tempRoot;
    env.x11SocketDir = m_options.x11SocketDir;
    env.systemCachesRoot = m_options.systemCachesRoot;
    env.systemLogsRoot = m_options.systemLogsRoot;
    env.removal = removalRule(p);
    env.appNames = appNames;
    return env;
}

// The counterpart of cleanupEnvironment for the sections that runSection sends to SectionScans.
// appNames is empty here unless namesByApplication holds for the section.
SectionScans::Environment
LinuxMaintenanceEngine::sectionScansEnvironment(const platform::XdgPaths& p,
                                                const InstalledAppNames& appNames)
{
    SectionScans::Environment env;
    env.paths = p;
    env.now = m_options.now;
    env.tempRoot = m_options.tempRoot;
    env.systemdConfig = m_options.systemdConfig;
    env.dpkgAdmin = m_options.dpkgAdmin;
    env.systemFlatpak = m_options.systemFlatpak;
    env.snapMounts = m_options.snapMounts;
    env.searchPath = searchPath();
    env.removal = removalRule(p);
    env.appNames = appNames;
    return env;
}

std::vector<ScanCategory> LinuxMaintenanceEngine::scanDuskmap(const std::string& path,
                                                              std::stop_token stop)
{
    // Checked before waiting for the lock, so a request already stopped does not queue behind a
    // running scan.
    if (stop.stop_requested())
        throw CancellationError();
    std::lock_guard serial(m_operationLock);
    const auto p = paths();
    // Its own session: a drill-down after a finished or stopped scan starts afresh.
    std::vector<std::string> selected;
    // A media library enters the scope here only because the path itself was asked for; any other
    // path leaves the selection empty.
    if (ScanScope::isInsideMediaLibrary(path, p.home().string()))
        selected.push_back(path); // the person chose to open it
    // No one listens to a drill-down.
    const EngineSinks quiet;
    // m_found is not passed, so a drill-down leaves the findings of the last section scan as they
    // were.
    ScanSession session({Section::duskmap, p.home().string(), std::move(selected), stop}, quiet,
                        m_coalescer, m_openWait);
    auto categories = SectionScans::drillDown(session, path);
    // A stop during the walk throws, so a partial listing is not returned as if it were the whole
    // folder.
    if (stop.stop_requested())
        throw CancellationError();
    return categories;
}

std::vector<ScanCategory> LinuxMaintenanceEngine::scan(Section section, std::stop_token stop,
                                                       const ScanListeners& listeners)
{
    // Declared before the lock guard and therefore destroyed after it: the memory goes back once
    // the engine is free for the next operation.
    const EngineFreedMemoryReturn freedMemoryReturn;
    if (stop.stop_requested())
        throw CancellationError();
    const auto p = paths();
    // Read afresh for each scan, before it takes the engine, and handed to it as data.
    const auto appNames =
        namesByApplication(section) ? installedAppNames(p, stop) : InstalledAppNames{};
    std::lock_guard serial(m_operationLock);

    // Must come before the session, which records its findings into m_found as the scan runs.
    m_found.beginSection(section);
    m_coalescer.reset();
    EngineSinks sinks;
    sinks.setEvents(listeners.events);
    sinks.setProgress(listeners.progress);
    sinks.publish(ScanEvent::sectionStarted(section));
    ScanSession session({section, p.home().string(), grantedRoots(), stop}, sinks, m_coalescer,
                        m_openWait, &m_found);

    auto categories = runSection(session, p, appNames);

    // A stopped scan returns nothing to its caller. The categories completed before the stop go
    // out in the cancelled event, without the empty ones, and then the cancellation is thrown. If
    // three were completed and one has no items, the event carries two.
    if (stop.stop_requested()) {
        std::vector<ScanCategory> finished;
        for (const auto& category : session.completedCategories())
            if (!category.items.empty())
                finished.push_back(category);
        sinks.publish(ScanEvent::cancelled(ScanSummary{section, std::move(finished), false}));
        throw CancellationError();
    }
    return categories;
}

std::vector<std::string> LinuxMaintenanceEngine::grantedRoots()
{
    // The folders the person chose are in scope even where the scope would skip them (a media
    // library inside the home, for one).
    std::vector<std::string> roots;
    for (const auto& folder : m_grants->beginAccess())
        roots.push_back(folder.string());
    return roots;
}

std::vector<std::int32_t> LinuxMaintenanceEngine::runningProcessIDs(const std::string& path) const
{
    // Stands in for a path that no applications scan has recorded: the path is then the one thing
    // known about the application.
    InstalledAppIdentity identity{InstalledAppIdentity::Kind::other, path, {}, {}, path};
    {
        // The identity is copied out in this short scope, so the lock is not held while processes
        // are looked up.
        std::lock_guard lock(m_appsLock);
        if (auto it = m_appIdentities.find(path); it != m_appIdentities.end())
            identity = it->second;
    }
    // With the processes the application started, as its group on the performance page counts
    // them: a terminal's shells, an editor's helpers. Quitting it reaches them all.
    return m_monitors->grouping().withTheirApplications(
        LinuxRunningApps(m_options.procRoot).processIDs(identity));
}

// Removes the given items through a SelectionCleaner and then brings m_found up to date. It takes
// m_operationLock itself, so a caller such as performTuneUp must not already hold it.
CleanupResult LinuxMaintenanceEngine::clean(const std::vector<ScanItem>& items,
                                            std::stop_token stop)
{
    const EngineFreedMemoryReturn freedMemoryReturn;
    std::lock_guard serial(m_operationLock);
    const auto p = paths();
    const platform::FreedesktopTrash trash(p.dataHome());
    // The environment points at m_found and at the local trash object. Both outlive the cleaner,
    // which is a temporary in the call below.
    SelectionCleaner::Environment env;
    env.found = &m_found;
    env.trash = &trash;
    // Asked while the clean is under way, so the answer reflects the processes of that moment and
    // not those seen by the scan.
    env.runningProcessIDs = [this](const ScanItem& item) { return runningProcessIDs(item.path); };
    env.ownAutostartEntry =
        p.configHome() / "autostart" / (std::string(AppConfig::bundleID) + ".desktop");
    auto result = SelectionCleaner(std::move(env)).clean(items, stop);
    // What was removed leaves m_found, so a later clean or last-copy check does not start from
    // items that are gone. The list of ids is optional, and without it nothing is forgotten.
    if (result.removedItemIDs)
        for (const auto& id : *result.removedItemIDs)
            m_found.forget(id);
    return result;
}

// Measures the trash again without repeating the cleanup scan it belongs to, and throws if stopped
// before or during the work.
ScanCategory LinuxMaintenanceEngine::measureTrash(std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancellationError();
    const auto p = paths();
    const auto appNames = installedAppNames(p, stop);
    std::lock_guard serial(m_operationLock);
    // Sinks of its own: a page's live feed is not told of one category measured again.
    EngineSinks quiet;
    // A coalescer of its own keeps this measurement apart from m_coalescer, which the section
    // scans share.
    ScanEventCoalescer coalescer;
    // Drops the trash entries alone. beginSection would start the whole section over, and the
    // other cleanup findings are still needed by a later clean.
    m_found.forgetTrashEntries(Section::cleanup);
    ScanSession session({Section::cleanup, p.home().string(), grantedRoots(), stop, false}, quiet,
                        coalescer, m_openWait, &m_found);
    auto category = CleanupScan(session, cleanupEnvironment(p, appNames)).trash();
    if (stop.stop_requested())
        throw CancellationError();
    return category;
}

std::vector<std::size_t>
LinuxMaintenanceEngine::lastCopiesIn(const std::vector<ScanItem>& items) const
{
    // The clean's own rule over the same sets, so the review and the result agree.
    std::vector<ScanItem> removable;
    // Translates positions among the removable items back to positions in the caller's list. With
    // items {fixed, removable, removable}, at is {1, 2}, so a held-back index of 1 is reported as
    // 2.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].isRemovable) {
            removable.push_back(items[i]);
            at.push_back(i);
        }
    std::vector<std::size_t> held;
    for (auto index : LastCopyGuard::heldBack(
             removable, m_found.identicalFileSets(), [](const std::string& path) {
                 // Looks at the disk at the time of the call, so a copy deleted since the scan
                 // does not count as one that remains.
                 return platform::DirectoryReader::status(path).has_value();
             }))
        held.push_back(at[index]);
    return held;
}

std::vector<ToolAction> LinuxMaintenanceEngine::availableTools() const
{
    return m_tools->availableTools();
}

CleanupResult LinuxMaintenanceEngine::run(const ToolAction& tool, std::stop_token stop)
{
    // Runs without m_operationLock, so a tool does not wait here for a scan to finish.
    return m_tools->run(tool, stop);
}

std::filesystem::path LinuxMaintenanceEngine::speedTestDirectory() const
{
    const auto p = paths();
    return LinuxVolumeProvider::startupTestDirectory(p.home(), p.cacheHome());
}

std::string LinuxMaintenanceEngine::deviceName() const
{
    // The name the person gave the machine, else its host name.
    std::ifstream info("/etc/machine-info");
    std::string line;
    while (std::getline(info, line)) {
        if (!line.starts_with("PRETTY_HOSTNAME="))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=", so the value starts right after the equals sign.
        auto value = line.substr(16);
        // Strips one matching pair of quotes: "Den" in quotes is five characters and keeps the
        // middle three. The length test leaves a lone quote character alone, which would otherwise
        // match itself as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // An empty name does not count, and the search goes on to later lines and then to the host
        // name.
        if (!value.empty())
            return value;
    }
    char host[256] = {};
    // Passing one byte less than the zeroed buffer holds keeps a terminating zero even if the name
    // is cut short. An empty host name falls through to the general noun.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        return host;
    return std::string(AppConfig::deviceNoun);
}

} // namespace varnelle

// ---- Health score, quick actions, tools, grants, volumes and the protection watch ----

namespace varnelle {

// Called once, from the constructor. The order matters: the defaults must exist before the grants
// and the watch take them, and the grants before the volume provider shares them. Each service
// gets a copy of its options in which just the unset parts are filled in, so values supplied by
// the caller win.
void LinuxMaintenanceEngine::setUpServices()
{
    // These paths are fixed into the services for the engine's lifetime, whereas scans and cleans
    // call paths() again each time.
    const auto p = paths();
    if (!m_options.defaults)
        m_options.defaults = UserDefaults::standard();
    if (!m_options.memoryPressure)
        m_options.memoryPressure = [] {
            return LinuxVitalsSampler::pressureForStall(platform::ProcFs().memoryStall());
        };

    // Held by shared pointer because the volume provider keeps the same object unless the options
    // name another.
    m_grants = std::make_shared<FolderAccessGrants>(FolderAccessGrants::Environment{
        m_options.defaults, p.home(), m_options.folderChooser, {}, "/.flatpak-info"});

    auto tools = m_options.tools.value_or(MaintenanceTools::Environment{});
    if (tools.dataHome.empty())
        tools.dataHome = p.dataHome();
    if (!tools.now)
        tools.now = m_options.now;
    m_tools = std::make_unique<MaintenanceTools>(std::move(tools));

    auto volumes = m_options.volumes;
    if (!volumes.grants)
        volumes.grants = m_grants;
    if (volumes.fallbackFolders.empty())
        volumes.fallbackFolders = {p.cacheHome(), p.home(), "/var/tmp", "/tmp"};
    if (volumes.userName.empty()) {
        // udisks2 mounts removable media under the login name, not the home folder's name.
        struct passwd entry {};
        struct passwd* found = nullptr;
        // getpwuid_r puts the strings of the entry into this buffer, so the name has to be taken
        // from it before the block ends.
        std::vector<char> buffer(16384);
        // The call also returns 0 when the user has no entry and then leaves found null, so both
        // tests are needed. If either fails, the user name stays empty.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            volumes.userName = found->pw_name;
    }
    m_volumes = std::make_unique<LinuxVolumeProvider>(std::move(volumes));
    m_helper = std::make_unique<PrivilegedHelperAccess>(m_options.helper);

    auto watch = m_options.protectionWatch;
    if (!watch.defaults)
        watch.defaults = m_options.defaults;
    // The default measurement comes back into this engine, so it takes m_operationLock through
    // scan and waits for a running operation. It holds a plain this and must not be called once
    // the engine is gone.
    if (!watch.computeHealthScore)
        watch.computeHealthScore = [this](std::stop_token stop) {
            return computeHealthScore(stop);
        };
    if (!watch.now)
        watch.now = m_options.now;
    if (!watch.notifications)
        watch.notifications = std::make_shared<platform::DesktopNotifications>();
    m_watch = std::make_unique<LinuxProtectionWatch>(std::move(watch));

    auto monitors = m_options.monitors;
    // The engine's own proc root replaces just the default one; a monitor environment already
    // pointed elsewhere keeps its root.
    if (monitors.proc.root() == "/proc")
        monitors.proc = platform::ProcFs(m_options.procRoot);
    if (!monitors.isSandboxed)
        monitors.isSandboxed = [] { return LinuxMaintenanceEngine::isSandboxed(); };
    m_monitors = std::make_unique<MonitorServices>(std::move(monitors));
}

// Combines the free share of the startup volume, the bytes a cleanup could reclaim, the memory
// pressure and the current time. The bytes come from a full cleanup scan, which also replaces the
// cleanup findings in m_found. That scan takes m_operationLock, so the lock must not be held on
// entry.
HealthScore LinuxMaintenanceEngine::computeHealthScore(std::stop_token stop)
{
    const double freeFraction = HealthScoring::volumeFreeFraction(m_options.startupVolume);
    // A stopped cleanup scan throws its cancellation: no score is made without its penalty.
    const auto categories = scan(Section::cleanup, stop);
    std::int64_t reclaimable = 0;
    // A plain sum could overflow, which is undefined for signed integers.
    for (const auto& category : categories)
        reclaimable = saturatingAdd(reclaimable, category.reclaimableBytes());
    return HealthScoring::score(freeFraction, reclaimable, m_options.memoryPressure(),
                                m_options.now());
}

// Does the work of scan for callers inside the engine, with no listeners attached. When stopped it
// throws without announcing the categories already completed. Its findings still go to m_found, so
// a clean can follow it directly.
std::vector<ScanCategory> LinuxMaintenanceEngine::runRoutine(Section section, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancellationError();
    const auto p = paths();
    const auto appNames =
        namesByApplication(section) ? installedAppNames(p, stop) : InstalledAppNames{};
    std::lock_guard serial(m_operationLock);
    m_found.beginSection(section);
    const EngineSinks quiet;
    ScanSession session({section, p.home().string(), grantedRoots(), stop, false}, quiet,
                        m_coalescer, m_openWait, &m_found);
    auto categories = runSection(session, p, appNames);
    if (stop.stop_requested())
        throw CancellationError();
    return categories;
}

// First half of a tune-up: a quiet cleanup scan, cut down to the items the classifier lets
// through. The scan leaves its findings in m_found, where the clean started by performTuneUp looks
// for them.
std::vector<ScanItem> LinuxMaintenanceEngine::planTuneUp(std::stop_token stop)
{
    return SafeCleanClassifier::safeItems(runRoutine(Section::cleanup, stop));
}

QuickActionOutcome LinuxMaintenanceEngine::performTuneUp(const std::vector<ScanItem>& approved,
                                                         std::stop_token stop)
{
    // The approved list comes from outside, so it is filtered again before anything is removed. If
    // nothing passes, the answer is a message and no clean is started.
    const auto confirmed = TuneUp::confirmedSafe(approved);
    if (confirmed.empty()) {
        QuickActionOutcome outcome;
        outcome.summary = TuneUp::nothingToReclaimMessage();
        return outcome;
    }
    return TuneUp::outcome(clean(confirmed, stop));
}

// Scans the protection section quietly and turns the categories into an outcome. A stop leaves as
// CancellationError, so a half-finished check gives no verdict.
QuickActionOutcome LinuxMaintenanceEngine::performSecurityCheck(std::stop_token stop)
{
    return HealthScoring::securityCheckOutcome(runRoutine(Section::protection, stop));
}

bool LinuxMaintenanceEngine::requiresAccessGrants() const
{
    // Both editions list their grants: the sandboxed one its folders, the other its one
    // Full Disk Access row.
    return true;
}

std::vector<AccessGrant> LinuxMaintenanceEngine::accessGrants()
{
    if (isSandboxed())
        return m_grants->grants();
    // Without the sandbox the list always has exactly one entry.
    return {m_grants->fullDiskAccessGrant()};
}

void LinuxMaintenanceEngine::requestAccess(AccessGrant::Scope scope, QObject* asker,
                                           SystemAccessProvider::Granted done)
{
    m_grants->request(scope, asker, std::move(done));
}

std::vector<DiskVolumeInfo> LinuxMaintenanceEngine::listVolumes()
{
    return m_volumes->listVolumes();
}

bool LinuxMaintenanceEngine::needsAccessGrant(const DiskVolumeInfo& volume)
{
    return m_volumes->needsAccessGrant(volume);
}

// The overload for a volume goes to the volume provider, the one for a scope straight to the
// grants. Both end at the same grants object unless the options gave the provider its own.
void LinuxMaintenanceEngine::requestAccess(const DiskVolumeInfo& volume, QObject* asker,
                                           DiskVolumeProviding::Granted done)
{
    m_volumes->requestAccess(volume, asker, std::move(done));
}

std::optional<std::filesystem::path>
LinuxMaintenanceEngine::speedTestDirectoryFor(const DiskVolumeInfo& volume)
{
    return m_volumes->speedTestDirectoryFor(volume);
}

void LinuxMaintenanceEngine::endAccess(const DiskVolumeInfo& volume,
                                       const std::filesystem::path& directory)
{
    m_volumes->endAccess(volume, directory);
}

bool LinuxMaintenanceEngine::isProtectionWatchEnabled() const
{
    return m_watch->isEnabled();
}

void LinuxMaintenanceEngine::setProtectionWatchEnabled(bool on)
{
    m_watch->setEnabled(on);
}

std::optional<MeasuredScore> LinuxMaintenanceEngine::lastMeasuredScore() const
{
    return m_watch->lastMeasured();
}

void LinuxMaintenanceEngine::publish(const HealthScore& score)
{
    m_watch->publish(score);
}

bool LinuxMaintenanceEngine::notificationsAuthorized()
{
    return m_watch->notificationsAuthorized();
}

void LinuxMaintenanceEngine::startProtectionWatch()
{
    m_watch->start();
}

void LinuxMaintenanceEngine::runProtectionCheck(std::stop_token stop)
{
    m_watch->runCheck(stop);
}

HelperState LinuxMaintenanceEngine::helperStateDescription() const
{
    return m_helper->state();
}

void LinuxMaintenanceEngine::installHelper()
{
    m_helper->install();
}

void LinuxMaintenanceEngine::removeHelper()
{
    m_helper->remove();
}

void LinuxMaintenanceEngine::refreshHelperState()
{
    m_helper->refresh();
}

void LinuxMaintenanceEngine::observeHelperState(QObject* receiver, std::function<void()> changed)
{
    m_helper->observe(receiver, std::move(changed));
}

void LinuxMaintenanceEngine::purgeMemory(std::stop_token stop)
{
    m_helper->purgeMemory(stop);
}

// The monitoring capabilities.

SystemVitals LinuxMaintenanceEngine::captureVitals()
{
    return m_monitors->vitals().capture();
}

std::vector<RunningProcess> LinuxMaintenanceEngine::topProcesses(int limit, ProcessSort sortedBy,
                                                                 std::stop_token stop)
{
    return m_monitors->processes().topProcesses(limit, sortedBy, std::move(stop));
}

bool LinuxMaintenanceEngine::supportsTerminate() const
{
    // Depends on the edition alone; running as root is reported separately by terminateRefusal.
    return !isSandboxed();
}

std::optional<std::string> LinuxMaintenanceEngine::terminateRefusal() const
{
    // As root every process would pass the owner test, so the process rules end nothing.
    if (::geteuid() == 0)
        return std::string(QuitWording::runsAsRootQuitRefusal);
    // No value means there is no general objection to quitting processes.
    return std::nullopt;
}

bool LinuxMaintenanceEngine::supportsForceTerminate() const
{
    return !isSandboxed();
}

// Linux reuses process ids, so the start time goes along with the pid. If process 4100 ends and
// another program receives 4100, the differing start times tell the two apart. The force, priority
// and running checks below take the pair for the same reason.
void LinuxMaintenanceEngine::terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt)
{
    m_monitors->processes().terminateProcessSince(pid, startedAt);
}

void LinuxMaintenanceEngine::forceTerminateProcessSince(std::int32_t pid,
                                                        std::optional<Date> startedAt)
{
    m_monitors->processes().forceTerminateProcessSince(pid, startedAt);
}

std::optional<Date> LinuxMaintenanceEngine::processStartTime(std::int32_t pid)
{
    return m_monitors->processes().processStartTime(pid);
}

bool LinuxMaintenanceEngine::isProcessRunning(std::int32_t pid)
{
    return m_monitors->processes().isProcessRunning(pid);
}

bool LinuxMaintenanceEngine::isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt)
{
    return m_monitors->processes().isProcessRunningSince(pid, startedAt);
}

bool LinuxMaintenanceEngine::canRestorePriority() const
{
    return m_monitors->grouping().canRestorePriority();
}

std::optional<ProcessPriority> LinuxMaintenanceEngine::priority(std::int32_t pid)
{
    return m_monitors->grouping().priority(pid);
}

void LinuxMaintenanceEngine::setPrioritySince(ProcessPriority priority, std::int32_t pid,
                                              std::optional<Date> startedAt)
{
    m_monitors->grouping().setPrioritySince(priority, pid, startedAt);
}

std::vector<AppProcessGroup>
LinuxMaintenanceEngine::appProcessGroups(int limit, ProcessSort sortedBy, std::stop_token stop)
{
    return m_monitors->grouping().appProcessGroups(limit, sortedBy, std::move(stop));
}

std::vector<AppProcessGroup> LinuxMaintenanceEngine::appMemoryGroups(int limit,
                                                                     std::stop_token stop)
{
    return m_monitors->grouping().appMemoryGroups(limit, std::move(stop));
}

// Acts on a whole group of processes, through the same grouping service that runningProcessIDs
// uses to widen an application to the processes it started.
void LinuxMaintenanceEngine::quitApp(const AppProcessGroup& group)
{
    m_monitors->grouping().quitApp(group);
}

void LinuxMaintenanceEngine::forceQuitApp(const AppProcessGroup& group)
{
    m_monitors->grouping().forceQuitApp(group);
}

NetworkSnapshot LinuxMaintenanceEngine::captureNetworkSnapshot(std::stop_token stop)
{
    return m_monitors->network().captureNetworkSnapshot(std::move(stop));
}

void LinuxMaintenanceEngine::resetThroughputBaseline()
{
    m_monitors->network().resetThroughputBaseline();
}

std::optional<NetworkThroughput> LinuxMaintenanceEngine::localTrafficRate()
{
    return m_monitors->network().localTrafficRate();
}

bool LinuxMaintenanceEngine::canQuitPolitely(const NetworkStopTarget& target)
{
    return m_monitors->network().canQuitPolitely(target);
}

void LinuxMaintenanceEngine::terminate(const NetworkStopTarget& target, std::stop_token stop)
{
    m_monitors->network().terminate(target, std::move(stop));
}

// Makes a new scheduler object at each call. What such objects have in common is passed in: the
// stored defaults, the recorder and the schedule slot.
std::unique_ptr<AutoMaintenance> LinuxMaintenanceEngine::autoMaintenance() const
{
    // A weak pointer, so a scheduler does not keep the engine alive. weak_from_this() works only
    // on an engine owned by a shared_ptr; before that, as in the constructor, the pointer is
    // empty. The const cast is needed because this method is const while the scheduler takes a
    // mutable engine.
    std::weak_ptr<MaintenanceEngine> self =
        std::const_pointer_cast<LinuxMaintenanceEngine>(weak_from_this().lock());
    return std::make_unique<AutoMaintenance>(
        self, m_options.defaults,
        [slot = m_recorder]() -> BackgroundRecorder {
            // The recorder is looked up at each call, so one set later reaches schedulers that
            // already exist. It is copied out under the lock, and the caller uses the copy after
            // the lock is released.
            std::lock_guard lock(slot->lock);
            return slot->recorder;
        },
        TimerSource::system(), *m_options.scheduleSlot);
}

void LinuxMaintenanceEngine::setAutoMaintenanceEnabled(bool enabled)
{
    // The scheduler object lasts for this one statement, so the setting has to reach later ones
    // through what they share.
    autoMaintenance()->setAutoMaintenanceEnabled(enabled);
}

bool LinuxMaintenanceEngine::isAutoMaintenanceEnabled() const
{
    return autoMaintenance()->isAutoMaintenanceEnabled();
}

void LinuxMaintenanceEngine::startAutoMaintenanceIfEnabled()
{
    // One object answers the question and starts the schedule, then goes away on return; the slot
    // it was given belongs to the engine's options and stays.
    const auto scheduler = autoMaintenance();
    if (scheduler->isAutoMaintenanceEnabled())
        scheduler->startBackgroundScheduler();
}

void LinuxMaintenanceEngine::setBackgroundRecorder(BackgroundRecorder recorder)
{
    // The same lock under which the schedulers read the recorder, so they get either the old one
    // or the new one and never a half-assigned one.
    std::lock_guard lock(m_recorder->lock);
    m_recorder->recorder = std::move(recorder);
}

} // namespace varnelle
