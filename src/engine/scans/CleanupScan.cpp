/*
 * Builds the cleanup categories of one scan, from caches, logs and the Trash to old temporary
 * entries, project build output and, outside a sandbox, the system's caches and logs. run() drives
 * it: the category methods fill a list of items, announce each one as it is added and record in
 * the session, under the item's id, what was found on disk. One walker measures the items made
 * here, taking sizes worked out ahead while run() lasts. Roots with a category of their own are
 * gathered once in the constructor and kept out of User Caches, so the same data is not offered
 * twice.
 */
#include "engine/scans/CleanupScan.h"

#include "core/base/Saturating.h"
#include "engine/scans/FreedSpaceNote.h"
#include "engine/scans/ProjectBuildOutput.h"
#include "engine/walk/ChildSizesAhead.h"
#include "engine/walk/PathOverlap.h"
#include "platform/DirectoryReader.h"
#include "platform/FreedesktopTrash.h"
#include "platform/ProcFs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace varnelle {

using platform::DirectoryEntry;
using platform::DirectoryReader;
using platform::EntryDetail;

namespace {

std::string iconOf(ItemKind kind)
{
    return std::string(symbolName(kind));
}

std::string lastComponent(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// A folder that cannot be opened gives an empty list, so callers can loop over an absent ~/snap
// without testing for it first. The whole folder is read before the first entry is handled.
std::vector<DirectoryEntry> listing(const std::string& folder, EntryDetail detail)
{
    std::vector<DirectoryEntry> out;
    auto reader = DirectoryReader::open(folder, detail);
    if (!reader.isOpen())
        return out;
    while (auto entry = reader.next())
        out.push_back(std::move(*entry));
    return out;
}

bool isDirectoryAt(const std::string& path)
{
    auto status = DirectoryReader::status(path);
    return status && status->isDirectory();
}

// Whether a tree holds a socket, a FIFO or a device: the live endpoints of running programs.
bool holdsLiveEndpoints(const std::string& path, const ScanSession& session)
{
    auto status = DirectoryReader::status(path);
    if (!status)
        return false;
    if (status->type == platform::EntryType::other)
        return true;
    if (!status->isDirectory())
        return false;
    struct Frame {
        DirectoryReader reader;
        int depth;
    };
    // Depth-first, with a stack of open readers: the top one is read until it runs dry, then its
    // parent resumes where it stopped. Each frame holds a folder open, so the depth limit also
    // keeps the open folders to eight at a time.
    std::vector<Frame> stack;
    stack.push_back({DirectoryReader::open(path, EntryDetail::typeOnly), 0});
    int seen = 0;
    while (!stack.empty() && seen < 40'000 && !session.stopRequested()) {
        auto& frame = stack.back();
        auto entry = frame.reader.next();
        if (!entry) {
            stack.pop_back();
            continue;
        }
        ++seen;
        if (entry->type == platform::EntryType::other)
            return true;
        // The start folder has depth 0, and the test passes up to depth 6, so folders down to
        // depth 7 are opened. frame points into the vector and must not be used after push_back(),
        // which may move the frames.
        if (entry->isDirectory() && frame.depth + 1 < 8) {
            auto sub =
                DirectoryReader::openAt(frame.reader.fd(), entry->name, EntryDetail::typeOnly);
            if (sub.isOpen())
                stack.push_back({std::move(sub), frame.depth + 1});
        }
    }
    return false;
}

} // namespace

CleanupScan::CleanupScan(ScanSession& session, Environment environment)
    : m_session(session), m_walker(session, FileWalker::LinkedFiles::countFreed),
      m_env(std::move(environment))
{
    // A clock or in-use lookup that the caller left empty falls back to the real system's; one
    // that was set is kept.
    if (!m_env.now)
        m_env.now = [] { return std::chrono::system_clock::now(); };
    if (!m_env.filesInUseUnder)
        m_env.filesInUseUnder = [](const std::string& folder) {
            return platform::ProcFs().filesInUseUnder(folder);
        };
    // Reads m_env.folders, so it has to come after m_env is filled, and before any skip test looks
    // at the roots.
    m_specificRoots = specificRoots();
}

// User Caches drops an entry that equals or contains one of these roots. With a cache home of
// ~/.cache and Firefox's cache present, ~/.cache/mozilla is left out there because
// ~/.cache/mozilla/firefox is listed under Browser Caches.
std::vector<std::string> CleanupScan::specificRoots() const
{
    std::vector<std::string> roots;
    auto addTable = [&](const auto& table) {
        for (const auto& row : table) {
            const auto path = m_env.folders.resolve(row.base, row.relative).string();
            if (!DirectoryReader::status(path))
                continue;
            roots.push_back(path);
            // Children are listed under the real path of a root that is a link: compare both.
            char real[PATH_MAX];
            if (::realpath(path.c_str(), real) != nullptr && path != real)
                roots.emplace_back(real);
        }
    };
    addTable(CleanupRoots::kDeveloperCaches);
    addTable(CleanupRoots::kDeveloperData);
    addTable(CleanupRoots::kBrowserCaches);
    return roots;
}

// Makes the item and its session record together under one id, so an item built here cannot be
// listed without its record. The record holds the device, inode and stamp seen during the scan,
// and root is the folder the item was found in.
ScanItem CleanupScan::itemFor(const FileEntry& entry, ItemKind kind, bool selected,
                              const std::optional<std::string>& detail,
                              const std::string& displayName, const std::string& root)
{
    ScanItem item;
    item.id = std::string(rawValue(kind)) + ":" + entry.path;
    item.path = entry.path;
    item.displayName = displayName;
    item.bytes = entry.size;
    item.kind = kind;
    item.isSelectedByDefault = selected;
    item.isRemovable = true;
    item.detail = FreedSpaceNote::joined(detail, FreedSpaceNote::of(entry));
    m_session.remember(item.id,
                       FoundRecord{entry.path, entry.device, entry.inode, root, kind, std::nullopt,
                                   kind == ItemKind::trash, entry.identityStamp});
    return item;
}

// Adds the children of root as items, under its real path when root is a link. A root that is
// missing or not a folder adds nothing, so callers pass their table rows without checking that the
// tool was ever used.
void CleanupScan::addChildren(
    const std::string& root, ItemKind kind, bool selected, const std::optional<std::string>& detail,
    std::vector<ScanItem>& items, const Emit& announce,
    const std::function<bool(const std::string&, const std::string&)>& skip)
{
    auto resolved = FileWalker::resolvedRoot(root);
    if (!resolved || !isDirectoryAt(*resolved))
        return;
    // A root reached through a link must itself be in scope where it really lies.
    if (*resolved != root && m_session.isOutOfScope(*resolved))
        return;
    // An entry of the Trash leaves with its info file, so it takes that file's space too.
    const std::optional<platform::TrashDirectory> trash =
        kind == ItemKind::trash && std::filesystem::path(*resolved).filename() == "files"
            ? std::optional(
                  platform::TrashDirectory{std::filesystem::path(*resolved).parent_path(), {}})
            : std::nullopt;
    m_walker.forEachChild(
        *resolved,
        [&](const FileEntry& found) {
            const std::string name = lastComponent(found.path);
            // Copied because the Trash changes the size: a 1000-byte entry with 100 bytes from
            // recordBytes() becomes 1100. This has to happen before itemFor(), which copies the
            // size into the item.
            FileEntry entry = found;
            if (trash)
                entry.size = saturatingAdd(entry.size,
                                           platform::FreedesktopTrash::recordBytes(*trash, name));
            items.push_back(itemFor(entry, kind, selected, detail, m_env.appNames.displayName(name),
                                    *resolved));
            announce(items.back());
            return true;
        },
        skip);
}

// Adds path itself as one item instead of its children; logs() uses it for a single file too. A
// link is refused. A size of zero is dropped only when nothing is kept by other names either,
// since otherwise there is still something for the note to say.
void CleanupScan::addFolderItem(const std::string& path, const std::string& nameForDisplay,
                                ItemKind kind, bool selected, std::vector<ScanItem>& items,
                                const Emit& announce)
{
    auto status = DirectoryReader::status(path);
    if (!status || status->isSymlink())
        return;
    m_session.progress(path);
    if (m_session.stopRequested() || m_session.isOutOfScope(path))
        return;
    const auto size = m_walker.directorySize(path);
    // Takes no path: it answers for the walker's latest measurement, so nothing else may be
    // measured between these two calls.
    const auto kept = m_walker.keptByOtherNames();
    if (size <= 0 && kept <= 0)
        return;
    // A folder's link count commonly reflects its subfolders, not other names for the same data,
    // so it is entered as 1. A file keeps its own count, with 1 as the least.
    FileEntry entry{path,
                    size,
                    status->modified,
                    status->device,
                    status->inode,
                    status->isDirectory(),
                    status->size,
                    status->identityStamp(),
                    status->isDirectory() ? 1 : std::max<std::uint64_t>(status->linkCount, 1),
                    kept};
    const auto parent = std::filesystem::path(path).parent_path().string();
    items.push_back(itemFor(entry, kind, selected, std::nullopt,
                            m_env.appNames.displayName(nameForDisplay), parent));
    announce(items.back());
}

ScanCategory
CleanupScan::childCategory(const std::string& id, const std::string& title, ItemKind kind,
                           bool selected,
                           const std::function<void(std::vector<ScanItem>&, const Emit&)>& fill)
{
    (void)selected;
    // fill() does two things with an item: it announces it at once and leaves it in the list,
    // which the session receives when the category ends.
    return m_session.streamCategory(id, title, std::nullopt, iconOf(kind),
                                    [&](const Emit& announce) {
                                        std::vector<ScanItem> items;
                                        fill(items, announce);
                                        return items;
                                    });
}

// Goes through the cache home, then Flatpak, then Snap, and leaves out the roots that other
// categories list. A stop request returns early with the items found so far kept.
void CleanupScan::userCaches(std::vector<ScanItem>& items, const Emit& announce)
{
    const auto& folders = m_env.folders;
    addChildren(folders.cacheHome.string(), ItemKind::cache, true, std::nullopt, items, announce,
                cacheSkip());

    // One item per Flatpak application's cache; never the rest of its folder.
    const auto flatpakApps = (folders.home / ".var/app").string();
    for (const auto& app : listing(flatpakApps, EntryDetail::typeOnly)) {
        if (m_session.stopRequested())
            return;
        // Flatpak names each of these folders after the application id, so the name can be looked
        // up among the running apps. The cache of a running app is left alone.
        if (!app.isDirectory() || m_env.runningFlatpaks.contains(app.name))
            continue;
        const auto cache = FileWalker::join(FileWalker::join(flatpakApps, app.name), "cache");
        // For com.google.Chrome, cache contains the browser root cache/google-chrome when that
        // exists, so the folder is not offered as a whole here.
        if (PathOverlap::equalsOrContainsAny(cache, m_specificRoots))
            continue;
        addFolderItem(cache, app.name, ItemKind::cache, true, items, announce);
    }

    // Snap applications keep their caches under ~/snap/<name>/{common,current}/.cache.
    const auto snaps = (folders.home / "snap").string();
    for (const auto& snap : listing(snaps, EntryDetail::typeOnly)) {
        if (m_session.stopRequested())
            return;
        if (!snap.isDirectory())
            continue;
        const auto base = FileWalker::join(snaps, snap.name);
        for (const char* sub : {"common", "current"}) {
            // current is normally a link to the folder of one revision, so it is followed and the
            // item carries the real path. A link that leads out of the snap's own folder is
            // ignored.
            auto revision = FileWalker::resolvedRoot(FileWalker::join(base, sub));
            if (!revision || !PathOverlap::isAtOrUnder(*revision, base))
                continue;
            const auto cache = FileWalker::join(*revision, ".cache");
            if (PathOverlap::equalsOrContainsAny(cache, m_specificRoots))
                continue;
            // common and current may resolve to the same folder, and a second item would count its
            // bytes twice.
            bool listed = false;
            for (const auto& item : items)
                listed = listed || item.path == cache;
            if (!listed)
                addFolderItem(cache, snap.name, ItemKind::cache, true, items, announce);
        }
    }
}

// The function returned holds this and reads m_specificRoots when called, so it must not outlive
// the scan object. Sizing ahead and listing both use it, which keeps them to the same children.
FileWalker::Skip CleanupScan::cacheSkip() const
{
    return [this](const std::string& name, const std::string& path) {
        return CleanupRoots::isNeverListedCacheChild(name) ||
               PathOverlap::equalsOrContainsAny(path, m_specificRoots);
    };
}

std::string CleanupScan::xorgLogs() const
{
    return (m_env.folders.dataHome / "xorg").string();
}

FileWalker::Skip CleanupScan::xorgSkip() const
{
    return [this](const std::string& name, const std::string& path) {
        if (PathOverlap::equalsOrContainsAny(path, m_specificRoots))
            return true;
        // The log of a display that is still up is still being written.
        if (name.starts_with("Xorg.") && name.ends_with(".log")) {
            // Xorg.0.log has 10 characters, so this takes 1 character from position 5, which is 0,
            // and the socket looked for is X0. Xorg.0.log.old does not end in .log and is not held
            // back by this test.
            const auto display = name.substr(5, name.size() - 9);
            return DirectoryReader::status(FileWalker::join(m_env.x11SocketDir, "X" + display))
                .has_value();
        }
        return false;
    };
}

// Mirrors the folders and skip rules that run()'s categories give to addChildren(), so a root or
// rule changed there must change here too. Paths are resolved as addChildren() resolves them, and
// absent folders are dropped. Caches added as single items and the temporary folder are not
// planned.
std::vector<ChildSizesAhead::Folder> CleanupScan::listedFolders() const
{
    const auto& folders = m_env.folders;
    std::vector<ChildSizesAhead::Folder> planned;
    auto add = [&](const std::string& root, FileWalker::Skip skip) {
        if (auto resolved = FileWalker::resolvedRoot(root); resolved && isDirectoryAt(*resolved))
            planned.push_back({*resolved, std::move(skip)});
    };
    add(folders.cacheHome.string(), cacheSkip());
    add(xorgLogs(), xorgSkip());
    add((folders.dataHome / "Trash/files").string(), {});
    auto addTable = [&](const auto& table) {
        for (const auto& row : table)
            add(folders.resolve(row.base, row.relative).string(), {});
    };
    addTable(CleanupRoots::kDeveloperCaches);
    addTable(CleanupRoots::kDeveloperData);
    addTable(CleanupRoots::kBrowserCaches);
    if (!m_env.sandboxed) {
        add(m_env.systemCachesRoot, systemCacheSkip());
        add(m_env.systemLogsRoot, systemLogSkip());
    }
    return planned;
}

FileWalker::Skip CleanupScan::systemCacheSkip()
{
    return [](const std::string& name, const std::string&) {
        return CleanupRoots::isProtectedSystemCache(name);
    };
}

FileWalker::Skip CleanupScan::systemLogSkip()
{
    return [](const std::string& name, const std::string&) {
        return CleanupRoots::isProtectedSystemLog(name);
    };
}

void CleanupScan::logs(std::vector<ScanItem>& items, const Emit& announce)
{
    addChildren(xorgLogs(), ItemKind::log, true, std::nullopt, items, announce, xorgSkip());
    // The .old file is the log of an earlier session; the one without that ending belongs to the
    // current session and is not listed.
    const auto old = (m_env.folders.home / ".xsession-errors.old").string();
    auto status = DirectoryReader::status(old);
    if (status && status->isRegularFile())
        addFolderItem(old, ".xsession-errors.old", ItemKind::log, true, items, announce);
}

// The tests run roughly from cheap to costly: scope, owner and name, then staleness, and only then
// the walk for live endpoints and the lookup of files in use. Measuring comes last, for entries
// that passed them all.
std::vector<ScanItem> CleanupScan::abandonedTemp(const Emit& announce)
{
    std::vector<ScanItem> items;
    // What running programs use in the temporary folder, read once, when the first entry gets
    // that far: a runtime keeps its file mapped for days without touching its folder (a Java
    // runtime's hsperfdata_<user>), so being untouched for hours says nothing there.
    std::optional<std::vector<std::string>> inUse;
    char realTemp[PATH_MAX];
    // The kernel reports the files of running programs with links resolved, so they are compared
    // with the real folder. Items keep their path under tempRoot, which also serves here when
    // realpath() fails.
    const std::string tempFolder =
        ::realpath(m_env.tempRoot.c_str(), realTemp) ? std::string(realTemp) : m_env.tempRoot;
    const auto isInUse = [&](const std::string& name) {
        // An empty answer still gives the optional a value, so the lookup runs at most once
        // however many entries are tested.
        if (!inUse)
            inUse = m_env.filesInUseUnder(tempFolder);
        const std::string entry = FileWalker::join(tempFolder, name);
        // With hsperfdata_user/4121 in use under the folder, the entry hsperfdata_user is held
        // back.
        for (const auto& path : *inUse)
            if (PathOverlap::isAtOrUnder(path, entry))
                return true;
        return false;
    };
    // These homes can be set to lie in the temporary folder. An entry that is or contains one is
    // not offered, since removing it would take the person's settings or data along.
    const std::vector<std::string> xdgRoots{m_env.folders.cacheHome.string(),
                                            m_env.folders.configHome.string(),
                                            m_env.folders.dataHome.string()};
    for (const auto& entry : listing(m_env.tempRoot, EntryDetail::status)) {
        const auto path = FileWalker::join(m_env.tempRoot, entry.name);
        m_session.progress(path);
        if (m_session.stopRequested())
            break;
        if (m_session.isOutOfScope(path))
            continue;
        if (entry.hasStatus && entry.uid != m_env.uid)
            continue;
        if (entry.isHidden())
            continue;
        if (!FileWalker::isStale(path, m_env.now()))
            continue;
        if (PathOverlap::equalsOrContainsAny(path, xdgRoots))
            continue;
        if (holdsLiveEndpoints(path, m_session) || isInUse(entry.name))
            continue;
        const auto size = m_walker.directorySize(path);
        const auto kept = m_walker.keptByOtherNames();
        if (size <= 0 && kept <= 0)
            continue;
        ScanItem item;
        item.id = "temp:" + path;
        item.path = path;
        item.displayName = entry.name;
        item.bytes = size;
        item.kind = ItemKind::temp;
        item.isSelectedByDefault = true;
        // An entry that the removal rule refuses is still listed with its size, but marked as not
        // removable.
        item.isRemovable = m_env.removal.allows(path);
        // This FileEntry serves only to word the note, so its modified time and stamp stay blank;
        // the record below carries the real stamp.
        item.detail = FreedSpaceNote::joined(
            std::string(CleanupRoots::kTempDetail),
            FreedSpaceNote::of(FileEntry{path,
                                         size,
                                         {},
                                         entry.device,
                                         entry.inode,
                                         entry.isDirectory(),
                                         entry.size,
                                         0,
                                         std::max<std::uint64_t>(entry.linkCount, 1),
                                         kept}));
        m_session.remember(item.id,
                           FoundRecord{path, entry.device, entry.inode, m_env.tempRoot,
                                       ItemKind::temp, std::nullopt, false, entry.identityStamp()});
        items.push_back(item);
        announce(items.back());
    }
    return items;
}

ScanCategory CleanupScan::trash()
{
    return childCategory("cleanup.trash", "Trash", ItemKind::trash, false,
                         [&](auto& items, const Emit& announce) {
                             // Names the files folder itself, because addChildren() counts the
                             // info records only for a trash root with that name.
                             addChildren((m_env.folders.dataHome / "Trash/files").string(),
                                         ItemKind::trash, false, std::nullopt, items, announce);
                         });
}

std::vector<ScanCategory> CleanupScan::run()
{
    std::vector<ScanCategory> produced;
    const auto& folders = m_env.folders;

    // The folders whose children become items are listed first and their children sized on a
    // few threads while the categories are built in order, each taking its sizes as it comes
    // to them: the items, their sizes and the events are those of one child after another.
    ChildSizesAhead ahead(m_session, listedFolders());
    m_walker.takeSizesFrom(&ahead);
    // Declared after ahead and so destroyed before it: the walker lets go of the sizes while they
    // still exist, even when an exception leaves run().
    struct Detach {
        FileWalker& walker;
        ~Detach() { walker.takeSizesFrom(nullptr); }
    } detach{m_walker};

    ProjectBuildOutput::Environment projects;
    projects.home = folders.home.string();
    projects.excludedFolders = m_env.excludedProjectFolders;
    projects.now = m_env.now;
    projects.monotonicSeconds = m_env.monotonicSeconds;
    projects.removal = m_env.removal;
    ProjectBuildOutput search(m_session, projects);
    // The project search walks folders of its own on this thread meanwhile; its items are
    // still measured, and its skips reported, in their place among the categories.
    if (ahead.isSizing())
        search.search();

    produced.push_back(
        childCategory("cleanup.userCaches", "User Caches", ItemKind::cache, true,
                      [&](auto& items, const Emit& announce) { userCaches(items, announce); }));
    produced.push_back(
        childCategory("cleanup.logs", "System & App Logs", ItemKind::log, true,
                      [&](auto& items, const Emit& announce) { logs(items, announce); }));
    produced.push_back(trash());

    // Makes one category from a whole table. Rows add their children in table order, each item
    // with its row's note, so both Yarn folders show the same text.
    auto devCategory = [&](const std::string& id, const std::string& title, const auto& table,
                           ItemKind kind, bool selected) {
        return childCategory(id, title, kind, selected, [&](auto& items, const Emit& announce) {
            for (const auto& row : table)
                addChildren(folders.resolve(row.base, row.relative).string(), kind, selected,
                            std::string(row.note), items, announce);
        });
    };
    produced.push_back(devCategory("cleanup.devJunk", "Developer Caches",
                                   CleanupRoots::kDeveloperCaches, ItemKind::devJunk, true));
    produced.push_back(devCategory("cleanup.devArtifacts", "Build Artifacts & Simulators",
                                   CleanupRoots::kDeveloperData, ItemKind::devJunkHeavy, false));
    // The rows of this table have empty notes, so no detail is passed instead of an empty one.
    produced.push_back(childCategory(
        "cleanup.browser", "Browser Caches", ItemKind::browserData, true,
        [&](auto& items, const Emit& announce) {
            for (const auto& row : CleanupRoots::kBrowserCaches)
                addChildren(folders.resolve(row.base, row.relative).string(), ItemKind::browserData,
                            true, std::nullopt, items, announce);
        }));
    // The leftover download and report folders have no counterpart on this system; the
    // category is still announced and finished.
    produced.push_back(childCategory("cleanup.installers", "Leftover Downloads & Reports",
                                     ItemKind::other, true, [](auto&, const Emit&) {}));
    produced.push_back(m_session.streamCategory(
        "cleanup.abandonedTemp", "Abandoned Temporary Files", std::nullopt, iconOf(ItemKind::temp),
        [&](const Emit& announce) { return abandonedTemp(announce); }));

    produced.push_back(m_session.streamCategory(
        "cleanup.projectBuildOutput", "Project Build Output", std::nullopt,
        iconOf(ItemKind::devJunk), [&](const Emit& announce) { return search.items(announce); }));

    // listedFolders() makes the same test for sizing ahead, so the two conditions have to agree.
    if (!m_env.sandboxed) {
        produced.push_back(childCategory("cleanup.systemCaches", "System Caches", ItemKind::cache,
                                         false, [&](auto& items, const Emit& announce) {
                                             addChildren(m_env.systemCachesRoot, ItemKind::cache,
                                                         false, std::nullopt, items, announce,
                                                         systemCacheSkip());
                                         }));
        produced.push_back(childCategory("cleanup.systemLogs", "System Logs", ItemKind::log, false,
                                         [&](auto& items, const Emit& announce) {
                                             addChildren(m_env.systemLogsRoot, ItemKind::log, false,
                                                         std::nullopt, items, announce,
                                                         systemLogSkip());
                                         }));
    }

    // Empty categories have already been streamed to whoever listens; only the returned list
    // leaves them out. The others keep the order in which they were produced.
    std::vector<ScanCategory> result;
    for (auto& category : produced)
        if (!category.items.empty())
            result.push_back(std::move(category));
    return result;
}

} // namespace varnelle
