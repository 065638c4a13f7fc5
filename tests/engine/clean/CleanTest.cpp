/*
 * Checks that a clean touches nothing but what an earlier scan recorded, and that its result tells
 * apart what was moved, deleted for good, already gone or refused. The fixture tests write files,
 * scan a section, often change the disk behind the engine's back, then hand scanned items to clean
 * and compare both the result and the disk. The scan has to come first, because an item outside
 * the current results is refused. The SelectionCleaner tests skip the scan and fill FoundItems by
 * hand, which lets them choose the recorded identity, the sizes and the moment of a stop. Trouble
 * with a single item comes back as text in the errors, while a selection with nothing to clean
 * throws.
 */
#include "engine/EngineFixture.h"
#include "engine/base/EngineError.h"
#include "engine/clean/SelectionCleaner.h"
#include "platform/DirectoryReader.h"

#include "core/base/Errors.h"
#include "core/text/ByteCountFormatting.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// A file that cannot be opened reads as an empty string, so a missing info file shows up as a
// failed search in the caller.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns a copy, or an empty list when no category has the id, which is why tests assert the size
// before they index into it.
std::vector<ScanItem> itemsOf(const std::vector<ScanCategory>& categories, const std::string& id)
{
    for (const auto& c : categories)
        if (c.id == id)
            return c.items;
    return {};
}

// Compares the last part of the path, not the display name. ADD_FAILURE marks the test as failed
// but lets it run on with a default item, since gtest's ASSERT macros cannot be used in a function
// that returns a value.
ScanItem withName(const std::vector<ScanItem>& items, const std::string& name)
{
    for (const auto& item : items)
        if (fs::path(item.path).filename() == name)
            return item;
    ADD_FAILURE() << "no item " << name;
    return {};
}

// A file an AppImage's magic bytes mark as one, 20 kB long.
void writeAppImageForClean(const fs::path& image)
{
    writeFile(image, 20'000);
    // Opened for reading as well as writing, because writing alone would empty the file; the bytes
    // below then replace the start and the length stays 20,000.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    // The literal is split so that the letters after \x7f and \x00 are not read as further hex
    // digits. The length is given because the text holds a zero byte, at which a plain C string
    // would end: 1 + 3 + 4 + 3 = 11.
    f.write("\x7f"
            "ELF\x02\x01\x01\x00"
            "AI\x02",
            11);
}

class CleanTest : public EngineFixture {};

} // namespace

TEST_F(CleanTest, MovesTheSelectionIntoTheTrashWithInfoFilesAndFreshNames)
{
    writeFile(cache() / "fontconfig/a.cache", 8000);
    writeFile(cache() / "thumbnails/b.png", 8000);
    writeFile(outside("tmp/left behind%/file"), 8000);
    writeFile(data() / "Trash/files/fontconfig", 10); // the name is taken already

    const auto scanned = scanRecording(Section::cleanup);
    auto selection = itemsOf(scanned, "cleanup.userCaches");
    ASSERT_EQ(selection.size(), 2u);
    const auto temp = itemsOf(scanned, "cleanup.abandonedTemp");
    ASSERT_EQ(temp.size(), 1u);
    selection.push_back(temp[0]);

    const auto result = engine().clean(selection, {});
    // The text after << is evaluated only when the expectation fails, so errors[0] is not read
    // from an empty list.
    EXPECT_TRUE(result.errors.empty()) << result.errors[0];
    ASSERT_TRUE(result.removedItemIDs);
    EXPECT_EQ(result.removedItemIDs->size(), 3u);
    EXPECT_EQ(result.removedItemCount, 3);
    EXPECT_EQ(result.movedToTrash, true);
    // A move to the Trash frees no space, so the sizes are counted as moved bytes and nothing as
    // reclaimed.
    EXPECT_EQ(result.reclaimedBytes, 0);
    EXPECT_EQ(*result.movedBytes, selection[0].bytes + selection[1].bytes + selection[2].bytes);
    EXPECT_EQ(result.cancelled, false);
    // These are words for the kind of item, not the scan's category ids such as
    // cleanup.userCaches. Comparing as sets ignores their order and any repeats, as two of the
    // three items are caches.
    EXPECT_EQ(std::set<std::string>(result.categoryIds.begin(), result.categoryIds.end()),
              (std::set<std::string>{"cache", "temp"}));

    EXPECT_FALSE(fs::exists(cache() / "fontconfig"));
    EXPECT_FALSE(fs::exists(outside("tmp/left behind%")));
    // The taken name got a new one; its info file names where it came from.
    std::set<std::string> trashed;
    for (const auto& e : fs::directory_iterator(data() / "Trash/files"))
        trashed.insert(e.path().filename().string());
    // Four entries: the fontconfig that was there before, the one moved in under a new name,
    // thumbnails and the abandoned folder.
    EXPECT_EQ(trashed.size(), 4u);
    EXPECT_TRUE(trashed.contains("thumbnails"));
    EXPECT_TRUE(trashed.contains("fontconfig"));
    for (const auto& name : trashed) {
        // Past these three names only the renamed newcomer is left. Its new name is not fixed by
        // the test beyond its beginning, but the info file must carry that same name, or the entry
        // could not be traced back to its old place.
        if (name == "fontconfig" || name == "thumbnails" || name == "left behind%")
            continue;
        EXPECT_TRUE(name.starts_with("fontconfig")) << name;
        const auto info = readAll(data() / "Trash/info" / (name + ".trashinfo"));
        EXPECT_NE(info.find("[Trash Info]\nPath=" + (cache() / "fontconfig").string() + "\n"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    }
    const auto tempInfo = readAll(data() / "Trash/info/left behind%.trashinfo");
    // The path in an info file is percent-encoded: the space turns into %20 and the percent sign
    // itself into %25, so "left behind%" must read left%20behind%25.
    EXPECT_NE(tempInfo.find("left%20behind%25\n"), std::string::npos) << tempInfo;
}

TEST_F(CleanTest, ItemsAlreadyInTheTrashAreDeletedForGoodAndCountAsReclaimed)
{
    writeFile(data() / "Trash/files/old/deep/file", 8000);
    writeFile(data() / "Trash/info/old.trashinfo", 10);
    const auto scanned = scanRecording(Section::cleanup);
    const auto trash = itemsOf(scanned, "cleanup.trash");
    ASSERT_EQ(trash.size(), 1u);
    auto selected = trash[0];
    // Set on the test's own copy of the item, because an item that is not marked removable is not
    // cleaned.
    selected.isRemovable = true;

    const auto result = engine().clean({selected}, {});
    EXPECT_TRUE(result.errors.empty());
    // The reverse of a move: the size is counted as reclaimed, the moved bytes stay 0 and
    // movedToTrash is false.
    EXPECT_EQ(result.reclaimedBytes, selected.bytes);
    EXPECT_EQ(result.movedBytes, 0);
    EXPECT_EQ(result.movedToTrash, false);
    EXPECT_EQ(result.removedItemIDs, std::vector<std::string>{selected.id});
    EXPECT_FALSE(fs::exists(data() / "Trash/files/old"));
    // The info file has to go along with its entry, or the Trash would keep a record of something
    // that no longer exists.
    EXPECT_FALSE(fs::exists(data() / "Trash/info/old.trashinfo"));
    EXPECT_TRUE(fs::is_empty(data() / "Trash/files"));
}

// The Trash measured again after a clean lists what the clean moved in, with no live event,
// and those entries can be deleted for good like a scan's.
TEST_F(CleanTest, TheTrashMeasuredAgainListsWhatMovedInAndItCanBeDeleted)
{
    writeFile(cache() / "thumbnails/b.png", 8000);
    writeFile(data() / "Trash/files/old", 300);
    writeFile(data() / "Trash/info/old.trashinfo", 10);
    const auto scanned = scanRecording(Section::cleanup);
    const auto before = itemsOf(scanned, "cleanup.trash");
    ASSERT_EQ(before.size(), 1u);
    const auto moved =
        engine().clean({withName(itemsOf(scanned, "cleanup.userCaches"), "thumbnails")}, {});
    ASSERT_EQ(moved.removedItemCount, 1);

    // Drops what the scan and the clean reported, so anything in the list afterwards can only come
    // from measureTrash.
    events.clear();
    auto trash = engine().measureTrash({});
    EXPECT_TRUE(events.empty()) << "a page's live feed hears nothing of it";
    EXPECT_EQ(trash.id, "cleanup.trash");
    // The old entry and the folder that the clean moved in.
    ASSERT_EQ(trash.items.size(), 2u);
    const auto thumbnails = withName(trash.items, "thumbnails");
    // The same folder was a cache item before the move. Listed from the Trash it has the kind
    // trash, and the clean below deletes it instead of moving it once more.
    EXPECT_EQ(thumbnails.kind, ItemKind::trash);
    EXPECT_GE(thumbnails.bytes, 8000);

    const auto result = engine().clean({thumbnails}, {});
    EXPECT_TRUE(result.errors.empty()) << result.errors[0];
    EXPECT_EQ(result.removedItemCount, 1);
    EXPECT_FALSE(fs::exists(data() / "Trash/files/thumbnails"));
    // Measuring again finds one entry, the old file, since thumbnails has been deleted for good.
    ASSERT_EQ(engine().measureTrash({}).items.size(), 1u);

    // Emptied behind the engine's back: the Trash reads empty.
    fs::remove_all(data() / "Trash/files/old");
    EXPECT_TRUE(engine().measureTrash({}).items.empty());
}

TEST_F(CleanTest, ATrashEntryWhoseOtherNameLivesOnFreesNothing)
{
    writeFile(home() / "Keep/original.iso", 64000);
    // create_hard_link makes no folders, so the target folder has to exist before the call.
    fs::create_directories(data() / "Trash/files");
    fs::create_hard_link(home() / "Keep/original.iso", data() / "Trash/files/copy.iso");
    writeFile(data() / "Trash/files/alone.bin", 16000);
    const auto scanned = scanRecording(Section::cleanup);
    auto trash = itemsOf(scanned, "cleanup.trash");
    ASSERT_EQ(trash.size(), 2u);
    for (auto& entry : trash)
        entry.isRemovable = true;
    const auto alone = withName(trash, "alone.bin");

    const auto result = engine().clean(trash, {});
    EXPECT_TRUE(result.errors.empty()) << result.errors[0];
    EXPECT_EQ(result.removedItemCount, 2);
    EXPECT_EQ(result.reclaimedBytes, alone.bytes)
        << "the linked file's blocks are still in use under its other name";
    EXPECT_TRUE(fs::exists(home() / "Keep/original.iso"));
    EXPECT_TRUE(fs::is_empty(data() / "Trash/files"));
}

// Covers both places where a link can slip in: at the item itself (fontconfig) and at the folder
// that holds the item (xorg). The recorded path still leads to something in both cases, so a check
// that the path exists would not be enough.
TEST_F(CleanTest, NeverFollowsALinkOrAFolderSwappedInAfterTheScan)
{
    writeFile(cache() / "fontconfig/a.cache", 8000);
    writeFile(data() / "xorg/Xorg.1.log", 4000);
    writeFile(outside("precious/keep.txt"), 100);
    // Has the name and size of the real log, so after the swap the recorded path finds a file that
    // looks right by both.
    writeFile(outside("elsewhere/Xorg.1.log"), 4000);
    const auto scanned = scanRecording(Section::cleanup);
    const auto cacheItem = withName(itemsOf(scanned, "cleanup.userCaches"), "fontconfig");
    const auto logItem = withName(itemsOf(scanned, "cleanup.logs"), "Xorg.1.log");

    // The originals are renamed aside, not deleted, so the scanned folder and log live on while
    // their old paths lead elsewhere.
    fs::rename(cache() / "fontconfig", cache() / "fontconfig.real");
    fs::create_directory_symlink(outside("precious"), cache() / "fontconfig");
    fs::rename(data() / "xorg", data() / "xorg.real");
    fs::create_directory_symlink(outside("elsewhere"), data() / "xorg");

    const auto result = engine().clean({cacheItem, logItem}, {});
    EXPECT_EQ(result.removedItemCount, 0);
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_TRUE(result.errors[0].starts_with("fontconfig: ")) << result.errors[0];
    EXPECT_TRUE(result.errors[1].starts_with("Xorg.1.log: ")) << result.errors[1];
    EXPECT_TRUE(fs::exists(outside("precious/keep.txt")));
    // The link itself must stay in place as well; moving it to the Trash would be acting on
    // something the scan never saw.
    EXPECT_TRUE(fs::is_symlink(cache() / "fontconfig"));
    EXPECT_TRUE(fs::exists(outside("elsewhere/Xorg.1.log")));
    EXPECT_FALSE(fs::exists(data() / "Trash/files/fontconfig"));
}

// An inode number alone does not identify a file, because a new file can be given the number of a
// deleted one. This test builds that case and expects the clean to tell the two files apart.
TEST_F(CleanTest, AFileMadeAgainUnderTheSameInodeNumberStaysInPlace)
{
    const auto log = data() / "xorg/Xorg.1.log";
    writeFile(log, 4000);
    const auto scanned = scanRecording(Section::cleanup);
    const auto item = withName(itemsOf(scanned, "cleanup.logs"), "Xorg.1.log");
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);

    // ext4 gives a freed inode number to the next file made in the same folder.
    struct stat after {};
    // Each round deletes the log and makes it anew until the new file has the number seen right
    // after the scan. The comparison is always with that first status, so a match means the record
    // and the new file share the inode.
    for (int attempt = 0; attempt < 20; ++attempt) {
        fs::remove(log);
        std::ofstream(log) << "a new log";
        ASSERT_EQ(::stat(log.c_str(), &after), 0);
        if (after.st_ino == before.st_ino)
            break;
    }
    // Without the repeated number a plain comparison of inodes would be enough to refuse the file,
    // and the test would pass without testing its point, so it is skipped.
    if (after.st_ino != before.st_ino)
        GTEST_SKIP() << "this file system did not hand the inode number out again";

    const auto result = engine().clean({item}, {});
    EXPECT_EQ(result.removedItemCount, 0);
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"Xorg.1.log: It is no longer what was found, so it was left "
                                       "in place."});
    // The content shows that the new file was neither moved nor rewritten.
    EXPECT_EQ(readAll(log), "a new log");
    EXPECT_FALSE(fs::exists(data() / "Trash/files/Xorg.1.log"));
}

// The same on ext4 with 128-byte inodes, where no birth time is kept and the status change
// time has whole seconds only: a log deleted and made again within the second under the same
// inode number looks the same by device, inode and time. Its generation number is another, so
// it stays; the log beside it, unchanged, still goes.
TEST_F(CleanTest, OnACoarseFileSystemAFileMadeAgainWithinTheSecondStaysInPlace)
{
    const auto logs = data() / "xorg";
    // The body reports through its return text instead of assertions: an empty string means
    // success, a text that begins with "skip: " means the situation could not be set up, and other
    // text is the failure shown at the end.
    const auto run = runInPrivateMountNamespace([&]() -> std::string {
        if (auto failed = mountCoarseExt4(outside("coarse.img"), logs); !failed.empty())
            return failed;
        const auto log = logs / "Xorg.1.log";
        const auto kept = logs / "Xorg.2.log";
        writeFile(kept, 4000);
        // Unlike withName, a miss is returned as an empty optional, so the body can turn it into
        // its own message. It compares whole paths.
        const auto find = [](const std::vector<ScanItem>& items, const fs::path& path) {
            for (const auto& item : items)
                if (item.path == path.string())
                    return std::optional(item);
            return std::optional<ScanItem>();
        };
        std::optional<ScanItem> item, keptItem;
        bool madeAgain = false;
        for (int attempt = 0; attempt < 20 && !madeAgain; ++attempt) {
            // Written, scanned and made again within one second: begin as one begins.
            for (const auto second = std::time(nullptr); std::time(nullptr) == second;)
                ::usleep(1000);
            fs::remove(log);
            writeFile(log, 4000);
            const auto scanned = itemsOf(scanRecording(Section::cleanup), "cleanup.logs");
            item = find(scanned, log);
            keptItem = find(scanned, kept);
            if (!item || !keptItem)
                return "the logs were not found";
            struct stat before {};
            struct stat after {};
            ::stat(log.c_str(), &before);
            fs::remove(log);
            std::ofstream(log) << "a new log";
            ::stat(log.c_str(), &after);
            // Both the inode number and the whole-second change time must match, or the attempt
            // proves nothing. A second that ran out during the scan leads to another round with a
            // new log and a new scan, so the items cleaned below belong to the last round.
            madeAgain = after.st_ino == before.st_ino && after.st_ctime == before.st_ctime;
        }
        if (!madeAgain)
            return "skip: the file system did not give the inode number out again within the "
                   "second";
        // The unchanged log serves as the control: a cleaner that refused everything on this file
        // system would otherwise pass too.
        const auto result = engine().clean({*item, *keptItem}, {});
        const std::vector<std::string> expected{
            "Xorg.1.log: It is no longer what was found, so it was left in place."};
        if (result.errors != expected)
            return "errors: " + (result.errors.empty() ? std::string("none") : result.errors[0]);
        if (result.removedItemIDs != std::vector<std::string>{keptItem->id})
            return "the unchanged log did not go";
        if (readAll(log) != "a new log")
            return "the log made again was touched";
        if (fs::exists(kept))
            return "the unchanged log is still there";
        return {};
    });
    // A namespace that could not be set up skips the test just like a skip text. What remains is
    // compared with the empty string, so that the report prints the failure text.
    if (!run.ran || run.message.starts_with("skip: "))
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

// An item gone before the clean came to it is what the person wanted: it leaves the list and
// is no issue to review, and the summary does not claim it was moved or deleted.
TEST_F(CleanTest, ATrashEntryGoneMeanwhileCountsAsGoneAndAMixedCleanSaysEachWay)
{
    writeFile(data() / "Trash/files/old/deep/file", 8000);
    writeFile(data() / "Trash/info/old.trashinfo", 10);
    writeFile(data() / "Trash/files/older.iso", 8000);
    writeFile(cache() / "fontconfig/a.cache", 8000);
    const auto scanned = scanRecording(Section::cleanup);
    auto trash = itemsOf(scanned, "cleanup.trash");
    ASSERT_EQ(trash.size(), 2u);
    for (auto& entry : trash)
        entry.isRemovable = true;
    const auto cacheItem = withName(itemsOf(scanned, "cleanup.userCaches"), "fontconfig");
    // Removes the entry but not its info file, which is left for the clean to find without its
    // partner.
    fs::remove_all(data() / "Trash/files/old"); // emptied by the file manager meanwhile

    const auto kept = withName(trash, "older.iso");
    // Three items with three outcomes: one entry has vanished, older.iso is deleted for good and
    // the cache folder is moved. removedItemCount takes in all three; with 1 moved and 1 gone, 3 -
    // 1 - 1 = 1 is left as deleted, which is what the summary says.
    const auto result = engine().clean({trash[0], trash[1], cacheItem}, {});
    EXPECT_TRUE(result.errors.empty()) << result.errors[0];
    EXPECT_EQ(result.removedItemCount, 3);
    EXPECT_EQ(result.movedItemCount, 1);
    EXPECT_EQ(result.goneItemCount, 1);
    EXPECT_EQ(result.movedBytes, cacheItem.bytes);
    EXPECT_EQ(result.reclaimedBytes, kept.bytes) << "nothing is claimed for the vanished entry";
    EXPECT_EQ(result.summary(), "Moved to Trash: 1 item, " + formattedBytes(cacheItem.bytes) +
                                    ". Deleted for good: 1 item, " + formattedBytes(kept.bytes) +
                                    " freed. 1 item was already gone.");
    EXPECT_FALSE(fs::exists(data() / "Trash/files/older.iso"));
    EXPECT_FALSE(fs::exists(data() / "Trash/info/old.trashinfo"))
        << "the vanished entry's info file went with it";
    EXPECT_TRUE(fs::exists(data() / "Trash/files/fontconfig/a.cache"));
}

TEST_F(CleanTest, AnItemThatVanishedAfterTheScanCountsAsGoneNotAsAnIssue)
{
    writeFile(cache() / "fontconfig/a.cache", 8000);
    writeFile(cache() / "thumbnails/b.png", 8000);
    const auto scanned = scanRecording(Section::cleanup);
    const auto selection = itemsOf(scanned, "cleanup.userCaches");
    ASSERT_EQ(selection.size(), 2u);
    fs::remove_all(cache() / "fontconfig");

    const auto result = engine().clean(selection, {});
    EXPECT_TRUE(result.errors.empty()) << result.errors[0];
    EXPECT_EQ(result.removedItemCount, 2);
    EXPECT_EQ(result.goneItemCount, 1);
    // The vanished folder adds nothing to the moved bytes, although the scan had recorded a size
    // for it.
    EXPECT_EQ(result.movedBytes, withName(selection, "thumbnails").bytes);
    EXPECT_EQ(result.summary(), "Moved to Trash: 1 item, " + formattedBytes(*result.movedBytes) +
                                    ". 1 item was already gone.");
    EXPECT_TRUE(fs::exists(data() / "Trash/files/thumbnails/b.png"));

    // Alone, it is said as such: nothing was moved, and nothing needs review.
    writeFile(cache() / "fontconfig/a.cache", 8000);
    // The folder was made anew, so it needs a new scan to record its identity. One item is found,
    // as thumbnails lies in the Trash by now.
    const auto again = itemsOf(scanRecording(Section::cleanup), "cleanup.userCaches");
    ASSERT_EQ(again.size(), 1u);
    fs::remove_all(cache() / "fontconfig");
    const auto alone = engine().clean(again, {});
    EXPECT_TRUE(alone.errors.empty());
    // An item that was already gone counts as completed, so it can be dropped from a list just
    // like one that was moved.
    EXPECT_EQ(alone.completedItemIDs(), std::unordered_set<std::string>{again[0].id});
    EXPECT_EQ(alone.summary(),
              "Nothing was moved to the Trash or deleted. 1 item was already gone.");

    // Not found because its folder now leads elsewhere: it may have gone with the folder, so
    // it is not said to be gone.
    writeFile(cache() / "fontconfig/a.cache", 8000);
    const auto moved = itemsOf(scanRecording(Section::cleanup), "cleanup.userCaches");
    ASSERT_EQ(moved.size(), 1u);
    // The whole cache folder is moved away and a link to an empty folder takes its place. The item
    // is missing at its path, as in the case before, but its old folder can no longer be checked
    // there, so the clean reports an error instead of a gone item.
    fs::rename(cache(), home() / "old-cache");
    fs::create_directories(home() / "elsewhere");
    fs::create_directory_symlink(home() / "elsewhere", cache());
    const auto elsewhere = engine().clean(moved, {});
    EXPECT_EQ(elsewhere.removedItemCount, 0);
    EXPECT_EQ(elsewhere.errors,
              (std::vector<std::string>{"fontconfig: Its folder changed after the scan, so it was "
                                        "left alone."}));
    EXPECT_TRUE(fs::exists(home() / "old-cache/fontconfig/a.cache"));
}

// Not found at its path, but perhaps not gone: the folder it lay in was renamed and a new one
// of the same name made in its place, or it was renamed in its own folder. Neither is said to
// be gone; both are left and said so.
TEST_F(CleanTest, AnItemThatMayLiveOnElsewhereIsNotCountedAsGone)
{
    writeFile(cache() / "pip/http/x", 8000);
    writeFile(cache() / "fontconfig/a.cache", 8000);
    const auto scanned = scanRecording(Section::cleanup);
    // This item lies two levels down, so swapping the cache folder also replaces its direct
    // parent, pip.
    const auto http = withName(itemsOf(scanned, "cleanup.devJunk"), "http");
    const auto fonts = withName(itemsOf(scanned, "cleanup.userCaches"), "fontconfig");
    fs::rename(cache(), home() / "swapped-cache");
    // A real folder this time and not a link, so only the identity of the folder tells that it is
    // another pip than the one scanned.
    fs::create_directories(cache() / "pip");

    const auto swapped = engine().clean({http}, {});
    EXPECT_EQ(swapped.removedItemCount, 0);
    // The count is unset, not 0, when no item was found gone.
    EXPECT_EQ(swapped.goneItemCount, std::nullopt);
    EXPECT_EQ(swapped.errors,
              std::vector<std::string>{http.displayName +
                                       ": It is no longer where it was found, so it was left "
                                       "alone."});
    EXPECT_EQ(swapped.summary(),
              "Nothing was moved to the Trash or deleted. 1 issue needs review.");
    EXPECT_TRUE(fs::exists(home() / "swapped-cache/pip/http/x"));

    // Back in its place, then renamed within its own folder.
    fs::remove_all(cache());
    fs::rename(home() / "swapped-cache", cache());
    fs::rename(cache() / "fontconfig", cache() / "fontconfig-renamed");
    const auto renamed = engine().clean({fonts}, {});
    EXPECT_EQ(renamed.removedItemCount, 0);
    // The parent is the recorded one and the name is missing from it, just as in the last step.
    // What differs is that the scanned folder still lies there under another name, so it may not
    // be called gone.
    EXPECT_EQ(renamed.errors.size(), 1u);
    EXPECT_TRUE(fs::exists(cache() / "fontconfig-renamed/a.cache"));

    // Gone for real from the same folder: gone, and no issue.
    fs::remove_all(cache() / "fontconfig-renamed");
    // The same selection works without a new scan, as a refused item stays in the results.
    const auto gone = engine().clean({fonts}, {});
    EXPECT_TRUE(gone.errors.empty()) << gone.errors[0];
    EXPECT_EQ(gone.goneItemCount, 1);
}

TEST_F(CleanTest, OnlyItemsOfTheCurrentResultsAreTouched)
{
    writeFile(cache() / "fontconfig/a.cache", 8000);
    writeFile(home() / "Documents/thesis.odt", 8000);
    const auto scanned = scanRecording(Section::cleanup);
    auto item = withName(itemsOf(scanned, "cleanup.userCaches"), "fontconfig");

    // Two ways to point a clean at a folder that was never found: forged keeps a real id and
    // changes the path, invented makes up an id to fit the path. Checking the id alone would let
    // the first one through.
    ScanItem forged = item;
    forged.path = (home() / "Documents").string(); // a known id with another path
    ScanItem invented = item;
    invented.id = "cache:" + (home() / "Documents").string();
    invented.path = (home() / "Documents").string();
    const auto result = engine().clean({forged, invented}, {});
    EXPECT_EQ(result.removedItemCount, 0);
    EXPECT_EQ(result.errors.size(), 2u);
    EXPECT_TRUE(fs::exists(home() / "Documents/thesis.odt"));

    // A removed item is not in the results any more.
    EXPECT_EQ(engine().clean({item}, {}).removedItemCount, 1);
    // The clean just before took the item off the results, so its id is now unknown. That gives an
    // error, and the item is not counted as already gone.
    const auto again = engine().clean({item}, {});
    EXPECT_EQ(again.removedItemCount, 0);
    EXPECT_EQ(again.errors.size(), 1u);

    ScanItem fixed = item;
    fixed.isRemovable = false;
    // Caught by hand and not with EXPECT_THROW, because the message is checked too. An item that
    // is not removable leaves nothing to clean, which ends like the empty selection below.
    try {
        engine().clean({fixed}, {});
        FAIL() << "expected nothing to clean";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.description(), "There is nothing to clean.");
    }
    EXPECT_THROW(engine().clean({}, {}), EngineError);
}

TEST_F(CleanTest, HoldsBackARunningApplicationAndMovesItOnceItHasQuit)
{
    const auto image = home() / "Applications/Tool.AppImage";
    writeAppImageForClean(image);
    writeFile(cache() / "tool/a", 8000);
    const auto apps = scanRecording(Section::applications);
    ASSERT_EQ(apps.size(), 1u);
    const auto app = apps[0].items[0];
    ASSERT_TRUE(app.isRemovable);
    // A scan of another section does not replace the results of the first: the app found above can
    // still be cleaned below.
    const auto caches = itemsOf(scanRecording(Section::cleanup), "cleanup.userCaches");
    ASSERT_EQ(caches.size(), 1u);

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    // The AppImage runtime sets this variable for the program it starts. A sleep that carries the
    // image's path in it therefore passes for the running app, and the image, which is no real
    // program, never has to run.
    env.insert("APPIMAGE", QString::fromStdString(image.string()));
    child.setProcessEnvironment(env);
    child.start("/bin/sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());

    EXPECT_FALSE(engine().runningProcessIDs(app.path).empty());
    // One item held back does not stop the others: the cache in the same selection still goes.
    const auto held = engine().clean({app, caches[0]}, {});
    ASSERT_FALSE(held.errors.empty());
    EXPECT_EQ(held.errors[0], "Tool is open. Quit it first, then uninstall.");
    EXPECT_EQ(held.removedItemIDs, std::vector<std::string>{caches[0].id});
    EXPECT_TRUE(fs::exists(image));
    // The kinds follow the selection and not the outcome: application is listed although the app
    // stayed where it was.
    EXPECT_EQ(std::set<std::string>(held.categoryIds.begin(), held.categoryIds.end()),
              (std::set<std::string>{"application", "cache"}));

    child.kill();
    // kill only sends the signal, so the test waits for the process to end; otherwise the next
    // clean could still find the app open.
    child.waitForFinished();
    const auto moved = engine().clean({app}, {});
    EXPECT_TRUE(moved.errors.empty());
    EXPECT_FALSE(fs::exists(image));
    EXPECT_TRUE(fs::exists(data() / "Trash/files/Tool.AppImage"));
}

// Uninstalling a person's own app takes its own launcher to the Trash too, so the menu and the
// next scan lose it; a launcher someone else put in the menu (a package's) stays.
TEST_F(CleanTest, UninstallingAnAppImageTakesThePersonsOwnLauncherWithIt)
{
    const auto image = home() / "Applications/frobnicator.AppImage";
    writeAppImageForClean(image);
    fs::permissions(image, fs::perms::owner_all);
    const auto launcher = data() / "applications/frobnicator.desktop";
    // th.write returns the path of the empty file it made, and the stream fills it. The Exec line
    // names the image, and the scan is expected to list the two as one item.
    std::ofstream(th.write("home/.local/share/applications/frobnicator.desktop", "").string())
        << "[Desktop Entry]\nType=Application\nName=Frobnicator\nExec=" << image.string()
        << " %U\n";

    const auto apps = scanRecording(Section::applications);
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(apps[0].items.size(), 1u) << "the launcher joins its image";
    const auto app = apps[0].items[0];
    EXPECT_EQ(app.displayName, "Frobnicator");
    ASSERT_TRUE(app.isRemovable);
    // The review shows what goes with the app.
    EXPECT_EQ(app.detail, "Update from the vendor\u2019s website \u00B7 Its launcher, "
                          "frobnicator.desktop, goes to the Trash with it");

    const auto result = engine().clean({app}, {});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    // Two files move but one id is reported, since the launcher has no item of its own.
    EXPECT_EQ(result.removedItemIDs, std::vector<std::string>{app.id});
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(launcher));
    EXPECT_TRUE(fs::exists(data() / "Trash/files/frobnicator.AppImage"));
    EXPECT_TRUE(fs::exists(data() / "Trash/files/frobnicator.desktop"));
    EXPECT_TRUE(scanRecording(Section::applications).empty()) << "nothing is left to list";
}

// A launcher the person owns outside their own folder of launchers is the system's: run as
// root, every launcher of the machine is the person's file. Uninstalling the app leaves it in
// the menu, for everyone else on the computer, and says nothing of taking it.
TEST_F(CleanTest, UninstallingAnAppImageLeavesALauncherOutsideThePersonsOwnFolder)
{
    const auto image = home() / "Applications/frobnicator.AppImage";
    writeAppImageForClean(image);
    const auto system = outside("usr/share/applications");
    const auto launcher = system / "frobnicator.desktop";
    std::ofstream(th.write("usr/share/applications/frobnicator.desktop", "").string())
        << "[Desktop Entry]\nType=Application\nName=Frobnicator\nExec=" << image.string()
        << " %U\n";
    auto o = options();
    o.applicationDirectories->push_back(system);
    // The engine is built again so that its scan also reads the system folder. This has to happen
    // before the scan, because the results belong to the engine that made them.
    m_engine = std::make_unique<LinuxMaintenanceEngine>(o);

    const auto apps = scanRecording(Section::applications);
    ASSERT_EQ(apps.size(), 1u);
    // The launcher still joins its image here, so the scan lists one item; only its fate at the
    // uninstall differs.
    ASSERT_EQ(apps[0].items.size(), 1u);
    const auto app = apps[0].items[0];
    ASSERT_TRUE(app.isRemovable);
    // The detail ends without the part about the launcher, as it must promise only what the clean
    // will do.
    EXPECT_EQ(app.detail, "Update from the vendor\u2019s website");

    const auto result = engine().clean({app}, {});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_FALSE(fs::exists(image));
    EXPECT_TRUE(fs::exists(launcher)) << "a launcher of the system went to the Trash";
    EXPECT_FALSE(fs::exists(data() / "Trash/files/frobnicator.desktop"));
}

TEST_F(CleanTest, ALauncherChangedSinceTheScanStaysAndIsTold)
{
    const auto image = home() / "Applications/frobnicator.AppImage";
    writeAppImageForClean(image);
    const auto launcher = data() / "applications/frobnicator.desktop";
    std::ofstream(th.write("home/.local/share/applications/frobnicator.desktop", "").string())
        << "[Desktop Entry]\nType=Application\nName=Frobnicator\nExec=" << image.string() << "\n";
    const auto apps = scanRecording(Section::applications);
    ASSERT_EQ(apps.size(), 1u);
    const auto app = apps[0].items[0];

    // Another file takes the launcher's name after the scan.
    fs::remove(launcher);
    std::ofstream(launcher) << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n";

    const auto result = engine().clean({app}, {});
    // The launcher's trouble does not hold back the uninstall: the app counts as removed and the
    // error stands beside it.
    EXPECT_EQ(result.removedItemIDs, std::vector<std::string>{app.id});
    EXPECT_FALSE(fs::exists(image));
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], "Frobnicator: Its launcher changed after the scan, so it was left "
                                "in the menu.");
    EXPECT_TRUE(fs::exists(launcher));
}

// The selection ends up as a, a/f, b, c. Moving a takes f with it, the stop arrives while b moves,
// b is still finished, and c is never started. That leaves a and b as removed, 2 * 4096 bytes
// moved, and no error for f or c.
TEST(SelectionCleaner, StopsMidwayWithWhatItMovedAndTakesNestedItemsAsMoved)
{
    TempHome th;
    std::vector<ScanItem> items;
    FoundItems found;
    for (const char* name : {"a", "b", "c"}) {
        const auto path = th.home() / "junk" / name;
        writeFile(path / "f", 4000);
        const auto status = platform::DirectoryReader::status(path);
        ScanItem item;
        item.id = std::string("cache:") + path.string();
        item.path = path.string();
        item.displayName = name;
        item.bytes = 4096;
        item.kind = ItemKind::cache;
        item.isRemovable = true;
        items.push_back(item);
        // Does by hand what a scan would do: it stores the path, device, inode, resolved parent
        // folder, kind and identity stamp that the file has now, so that the cleaner can recognise
        // it.
        found.remember(Section::cleanup, item.id,
                       FoundRecord{item.path, status->device, status->inode,
                                   fs::canonical(th.home() / "junk").string(), ItemKind::cache,
                                   std::nullopt, false, status->identityStamp()});
    }
    // An item inside the first one goes with it.
    ScanItem nested = items[0];
    // This item is never put into the found items, so on its own it would be refused as unknown.
    // The empty error list below shows that the cleaner takes it as covered by the folder moved
    // before it.
    nested.id = "cache:" + items[0].path + "/f";
    nested.path = items[0].path + "/f";
    nested.displayName = "f";
    items.insert(items.begin() + 1, nested);

    std::stop_source stop;
    int moves = 0;
    // The trash asks this clock for the time once for each move, which makes it a handy place to
    // count moves and to ask for the stop in the middle of the second.
    const platform::FreedesktopTrash trash(th.dataHome(), ::getuid(), [&] {
        if (++moves == 2)
            stop.request_stop(); // asked to stop while the second item moves
        return std::chrono::system_clock::now();
    });
    // The found items and the trash are handed over by address, so both have to outlive the
    // cleaner.
    SelectionCleaner cleaner({&found, &trash, {}, {}});
    const auto result = cleaner.clean(items, stop.get_token());
    EXPECT_EQ(result.cancelled, true);
    EXPECT_TRUE(result.errors.empty());
    // Index 2 is b, since the nested item was inserted at index 1; for the same reason index 3
    // below is c.
    EXPECT_EQ(result.removedItemIDs, (std::vector<std::string>{items[0].id, items[2].id}));
    EXPECT_EQ(result.movedBytes, 2 * 4096);
    EXPECT_TRUE(fs::exists(items[3].path.str()));
}

// Moving one name of a file frees nothing while another name keeps it; a clean that moves
// every name frees the file once.
TEST(SelectionCleaner, AFileWithOtherNamesFreesItsSpaceOnlyWhenTheCleanMovesEveryName)
{
    TempHome th;
    const auto junk = th.home() / "junk";
    writeFile(junk / "kept-elsewhere", 40'000);
    fs::create_hard_link(junk / "kept-elsewhere", th.home() / "other-name");
    writeFile(junk / "pair-1", 40'000);
    fs::create_hard_link(junk / "pair-1", junk / "pair-2");
    writeFile(junk / "single", 40'000);
    // The allocated size and not the length is what a file gives back: with blocks of 4096 bytes,
    // 40,000 bytes take 10 blocks, or 40,960. It is read now, while the name is still in place.
    const auto pairBytes = platform::DirectoryReader::status(junk / "pair-1")->allocatedBytes;

    FoundItems found;
    // Records the file and returns its item in one step. It must run while the file is still at
    // its path and after the hard links are made, since adding a link alters the inode's change
    // time.
    auto itemFor = [&](const std::string& name, std::int64_t bytes) {
        const auto path = junk / name;
        const auto status = platform::DirectoryReader::status(path);
        ScanItem item;
        item.id = "large:" + path.string();
        item.path = path.string();
        item.displayName = name;
        item.bytes = bytes;
        item.kind = ItemKind::largeFile;
        item.isRemovable = true;
        found.remember(Section::clutter, item.id,
                       FoundRecord{item.path, status->device, status->inode,
                                   fs::canonical(junk).string(), ItemKind::largeFile, std::nullopt,
                                   false, status->identityStamp()});
        return item;
    };
    const platform::FreedesktopTrash trash(th.dataHome(), ::getuid());
    SelectionCleaner cleaner({&found, &trash, {}, {}});

    const auto alone = cleaner.clean({itemFor("kept-elsewhere", 0)}, {});
    EXPECT_EQ(alone.removedItemCount, 1);
    EXPECT_EQ(alone.movedBytes, 0) << "its other name keeps the file";
    EXPECT_EQ(alone.summary(), "Moved to Trash: 1 item, " + formattedBytes(0) + ".");

    // Both items come in with 0 bytes, so the expected size cannot be their sum. The cleaner has
    // to work it out itself once it has moved every name, and count it once for the pair.
    const auto both = cleaner.clean({itemFor("pair-1", 0), itemFor("pair-2", 0)}, {});
    EXPECT_EQ(both.removedItemCount, 2);
    EXPECT_EQ(both.movedBytes, pairBytes) << "every name moved: the file goes once";

    // The number is deliberately not the file's real size, so getting it back shows that the
    // item's own figure is used for a file with a single name.
    const auto single = cleaner.clean({itemFor("single", 12'345)}, {});
    EXPECT_EQ(single.movedBytes, 12'345) << "a file of one name counts what the scan saw";
}

TEST(SelectionCleaner, LeavesAloneAnItemWhoseIdentityWasNeverRecorded)
{
    TempHome th;
    const auto path = th.home() / "junk" / "build";
    writeFile(path / "f", 4000);
    ScanItem item;
    item.id = "devjunk:" + path.string();
    item.path = path.string();
    item.displayName = "build";
    item.bytes = 4096;
    item.kind = ItemKind::devJunk;
    item.isRemovable = true;
    FoundItems found;
    // A scan that could not read the folder's status recorded no device or inode: a different
    // folder put there since must not be taken for it.
    found.remember(Section::cleanup, item.id,
                   FoundRecord{item.path, 0, 0, fs::canonical(th.home() / "junk").string(),
                               ItemKind::devJunk, std::nullopt, false});
    const platform::FreedesktopTrash trash(th.dataHome(), ::getuid());
    const auto result = SelectionCleaner({&found, &trash, {}, {}}).clean({item}, {});
    EXPECT_EQ(result.removedItemCount, 0);
    EXPECT_EQ(result.movedBytes, 0);
    ASSERT_EQ(result.errors.size(), 1u);
    // The wording differs from that for a changed item: here nothing is known to have changed, the
    // check just cannot be made.
    EXPECT_EQ(result.errors[0], "build: Varnelle couldn't check that it is still what was found, "
                                "so it was left alone.");
    EXPECT_TRUE(fs::exists(path / "f"));
}
