#pragma once

#include "core/scan/ScanCategory.h"
#include "engine/scans/CleanupRoots.h"
#include "engine/scans/InstalledAppNames.h"
#include "engine/scans/RemovalRule.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/ChildSizesAhead.h"
#include "engine/walk/FileWalker.h"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varnelle {

// The scan of the cleanup section: the person's caches, logs and Trash, developer caches and
// data, browser caches, leftover downloads, abandoned temporary files, project build output
// and, outside the sandbox, the system caches and logs, in that order.
class CleanupScan {
public:
    struct Environment {
        HomeFolders folders;
        bool sandboxed = false;
        uid_t uid = 0;
        std::function<std::chrono::system_clock::time_point()> now;
        // Folders the project search leaves out besides the fixed names (the person's
        // media and template folders, whatever their names).
        std::vector<std::string> excludedProjectFolders;
        // Flatpak applications running now; their cache folders are in use.
        std::set<std::string> runningFlatpaks;
        std::string tempRoot = std::string(CleanupRoots::kTempRoot);
        std::string x11SocketDir = "/tmp/.X11-unix";
        std::string systemCachesRoot = std::string(CleanupRoots::kSystemCachesRoot);
        std::string systemLogsRoot = std::string(CleanupRoots::kSystemLogsRoot);
        // Seconds of a monotonic clock, for the project search's time budget; read from the
        // search's helper threads too.
        std::function<double()> monotonicSeconds;
        // Which paths may be removed (the sandbox's grant rule included).
        RemovalRule removal;
        // The installed applications, which name the entries called after them.
        InstalledAppNames appNames;
        // What running processes hold open, have mapped or work in, at or under a canonical
        // folder (by default read from /proc).
        std::function<std::vector<std::string>(const std::string& folder)> filesInUseUnder;
    };

    CleanupScan(ScanSession& session, Environment environment);

    // The categories that hold at least one item, in scan order. Every category is announced
    // and finished, empty ones included.
    std::vector<ScanCategory> run();
    // The Trash category alone, as run() lists it; with no items when the Trash is empty.
    ScanCategory trash();

private:
    using Emit = ScanSession::Emit;

    ScanCategory
    childCategory(const std::string& id, const std::string& title, ItemKind kind, bool selected,
                  const std::function<void(std::vector<ScanItem>&, const Emit&)>& fill);
    void addChildren(
        const std::string& root, ItemKind kind, bool selected,
        const std::optional<std::string>& detail, std::vector<ScanItem>& items,
        const Emit& announce,
        const std::function<bool(const std::string& name, const std::string& path)>& skip = {});
    void addFolderItem(const std::string& path, const std::string& nameForDisplay, ItemKind kind,
                       bool selected, std::vector<ScanItem>& items, const Emit& announce);
    ScanItem itemFor(const FileEntry& entry, ItemKind kind, bool selected,
                     const std::optional<std::string>& detail, const std::string& displayName,
                     const std::string& root);

    // The folders whose children are listed as items, in the order the scan lists them, with
    // the children each passes over.
    std::vector<ChildSizesAhead::Folder> listedFolders() const;
    FileWalker::Skip cacheSkip() const;
    std::string xorgLogs() const;
    FileWalker::Skip xorgSkip() const;
    static FileWalker::Skip systemCacheSkip();
    static FileWalker::Skip systemLogSkip();

    void userCaches(std::vector<ScanItem>& items, const Emit& announce);
    void logs(std::vector<ScanItem>& items, const Emit& announce);
    std::vector<ScanItem> abandonedTemp(const Emit& announce);

    std::vector<std::string> specificRoots() const;

    ScanSession& m_session;
    FileWalker m_walker;
    Environment m_env;
    std::vector<std::string> m_specificRoots;
};

} // namespace varnelle
