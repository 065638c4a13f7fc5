#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanSizeCache.h"
#include "engine/clean/FoundItems.h"
#include "engine/scans/DpkgDatabase.h"
#include "engine/scans/RemovalRule.h"
#include "engine/scans/ScanSession.h"
#include "engine/services/LinuxRunningApps.h"
#include "engine/walk/FileWalker.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varnelle {

// The installed applications: desktop entries (package-managed, Flatpak, Snap and others)
// and the person's AppImages, each with its size, version and how it is updated. Only
// AppImages the person owns can be removed; everything else belongs to a package manager.
class ApplicationsScan {
public:
    static constexpr std::string_view kCategoryID = "applications.installed";
    // How each app gets its updates: from where it was installed.
    static constexpr std::string_view kPackageChannel = "Updates through the package manager";
    static constexpr std::string_view kFlatpakChannel = "Updates through Flatpak";
    static constexpr std::string_view kSnapChannel = "Updates through Snap";
    static constexpr std::string_view kVendorChannel = "Update from the vendor\u2019s website";

    struct Environment {
        // Folders of desktop entries, in order of precedence.
        std::vector<std::filesystem::path> applicationDirectories;
        // Folders whose regular files may be AppImages.
        std::vector<std::filesystem::path> appImageDirectories;
        std::filesystem::path userFlatpak; // $XDG_DATA_HOME/flatpak
        std::filesystem::path systemFlatpak = "/var/lib/flatpak";
        std::filesystem::path snapMounts = "/snap";
        std::filesystem::path snapd = "/var/lib/snapd";
        std::filesystem::path dpkgAdmin = "/var/lib/dpkg";
        std::string searchPath; // $PATH, for TryExec and Exec programs
        std::string locale;     // for the localised Name=
        uid_t uid = 0;
        // The person's own folders of desktop entries ($XDG_DATA_HOME/applications): only a
        // launcher of theirs in one of these goes to the Trash with its app. Owning a file is
        // not enough: run as root, the person owns every launcher of the system too.
        std::vector<std::filesystem::path> ownLauncherDirectories;
        // Which paths may be removed.
        RemovalRule removal;
    };

    ApplicationsScan(ScanSession& session, ScanSizeCache& sizes, Environment environment);

    // The one category, or nothing when no application was found.
    std::vector<ScanCategory> run();

    // The identity of each listed item, by path, for telling which processes belong to it.
    const std::map<std::string, InstalledAppIdentity>& identities() const { return m_identities; }

    static std::string subtitle();

    // What an app's line adds when its own launcher goes to the Trash with it.
    static std::string launcherNote(std::string_view launcherFileName);

private:
    struct Listed {
        ScanItem item;
        InstalledAppIdentity identity;
        std::uint64_t device = 0, inode = 0;
        std::int64_t identityStamp = 0;
        std::string root;
        std::optional<std::chrono::system_clock::time_point> modified;
        std::int64_t packageBytes = 0;
        std::string package;                 // the Debian package the app's program comes from
        std::vector<LauncherFile> launchers; // the person's own, removed with the app
    };

    std::vector<Listed> list();
    std::int64_t measure(const Listed& listed);

    ScanSession& m_session;
    ScanSizeCache& m_sizes;
    FileWalker m_walker;
    Environment m_env;
    std::map<std::string, InstalledAppIdentity> m_identities;
};

} // namespace varnelle
