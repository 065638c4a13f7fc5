/*
 * Follows the scratch files of a disk speed test from naming to cleanup. Begin journals a path and
 * marks it active; end clears the mark, and with a false flag leaves the journal entry for later.
 * Scavenge walks the journal, deletes leftover files that carry a scratch name, passes over active
 * paths and leaves a note that can be taken once. Active marks and the note are not held by a
 * journal, so they outlive a test unless they are cleared.
 */
#include "core/disk/DiskSpeedScratch.h"
#include "core/disk/DiskSpeedTypes.h"
#include "core/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace varnelle {
namespace {

namespace fs = std::filesystem;
namespace Scratch = DiskSpeedScratch;

const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Swapping the last character gives several valid names in one folder; it must be a hex digit, or
// the name no longer passes as a scratch name.
std::string scratchIn(const fs::path& folder, char last = 'E')
{
    auto id = uuid;
    id.back() = last;
    return (folder / Scratch::fileName(id)).string();
}

void writeFile(const std::string& path, std::size_t size)
{
    // The temporary stream closes at the end of this statement, so the file has its full size
    // before the caller goes on.
    std::ofstream(path) << std::string(size, 'x');
}

// Members are initialised in declaration order: root needs dir, and journal needs defaults.
struct ScratchFixture : ::testing::Test {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    Scratch::Journal journal{defaults, "journal"};
    void TearDown() override
    {
        // Clears active marks that a test left behind, for instance when an assertion ended it
        // early.
        for (const auto& p : journal.entries())
            Scratch::end(p, false, journal);
        // The note is taken and dropped so that the next test does not receive it.
        Scratch::takeRecoveryNote();
    }
};

TEST(DiskSpeedScratchNames, scratchNameRule)
{
    const std::string lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The case with the misplaced hyphen also has one extra digit at the end, which keeps it at
    // the 36 characters of a real UUID, so a check of length alone would accept it.
    struct Case {
        std::string name;
        bool scratch;
    } cases[] = {
        {Scratch::fileName(uuid), true},
        {"varnelle-speedtest-" + lower + ".tmp", true},
        {uuid + ".tmp", false},
        {"varnelle-speedtest-" + uuid, false},
        {"varnelle-speedtest-.tmp", false},
        {"varnelle-speedtest-not-a-uuid-at-all-really-not-one1.tmp", false},
        {"varnelle-speedtest-0F8FAD5BD9CB-469F-A165-70867728950E0.tmp", false},
        {Scratch::fileName(uuid) + ".old", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scratch::isScratchFileName(c.name), c.scratch) << c.name;
    // Letter case is normalised, so one UUID cannot lead to two different file names.
    EXPECT_EQ(Scratch::fileName(lower), Scratch::fileName(uuid));
    // Generated names must satisfy the rule, or scavenge would treat their files as foreign and
    // leave them on disk.
    EXPECT_TRUE(Scratch::isScratchFileName(Scratch::newFileName()));
}

TEST_F(ScratchFixture, journalKeepsTheLast32InOrderWithoutDuplicates)
{
    // 33 paths go into 32 places, so "/p0" falls out.
    for (int i = 0; i < 33; ++i)
        journal.add("/p" + std::to_string(i));
    auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(entries.front(), "/p1");
    EXPECT_EQ(entries.back(), "/p32");
    // Adding a path that is already present neither moves it to the end nor pushes another one
    // out.
    journal.add("/p5");
    EXPECT_EQ(journal.entries(), entries);

    journal.remove("/absent");
    EXPECT_EQ(journal.entries(), entries);
    for (const auto& p : entries)
        journal.remove(p);
    // Removing the last path removes the key itself instead of leaving an empty list.
    EXPECT_FALSE(defaults->contains("journal"));
    // A value that is not an array of texts reads as empty.
    defaults->setString("journal", "nonsense");
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(ScratchFixture, scavengeDeletesLeftoversKeepsActiveAndForeignFiles)
{
    const auto leftover1 = scratchIn(root, '1');
    const auto leftover2 = scratchIn(root, '2');
    const auto inUse = scratchIn(root, '3');
    const auto foreign = (root / "notes.txt").string();
    const auto folder = scratchIn(root, '4');
    const auto vanished = scratchIn(root, '5');
    writeFile(leftover1, 1000);
    writeFile(leftover2, 500);
    writeFile(foreign, 10);
    fs::create_directory(folder);
    for (const auto& p : {leftover1, leftover2, foreign, folder, vanished})
        journal.add(p);
    // Begin adds the journal entry itself and comes before the write, so an interruption between
    // the two leaves an entry without a file and not a file without an entry.
    Scratch::begin(inUse, journal);
    writeFile(inUse, 7);

    auto recovery = Scratch::scavenge(journal);
    // Two files of 1000 and 500 bytes were recovered and nothing is pending; the active, foreign
    // and vanished paths add nothing to the totals.
    EXPECT_EQ(recovery, (Scratch::Recovery{2, 1500, 0}));
    EXPECT_FALSE(fs::exists(leftover1));
    EXPECT_FALSE(fs::exists(leftover2));
    EXPECT_TRUE(fs::exists(inUse));
    EXPECT_TRUE(fs::exists(foreign)) << "a journalled path that is not a scratch name is kept";
    EXPECT_TRUE(fs::is_directory(folder)) << "a folder is never deleted";
    // The foreign file and the folder stay on disk, but their entries are dropped, so later walks
    // do not meet them again.
    EXPECT_EQ(journal.entries(), std::vector<std::string>{inUse});

    EXPECT_EQ(
        Scratch::takeRecoveryNote(),
        "Recovered 2 leftover test files (2\u00A0KB) from an earlier test that was interrupted.");
    EXPECT_EQ(Scratch::takeRecoveryNote(), std::nullopt);
    Scratch::end(inUse, false, journal);
}

TEST_F(ScratchFixture, emptyJournalLeavesAnUntakenNote)
{
    const auto leftover = scratchIn(root);
    writeFile(leftover, 1);
    journal.add(leftover);
    Scratch::scavenge(journal);
    // The first scavenge emptied the journal. This one recovers nothing, yet it must not wipe the
    // note that nobody has taken.
    EXPECT_EQ(Scratch::scavenge(journal), Scratch::Recovery{});
    EXPECT_EQ(Scratch::takeRecoveryNote(),
              "Recovered 1 leftover test file (1\u00A0byte) from an earlier test that was "
              "interrupted.");
}

TEST_F(ScratchFixture, entryInUnreadableFolderStaysPendingUntilReadable)
{
    // A file in the way of the folder makes it unreadable, even for root.
    const auto blocker = root / "volume";
    writeFile(blocker.string(), 1);
    const auto path = scratchIn(blocker);
    journal.add(path);
    // The lookup fails without showing that the file is gone, so the path counts as pending and
    // its entry stays for another try.
    EXPECT_EQ(Scratch::scavenge(journal), (Scratch::Recovery{0, 0, 1}));
    EXPECT_EQ(journal.entries().size(), 1u);
    fs::remove(blocker);
    fs::create_directory(blocker);
    // With a real folder in place the file is clearly absent, so the entry goes and nothing is
    // counted.
    EXPECT_EQ(Scratch::scavenge(journal), Scratch::Recovery{});
    EXPECT_TRUE(journal.entries().empty());
}

// A tester that takes a journalled path while a scavenge is working through the journal must
// never lose its file, nor the journal entry that would let a later launch clean it up.
TEST_F(ScratchFixture, scavengeNeverDeletesAFileTakenDuringItsWalk)
{
    const auto earlier = scratchIn(root, '1');
    const auto racing = scratchIn(root, '2');
    writeFile(earlier, 10);
    journal.add(earlier);
    journal.add(racing);
    // The callback gets a path before scavenge decides about it. Beginning the racing path here
    // means that the active mark has to be checked after the callback; a check made only at the
    // start of the walk would delete the new file.
    auto recovery = Scratch::scavenge(journal, [&](const std::string& path) {
        if (path == racing) {
            Scratch::begin(racing, journal);
            writeFile(racing, 20);
        }
    });
    // Only the earlier 10-byte file counts, not the 20 bytes written during the walk.
    EXPECT_EQ(recovery, (Scratch::Recovery{1, 10, 0}));
    EXPECT_TRUE(fs::exists(racing));
    EXPECT_EQ(journal.entries(), std::vector<std::string>{racing});

    Scratch::removeActiveFilesNow(journal);
    EXPECT_FALSE(fs::exists(racing));
    EXPECT_TRUE(journal.entries().empty());
    Scratch::end(racing, true, journal);
}

TEST_F(ScratchFixture, endKeepsTheEntryOfAFileThatSurvived)
{
    const auto path = scratchIn(root);
    Scratch::begin(path, journal);
    EXPECT_TRUE(Scratch::isActive(path));
    // False says that the file was not removed, so the path stops being active but stays
    // journalled for a later scavenge.
    Scratch::end(path, false, journal);
    EXPECT_FALSE(Scratch::isActive(path));
    EXPECT_EQ(journal.entries(), std::vector<std::string>{path});
}

// SIGTERM (a logout, a service manager) must not leave a file of several gigabytes behind.
TEST(DiskSpeedScratchHook, installsOnceAndRemovesFilesInUseOnSigterm)
{
    // Static because the hook stays installed after this test returns and the journal has to
    // outlive it.
    static Scratch::Journal journal(UserDefaults::inMemory(), "hook");
    Scratch::installTerminationHook(journal);
    EXPECT_FALSE(Scratch::installTerminationHook(journal));

    QTemporaryDir dir;
    const auto path = scratchIn(dir.path().toStdString());
    Scratch::begin(path, journal);
    writeFile(path, 100);
    ::raise(SIGTERM);
    // Pumping events lets signal handling that was deferred to the event loop run. The wait ends
    // once the file is gone, and after about two seconds at the latest.
    for (int i = 0; i < 200 && fs::exists(path); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(fs::exists(path));
    const auto entries = journal.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), path), 0);
    Scratch::end(path, true, journal);
    // The hook asked the application to quit; this test process carries on.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
}

TEST(DiskSpeedTypes, speedTextAndSizes)
{
    // The unit is chosen before rounding: 999,999,999 is below 1e9, so it stays in MB/s and rounds
    // to 1000. Zero, negative and non-finite speeds show a dash.
    struct Case {
        double speed;
        const char* text;
    } cases[] = {{0, "\u2014"},
                 {-5, "\u2014"},
                 {NAN, "\u2014"},
                 {INFINITY, "\u2014"},
                 {999'999'999, "1000\u00A0MB/s"},
                 {1e9, "1.00\u00A0GB/s"},
                 {1.5e9, "1.50\u00A0GB/s"},
                 {812.4e6, "812\u00A0MB/s"}};
    for (const auto& c : cases)
        EXPECT_EQ(formattedSpeed(c.speed), c.text) << c.speed;
    EXPECT_EQ(testSizeLabel(DiskSpeedTestSize::fiveGigabytes), "5\u00A0GB \u2014 stress");
    EXPECT_EQ(testSizeFromRawValue("fiveGigabytes"), DiskSpeedTestSize::fiveGigabytes);
    // Raw values match by exact case, and an unknown one gives no size instead of a default.
    EXPECT_EQ(testSizeFromRawValue("FiveGigabytes"), std::nullopt);
}

} // namespace
} // namespace varnelle
