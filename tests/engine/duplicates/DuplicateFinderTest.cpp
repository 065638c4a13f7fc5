#include "engine/duplicates/DuplicateFinder.h"
#include "engine/EngineTestSupport.h"

#include "common/TestSupport.h"
#include "platform/DirectoryReader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

FileEntry entryOf(const fs::path& path)
{
    auto status = platform::DirectoryReader::status(path);
    EXPECT_TRUE(status) << path;
    return FileEntry{path.string(),  status->allocatedBytes, status->modified,
                     status->device, status->inode,          false,
                     status->size,   status->identityStamp()};
}

void writeSame(const fs::path& path, std::size_t bytes, char fill)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
}

TEST(DuplicateFinder, FilesChangedSinceTheWalkAreLeftOut)
{
    TempHome temp;
    const auto a = temp.root() / "a", b = temp.root() / "b", c = temp.root() / "c",
               d = temp.root() / "d";
    for (const auto& path : {a, b, c, d})
        writeSame(path, 1'200'000, 'x');
    std::vector<FileEntry> entries{entryOf(a), entryOf(b), entryOf(c), entryOf(d)};
    fs::remove(c); // gone
    // Another file under the walked name (the old one kept aside, so its inode stays taken).
    fs::rename(d, temp.root() / "d-old");
    writeSame(d, 1'200'000, 'x');
    OpenWalkContext context;
    const auto surplus = DuplicateFinder(context).surplusCopies(entries);
    ASSERT_EQ(surplus.size(), 1u);
    EXPECT_EQ(surplus[0].path, b.string());
    EXPECT_EQ(context.progressed.front(), a.string()); // progress follows walk order
}

TEST(DuplicateFinder, FilesThatDifferOnlyInTheMiddleAreNotDuplicates)
{
    TempHome temp;
    const auto a = temp.root() / "a", b = temp.root() / "b", c = temp.root() / "c";
    writeSame(a, 1'300'000, 'y');
    writeSame(c, 1'300'000, 'y');
    std::string middle(1'300'000, 'y');
    middle[650'000] = 'z';
    std::ofstream(b, std::ios::binary) << middle;
    OpenWalkContext context;
    const auto surplus =
        DuplicateFinder(context).surplusCopies({entryOf(a), entryOf(b), entryOf(c)});
    ASSERT_EQ(surplus.size(), 1u);
    EXPECT_EQ(surplus[0].path, c.string());
}

// Files that agree in length and at both ends and split into several sets in the middle: a group
// of a few is compared byte for byte, a larger one by digests, and both find the same sets in
// walk order.
TEST(DuplicateFinder, AGroupThatAgreesAtBothEndsSplitsIntoItsIdenticalSets)
{
    for (const std::size_t count : {std::size_t{3}, std::size_t{5}, std::size_t{12}}) {
        SCOPED_TRACE(count);
        TempHome temp;
        std::vector<FileEntry> entries;
        for (std::size_t i = 0; i < count; ++i) {
            std::string contents(1'300'000, 'y');
            contents[650'000] = static_cast<char>('a' + i % 3); // three sets, taking turns
            const auto path = temp.root() / ("f" + std::to_string(i));
            std::ofstream(path, std::ios::binary) << contents;
            entries.push_back(entryOf(path));
        }
        OpenWalkContext context;
        const auto sets = DuplicateFinder(context).identicalSets(entries);
        std::vector<std::vector<std::string>> found;
        for (const auto& set : sets) {
            auto& paths = found.emplace_back();
            for (const auto& entry : set)
                paths.push_back(entry.path);
        }
        std::vector<std::vector<std::string>> expected(3);
        for (std::size_t i = 0; i < count; ++i)
            expected[i % 3].push_back(entries[i].path);
        std::erase_if(expected, [](const auto& set) { return set.size() < 2; });
        EXPECT_EQ(found, expected);
    }
}

TEST(DuplicateFinder, AStopWhileHashingReturnsWhatWasFoundBefore)
{
    TempHome temp;
    std::vector<FileEntry> entries;
    for (int group = 0; group < 3; ++group)
        for (int copy = 0; copy < 3; ++copy) {
            const auto path =
                temp.root() / ("g" + std::to_string(group) + "-" + std::to_string(copy));
            writeSame(path, 1'100'000 + static_cast<std::size_t>(group) * 100'000,
                      static_cast<char>('a' + group));
            entries.push_back(entryOf(path));
        }
    OpenWalkContext all;
    EXPECT_EQ(DuplicateFinder(all).surplusCopies(entries).size(), 6u);

    // The nine starts are compared first, then the nine ends, then each group's whole files:
    // a stop in the second group's full pass keeps the first group's result only.
    OpenWalkContext stopping;
    stopping.stopAfterProgress = true;
    stopping.progressBeforeStop = 22;
    const auto surplus = DuplicateFinder(stopping).surplusCopies(entries);
    ASSERT_EQ(surplus.size(), 2u);
    EXPECT_EQ(surplus[0].path, entries[1].path);
    EXPECT_EQ(surplus[1].path, entries[2].path);

    for (int stopAt : {5, 13, 19}) { // while the starts, the ends, the first whole files go
        OpenWalkContext early;
        early.stopAfterProgress = true;
        early.progressBeforeStop = stopAt;
        EXPECT_TRUE(DuplicateFinder(early).surplusCopies(entries).empty()) << stopAt;
    }
}

} // namespace
