#pragma once

#include "platform/DirectoryEntry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnelle::platform {

// The inode's generation number (FS_IOC_GETVERSION): a number the file system gives each new
// inode, so a file made later under a reused inode number carries another one. Read from the
// entry `name` of the folder `dirFd`, opened without following a link, and only while it is
// still the file `device`/`inode`; only directories and regular files are opened (never a
// device or a pipe). Nothing when it cannot be read: the file system keeps none, the file
// cannot be opened, or it is no longer that file.
std::optional<std::uint64_t> inodeGenerationAt(int dirFd, const std::string& name,
                                               std::uint64_t device, std::uint64_t inode);
// The same for an absolute path.
std::optional<std::uint64_t> inodeGeneration(const std::filesystem::path& path,
                                             std::uint64_t device, std::uint64_t inode);

// The identity of a file as a scan saw it: st_dev, st_ino, and what tells it from a later file
// given the same inode number (ext4 hands a freed number out again at once). That is the birth
// time, else the status change time (`stamp`, in nanoseconds; 0 when unknown). Where neither
// has more than whole seconds (ext4 with 128-byte inodes keeps no birth time and no fractions),
// a file deleted and made again within the second shows the same stamp: there the inode's
// generation number tells them apart, and without it the identity tells nothing.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t stamp = 0;
    std::optional<std::uint64_t> generation;

    // The identity of an entry read now, its generation read where its stamp needs it.
    static FileIdentity of(const DirectoryEntry& entry, int dirFd, const std::string& name);
    static FileIdentity of(const DirectoryEntry& entry, const std::filesystem::path& path);

    // Whether a stamp alone tells two files apart: a time known to below the second.
    static bool stampTellsApart(std::int64_t stamp) { return stamp % 1'000'000'000 != 0; }
    // Whether this identity can tell the file from a later one under its inode number.
    bool canTellApart() const { return stampTellsApart(stamp) || generation.has_value(); }

    // Whether the status `entry` may be this file: device, inode and stamp (a cheap first look;
    // isEntryAt decides).
    bool matches(const DirectoryEntry& entry) const
    {
        return entry.device == device && entry.inode == inode &&
               (stamp == 0 || entry.identityStamp() == stamp);
    }
    // Whether the entry `name` of the folder `dirFd`, whose status is `entry`, is this file:
    // it matches, and where the stamp cannot tell files apart, its generation is this one's.
    // Never true for an identity that cannot tell files apart.
    bool isEntryAt(int dirFd, const std::string& name, const DirectoryEntry& entry) const;
    // The same for an absolute path.
    bool isEntry(const std::filesystem::path& path, const DirectoryEntry& entry) const;

    bool operator==(const FileIdentity&) const = default;
};

} // namespace varnelle::platform
