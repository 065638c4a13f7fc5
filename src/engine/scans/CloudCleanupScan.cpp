/*
 * Lists what lies directly inside Dropbox's local cache folders, with sizes, as one category for
 * display. The settings files yield the Dropbox folders, each folder yields a cache path, and
 * run() turns the children of each path that resolves into items. Each item goes out through the
 * announce callback as it is found and is also kept for the returned category.
 */
#include "engine/scans/CloudCleanupScan.h"
#include "engine/scans/DropboxInfo.h"
#include "engine/scans/FreedSpaceNote.h"

#include "core/scan/ItemKind.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace varnelle {

namespace {

constexpr std::string_view kDetail =
    "Local cache only. Manage offline copies in the provider app. Cloud-account contents were "
    "not scanned.";

std::optional<std::string> readSmallFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    constexpr std::size_t kLimit = 1 << 20;
    char buffer[8192];
    // The last read usually comes up short and sets the fail state, so gcount() is checked too;
    // without it the tail of the file would be lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // The limit is tested after appending: 128 full buffers make exactly 1048576 bytes and
        // pass, while one more byte rejects the whole file instead of returning cut-off JSON.
        if (text.size() > kLimit)
            return std::nullopt;
    }
    return text;
}

} // namespace

CloudCleanupScan::CloudCleanupScan(ScanSession& session, Environment environment)
    : m_session(session), m_walker(session, FileWalker::LinkedFiles::countFreed),
      m_env(std::move(environment))
{
}

std::vector<std::string>
CloudCleanupScan::dropboxFolders(const std::optional<std::string>& infoJSON)
{
    return DropboxInfo::folders(infoJSON);
}

std::vector<std::string> CloudCleanupScan::dropboxCacheRoots() const
{
    // The set merges folders that several settings files name, so no cache is listed twice under
    // the same spelling.
    std::set<std::string> all;
    for (const auto& info : m_env.dropboxInfoFiles)
        for (auto& folder : dropboxFolders(readSmallFile(info)))
            all.insert(std::move(folder));
    std::vector<std::string> folders(all.begin(), all.end());
    // The default applies only when all the settings files together name no folder; an unreadable
    // file alone does not bring it in.
    if (folders.empty())
        folders.push_back((m_env.home / "Dropbox").string());
    std::vector<std::string> roots;
    for (const auto& folder : folders)
        roots.push_back(FileWalker::join(folder, ".dropbox.cache"));
    return roots;
}

std::vector<ScanCategory> CloudCleanupScan::run()
{
    const auto roots = dropboxCacheRoots();
    auto category = m_session.streamCategory(
        std::string(kCategoryID), "Local cloud-client caches", std::nullopt,
        std::string(symbolName(ItemKind::cloudCopy)), [&](const ScanSession::Emit& announce) {
            std::vector<ScanItem> items;
            for (const auto& root : roots) {
                // A stop is noticed here between roots, and the items gathered so far are still
                // returned.
                if (m_session.stopRequested())
                    break;
                // Cache paths are built without checking the disk, so one that does not resolve is
                // passed over here.
                auto resolved = FileWalker::resolvedRoot(root);
                if (!resolved)
                    continue;
                m_walker.forEachChild(*resolved, [&](const FileEntry& entry) {
                    // Unlike the items of ClutterScan, these are not handed to the session's
                    // remember(), and isRemovable is left at its default.
                    ScanItem item;
                    item.id = "cloudCopy:" + entry.path;
                    item.path = entry.path;
                    item.displayName = m_env.appNames.displayName(
                        std::filesystem::path(entry.path).filename().string());
                    item.bytes = entry.size;
                    item.kind = ItemKind::cloudCopy;
                    item.detail =
                        FreedSpaceNote::joined(std::string(kDetail), FreedSpaceNote::of(entry));
                    items.push_back(item);
                    announce(item);
                    return true;
                });
            }
            return items;
        });
    if (category.items.empty())
        return {};
    return {category};
}

} // namespace varnelle
