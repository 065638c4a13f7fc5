#pragma once

#include "platform/DirectoryEntry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace varnelle::platform {

// How much a reader learns about each entry.
enum class EntryDetail {
    typeOnly, // name and type from the listing alone (one extra lstat only where the file
              // system does not report types)
    status,   // a statx of every entry: sizes, identity, times, mount boundary
};

// Reads one directory with getdents64 and statx, relative to an open descriptor, never
// following a symbolic link. It is the primitive walks are built from: a walker opens the
// root with open(), then each sub-directory it wants with openChild(), and applies its own
// limits. Entries come in the order the file system lists them; "." and ".." are left out.
//
// A reader that failed to open reports isOpen() false and the errno in error(); nothing here
// throws except CancellationError when the stop token fires between entries.
class DirectoryReader {
public:
    // Opens a directory by path. The last component must not be a symbolic link (ELOOP or
    // ENOTDIR otherwise); earlier components are resolved normally.
    static DirectoryReader open(const std::filesystem::path& path,
                                EntryDetail detail = EntryDetail::status);

    // Opens `name` inside the directory `parentFd` (O_NOFOLLOW | O_DIRECTORY).
    static DirectoryReader openAt(int parentFd, const std::string& name,
                                  EntryDetail detail = EntryDetail::status);

    // Opens a sub-directory this reader returned, reading as much of its entries as this
    // reader does unless `detail` says otherwise. When the entry carries its status, the
    // opened directory must still be the same (device and inode), else error() is ESTALE:
    // it was replaced after it was listed.
    DirectoryReader openChild(const DirectoryEntry& entry,
                              std::optional<EntryDetail> detail = std::nullopt) const;

    DirectoryReader(DirectoryReader&& other) noexcept;
    DirectoryReader& operator=(DirectoryReader&& other) noexcept;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; } // errno of a failed open or listing, else 0
    int fd() const { return m_fd; }       // owned by the reader; valid while it lives
    EntryDetail detail() const { return m_detail; }

    // The directory itself (its own status, read right after opening); name is empty.
    const DirectoryEntry& self() const { return m_self; }

    // The next entry, or nullopt at the end or after a listing error (then error() is set).
    // Throws CancellationError when `stop` has been requested.
    std::optional<DirectoryEntry> next(std::stop_token stop = {});

    // Whether this directory lies on a pseudo file system (proc, sysfs, …).
    bool isOnPseudoFileSystem() const;

    // The status of one path without following a final symbolic link; nullopt with the errno
    // in `error` (when given) if it cannot be read. isMountPoint is the kernel's mount-root
    // attribute only, since there is no parent to compare with.
    static std::optional<DirectoryEntry> status(const std::filesystem::path& path,
                                                int* error = nullptr);

    // The same for `name` inside the directory `dirFd`.
    static std::optional<DirectoryEntry> statusAt(int dirFd, const std::string& name,
                                                  int* error = nullptr);

    // The same read into `entry` itself, for the entry named `entry.name` inside `dirFd`,
    // whose name is kept: 0, or the errno with only the name and the listed type left.
    static int readStatusAt(int dirFd, DirectoryEntry& entry);

    // Lists the directory open as `dirFd` by name alone, through a listing of its own (the
    // descriptor's own listing position is untouched), "." and ".." left out: `each` is given
    // every name with the inode number the listing gives it and its type where the listing
    // tells it, in listing order. False when the directory cannot be listed to its end.
    // Throws CancellationError when `stop` has been requested.
    using ListedName = std::function<void(std::string_view name, std::uint64_t inode,
                                          std::optional<EntryType> type)>;
    static bool listNames(int dirFd, const ListedName& each, std::stop_token stop = {});

private:
    DirectoryReader(int fd, int error, EntryDetail detail);
    bool fill();

    int m_fd = -1;
    int m_error = 0;
    EntryDetail m_detail = EntryDetail::status;
    DirectoryEntry m_self;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_offset = 0;
    bool m_ended = false;
};

} // namespace varnelle::platform
