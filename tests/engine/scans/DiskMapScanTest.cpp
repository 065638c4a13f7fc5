/*
 * Measures real files written below the fixture's home and checks how the engine lists a folder's
 * children by size. Home itself is scanned through scanRecording, which leaves the sent events to
 * be checked; any other folder is scanned through scanDuskmap with a path and a stop token. Exact
 * sizes are compared with allocatedOf or duBytes, so they follow the block size of the file system
 * instead of being written in. Where several threads may share the work, the scan runs again on
 * one processor and must give equal items in the same order.
 */
#include "engine/scans/DiskMapScan.h"
#include "engine/EngineFixture.h"
#include "engine/base/EngineError.h"

#include "core/base/Errors.h"

#include <QProcess>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

class DiskMapScanTest : public EngineFixture {
protected:
    // Reduces a category to its names in item order, so one vector comparison checks both which
    // children are listed and how they rank.
    std::vector<std::string> order(const ScanCategory& category)
    {
        std::vector<std::string> out;
        for (const auto& item : category.items)
            out.push_back(item.displayName);
        return out;
    }
};

TEST_F(DiskMapScanTest, TheHomeFolderListsItsChildrenLargestFirst)
{
    writeFile(home() / "Videos/film.mkv", 300'000);
    writeFile(home() / ".cache/thumbs/a", 200'000);
    writeFile(home() / "notes.txt", 100'000);
    writeFile(home() / "empty.txt", 0);
    fs::create_directories(home() / "EmptyFolder");
    // The link points at the largest folder: if it were followed, the same 300,000 bytes would be
    // listed a second time.
    fs::create_symlink(home() / "Videos", home() / "VideoLink");

    const auto categories = scanRecording(Section::duskmap);
    ASSERT_EQ(categories.size(), 1u);
    const auto& map = categories.front();
    EXPECT_EQ(map.id, "duskmap:" + home().string());
    EXPECT_EQ(map.title, "Largest items in home");
    EXPECT_EQ(map.subtitle, "Tap a folder to drill in");
    EXPECT_EQ(map.iconName, "chart.pie");
    // The fixture's own XDG folders may be listed too; the test's entries keep their order.
    std::vector<std::string> mine;
    for (const auto& name : order(map))
        if (name != ".local" && name != ".config")
            mine.push_back(name);
    EXPECT_EQ(mine, (std::vector<std::string>{"Videos", ".cache", "notes.txt"}));
    // These indexes go into the unfiltered list, so they hold only while the fixture's own folders
    // rank below the 100,000 bytes of notes.txt.
    EXPECT_EQ(map.items[0].detail, "Folder");
    EXPECT_EQ(map.items[0].id, "space:" + (home() / "Videos").string());
    EXPECT_EQ(map.items[2].detail, std::nullopt);
    // An item's size is the space allocated, not the file's length: with blocks of 4,096 bytes,
    // 100,000 bytes take 25 blocks, or 102,400.
    EXPECT_EQ(map.items[2].bytes, allocatedOf(home() / "notes.txt"));
    for (const auto& item : map.items) {
        EXPECT_FALSE(item.isRemovable);
        EXPECT_FALSE(item.isSelectedByDefault);
        EXPECT_EQ(item.kind, ItemKind::other);
    }
    for (const auto& e : events)
        EXPECT_NE(e.kind(), ScanEvent::Kind::categoryStarted) << "the map sends no category events";
}

TEST_F(DiskMapScanTest, CloudFoldersAreSkippedAtAnyDepthAndReported)
{
    writeFile(home() / "Dropbox/big", 400'000); // a child: skipped and reported
    writeFile(home() / "Work/notes", 8'000);
    writeFile(home() / "Work/sync/OneDrive - Firm/big", 400'000); // deep: not counted
    writeFile(home() / "Library/CloudStorage/x", 400'000);        // an excluded root inside a child
    writeFile(home() / "Library/Preferences/p", 8'000);
    const auto categories = scanRecording(Section::duskmap);
    ASSERT_EQ(categories.size(), 1u);
    const auto& map = categories.front();
    const ScanItem* work = nullptr;
    for (const auto& item : map.items) {
        EXPECT_NE(item.displayName, "Dropbox");
        if (item.displayName == "Work")
            work = &item;
    }
    ASSERT_TRUE(work);
    // With the nested cloud folder counted, Work would come to at least 408,000 bytes; without it
    // only the notes and the folders themselves remain.
    EXPECT_LT(work->bytes, 400'000);
    for (const auto& item : map.items)
        if (item.displayName == "Library")
            EXPECT_LT(item.bytes, 400'000);
    // The lower bound shows that Work is still measured around the skipped folder, not dropped as
    // a whole.
    EXPECT_GE(work->bytes, allocatedOf(home() / "Work/notes"));
    // One event that names the full path is enough; other events, and skips of other folders, do
    // not matter here.
    bool reported = false;
    for (const auto& e : events)
        if (auto skipped = e.getIf<ScanEvent::ScopeSkipped>())
            reported = reported || skipped->scope == (home() / "Dropbox").string();
    EXPECT_TRUE(reported);
}

// A drill-down has three outcomes: a category for a folder with something to list, an empty result
// for a missing or empty folder, and an EngineError for a file or a folder out of scope.
TEST_F(DiskMapScanTest, DrillDownsListAFolderOrSayWhyNot)
{
    writeFile(home() / "Projects/app/build/out.o", 50'000);
    writeFile(home() / "Projects/readme", 4'000);
    // The empty braces make a stop token without a stop source, so this scan can't be cancelled.
    auto categories = engine().scanDuskmap((home() / "Projects").string(), {});
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].title, "Largest items in Projects");
    EXPECT_EQ(categories[0].subtitle, std::nullopt);
    // A folder ranks by all that lies below it: app comes first through out.o, 50,000 bytes one
    // folder further down, against the 4,000 of readme.
    EXPECT_EQ(order(categories[0]), (std::vector<std::string>{"app", "readme"}));
    EXPECT_TRUE(engine().supportsDuskmapDrillDown());

    EXPECT_TRUE(engine().scanDuskmap((home() / "nothing-here").string(), {}).empty());
    fs::create_directories(home() / "Hollow");
    EXPECT_TRUE(engine().scanDuskmap((home() / "Hollow").string(), {}).empty());

    // The failure is recorded only if the call returns. Catching by hand, instead of using
    // EXPECT_THROW, gives access to the error's kind and words.
    try {
        engine().scanDuskmap((home() / "Projects/readme").string(), {});
        ADD_FAILURE() << "a file is no folder";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::cleanFailed);
        EXPECT_EQ(e.description(), "readme is a file, not a folder.");
    }
    // The name that is silently left out as a child of home is refused when asked for directly,
    // with a kind that tells it apart from the plain failure above.
    fs::create_directories(home() / "Dropbox/inside");
    try {
        engine().scanDuskmap((home() / "Dropbox").string(), {});
        ADD_FAILURE() << "a cloud folder is out of scope";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::outOfScope);
    }
}

TEST_F(DiskMapScanTest, AFolderThatCannotBeOpenedFailsWithTheSystemsWords)
{
    // Permission bits don't stop root, so the folder below would open and the expected error would
    // never come.
    if (::geteuid() == 0) {
        // Root opens every folder: the test runs again as an ordinary user.
        const auto exitCode = rerunCurrentTestAsNobody();
        // No value means that the second run could not be started; a value is its exit code, where
        // 0 means that the checks passed there.
        ASSERT_TRUE(exitCode) << "could not run the test as nobody";
        EXPECT_EQ(*exitCode, 0) << "the test failed when run as nobody";
        return;
    }
    // Mode 0 shuts out the owner as well. The mode is put back at the end, since a folder that
    // can't be opened can't be emptied when the files are cleared away.
    fs::create_directories(home() / "Locked/x");
    ::chmod((home() / "Locked").c_str(), 0);
    try {
        engine().scanDuskmap((home() / "Locked").string(), {});
        ADD_FAILURE() << "a folder that cannot be opened fails";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::cleanFailed);
        EXPECT_EQ(e.description(), "Can't open Locked: Permission denied");
    }
    ::chmod((home() / "Locked").c_str(), 0755);
}

TEST_F(DiskMapScanTest, MediaLibrariesAreListedUnopenedUntilTheyAreOpened)
{
    writeFile(home() / "Music/Music/Media/song.m4a", 80'000);
    writeFile(home() / "Music/mix.mp3", 4'000);
    auto music = engine().scanDuskmap((home() / "Music").string(), {});
    ASSERT_EQ(music.size(), 1u);
    // The inner Music holds 80,000 bytes but ranks after a file of 4,000, because an unopened
    // library is listed with a size of 0. The assertion also guards the index used next.
    ASSERT_EQ(order(music[0]), (std::vector<std::string>{"mix.mp3", "Music"}));
    const auto& library = music[0].items[1];
    EXPECT_EQ(library.bytes, 0);
    EXPECT_EQ(library.detail, "Folder");
    // The two flags tell this 0 apart from a measured one: the size is unknown, so it must not
    // enter a total.
    EXPECT_FALSE(library.countsTowardTotal);
    EXPECT_FALSE(library.isSizeMeasured);

    // Asking for the library itself opens it: the folder that was listed with 0 above now shows
    // its children with real sizes.
    auto inside = engine().scanDuskmap((home() / "Music/Music").string(), {});
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(order(inside[0]), std::vector<std::string>{"Media"});
    EXPECT_GT(inside[0].items[0].bytes, 0);
}

TEST_F(DiskMapScanTest, ADrillDownAfterAStoppedScanStillMeasures)
{
    writeFile(home() / "Projects/a", 4'000);
    auto& e = engine();
    std::stop_source stop;
    // The stop is requested from a callback that the scan itself makes, so the scan starts with a
    // live token and is cancelled on the way.
    EXPECT_THROW(e.scan(Section::duskmap, stop.get_token(),
                        {{}, [&](Section, const std::string&) { stop.request_stop(); }}),
                 CancellationError);
    // Uses the same engine with a fresh token: a stop remembered from the scan before would throw
    // here or leave the folder unmeasured.
    auto categories = e.scanDuskmap((home() / "Projects").string(), {});
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(order(categories[0]), std::vector<std::string>{"a"});

    // The other case: a token that is already stopped before the call must end in the same
    // exception, not in an empty result.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(e.scanDuskmap((home() / "Projects").string(), stopped.get_token()),
                 CancellationError);
}

TEST_F(DiskMapScanTest, AFileWithSeveralNamesCountsForTheFirstChildListedHoweverManyThreads)
{
    // Enough children for several measuring threads; every third holds a name of one shared
    // file, whose space belongs to whichever of them the folder lists first.
    writeFile(outside("store/shared"), 300'000);
    // Own files grow from 4,096 to 98,304 bytes, so the children differ in size. Parts 0, 3, 6 and
    // so on up to 21 get the shared file, eight holders in all.
    for (int i = 0; i < 24; ++i) {
        const auto part = home() / "Parts" / ("part-" + std::to_string(i));
        writeFile(part / "own", 4'096 * static_cast<std::size_t>(i + 1));
        if (i % 3 == 0)
            fs::create_hard_link(outside("store/shared"), part / "shared");
    }
    // The order of a directory is up to the file system, so the expected holder is read from the
    // folder itself, and only after the last entry is made, as new entries could change that
    // order.
    std::string firstHolder;
    for (const auto& entry : fs::directory_iterator(home() / "Parts"))
        if (firstHolder.empty() && fs::exists(entry.path() / "shared"))
            firstHolder = entry.path().filename().string();

    const auto parallel = engine().scanDuskmap((home() / "Parts").string(), {});
    ASSERT_EQ(parallel.size(), 1u);
    ASSERT_EQ(parallel[0].items.size(), 24u);
    for (const auto& item : parallel[0].items) {
        const fs::path part = item.path.str();
        // A child's figure includes the folder's own blocks as well as its files. The shared
        // 300,000 bytes are added for one holder only; the other seven must come out as if they
        // lacked the file.
        auto expected = allocatedOf(part) + allocatedOf(part / "own");
        if (item.displayName == firstHolder)
            expected += allocatedOf(outside("store/shared"));
        EXPECT_EQ(item.bytes, expected) << item.displayName;
    }

    // On one processor every child is measured in turn: the same items in the same order.
    const auto alone =
        test::onOneProcessor([&] { return engine().scanDuskmap((home() / "Parts").string(), {}); });
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].items, parallel[0].items);
}

// One child that holds most of a level is walked by every helper once the others are done;
// a file with several names inside it, or shared with another child, still counts once, for
// the child listed first: the level adds up to du's figure of the folder, and to what it is
// on one processor.
TEST_F(DiskMapScanTest, AChildSharedOutBetweenHelpersCountsEveryFileOnce)
{
    writeFile(outside("store/shared"), 300'000);
    writeFile(outside("store/inner"), 200'000);
    const auto level = home() / "Level";
    // Of the 300 subfolders, every thirtieth gets the shared file, ten names in all, and those
    // with i at 7, 57 and so on up to 257 get the inner one, six names.
    for (int i = 0; i < 300; ++i) {
        const auto sub = level / "Big" / ("s" + std::to_string(i)) / "t";
        writeFile(sub / "own", 4'096 * static_cast<std::size_t>(1 + i % 5));
        if (i % 30 == 0)
            fs::create_hard_link(outside("store/shared"), sub / "shared");
        if (i % 50 == 7)
            fs::create_hard_link(outside("store/inner"), sub / "inner");
    }
    writeFile(level / "Later/own", 8'000);
    // This makes the file shared between two children of the level as well as within Big, whereas
    // the inner file has its names inside Big alone.
    fs::create_hard_link(outside("store/shared"), level / "Later/shared");
    writeFile(level / "Small/own", 8'000);

    const auto total = [](const std::vector<ScanCategory>& categories) {
        std::int64_t sum = 0;
        for (const auto& item : categories.at(0).items)
            sum += item.bytes;
        return sum;
    };
    const auto parallel = engine().scanDuskmap(level.string(), {});
    ASSERT_EQ(parallel.size(), 1u);
    // du counts the blocks of the level folder itself, which belong to no child, so they are added
    // to the sum of the items.
    EXPECT_EQ(total(parallel) + allocatedOf(level), duBytes(level));
    for (const auto& item : parallel[0].items)
        EXPECT_FALSE(item.isLowerBound) << item.path;

    const auto alone =
        test::onOneProcessor([&] { return engine().scanDuskmap(level.string(), {}); });
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].items, parallel[0].items);
}

// Every figure is du's, however deep or wide the folder, so the map ranks folders as du does:
// "Deep" holds more than "Rival", though less than "Rival" within six levels of it.
TEST_F(DiskMapScanTest, EveryFigureIsWholeAndRankedAsDuRanksIt)
{
    writeDeepAndWideTree(home());
    writeFile(home() / "Rival/one.bin", 600'000);
    writeFile(home() / "Plain/a/b/c/d/e.bin", 50'000);
    // 12,345 bytes don't fill whole blocks: with blocks of 4,096 the file takes 16,384, so a
    // figure taken from the length would differ from du's.
    writeFile(home() / "file.bin", 12'345);

    const auto expectWhole = [](const ScanCategory& level) {
        // Starting from the largest value lets the first item pass; from then on no item may be
        // larger than the one before it.
        std::int64_t previous = std::numeric_limits<std::int64_t>::max();
        for (const auto& item : level.items) {
            EXPECT_EQ(item.bytes, duBytes(item.path.str())) << item.path;
            EXPECT_FALSE(item.isLowerBound) << item.path;
            EXPECT_LE(item.bytes, previous) << item.path;
            previous = item.bytes;
        }
    };
    const auto categories = scanRecording(Section::duskmap);
    ASSERT_EQ(categories.size(), 1u);
    expectWhole(categories[0]);
    const auto names = order(categories[0]);
    // A name that isn't listed gets names.size() as its rank, one past the last place.
    const auto rank = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(rank("Deep"), rank("Rival"));
    // Checks only that Wide is listed, since a missing name would rank exactly at names.size().
    EXPECT_LT(rank("Wide"), static_cast<long>(names.size()));

    // A drill-down is as whole, into the wide folder and far down the deep one.
    for (const auto* folder : {"Wide", "Deep/d/d/d/d/d/d"}) {
        const auto level = engine().scanDuskmap((home() / folder).string(), {});
        ASSERT_EQ(level.size(), 1u) << folder;
        expectWhole(level[0]);
    }
}

TEST_F(DiskMapScanTest, AFolderOfManyEntriesIsListedWholeAcrossSlicesAndThreads)
{
    // More entries than one slice of the listing holds, in sizes that tie often.
    constexpr int kFiles = 9'000;
    const auto many = home() / "Many";
    std::int64_t expected = 0;
    for (int i = 0; i < kFiles; ++i) {
        // The lengths 1, 4,097, 8,193 and 12,289 take one to four blocks of 4,096, so 9,000 files
        // share four sizes, 2,250 files each, and the order among equals is put to the test.
        writeFile(many / ("f" + std::to_string(i)), 1 + 4'096 * static_cast<std::size_t>(i % 4));
        expected += allocatedOf(many / ("f" + std::to_string(i)));
    }
    // Read after the last file is written, so that this is the same order the scan meets and must
    // keep among equal sizes.
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(many))
        listed.push_back(entry.path().filename().string());

    const auto map = engine().scanDuskmap(many.string(), {});
    ASSERT_EQ(map.size(), 1u);
    ASSERT_EQ(map[0].items.size(), static_cast<std::size_t>(kFiles));
    std::int64_t total = 0;
    for (const auto& item : map[0].items)
        total += item.bytes;
    EXPECT_EQ(total, expected);
    // Largest first, and equal sizes in the order the folder lists them.
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < listed.size(); ++i)
        place[listed[i]] = i;
    // Comparing neighbours is enough: if each pair is in order, so is the whole list.
    for (std::size_t i = 1; i < map[0].items.size(); ++i) {
        const auto& a = map[0].items[i - 1];
        const auto& b = map[0].items[i];
        ASSERT_GE(a.bytes, b.bytes);
        if (a.bytes == b.bytes)
            ASSERT_LT(place[a.displayName], place[b.displayName]) << b.displayName;
    }
}

TEST_F(DiskMapScanTest, AFolderTooLargeForOneSliceKeepsWhatEachKindOfChildIs)
{
    // A folder listed ahead, with every kind of child among its many files: each item is as
    // large as the system says, a file with two names here counts for the name listed first, and
    // what takes no room or is not a file or a folder is left out; on one processor too.
    const auto many = home() / "Many";
    for (int i = 0; i < 8'300; ++i)
        writeFile(many / ("f" + std::to_string(i)), 1 + 4'096 * static_cast<std::size_t>(i % 3));
    writeFile(many / "sub/a/deep.bin", 70'000);
    writeFile(many / "sub/b.bin", 9'000);
    writeFile(many / "twin-one", 50'000);
    fs::create_hard_link(many / "twin-one", many / "twin-two");
    // The target is relative and resolves from the folder that holds the link, so it leads to the
    // real "sub" and is no broken link.
    fs::create_symlink("sub", many / "link");
    writeFile(many / "empty", 0);
    // Opening a FIFO for reading normally waits for a writer, so a scan that treated it as a file
    // to open could hang here.
    ASSERT_EQ(::mkfifo((many / "pipe").c_str(), 0600), 0);
    // Either twin may come first in the directory, so the expected one is looked up, not assumed.
    std::string firstTwin;
    for (const auto& entry : fs::directory_iterator(many)) {
        const auto name = entry.path().filename().string();
        if (firstTwin.empty() && name.starts_with("twin-"))
            firstTwin = name;
    }

    const auto check = [&](const ScanCategory& level) {
        // A failed assertion leaves only this lambda, not the test, so the run on one processor
        // still follows.
        ASSERT_EQ(level.items.size(), 8'300u + 2u); // the files, "sub" and one twin
        std::set<std::string> names;
        for (const auto& item : level.items) {
            names.insert(item.displayName);
            // du for the folder; the kernel's own status for each file.
            EXPECT_EQ(item.bytes,
                      item.displayName == "sub" ? duBytes(item.path.str()) : allocatedOf(item.path.str()))
                << item.displayName;
            // Both sides are yes or no, so this demands the detail on "sub" and forbids it on each
            // file.
            EXPECT_EQ(item.detail == std::optional<std::string>("Folder"),
                      item.displayName == "sub")
                << item.displayName;
            EXPECT_FALSE(item.isLowerBound) << item.displayName;
        }
        EXPECT_TRUE(names.count(firstTwin));
        for (const auto* absent : {"link", "empty", "pipe"})
            EXPECT_FALSE(names.count(absent)) << absent;
    };
    const auto parallel = engine().scanDuskmap(many.string(), {});
    ASSERT_EQ(parallel.size(), 1u);
    check(parallel[0]);

    const auto alone =
        test::onOneProcessor([&] { return engine().scanDuskmap(many.string(), {}); });
    ASSERT_EQ(alone.size(), 1u);
    // Equality with the list checked above carries all of its checks over to this run.
    EXPECT_EQ(alone[0].items, parallel[0].items);
}

TEST_F(DiskMapScanTest, ALibraryNamedInAnotherCaseIsStillListedUnopened)
{
    writeFile(home() / "Movies/tv/show.mkv", 80'000);
    writeFile(home() / "Movies/clip.mp4", 4'000);
    const auto movies = engine().scanDuskmap((home() / "Movies").string(), {});
    ASSERT_EQ(movies.size(), 1u);
    // "tv" in small letters is still taken for a library: its 80,000 bytes are not measured, and
    // it ranks after the 4,000 of the clip.
    ASSERT_EQ(order(movies[0]), (std::vector<std::string>{"clip.mp4", "tv"}));
    EXPECT_FALSE(movies[0].items[1].isSizeMeasured);
}

// A closing slash doesn't change the name, while the root has no last part to show and gets the
// fallback word.
TEST(DiskMapNames, HomeStandsInForAnEmptyName)
{
    EXPECT_EQ(DiskMapScan::folderName("/home/p"), "p");
    EXPECT_EQ(DiskMapScan::folderName("/home/p/"), "p");
    EXPECT_EQ(DiskMapScan::folderName("/"), "Home");
}

} // namespace
