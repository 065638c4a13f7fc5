/*
 * Turns the login entries found on disk into a single category for display. run() derives the
 * state of the application's own entry first and turns it into an item, then appends what
 * StartupEntries lists from the configured folders. loginFolders() prepares that folder list
 * beforehand; the object itself keeps nothing but its environment, so runs don't depend on one
 * another.
 */
#include "engine/scans/LoginItemsScan.h"

#include "core/scan/ItemKind.h"
#include "core/settings/AppConfig.h"

#include <cerrno>

#include <sys/stat.h>

namespace varnelle {

LoginItemsScan::OwnState LoginItemsScan::ownState(const std::filesystem::path& ownEntry)
{
    struct stat st {};
    // lstat looks at the entry itself, so a link with a missing target still counts as present and
    // goes on to the next check. A missing file or a parent that is no folder means not
    // registered; another error, such as denied access, leaves the state unknown.
    if (::lstat(ownEntry.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OwnState::notRegistered : OwnState::unknown;
    const auto runs = StartupEntries::autostartRuns(ownEntry);
    if (!runs)
        return OwnState::unknown;
    return *runs ? OwnState::enabled : OwnState::notRegistered;
}

ScanItem LoginItemsScan::ownItem(OwnState state)
{
    ScanItem item;
    item.id = "login:" + std::string(kOwnItemPath);
    item.path = std::string(kOwnItemPath);
    item.displayName = std::string(AppConfig::Brand::productName);
    item.kind = ItemKind::loginItem;
    // Only the enabled state sets the removable flag, since in the other two there is nothing
    // known to switch off.
    switch (state) {
    case OwnState::notRegistered:
        item.detail = "Not currently set to open at login";
        break;
    case OwnState::enabled:
        item.detail = "Varnelle opens automatically at login \u2014 Clean disables it";
        item.isRemovable = true;
        break;
    case OwnState::unknown:
        item.detail = "Login item status unknown";
        break;
    }
    return item;
}

std::vector<StartupEntries::Folder>
LoginItemsScan::loginFolders(const std::filesystem::path& configHome,
                             const std::vector<std::filesystem::path>& configDirs,
                             const std::filesystem::path& systemdConfig)
{
    using Format = StartupEntries::Format;
    // The order is the precedence, so the person's folder stays first. With configHome
    // /home/a/.config and no configDirs, the autostart folders are /home/a/.config/autostart and
    // then /etc/xdg/autostart; the unit folders follow.
    std::vector<StartupEntries::Folder> folders{{configHome / "autostart", Format::autostart}};
    const std::vector<std::filesystem::path> defaults{"/etc/xdg"};
    for (const auto& dir : configDirs.empty() ? defaults : configDirs)
        folders.push_back({dir / "autostart", Format::autostart});
    folders.push_back({configHome / "systemd/user", Format::unit});
    folders.push_back({systemdConfig / "user", Format::unit});
    return folders;
}

std::vector<ScanCategory> LoginItemsScan::run() const
{
    ScanCategory category;
    category.id = std::string(kCategoryID);
    category.section = Section::performance;
    category.title = "Login & Background Items";
    category.subtitle = "What opens or runs in the background when you log in";
    category.iconName = std::string(symbolName(ItemKind::loginItem));
    category.status = CategoryStatus::ready;
    category.items.push_back(ownItem(ownState(m_env.ownEntry)));

    const auto ownFile = m_env.ownEntry.filename().string();
    for (const auto& entry : StartupEntries::list(m_env.folders, ownFile)) {
        ScanItem item;
        item.id = "login:" + entry.path;
        item.path = entry.path;
        item.displayName = entry.label;
        item.kind = ItemKind::loginItem;
        item.detail = "Autostart entry";
        category.items.push_back(std::move(item));
    }
    return {category};
}

} // namespace varnelle
