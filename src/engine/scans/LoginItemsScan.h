#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/StartupItemCount.h"
#include "engine/scans/StartupEntries.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The scan of the performance section: what opens or runs in the background at login. The
// application's own login item comes first, with its state; then the autostart entries and
// user units installed for the person and for everyone. A review list: only the application's
// own item can be removed, and only while it is switched on.
class LoginItemsScan {
public:
    // The state of the application's own autostart entry.
    enum class OwnState { notRegistered, enabled, unknown };

    struct Environment {
        // The application's own autostart entry.
        std::filesystem::path ownEntry;
        // Where login items live, in order of precedence.
        std::vector<StartupEntries::Folder> folders;
    };

    static constexpr std::string_view kCategoryID = "performance.login";
    static constexpr std::string_view kOwnItemPath = kOwnLoginItemPath;

    explicit LoginItemsScan(Environment environment) : m_env(std::move(environment)) {}

    // The one category of the section; never fails and holds at least the own item.
    std::vector<ScanCategory> run() const;

    // Absent, Hidden=true or X-GNOME-Autostart-enabled=false: not registered; present and
    // running: enabled; unreadable or not a desktop entry: unknown.
    static OwnState ownState(const std::filesystem::path& ownEntry);
    static ScanItem ownItem(OwnState state);

    // The folders of login items for a home: the person's autostart folder, each system
    // autostart folder, the person's user units, the administrator's user units.
    static std::vector<StartupEntries::Folder>
    loginFolders(const std::filesystem::path& configHome,
                 const std::vector<std::filesystem::path>& configDirs,
                 const std::filesystem::path& systemdConfig);

private:
    Environment m_env;
};

} // namespace varnelle
