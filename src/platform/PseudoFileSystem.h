#pragma once

#include <array>
#include <string_view>

namespace varnelle::platform {

// Kernel views and other file systems whose contents are not files of the person: walks never
// enter them and they count 0 bytes.
inline constexpr std::array<std::string_view, 21> kPseudoFileSystemTypes{
    "proc",      "sysfs",   "devtmpfs",    "devpts", "cgroup",     "cgroup2",  "securityfs",
    "debugfs",   "tracefs", "configfs",    "bpf",    "pstore",     "efivarfs", "mqueue",
    "hugetlbfs", "fusectl", "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",     "fuse.portal",
};

// Whether a mountinfo file-system type (field 9, any case) is one of the pseudo file systems.
bool isPseudoFileSystemType(std::string_view type);

// Whether the open file descriptor lies on a pseudo file system. Decided from fstatfs's magic;
// where the magic is shared (tmpfs with devtmpfs, every FUSE type) the type is looked up in
// /proc/self/mountinfo by the descriptor's device.
bool isPseudoFileSystem(int fd);

} // namespace varnelle::platform
