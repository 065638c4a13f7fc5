#pragma once

#include "helper/HelperReplies.h"
#include "helper/PrivilegedCleanupCategory.h"
#include "helper/daemon/HelperDaemonConfig.h"

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace varnelle {

// What a clear does with the folders it meets. Log folders are emptied but kept, because the
// services that write into them expect them to exist.
enum class FolderPolicy { removeFolders, keepFolders };

FolderPolicy folderPolicy(PrivilegedCleanupCategory category);

// Top-level entry names a clear never touches (exact, case-sensitive).
bool isProtectedName(std::string_view name);

// Removes entries of open folders, fd-relative: never follows a symlink (a link is unlinked as
// a link), never enters another file system, never re-resolves a path. Counts the allocated
// bytes of everything it actually unlinks, a hard-linked file once.
using FileKey = std::pair<dev_t, ino_t>;

// The files some process holds open, on one file system (read from /proc/<pid>/fd; processes
// that cannot be inspected are missed).
std::set<FileKey> filesHeldOpen(dev_t device);

class FolderClearer {
public:
    // Under keepFolders, a regular file in `heldOpen` is emptied in place instead of removed:
    // a service still writing its log keeps writing into the file everyone sees.
    FolderClearer(dev_t device, FolderPolicy policy, std::set<FileKey> heldOpen = {});

    // Removes the entry `name` of the open folder `parentFd`, as `seen` (fstatat without
    // following links) described it; a folder is emptied first. An entry that was swapped
    // since `seen` was taken is left alone. Returns whether the entry is gone.
    bool removeEntry(int parentFd, const std::string& name, const struct stat& seen, int depth = 0);

    // Removes what it can inside the open folder `dirFd`.
    void clearContents(int dirFd, int depth);

    std::int64_t bytes() const { return m_bytes; }

private:
    void count(const struct stat& st);
    void emptyInPlace(int parentFd, const std::string& name, const struct stat& seen);

    dev_t m_device;
    FolderPolicy m_policy;
    std::int64_t m_bytes = 0;
    std::set<FileKey> m_heldOpen;
    std::set<FileKey> m_countedLinks;
};

// Clears the top level of one folder without ever following a symbolic link or leaving the
// folder's file system. Symlinks are removed as links; a top-level link whose target lies
// outside the folder is left alone. The reply counts the allocated bytes of everything
// actually unlinked, a hard-linked file once.
SystemJunkReply clearFolder(const std::string& directory, FolderPolicy policy);

// The whole request: the category by its raw value, then its folder from `config`.
SystemJunkReply removeSystemJunk(std::string_view rawCategory, const HelperDaemonConfig& config);

} // namespace varnelle
