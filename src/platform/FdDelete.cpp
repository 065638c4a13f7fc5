/*
 * Removes a named entry, and everything below it when it is a directory, through descriptors
 * instead of full paths. remove() opens the parent folder and hands the last component to
 * removeAt(), which reads the entry's status, turns away a mounted directory and starts a Remover
 * on the entry's device. The Remover works depth first: removeEntry() unlinks files and passes
 * directories to removeDirectory(), which calls it back for the children before removing the
 * emptied directory. Both write to one DeleteResult, which gathers the totals and the first
 * failure.
 */
#include "platform/FdDelete.h"

#include "core/base/Errors.h"
#include "core/base/Saturating.h"
#include "platform/DirectoryReader.h"
#include "platform/SystemError.h"

#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

class Remover {
public:
    Remover(std::uint64_t rootDevice, std::stop_token stop) : m_device(rootDevice), m_stop(stop) {}

    // Removes `entry` (already read without following links) from the directory `dirFd`.
    bool removeEntry(int dirFd, const DirectoryEntry& entry, const std::string& relative)
    {
        if (m_stop.stop_requested())
            throw CancellationError();
        if (entry.isDirectory())
            return removeDirectory(dirFd, entry, relative);
        if (::unlinkat(dirFd, entry.name.c_str(), 0) != 0) {
            // Someone else was faster: the goal is reached, but nothing is added to the totals.
            if (errno == ENOENT)
                return true;
            return fail(errno, relative);
        }
        ++result.entriesRemoved;
        countFreed(entry);
        return true;
    }

    DeleteResult result;

private:
    bool removeDirectory(int dirFd, const DirectoryEntry& entry, const std::string& relative)
    {
        if (entry.device != m_device || entry.isMountPoint)
            return fail(EXDEV, relative);
        auto reader = DirectoryReader::openAt(dirFd, entry.name);
        if (!reader.isOpen() && reader.error() == EACCES && grantAccess(dirFd, entry))
            reader = DirectoryReader::openAt(dirFd, entry.name);
        if (!reader.isOpen()) {
            if (reader.error() == ENOENT)
                return true;
            return fail(reader.error(), relative);
        }
        // The name may lead to another directory since its status was read. Comparing the opened
        // inode with the one read keeps the walk from emptying that other directory.
        if (reader.self().device != entry.device || reader.self().inode != entry.inode)
            return fail(ESTALE, relative); // replaced after it was read
        // Unlinking children needs write and search permission on the directory itself: 0555
        // becomes 0755 here. The result is not checked, as a refused change shows up in the
        // unlinks below.
        if ((reader.self().mode & S_IRWXU) != S_IRWXU && reader.self().uid == ::geteuid())
            ::fchmod(reader.fd(), (reader.self().mode & 07777) | S_IRWXU);

        bool allGone = true;
        while (auto child = reader.next(m_stop)) {
            const std::string childPath = relative + "/" + child->name;
            if (!child->hasStatus) {
                if (child->statusError == ENOENT)
                    continue;
                allGone = fail(child->statusError, childPath) && allGone;
                continue;
            }
            // The call stands left of && so that a child is still removed after a sibling failed;
            // the other way round, short-circuiting would skip it.
            allGone = removeEntry(reader.fd(), *child, childPath) && allGone;
        }
        // A folder removed by someone else while it was read lists nothing more (ENOENT): it
        // is gone, which is what was asked.
        if (reader.error() == ENOENT)
            return true;
        if (reader.error() != 0)
            return fail(reader.error(), relative);
        if (!allGone)
            return false;
        if (::unlinkat(dirFd, entry.name.c_str(), AT_REMOVEDIR) != 0) {
            if (errno == ENOENT)
                return true;
            return fail(errno, relative);
        }
        ++result.entriesRemoved;
        countFreed(entry);
        return true;
    }

    // Gives the person's own unreadable directory read, write and search permission.
    static bool grantAccess(int dirFd, const DirectoryEntry& entry)
    {
        if (!entry.hasStatus || entry.uid != ::geteuid())
            return false;
        return ::fchmodat(dirFd, entry.name.c_str(), (entry.mode & 07777) | S_IRWXU, 0) == 0;
    }

    void countFreed(const DirectoryEntry& entry)
    {
        // A directory's link count can include its subdirectories' ".." entries, so a count above
        // 1 does not mean another name keeps its blocks.
        if (entry.isDirectory() || entry.linkCount <= 1) {
            result.bytesFreed = saturatingAdd(result.bytesFreed, entry.allocatedBytes);
            return;
        }
        // The blocks of a hard-linked file are released with its last name.
        auto& seen = m_links[{entry.device, entry.inode}];
        if (++seen == entry.linkCount)
            result.bytesFreed = saturatingAdd(result.bytesFreed, entry.allocatedBytes);
    }

    bool fail(int error, const std::string& relative)
    {
        // Later failures are dropped, so the child that would not go is reported, not the folders
        // that stay because of it. The constant false lets callers return the call directly.
        if (result.error == 0) {
            result.error = error;
            result.errorPath = relative;
        }
        return false;
    }

    std::uint64_t m_device;
    std::stop_token m_stop;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> m_links;
};

} // namespace

DeleteResult FdDelete::removeAt(int dirFd, const std::string& name, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancellationError();
    DeleteResult result;
    // A slash would let the kernel follow links in the middle of the name, and ".." would reach
    // outside dirFd.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        result.error = EINVAL;
        result.errorPath = name;
        return result;
    }
    int error = 0;
    auto entry = DirectoryReader::statusAt(dirFd, name, &error);
    if (!entry) {
        result.removed = error == ENOENT;
        if (!result.removed) {
            result.error = error;
            result.errorPath = name;
        }
        return result;
    }
    // The Remover takes its device from the entry itself, so it could not notice that the entry is
    // already on another disk. Comparing with the parent folder's device catches that here.
    entry->isMountPoint = entry->isMountPoint || [&] {
        struct stat parent {};
        return ::fstat(dirFd, &parent) == 0 && parent.st_dev != entry->device;
    }();
    if (entry->isDirectory() && entry->isMountPoint) {
        result.error = EXDEV;
        result.errorPath = name;
        return result;
    }
    Remover remover(entry->device, stop);
    const bool removed = remover.removeEntry(dirFd, *entry, name);
    remover.result.removed = removed;
    return remover.result;
}

DeleteResult FdDelete::remove(const std::filesystem::path& path, std::stop_token stop)
{
    // A trailing slash survives normalizing and leaves an empty name, so "/a/b/" ends as EINVAL in
    // removeAt().
    const auto normal = path.lexically_normal();
    const auto parent = normal.parent_path();
    const auto name = normal.filename().string();
    const int dirFd = retryOnInterrupt([&] {
        return ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (dirFd < 0) {
        DeleteResult result;
        // Without its parent folder the entry cannot exist either, so ENOENT counts as removed.
        result.removed = errno == ENOENT;
        result.error = result.removed ? 0 : errno;
        result.errorPath = result.removed ? std::string() : name;
        return result;
    }
    try {
        auto result = removeAt(dirFd, name, stop);
        ::close(dirFd);
        return result;
    } catch (...) {
        ::close(dirFd);
        throw;
    }
}

} // namespace varnelle::platform
