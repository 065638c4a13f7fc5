/*
 * Chooses the scan for the session's section, fills that scan's environment from the shared paths
 * and settings, and returns the categories it produces. The folder lists are put together here, so
 * the scans are handed places to look in. The performance and protection scans take their login
 * folders and the application's own autostart entry from the same helpers, which keeps the two in
 * agreement.
 */
#include "engine/scans/SectionScans.h"

#include "core/settings/AppConfig.h"
#include "engine/scans/CloudCleanupScan.h"
#include "engine/scans/ClutterScan.h"
#include "engine/scans/DiskMapScan.h"
#include "engine/scans/LoginItemsScan.h"
#include "engine/scans/ProtectionScan.h"

namespace varnelle {

using platform::UserFolder;

std::filesystem::path SectionScans::ownAutostartEntry(const std::filesystem::path& configHome)
{
    // The suffix is appended as text because replace_extension would cut an ID containing dots at
    // its last dot.
    return configHome / "autostart" / (std::string(AppConfig::bundleID) + ".desktop");
}

std::vector<ScanCategory> SectionScans::run()
{
    // The session must have a section here, as the optional is dereferenced unchecked. A section
    // without a case gives an empty list.
    switch (*m_session.section()) {
    case Section::clutter:
        return clutter();
    case Section::performance:
        return performance();
    case Section::protection:
        return protection();
    case Section::cloudCleanup:
        return cloudCleanup();
    case Section::duskmap:
        return DiskMapScan(m_session).scanHome();
    default:
        return {};
    }
}

std::vector<ScanCategory> SectionScans::drillDown(ScanSession& session, const std::string& path)
{
    // Uses the session passed in, not m_session, so the stop token and reported skips are those of
    // the drill-down itself.
    return DiskMapScan(session).scanFolder(path);
}

std::vector<ScanCategory> SectionScans::clutter()
{
    const auto& p = m_env.paths;
    ClutterScan::Environment env;
    // A folder without a path is left out and the others keep this order, so Desktop leads when
    // there is no Downloads folder.
    for (auto folder :
         {UserFolder::download, UserFolder::desktop, UserFolder::videos, UserFolder::documents})
        if (auto path = p.userFolder(folder))
            env.roots.push_back(path->string());
    // GNOME keeps screenshots here; last, so the Downloads copy of a duplicate still stays.
    if (auto pictures = p.userFolder(UserFolder::pictures))
        env.roots.push_back((*pictures / "Screenshots").string());
    env.now = m_env.now;
    env.appNames = m_env.appNames;
    return ClutterScan(m_session, m_coalescer, std::move(env)).run();
}

std::vector<ScanCategory> SectionScans::performance()
{
    const auto& p = m_env.paths;
    LoginItemsScan::Environment env;
    env.ownEntry = ownAutostartEntry(p.configHome());
    env.folders = LoginItemsScan::loginFolders(p.configHome(), p.configDirs(), m_env.systemdConfig);
    return LoginItemsScan(std::move(env)).run();
}

std::vector<ScanCategory> SectionScans::protection()
{
    const auto& p = m_env.paths;
    const auto& home = p.home();
    ProtectionScan::Environment env;
    env.home = home.string();
    env.reviewFolders =
        LoginItemsScan::loginFolders(p.configHome(), p.configDirs(), m_env.systemdConfig);
    env.heuristicFolders = env.reviewFolders;
    // Added to the heuristic copy only: system services are checked for warning signs but are not
    // offered as login items to review.
    env.heuristicFolders.push_back({m_env.systemdConfig / "system", StartupEntries::Format::unit});
    env.ownEntryFileName = ownAutostartEntry(p.configHome()).filename().string();
    std::optional<std::string> downloads;
    if (auto folder = p.userFolder(UserFolder::download))
        downloads = folder->string();
    env.userWritableRoots = ProtectionScan::userWritableRoots(downloads, m_env.tempRoot);

    auto browser = [&](std::string name, std::string scheme, const std::filesystem::path& native,
                       const std::string& flatpakID) {
        const auto profile = std::filesystem::path("Default/Extensions");
        // The Flatpak copy mirrors the layout below the config folder, so native must lie under
        // configHome. "BraveSoftware/Brave-Browser" leads to
        // ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/Extensions" in
        // the home folder.
        const auto relative = native.lexically_relative(p.configHome());
        // The native folder comes first and the first existing one is used, so the Flatpak folder
        // counts only when the native one is absent.
        return ProtectionScan::Browser{
            std::move(name),
            scheme + "://extensions",
            {native / profile, home / ".var/app" / flatpakID / "config" / relative / profile}};
    };
    env.browsers = {
        browser("Chrome", "chrome", p.configHome() / "google-chrome", "com.google.Chrome"),
        browser("Microsoft Edge", "edge", p.configHome() / "microsoft-edge", "com.microsoft.Edge"),
        browser("Brave", "brave", p.configHome() / "BraveSoftware/Brave-Browser",
                "com.brave.Browser"),
    };
    env.privacyFolders = {p.configHome() / "session", p.cacheHome() / "sessions",
                          p.configHome() / "gnome-session/saved-session"};
    env.dpkgAdmin = m_env.dpkgAdmin;
    // Covers system-wide and per-user Flatpak trees plus the Snap mounts; programs in these stores
    // get no signature reason, as no Debian package ships them.
    env.verifiedStores = {(m_env.systemFlatpak / "app").string(),
                          (m_env.systemFlatpak / "runtime").string(),
                          (p.dataHome() / "flatpak/app").string(),
                          (p.dataHome() / "flatpak/runtime").string(), m_env.snapMounts.string()};
    env.searchPath = m_env.searchPath;
    env.removal = m_env.removal;
    return ProtectionScan(m_session, std::move(env)).run();
}

std::vector<ScanCategory> SectionScans::cloudCleanup()
{
    const auto& home = m_env.paths.home();
    CloudCleanupScan::Environment env;
    env.home = home;
    // The second path is the same file as seen from the Flatpak's private home.
    env.dropboxInfoFiles = {home / ".dropbox/info.json",
                            home / ".var/app/com.dropbox.Client/.dropbox/info.json"};
    env.appNames = m_env.appNames;
    return CloudCleanupScan(m_session, std::move(env)).run();
}

} // namespace varnelle
