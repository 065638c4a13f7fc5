#pragma once

#include "engine/walk/FileEntry.h"
#include "engine/walk/WalkContext.h"

#include <cstdint>
#include <vector>

namespace varnelle {

// Finds byte-for-byte duplicates among walked files: files of one size are compared by the
// SHA-256 of their first 256 KiB and then of their last 64 KiB, and those that agree by their
// whole contents: byte for byte when a few files agree, by the SHA-256 of each when more do.
// Two names of one file (hard links, or one file reached twice) are one file: the later name is
// never hashed nor offered, since removing it would free nothing.
class DuplicateFinder {
public:
    static constexpr std::int64_t kMinimumBytes = 1'000'000;
    static constexpr std::int64_t kPrefixBytes = 262'144;
    // Each thread reads into buffers of this size, kept from one file to the next: small
    // enough that what the kernel copied in is still in the processor's cache when it is
    // hashed or compared.
    static constexpr std::size_t kChunkBytes = 131'072;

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
