#pragma once

#include "engine/walk/FileEntry.h"
#include "engine/walk/WalkContext.h"

#include <cstdint>
#include <vector>

namespace varnelle {

// Finds byte-for-byte duplicates among walked files: files of one size are compared by the
// SHA-256 of their first 256 KiB, and those that agree by the SHA-256 of their whole contents.
// Two names of one file (hard links, or one file reached twice) are one file: the later name is
// never hashed nor offered, since removing it would free nothing.
class DuplicateFinder {
public:
    static constexpr std::int64_t kMinimumBytes = 1'000'000;
    static constexpr std::int64_t kPrefixBytes = 262'144;
    static constexpr std::size_t kChunkBytes = 1'048'576;

    explicit DuplicateFinder(WalkContext& context) : m_context(context) {}

    // The surplus copies among `entries` (in walk order): for each set of identical files,
    // every copy but the one met first. Checks the context's stop request before each file
    // and between chunks; when stopped it returns what it found so far.
    std::vector<FileEntry> surplusCopies(const std::vector<FileEntry>& entries);
    // The same search, each set of identical files whole: the copy met first, which stays,
    // then the surplus copies in walk order.
    std::vector<std::vector<FileEntry>> identicalSets(const std::vector<FileEntry>& entries);

private:
    WalkContext& m_context;
};

} // namespace varnelle
