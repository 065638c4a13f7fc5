#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// One file or folder a walk found: its path, the space it takes on disk (for a folder, the
// bounded size of its tree), its modification time and its identity when it was read.
struct FileEntry {
    std::string path;
    std::int64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> modified;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isDirectory = false;
    // The length a person sees (st_size), for files; `size` is the space taken on disk.
    std::int64_t logicalSize = 0;
    std::int64_t identityStamp = 0; // platform::DirectoryEntry::identityStamp()
    // The file's names (st_nlink): moving one name of several frees nothing.
    std::uint64_t linkCount = 1;
    // For what a walk counts freed: the space of files inside whose other names lie elsewhere
    // and keep them, left out of `size`.
    std::int64_t keptByOtherNames = 0;

    bool operator==(const FileEntry&) const = default;
};

} // namespace varnelle
