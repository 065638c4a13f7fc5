#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace varnelle::platform {

// What one deletion did.
struct DeleteResult {
    bool removed = false;            // the named entry is gone (also when it was gone already)
    std::int64_t bytesFreed = 0;     // allocated bytes released; a hard-linked file counts once
                                     // all of its names inside the tree are gone
    std::int64_t entriesRemoved = 0; // names unlinked, directories included
    int error = 0;                   // errno of the first failure, 0 when none
    std::string errorPath;           // the path, relative to the deleted entry's folder, of it

    bool operator==(const DeleteResult&) const = default;
};

// Deletes a file or a whole tree for good, walking by descriptors: every directory is opened
// with openat(O_NOFOLLOW | O_DIRECTORY) relative to its parent, every entry is read with
// fstatat(AT_SYMLINK_NOFOLLOW) and removed with unlinkat. A symbolic link is removed as a link,
// never followed; a directory on another file system (or a mount point of the same one) is
// left alone and reported as EXDEV. A directory of the person's that lacks write or search
// permission is given them first, so read-only trees can be removed.
//
// Failures do not stop the walk: the rest is removed, the first failure is reported and the
// folders that still hold something stay. A stop request is seen between entries and throws
// CancellationError; what was removed until then stays removed.
class FdDelete {
public:
    // Deletes `name` (a single component) inside the open directory `dirFd`.
    static DeleteResult removeAt(int dirFd, const std::string& name, std::stop_token stop = {});

    // Deletes the entry at an absolute path; its last component is never followed.
    static DeleteResult remove(const std::filesystem::path& path, std::stop_token stop = {});
};

} // namespace varnelle::platform
