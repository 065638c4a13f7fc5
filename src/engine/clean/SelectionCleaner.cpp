#include "engine/clean/SelectionCleaner.h"

#include "core/base/Saturating.h"
#include "core/scan/RunningAppGuard.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "engine/base/EngineError.h"
#include "engine/clean/DeletionFailure.h"
#include "engine/clean/LastCopyGuard.h"
#include "engine/walk/PathOverlap.h"
#include "platform/DirectoryReader.h"
#include "platform/SystemError.h"

#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>

#include <unistd.h>

namespace varnelle {

using platform::DirectoryReader;

namespace {

std::string parentOf(const std::string& path)
{
    const auto p = std::filesystem::path(path).parent_path();
    return p.string();
}

std::optional<std::string> realFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

// Whether an item not found at its path is really gone: the folder it lay in is still the
// folder the scan saw, and no other name there leads to it.
bool isGoneFromItsFolder(const FoundRecord& record)
{
    if (record.root.empty() || record.rootInode == 0)
        return false;
    auto folder = DirectoryReader::open(record.root, platform::EntryDetail::typeOnly);
    if (!folder.isOpen() || folder.self().device != record.rootDevice ||
        folder.self().inode != record.rootInode)
        return false;
    bool renamed = false;
    const bool listed =
        DirectoryReader::listNames(folder.fd(), [&](std::string_view, std::uint64_t inode,
                                                    std::optional<platform::EntryType>) {
            renamed = renamed || (record.inode != 0 && inode == record.inode);
        });
    return listed && !renamed;
}

} // namespace

std::string SelectionCleaner::moveLaunchers(const FoundRecord& record,
                                            const std::string& name) const
{
    for (const auto& launcher : record.launchers) {
        auto now = DirectoryReader::status(launcher.path);
        if (!now)
            continue; // removed meanwhile: the menu has lost it already
        const auto folder = realFolder(parentOf(launcher.path));
        if (now->isSymlink() || !launcher.identity.canTellApart() ||
            !launcher.identity.isEntry(launcher.path, *now) || folder != launcher.folder)
            return PlainError::itemLine(name, "Its launcher changed after the scan, so it was "
                                              "left in the menu.");
        try {
            m_env.trash->moveToTrash(launcher.path, launcher.identity);
        } catch (const platform::TrashError&) {
            return PlainError::itemLine(name, "Its launcher couldn't be moved to the Trash, so "
                                              "it stays in the menu.");
        }
    }
    return {};
}

SelectionCleaner::Outcome SelectionCleaner::cleanOne(const ScanItem& item,
                                                     std::stop_token stop) const
{
    using K = Outcome::Kind;
    auto fail = [&](const std::string& why) {
        return Outcome{K::failed, PlainError::itemLine(item.displayName, why)};
    };
    // The system's bare text ("Permission denied") as a whole sentence.
    auto failWith = [&](int error, std::string_view action) {
        return fail(
            PlainError::describe(platform::errnoText(error), action, AppConfig::deviceNoun));
    };

    if (item.kind == ItemKind::loginItem && item.path == kOwnLoginItemPath) {
        std::error_code ec;
        std::filesystem::remove(m_env.ownAutostartEntry, ec);
        if (ec)
            return failWith(ec.value(), "remove it from your login items");
        return Outcome{K::unregistered, {}};
    }

    const auto record = m_env.found ? m_env.found->find(item.id) : std::nullopt;
    if (!record || record->path != item.path)
        return fail("Varnelle didn't find this in its latest scan, so it was left alone.");
    if (record->kind == ItemKind::application &&
        (!record->app || record->app->kind != InstalledAppIdentity::Kind::appImage))
        return fail("It is managed by a package manager, so Varnelle can't remove it.");

    int error = 0;
    auto now = DirectoryReader::status(record->path, &error);
    if (!now) {
        if (error == ENOENT && record->isTrashEntry) {
            // Deleted meanwhile: what was asked is done, once its info file goes too.
            const std::filesystem::path files(record->root);
            if (files.filename() == "files" && realFolder(parentOf(record->path)) == record->root)
                m_env.trash->forgetVanishedEntry(
                    {files.parent_path(), {}},
                    std::filesystem::path(record->path).filename().string());
            return Outcome{K::gone, {}};
        }
        // Gone from the very folder it was found in: what the person wanted is true already.
        // A folder that now leads elsewhere, or one put in the place of the folder the scan
        // saw, may have taken the item with it under another name: it is not said to be gone.
        if (error == ENOENT) {
            if (const auto folder = realFolder(parentOf(record->path));
                folder && *folder != record->root)
                return fail("Its folder changed after the scan, so it was left alone.");
            if (!isGoneFromItsFolder(*record))
                return fail("It is no longer where it was found, so it was left alone.");
            return Outcome{K::gone, {}};
        }
        return failWith(error,
                        record->isTrashEntry ? "delete it for good" : "move it to the Trash");
    }
    if (now->isSymlink())
        return fail("It was replaced by a link after the scan, so it was left alone.");
    // Without the identity the scan saw, or with one that cannot tell a file from another
    // made since under the same inode number, a different file put there since could not be
    // told apart from the one that was found.
    const platform::FileIdentity found{record->device, record->inode, record->identityStamp,
                                       record->generation};
    if (record->inode == 0 || !found.canTellApart())
        return fail("Varnelle couldn't check that it is still what was found, so it was left "
                    "alone.");
    if (!found.isEntry(record->path, *now))
        return fail("It is no longer what was found, so it was left in place.");
    const auto folder = realFolder(parentOf(record->path));
    if (!folder || *folder != record->root)
        return fail("Its folder changed after the scan, so it was left alone.");

    if (record->isTrashEntry) {
        // Already in the Trash: moving it there again would free nothing.
        const std::filesystem::path files(record->root);
        if (files.filename() != "files")
            return fail("It is not in a Trash folder.");
        platform::TrashDirectory trash{files.parent_path(), {}};
        try {
            const auto result = m_env.trash->deleteForever(
                trash, std::filesystem::path(record->path).filename().string(), stop, found);
            if (!result.removed) {
                auto failed = fail(DeletionFailure::sentence(result, AppConfig::deviceNoun));
                failed.freedBytes = result.bytesFreed;
                return failed;
            }
            return Outcome{K::deleted, {}, result.bytesFreed};
        } catch (const CancellationError&) {
            return fail("Stopped before it was deleted completely.");
        }
    }

    try {
        // The move itself compares against what was scanned, not only against the look above:
        // a swap in between must not carry another file into the Trash.
        m_env.trash->moveToTrash(record->path, found);
    } catch (const platform::TrashError& e) {
        if (!e.isSentence())
            return failWith(e.code() ? e.code() : EIO, "move it to the Trash");
        return fail(e.description());
    }
    Outcome moved{K::moved, {}};
    moved.error = moveLaunchers(*record, item.displayName);
    if (now->isRegularFile() && now->linkCount > 1)
        moved.linked =
            Outcome::LinkedFile{now->device, now->inode, now->linkCount, now->allocatedBytes};
    return moved;
}

CleanupResult SelectionCleaner::clean(const std::vector<ScanItem>& items,
                                      std::stop_token stop) const
{
    std::vector<ScanItem> removable;
    for (const auto& item : items)
        if (item.isRemovable)
            removable.push_back(item);
    if (removable.empty())
        throw EngineError::nothingToClean();

    std::vector<std::string> categoryIds;
    {
        std::set<std::string> seen;
        for (const auto& item : removable)
            if (seen.insert(std::string(rawValue(item.kind))).second)
                categoryIds.emplace_back(rawValue(item.kind));
    }

    auto split = RunningAppGuard::partition(removable, [&](const ScanItem& item) {
        return m_env.runningProcessIDs && !m_env.runningProcessIDs(item).empty();
    });
    // A file listed twice (say under old files and under duplicates) never loses every copy.
    if (m_env.found) {
        const auto held = LastCopyGuard::heldBack(
            split.allowed, m_env.found->identicalFileSets(),
            [](const std::string& path) { return DirectoryReader::status(path).has_value(); });
        for (auto index : held)
            split.blockedMessages.push_back(
                LastCopyGuard::message(split.allowed[index].displayName));
        for (auto index = held.rbegin(); index != held.rend(); ++index)
            split.allowed.erase(split.allowed.begin() + static_cast<std::ptrdiff_t>(*index));
    }

    // An item inside another selected item goes with it.
    std::vector<std::string> paths;
    for (const auto& item : split.allowed)
        paths.push_back(item.path);
    std::set<std::size_t> covered;
    for (auto index : PathOverlap::coveredIndices(paths))
        covered.insert(index);

    CleanupResult result;
    result.id = QUuid::createUuid();
    result.categoryIds = categoryIds;
    result.errors = split.blockedMessages;
    std::vector<std::string> removed;
    std::vector<std::string> removedPaths;
    std::int64_t moved = 0, reclaimed = 0;
    int movedCount = 0, deletedCount = 0, goneCount = 0;
    bool cancelled = false;
    // Files with other names, by device and inode: their names and space, and how many of
    // their names moved.
    struct LinkedMoves {
        std::uint64_t names = 0;
        std::int64_t bytes = 0;
        std::uint64_t moved = 0;
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, LinkedMoves> linked;
    // Cleans one item and counts what became of it.
    const auto clean = [&](const ScanItem& item) {
        const auto outcome = cleanOne(item, stop);
        switch (outcome.kind) {
        case Outcome::Kind::moved:
            // The app went; a launcher that stayed is told, not counted as a failure.
            if (!outcome.error.empty())
                result.errors.push_back(outcome.error);
            if (const auto& file = outcome.linked) {
                // The Trash keeps the name: the file's names stay as many as before.
                auto& moves = linked[{file->device, file->inode}];
                moves.names = file->names;
                moves.bytes = file->bytes;
                ++moves.moved;
            } else {
                moved = saturatingAdd(moved, item.bytes);
            }
            ++movedCount;
            break;
        case Outcome::Kind::deleted:
            reclaimed = saturatingAdd(reclaimed, outcome.freedBytes);
            ++deletedCount;
            break;
        case Outcome::Kind::gone:
            ++goneCount;
            break;
        case Outcome::Kind::unregistered:
            break;
        case Outcome::Kind::failed:
            reclaimed = saturatingAdd(reclaimed, outcome.freedBytes);
            result.errors.push_back(outcome.error);
            return;
        }
        removed.push_back(item.id);
        removedPaths.push_back(item.path);
    };

    for (std::size_t i = 0; i < split.allowed.size(); ++i) {
        if (covered.contains(i))
            continue;
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        const auto& item = split.allowed[i];
        clean(item);
    }
    // A nested item went with the item around it; when that one stayed, it is cleaned itself.
    for (auto index : covered) {
        if (cancelled || stop.stop_requested()) {
            cancelled = true;
            break;
        }
        const auto& item = split.allowed[index];
        if (PathOverlap::isAtOrUnderAny(item.path, removedPaths)) {
            removed.push_back(item.id);
            continue;
        }
        clean(item);
    }

    for (const auto& [file, moves] : linked)
        if (moves.moved >= moves.names)
            moved = saturatingAdd(moved, moves.bytes);

    result.removedItemCount = static_cast<std::int64_t>(removed.size());
    result.reclaimedBytes = reclaimed;
    result.finishedAt = std::chrono::system_clock::now();
    result.removedItemIDs = removed;
    result.cancelled = cancelled;
    result.movedToTrash = !(movedCount == 0 && deletedCount > 0);
    result.movedBytes = moved;
    // Items deleted for good from the Trash were not moved: the summary tells the two apart.
    if (movedCount > 0 && deletedCount > 0)
        result.movedItemCount = movedCount;
    if (goneCount > 0)
        result.goneItemCount = goneCount;
    return result;
}

} // namespace varnelle
