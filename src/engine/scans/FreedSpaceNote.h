#pragma once

#include "engine/walk/FileEntry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// The note of an item whose space is not all freed by moving it away, because its files have
// other names (hard links) that stay where they are and keep their blocks in use.
class FreedSpaceNote {
public:
    // For a file: "120 MB, but another name keeps this file — cleaning it frees nothing."
    static std::string forFile(std::int64_t bytes, std::uint64_t linkCount);

    // For a folder: "52.4 MB, but other names keep 31.5 MB of its files — cleaning it frees
    // 21 MB."
    static std::string forFolder(std::int64_t freedBytes, std::int64_t keptBytes);

    // The note an entry measured for what moving it frees needs, if any.
    static std::optional<std::string> of(const FileEntry& entry);

    // Joins a note to an item's detail, if it has one.
    static std::optional<std::string> joined(std::optional<std::string> detail,
                                             std::optional<std::string> note);
};

} // namespace varnelle
