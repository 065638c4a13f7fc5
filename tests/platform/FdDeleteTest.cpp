/*
 * Deletes real trees with FdDelete and checks what goes, what stays and how freed bytes and
 * removed names are counted. The fixture makes a tree with hidden, nested and linked entries
 * beside an outside folder that its links point into. Tests that check the counts measure the tree
 * before remove(), as nothing is left to measure afterwards.
 */
#include "platform/FdDelete.h"

#include "common/TestSupport.h"
#include "core/base/Errors.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link counts with its own blocks and not those of its target. st_blocks is in
// units of 512 bytes whatever the file system's block size: 8 of them are 4096 bytes.
std::int64_t allocated(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// The allocated bytes of a tree as du counts them, and its number of names.
std::pair<std::int64_t, std::int64_t> measure(const fs::path& root)
{
    // The iterator starts below the root, so the root is counted here.
    std::int64_t bytes = allocated(root), names = 1;
    // Directory links are not followed by default: deep/dir-link adds one name, and what lies
    // behind it adds none.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        bytes += allocated(e.path());
        ++names;
    }
    return {bytes, names};
}

class FdDeleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        outside = temp.write("outside/keep.txt", "keep me");
        fs::create_directories(temp.root() / "outside/dir");
        temp.write("outside/dir/also", "keep");
        tree = temp.root() / "tree";
        temp.write("tree/a.bin", std::string(70000, 'a'));
        temp.write("tree/.hidden/b", "b");
        temp.write("tree/deep/er/still/c", std::string(9000, 'c'));
        fs::create_symlink(outside, tree / "deep/file-link");
        fs::create_symlink(temp.root() / "outside/dir", tree / "deep/dir-link");
    }

    test::TempHome temp;
    fs::path outside;
    fs::path tree;
};

TEST_F(FdDeleteTest, RemovesATreeWithoutFollowingLinksAndCountsItsBytes)
{
    // For the fixture's tree names is 10: the root, a.bin, .hidden, b, deep, er, still, c and the
    // two links.
    const auto [bytes, names] = measure(tree);
    const auto result = FdDelete::remove(tree);
    EXPECT_TRUE(result.removed);
    EXPECT_EQ(result.error, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(result.bytesFreed, bytes);
    EXPECT_EQ(result.entriesRemoved, names);
    // What the links pointed at is untouched.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(temp.root() / "outside/dir/also"));
}

TEST_F(FdDeleteTest, AHardLinkedFileCountsOnlyWhenItsLastNameGoes)
{
    fs::create_hard_link(tree / "a.bin", temp.root() / "outside/a-again"); // survives
    temp.write("tree/pair-1", std::string(50000, 'p'));
    fs::create_hard_link(tree / "pair-1", tree / "deep/pair-2"); // both go
    const auto [bytes, names] = measure(tree);
    const auto shared = allocated(tree / "a.bin"); // still referenced from outside
    const auto pair = allocated(tree / "pair-1");  // measured twice, released once
    const auto result = FdDelete::remove(tree);
    EXPECT_TRUE(result.removed);
    EXPECT_EQ(result.entriesRemoved, names);
    // a.bin was measured once but its blocks live on through a-again, so shared comes off whole.
    // The pair was measured under both names and releases its blocks once, so one of the two comes
    // off.
    EXPECT_EQ(result.bytesFreed, bytes - shared - pair);
    EXPECT_TRUE(fs::exists(temp.root() / "outside/a-again"));
}

TEST_F(FdDeleteTest, ReadOnlyDirectoriesOfThePersonAreRemovedToo)
{
    // For an ordinary user, inner (0500) gives up no names and ro (0000) can't even be entered.
    // inner is changed first, since it is out of reach once ro is closed.
    temp.write("tree/ro/inner/x", "x");
    ::chmod((tree / "ro/inner").c_str(), 0500);
    ::chmod((tree / "ro").c_str(), 0000);
    const auto result = FdDelete::remove(tree);
    EXPECT_TRUE(result.removed) << result.errorPath << ": " << result.error;
    EXPECT_FALSE(fs::exists(tree));
}

TEST_F(FdDeleteTest, SingleEntriesAndEntriesAlreadyGone)
{
    const auto link = FdDelete::remove(tree / "deep/dir-link");
    EXPECT_TRUE(link.removed);
    EXPECT_EQ(link.entriesRemoved, 1);
    EXPECT_TRUE(fs::exists(temp.root() / "outside/dir/also"));

    // An entry that is missing already is a success with nothing counted, not an error.
    const auto gone = FdDelete::remove(tree / "never-was");
    EXPECT_TRUE(gone.removed);
    EXPECT_EQ(gone.entriesRemoved, 0);
    EXPECT_EQ(gone.error, 0);

    const auto badName = FdDelete::removeAt(AT_FDCWD, "..");
    EXPECT_FALSE(badName.removed);
    EXPECT_EQ(badName.error, EINVAL);
}

TEST_F(FdDeleteTest, AStopRequestLeavesTheRestInPlace)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(FdDelete::remove(tree, stop.get_token()), CancellationError);
    EXPECT_TRUE(fs::exists(tree / "a.bin"));
}

TEST_F(FdDeleteTest, NeverCrossesIntoAnotherFileSystem)
{
    // A mount point as the entry itself: refused before anything is touched.
    struct stat shm {
    }, root{};
    // Only a different device number shows that /dev/shm is a mount here. Were it a plain folder,
    // the call below could really empty it.
    if (::stat("/dev/shm", &shm) == 0 && ::stat("/dev", &root) == 0 && shm.st_dev != root.st_dev) {
        const auto refused = FdDelete::remove("/dev/shm");
        EXPECT_FALSE(refused.removed);
        EXPECT_EQ(refused.error, EXDEV);
        EXPECT_TRUE(fs::exists("/dev/shm"));
    }

    // A mount inside the tree: the walk stops at it and the folders above it stay.
    fs::create_directories(tree / "deep/mnt");
    if (::mount("none", (tree / "deep/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no permission to mount a tmpfs here";
    // Detaches the mount on every way out of the test. Locals are destroyed before the fixture's
    // members, so the mount is gone by the time the temporary folder is cleaned up.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{tree / "deep/mnt"};
    std::ofstream(tree / "deep/mnt/on-other-fs") << "other";
    const auto result = FdDelete::remove(tree);
    EXPECT_FALSE(result.removed);
    EXPECT_EQ(result.error, EXDEV);
    // The path starts with the name of the deleted entry, not with its full location.
    EXPECT_EQ(result.errorPath, "tree/deep/mnt");
    EXPECT_TRUE(fs::exists(tree / "deep/mnt/on-other-fs"));
    EXPECT_FALSE(fs::exists(tree / "a.bin")); // everything else went
}

} // namespace
} // namespace varnelle::platform
