#pragma once

#include "core/base/Hashing.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace varnelle::platform {

// What a directory entry is, read without following a symbolic link.
enum class EntryType { regular, directory, symlink, other };

// One entry of a directory as read by DirectoryReader, or one path as read by
// DirectoryReader::status(). Symbolic links are described as links, never as their targets.
struct DirectoryEntry {
    using Clock = std::chrono::system_clock;

    std::string name; // the last path component
    EntryType type = EntryType::other;
    // False when the entry's status was not asked for or could not be read (it vanished, or
    // permission was refused); then only `name`, `type` and `statusError` hold.
    bool hasStatus = false;
    int statusError = 0;             // the errno of a failed status read, else 0
    std::int64_t size = 0;           // logical length in bytes
    std::int64_t allocatedBytes = 0; // space on disk: st_blocks × 512
    std::uint64_t device = 0;        // st_dev
    std::uint64_t inode = 0;         // st_ino
    std::uint32_t mode = 0;          // st_mode (type and permission bits)
    std::uint64_t linkCount = 0;     // st_nlink
    std::uint32_t uid = 0;
    std::optional<Clock::time_point> modified; // content modification time
    std::optional<Clock::time_point> accessed;
    std::optional<Clock::time_point> created;       // birth time, where the file system keeps one
    std::optional<Clock::time_point> statusChanged; // st_ctime
    // The entry is the root of another mount than its directory's (another st_dev, or the
    // kernel's mount-root attribute for a bind mount of the same file system).
    bool isMountPoint = false;

    bool isHidden() const { return !name.empty() && name.front() == '.'; }
    bool isDirectory() const { return type == EntryType::directory; }
    bool isRegularFile() const { return type == EntryType::regular; }
    bool isSymlink() const { return type == EntryType::symlink; }

    // Tells a file apart from one created later under the same inode number (ext4 hands a
    // freed number out again at once): the birth time in nanoseconds, else the status change
    // time, else 0 when neither is known.
    std::int64_t identityStamp() const
    {
        const auto& time = created ? created : statusChanged;
        return time ? std::chrono::duration_cast<std::chrono::nanoseconds>(time->time_since_epoch())
                          .count()
                    : 0;
    }

    bool operator==(const DirectoryEntry&) const = default;
};

} // namespace varnelle::platform

template <> struct std::hash<varnelle::platform::DirectoryEntry> {
    std::size_t operator()(const varnelle::platform::DirectoryEntry& e) const noexcept
    {
        auto ticks = [](const auto& t) {
            return t ? std::optional<std::int64_t>(t->time_since_epoch().count()) : std::nullopt;
        };
        return varnelle::hashAll(e.name, static_cast<int>(e.type), e.hasStatus, e.statusError,
                                 e.size, e.allocatedBytes, e.device, e.inode, e.mode, e.linkCount,
                                 e.uid, ticks(e.modified), ticks(e.accessed), ticks(e.created),
                                 ticks(e.statusChanged), e.isMountPoint);
    }
};
