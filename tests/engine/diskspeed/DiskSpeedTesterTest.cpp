/*
 * Runs DiskSpeedTester on real folders and checks the events it reports, the files it leaves and
 * its journal. The fixture supplies a temporary folder, a journal kept on in-memory defaults, and
 * runTo, which starts a run, gathers its events under a lock and returns once the run has ended.
 * Options replace the amount of data and the free-space reading, so results do not hang on how
 * full the disk is. Tests that need a real measurement skip themselves where direct I/O is
 * refused.
 */
#include "engine/diskspeed/DiskSpeedTester.h"

#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace varnelle {
namespace {

namespace fs = std::filesystem;
using Kind = DiskSpeedEvent::Kind;

// Runs one test to its end and keeps every event.
struct RunResult {
    std::vector<DiskSpeedEvent> events;
    // Read from the tester after the run has ended; nullopt is what a run that removed its file is
    // expected to give.
    std::optional<std::string> cleanupFailure;

    // Keeps the order of arrival, so the completed event at index 0 belongs to pass 1.
    std::vector<DiskSpeedEvent> of(Kind kind) const
    {
        std::vector<DiskSpeedEvent> out;
        for (const auto& e : events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
};

// Members are initialised in the order they are declared, and that order is needed: folder reads
// dir, and journal takes defaults.
struct TesterFixture : ::testing::Test {
    // Made under the current directory because a system temporary folder may be a tmpfs, which the
    // tester refuses. QTemporaryDir deletes the folder when the fixture goes.
    QTemporaryDir dir{QDir::currentPath() + "/speedtest-XXXXXX"};
    fs::path folder = dir.path().toStdString();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<DiskSpeedScratch::Journal> journal =
        std::make_shared<DiskSpeedScratch::Journal>(defaults, "journal");

    // Overrides only the bytes written. The space check still goes by the nominal test size, so a
    // run of 4,096 bytes at oneGigabyte needs 2,000,000,000 bytes free; the default of 2^50 bytes
    // is far above that.
    DiskSpeedTester::Options small(std::int64_t bytes, std::int64_t freeBytes = 1LL << 50)
    {
        DiskSpeedTester::Options o;
        o.bytesOverride = bytes;
        // Captures the number by value, since the callback is called after this function has
        // returned.
        o.freeSpace = [freeBytes](const fs::path&) { return std::optional(freeBytes); };
        return o;
    }

    // Turns the asynchronous run into a blocking call. onEvent is called from within the event
    // callback with the mutex held, so it may ask for a cancel but must not wait there for the run
    // to end: the run cannot go on until the callback returns.
    RunResult runTo(DiskSpeedTester& tester, int passes, const fs::path& where,
                    std::function<void(DiskSpeedTester&, const DiskSpeedEvent&)> onEvent = {})
    {
        RunResult run;
        std::mutex m;
        std::promise<void> done;
        tester.run(
            passes, DiskSpeedTestSize::oneGigabyte, where,
            [&](const DiskSpeedEvent& e) {
                std::lock_guard g(m);
                run.events.push_back(e);
                if (onEvent)
                    onEvent(tester, e);
            },
            [&] { done.set_value(); });
        // The callbacks hold references to run, m and done, so this function must not return while
        // one is still in use. The future can become ready before set_value has returned, which is
        // why cancelAndWait follows before these locals go.
        done.get_future().wait();
        tester.cancelAndWait();
        run.cleanupFailure = tester.cleanupFailure();
        return run;
    }

    bool folderIsEmpty() const { return fs::is_empty(folder); }
};

// Finds out by opening a file with O_DIRECT, since support depends on the file system that holds
// the folder.
bool supportsDirectIO(const fs::path& folder)
{
    auto probe = folder / "probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_DIRECT, 0600);
    if (fd >= 0)
        ::close(fd);
    // Removed even when the open failed, because O_CREAT can leave the file behind although
    // O_DIRECT was refused. A leftover probe would make folderIsEmpty false; removing a missing
    // file does no harm.
    fs::remove(probe);
    return fd >= 0;
}

// Several passes with a size that is not a whole number of chunks or blocks: every pass is
// measured, the last progress of each phase is exactly 1, and the file is gone afterwards.
TEST_F(TesterFixture, measuresPassesWithAnUnalignedTailAndLeavesNothing)
{
    if (!supportsDirectIO(folder))
        GTEST_SKIP() << "the test folder's file system refuses O_DIRECT";
    // 12,345 is 24 blocks of 512 bytes plus 57, so the tail fits neither a chunk nor a block.
    const std::int64_t bytes = 2 * DiskSpeedTester::chunkBytes + 12'345;
    DiskSpeedTester tester(journal, small(bytes));
    auto run = runTo(tester, 3, folder);
    ASSERT_TRUE(run.of(Kind::failed).empty()) << run.of(Kind::failed)[0].message;
    auto completed = run.of(Kind::completed);
    ASSERT_EQ(completed.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(completed[i].sample.id, i + 1);
        EXPECT_GT(completed[i].sample.writeSpeed, 0);
        EXPECT_GT(completed[i].sample.readSpeed, 0);
    }
    // Per pass: 3 writing events (two chunks and the tail), then 3 reading, then completed.
    ASSERT_EQ(run.events.size(), 3u * 7);
    for (int pass = 0; pass < 3; ++pass) {
        // Pass 1 in this loop starts at index 7: its last write is event 9, its last read event 12
        // and its completion event 13. The size assertion above keeps these indexes in range.
        const auto* e = &run.events[pass * 7];
        EXPECT_EQ(e[2].kind, Kind::writing);
        EXPECT_EQ(e[2].progress, 1.0);
        EXPECT_EQ(e[5].kind, Kind::reading);
        EXPECT_EQ(e[5].progress, 1.0);
        EXPECT_EQ(e[6].kind, Kind::completed);
    }
    EXPECT_EQ(run.cleanupFailure, std::nullopt);
    EXPECT_TRUE(folderIsEmpty());
    EXPECT_TRUE(journal->entries().empty());
}

// Zero and a negative count are tried separately; both are raised to one rather than ending
// without a result.
TEST_F(TesterFixture, aPassCountBelowOneRunsOnePass)
{
    if (!supportsDirectIO(folder))
        GTEST_SKIP() << "the test folder's file system refuses O_DIRECT";
    DiskSpeedTester tester(journal, small(4096));
    EXPECT_EQ(runTo(tester, 0, folder).of(Kind::completed).size(), 1u);
    DiskSpeedTester again(journal, small(4096));
    EXPECT_EQ(runTo(again, -2, folder).of(Kind::completed).size(), 1u);
}

TEST_F(TesterFixture, spaceCheckIsTwiceTheSizeAndFailsAlone)
{
    // Twice 1,000,000,000 bytes. Exactly this much passes and one byte less fails, which fixes the
    // boundary as inclusive.
    const std::int64_t needed = 2'000'000'000;
    EXPECT_EQ(DiskSpeedTester::spaceProblem(DiskSpeedTestSize::oneGigabyte, needed), std::nullopt);
    EXPECT_EQ(
        DiskSpeedTester::spaceProblem(DiskSpeedTestSize::oneGigabyte, needed - 1),
        "There isn't enough free space to test safely \u2014 1\u00A0GB needs about 2\u00A0GB free "
        "and this disk has 2\u00A0GB. Free some space, or try the smaller test.");
    // An unknown amount of free space counts as a problem, not as enough.
    EXPECT_EQ(DiskSpeedTester::spaceProblem(DiskSpeedTestSize::fiveGigabytes, std::nullopt),
              "Free space could not be verified. Choose the disk again before testing.");

    DiskSpeedTester tester(journal, small(4096, needed - 1));
    auto run = runTo(tester, 3, folder);
    // The failure is the only event, so the check comes before any write is reported.
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, Kind::failed);
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_TRUE(folderIsEmpty());
}

TEST_F(TesterFixture, memoryBackedFolderIsRefused)
{
    fs::path shm = "/dev/shm";
    struct statfs info {};
    // The path may be missing or may hold another file system, and then the refusal could not be
    // tested.
    if (::statfs(shm.c_str(), &info) != 0 || info.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    QTemporaryDir memory(QStringLiteral("/dev/shm/speedtest-XXXXXX"));
    ASSERT_TRUE(memory.isValid());
    DiskSpeedTester tester(journal, small(4096));
    auto run = runTo(tester, 3, memory.path().toStdString());
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, Kind::failed);
    EXPECT_EQ(run.events[0].message, DiskSpeedTester::cacheBypassMessage)
        << "the person is told why, not asked to try again";
    // This run uses its own folder, so the fixture's folderIsEmpty would not notice a file left
    // here.
    EXPECT_TRUE(fs::is_empty(memory.path().toStdString()));
    EXPECT_TRUE(journal->entries().empty());
}

TEST_F(TesterFixture, cancellingInPassTwoKeepsPassOneAndRemovesTheFile)
{
    if (!supportsDirectIO(folder))
        GTEST_SKIP() << "the test folder's file system refuses O_DIRECT";
    DiskSpeedTester tester(journal, small(3 * DiskSpeedTester::chunkBytes));
    int completed = 0;
    auto run = runTo(tester, 3, folder, [&](DiskSpeedTester& t, const DiskSpeedEvent& e) {
        if (e.kind == Kind::completed)
            ++completed;
        // completed becomes 1 when pass one ends, so the first write of pass two asks for the
        // stop, with two of its three chunks still to go. A cancelled run reports neither a
        // failure nor a completed pass for the part it dropped.
        if (completed == 1 && e.kind == Kind::writing)
            t.cancel();
    });
    EXPECT_EQ(run.of(Kind::completed).size(), 1u);
    EXPECT_TRUE(run.of(Kind::failed).empty());
    EXPECT_TRUE(folderIsEmpty());
    EXPECT_TRUE(journal->entries().empty());
}

// The tester goes while its run is inside a write: it asks the run to stop and returns at
// once, without waiting for it (the run is held in its event until the tester has gone). The
// run then ends on its own, says it finished, and leaves no file and no journal entry.
TEST_F(TesterFixture, aTesterThatGoesMidRunDoesNotWaitAndTheRunCleansUpOnItsOwn)
{
    if (!supportsDirectIO(folder))
        GTEST_SKIP() << "the test folder's file system refuses O_DIRECT";
    auto tester =
        std::make_unique<DiskSpeedTester>(journal, small(3 * DiskSpeedTester::chunkBytes));
    std::promise<void> inWrite;
    std::promise<void> goneFirst;
    // A shared_future can be copied, so the callback holds its own handle to the signal.
    auto gone = goneFirst.get_future().share();
    std::promise<void> finished;
    std::atomic<int> waits{0};
    std::atomic<bool> testerWentFirst{false};
    tester->run(
        1, DiskSpeedTestSize::oneGigabyte, folder,
        [&, gone](const DiskSpeedEvent& e) {
            // Only the first write blocks, but later ones would still raise the counter. A final
            // value of 1 therefore shows that no further write was reported after the stop.
            if (e.kind == Kind::writing && waits++ == 0) {
                inWrite.set_value();
                // If the destructor waited for the run, the signal sent after reset could not
                // arrive. The time limit then lets the callback return with false, so the test
                // fails instead of hanging.
                testerWentFirst =
                    gone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            }
        },
        [&] { finished.set_value(); });
    // The order is the test: the run must be inside its write before the tester is destroyed, and
    // the signal may be given only after reset has returned.
    inWrite.get_future().wait();
    tester.reset();
    goneFirst.set_value();
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(testerWentFirst.load()) << "the tester waited for its run";
    EXPECT_EQ(waits.load(), 1) << "the run stopped after the write it was in";
    EXPECT_TRUE(folderIsEmpty());
    EXPECT_TRUE(journal->entries().empty());
}

// A fresh account has no cache folder yet: the test makes its folder, private, before it asks
// the folder for its free space (as statvfs does, which fails on a missing folder).
TEST_F(TesterFixture, aFolderNotMadeYetIsMadePrivateBeforeItsFreeSpaceIsRead)
{
    if (!supportsDirectIO(folder))
        GTEST_SKIP() << "the test folder's file system refuses O_DIRECT";
    // Both home and .cache are missing, so two levels have to be made, and both are checked below.
    const auto cache = folder / "home/.cache";
    auto o = small(4096);
    // A missing folder gives no reading, which would end the run with a failure; a completed pass
    // therefore proves that the folder was made first.
    o.freeSpace = [](const fs::path& p) -> std::optional<std::int64_t> {
        if (!fs::is_directory(p))
            return std::nullopt;
        return 1LL << 50;
    };
    DiskSpeedTester tester(journal, o);
    auto run = runTo(tester, 1, cache);
    ASSERT_TRUE(run.of(Kind::failed).empty()) << run.of(Kind::failed)[0].message;
    EXPECT_EQ(run.of(Kind::completed).size(), 1u);
    for (const auto& made : {folder / "home", cache}) {
        struct stat st {};
        // lstat does not follow links, so a link to a folder would not pass as one. The mask 07777
        // also covers the set-id and sticky bits, so the mode must be 0700 and nothing more.
        ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_TRUE(journal->entries().empty());
}

// A link where the folder should be, leading nowhere yet, is not followed to make a folder
// elsewhere: the run fails with a sentence and nothing is made at the link's target.
// The folder, or one on its way, is a link to something not there (a drive taken away):
// nothing is made in its place, and the sentence says so rather than asking to try again.
TEST_F(TesterFixture, aDanglingLinkInPlaceOfTheFolderIsNotFollowed)
{
    fs::create_directories(folder / "home");
    fs::create_directory_symlink(folder / "elsewhere", folder / "home/.cache");
    // The link is tried as the last part of the path and as a parent of it, since making "deeper"
    // would have to pass through the link.
    for (const auto& where : {folder / "home/.cache", folder / "home/.cache/deeper"}) {
        DiskSpeedTester tester(journal, small(4096));
        auto run = runTo(tester, 1, where);
        ASSERT_EQ(run.events.size(), 1u) << where;
        EXPECT_EQ(run.events[0].kind, Kind::failed);
        EXPECT_EQ(run.events[0].message, "The speed test couldn't start: its folder " +
                                             where.string() +
                                             " is a link to a folder that isn't there any more.");
        EXPECT_FALSE(fs::exists(folder / "elsewhere"));
        EXPECT_TRUE(journal->entries().empty());
    }
}

TEST_F(TesterFixture, aFileInTheWayOfTheFolderFailsTheWriteWithAPlainSentence)
{
    auto notAFolder = folder / "file";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // run starts.
    std::ofstream(notAFolder) << "x";
    DiskSpeedTester tester(journal, small(4096));
    auto run = runTo(tester, 1, notAFolder);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, Kind::failed);
    EXPECT_EQ(run.events[0].message,
              "Couldn't write the test file \u2014 " + std::string(std::strerror(ENOTDIR)) + ".")
        << "the system's reason, not a request to try again";
    EXPECT_TRUE(journal->entries().empty());
}

// A disk with 4,096-byte logical sectors refuses 512-byte-aligned direct I/O: the tester must
// align to the device and still count only the test's own bytes. Needs root and loop devices.
TEST_F(TesterFixture, measuresADiskWith4KiBSectors)
{
    // True only when the command exits with status 0.
    auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    if (::geteuid() != 0 || !run("command -v losetup mkfs.ext4 >/dev/null 2>&1"))
        GTEST_SKIP() << "needs root, losetup and mkfs.ext4";
    const auto image = (folder / "disk.img").string();
    const auto mountPoint = folder / "mnt";
    fs::create_directory(mountPoint);
    if (!run("truncate -s 96M " + image))
        GTEST_SKIP() << "cannot make a disk image";
    // popen rather than system, because the name of the device losetup picked has to be read from
    // its output.
    FILE* out = ::popen(
        ("losetup --find --show --sector-size 4096 " + image + " 2>/dev/null").c_str(), "r");
    char line[256] = {};
    const bool attached = out && std::fgets(line, sizeof line, out) != nullptr;
    if (out)
        ::pclose(out);
    std::string device = line;
    // The name goes into later shell commands, where a trailing line feed would split the command
    // in two.
    while (!device.empty() && device.back() == '\n')
        device.pop_back();
    if (!attached || device.empty())
        GTEST_SKIP() << "this machine gives no loop device";
    // Undoes the setup on each way out from here, including a skip or a failed assertion, which
    // return early. The unmount comes first because a mounted device is still in use. Being a
    // local, it also runs before the fixture deletes the folder that holds the image and the mount
    // point. If mounting failed, umount merely fails with its message hidden.
    struct Detach {
        std::string device, mountPoint;
        ~Detach()
        {
            [[maybe_unused]] int a = std::system(("umount " + mountPoint + " 2>/dev/null").c_str());
            [[maybe_unused]] int b = std::system(("losetup -d " + device).c_str());
        }
    } detach{device, mountPoint.string()};
    if (!run("mkfs.ext4 -q " + device + " >/dev/null 2>&1") ||
        !run("mount " + device + " " + mountPoint.string()))
        GTEST_SKIP() << "cannot mount the loop device here";

    // The extra 513 bytes are one more than a 512-byte sector, so the tail fits neither sector
    // size.
    const std::int64_t bytes = 2 * DiskSpeedTester::chunkBytes + 513;
    DiskSpeedTester tester(journal, small(bytes));
    // Asked only after the mount, so that the path leads to the loop device and not to the disk
    // beneath it.
    EXPECT_GE(DiskSpeedTester::directAlignment(mountPoint), 4096u);
    auto result = runTo(tester, 2, mountPoint);
    ASSERT_TRUE(result.of(Kind::failed).empty()) << result.of(Kind::failed)[0].message;
    EXPECT_EQ(result.of(Kind::completed).size(), 2u);
    // mkfs.ext4 creates lost+found itself, so a plain test for an empty folder would fail here.
    for (const auto& e : fs::directory_iterator(mountPoint))
        EXPECT_EQ(e.path().filename(), "lost+found") << "left behind: " << e.path();
    EXPECT_TRUE(journal->entries().empty());
}

} // namespace
} // namespace varnelle
