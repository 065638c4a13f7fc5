#include "engine/walk/FileWalker.h"
#include "engine/EngineTestSupport.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

class FileWalkerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    OpenWalkContext context;
    FileWalker walker{context};
};

} // namespace

TEST_F(FileWalkerTest, SizesATreeByAllocatedBytesOfFilesAndFolders)
{
    writeFile(root() / "tree/a.bin", 10'000);
    writeFile(root() / "tree/sub/b.bin", 50'000);
    writeFile(root() / "tree/sub/deeper/c.bin", 1);
    const auto expected =
        allocatedOf(root() / "tree") + allocatedOf(root() / "tree/a.bin") +
        allocatedOf(root() / "tree/sub") + allocatedOf(root() / "tree/sub/b.bin") +
        allocatedOf(root() / "tree/sub/deeper") + allocatedOf(root() / "tree/sub/deeper/c.bin");
    EXPECT_EQ(walker.directorySize((root() / "tree").string()), expected);
    // A single file measures its own allocation.
    EXPECT_EQ(walker.directorySize((root() / "tree/a.bin").string()),
              allocatedOf(root() / "tree/a.bin"));
    EXPECT_EQ(walker.directorySize((root() / "missing").string()), 0);
}

// However deep or wide a tree is, its figure is du's, and whole.
TEST_F(FileWalkerTest, DeepAndWideTreesAreCountedWholeAsDuCountsThem)
{
    writeDeepAndWideTree(root() / "t");
    for (const auto* name : {"t", "t/Deep", "t/Wide", "t/Deep/d/d/d/d/d/d/d"}) {
        const auto path = root() / name;
        EXPECT_EQ(walker.directorySize(path.string()), duBytes(path)) << name;
        EXPECT_FALSE(walker.wasCut()) << name;
    }
    // A walk of many entries says where it has got to, from inside the tree.
    EXPECT_GE(context.progressed.size(), 4u);
    for (const auto& where : context.progressed)
        EXPECT_TRUE(where.starts_with((root() / "t").string())) << where;

    // A stop leaves the figure a floor, and says so.
    context.stopped = true;
    walker.directorySize((root() / "t").string());
    EXPECT_TRUE(walker.wasCut());
}

namespace {

// Counts this process's open descriptors each time the walk is about to enter a folder.
class DescriptorCountingContext : public OpenWalkContext {
public:
    std::size_t most = 0;
    bool canDescend(const std::string&, int) override
    {
        std::size_t open = 0;
        for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd"))
            ++open;
        most = std::max(most, open);
        return true;
    }
};

} // namespace

// A chain of folders deeper than the walk keeps open is closed and opened again on the way,
// so a deep tree neither runs out of descriptors nor loses the folders left beside the chain.
TEST_F(FileWalkerTest, ADeepTreeIsWalkedWithABoundedNumberOfOpenFolders)
{
    writeDeepAndWideTree(root() / "t");
    DescriptorCountingContext counting;
    std::size_t before = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd"))
        ++before;
    FileWalker deep(counting);
    const auto path = root() / "t/Deep";
    EXPECT_EQ(deep.directorySize(path.string()), duBytes(path));
    EXPECT_FALSE(deep.wasCut());
    EXPECT_LE(counting.most, before + FileWalker::kOpenFolders + 1);
}

TEST_F(FileWalkerTest, LinksAreNeverFollowedAndHardLinksCountOnce)
{
    writeFile(root() / "outside/big.bin", 200'000);
    writeFile(root() / "t/one.bin", 100'000);
    fs::create_directory_symlink(root() / "outside", root() / "t/link");
    fs::create_hard_link(root() / "t/one.bin", root() / "t/two.bin");
    const auto t = root() / "t";
    EXPECT_EQ(walker.directorySize(t.string()),
              allocatedOf(t) + allocatedOf(t / "one.bin") + allocatedOf(t / "link"));
    // Within one operation the linked file is already counted.
    EXPECT_EQ(walker.directorySize((t / "two.bin").string()), 0);
    // A link as the measured path measures nothing.
    EXPECT_EQ(walker.directorySize((t / "link").string()), 0);
}

TEST_F(FileWalkerTest, ChildrenSkipEmptyLinkedAndOutOfScopeEntries)
{
    writeFile(root() / "c/full/x.bin", 10'000);
    writeFile(root() / "c/file.bin", 10'000);
    writeFile(root() / "c/empty.bin", 0);
    writeFile(root() / "c/.hidden/y.bin", 10'000);
    writeFile(root() / "c/skipped/z.bin", 10'000);
    fs::create_directory(root() / "c/emptyDir");
    fs::create_directory_symlink(root() / "c/full", root() / "c/alias");
    context.outOfScope.insert((root() / "c/skipped").string());

    std::set<std::string> names;
    walker.forEachChild((root() / "c").string(), [&](const FileEntry& e) {
        names.insert(fs::path(e.path).filename().string());
        EXPECT_GT(e.size, 0);
        return true;
    });
    // An empty folder still takes a block on ext4, so it is listed; zero-length files are not.
    names.erase("emptyDir");
    EXPECT_EQ(names, (std::set<std::string>{"full", "file.bin", ".hidden"}));
}

TEST_F(FileWalkerTest, StopEndsTheChildWalkAtTheNextChild)
{
    for (int i = 0; i < 5; ++i)
        writeFile(root() / "s" / ("d" + std::to_string(i)) / "f", 4096);
    context.stopAfterProgress = true;
    context.progressBeforeStop = 3;
    int yielded = 0;
    walker.forEachChild((root() / "s").string(), [&](const FileEntry&) {
        ++yielded;
        return true;
    });
    EXPECT_EQ(yielded, 2);
}

TEST_F(FileWalkerTest, FileWalkSkipsHiddenAndHonoursDepthAndCap)
{
    writeFile(root() / "r/a.txt", 10);
    writeFile(root() / "r/.hidden.txt", 10);
    writeFile(root() / "r/.dir/b.txt", 10);
    writeFile(root() / "r/sub/c.txt", 10);
    writeFile(root() / "r/sub/sub2/d.txt", 10);
    std::set<std::string> seen;
    walker.forEachFile((root() / "r").string(), 2, 4000, [&](const FileEntry& e) {
        seen.insert(fs::path(e.path).lexically_relative(root() / "r").string());
        return true;
    });
    EXPECT_EQ(seen, (std::set<std::string>{"a.txt", "sub/c.txt"}));

    int count = 0;
    walker.forEachFile((root() / "r").string(), 8, 2, [&](const FileEntry&) {
        ++count;
        return true;
    });
    EXPECT_EQ(count, 2);
}

TEST_F(FileWalkerTest, StaleMeansBothTimesAreSixHoursBack)
{
    writeFile(root() / "f", 10);
    const auto now = std::chrono::system_clock::now();
    EXPECT_FALSE(FileWalker::isStale((root() / "f").string(), now));
    // Created just now: stale only once both times lie six hours back.
    EXPECT_TRUE(FileWalker::isStale((root() / "f").string(), now + std::chrono::hours(7)));
    ageBy(root() / "f", 10);
    EXPECT_FALSE(FileWalker::isStale((root() / "f").string(), now + std::chrono::hours(2)));
    EXPECT_FALSE(FileWalker::isStale((root() / "missing").string(), now));
}

TEST_F(FileWalkerTest, SymlinkedRootsAreResolvedOnce)
{
    fs::create_directories(root() / "real");
    fs::create_directory_symlink(root() / "real", root() / "alias");
    EXPECT_EQ(FileWalker::resolvedRoot((root() / "alias").string()),
              fs::canonical(root() / "real").string());
    EXPECT_EQ(FileWalker::resolvedRoot((root() / "real").string()), (root() / "real").string());
    EXPECT_FALSE(FileWalker::resolvedRoot((root() / "nothing").string()));
}
