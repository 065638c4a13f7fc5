#include "engine/scans/ClutterScan.h"
#include "engine/EngineFixture.h"

#include "core/base/Errors.h"
#include "core/text/ByteCountFormatting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

using Clock = std::chrono::system_clock;

// Reserves `bytes` on disk without writing them, so large files cost no time.
void reserveFile(const fs::path& path, std::int64_t bytes)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0) << path;
    ::close(fd);
}

// A file of `bytes` whose contents follow from `seed`, with `tail` changed at the very end.
void writePattern(const fs::path& path, std::size_t bytes, char seed, char tail = 0)
{
    fs::create_directories(path.parent_path());
    std::string data(bytes, seed);
    for (std::size_t i = 0; i < bytes; i += 997)
        data[i] = static_cast<char>(seed + i % 7);
    if (tail)
        data.back() = tail;
    // Written through to the disk before the scan reads it: a file system that places the
    // blocks only at write-back may add an extent block to the file's size after the scan.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (std::size_t done = 0; done < bytes;) {
        const auto n = ::write(fd, data.data() + done, bytes - done);
        ASSERT_GT(n, 0) << path;
        done += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(::fsync(fd), 0) << path;
    ::close(fd);
}

void setModified(const fs::path& path, Clock::time_point when)
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class ClutterScanTest : public EngineFixture {
protected:
    ClutterScanTest()
    {
        fixedNow = Clock::now();
        for (auto name : {"Downloads", "Desktop", "Videos", "Documents", "Pictures/Screenshots"})
            fs::create_directories(home() / name);
    }

    LinuxMaintenanceEngine& fixedEngine()
    {
        if (!m_engine) {
            auto o = options();
            const auto now = fixedNow;
            o.now = [now] { return now; };
            m_engine = std::make_unique<LinuxMaintenanceEngine>(o);
        }
        return *m_engine;
    }

    std::vector<ScanCategory> scanClutter()
    {
        fixedEngine();
        return scanRecording(Section::clutter);
    }

    std::vector<ScanEvent> eventsOf(ScanEvent::Kind kind)
    {
        std::vector<ScanEvent> out;
        for (const auto& e : events)
            if (e.kind() == kind)
                out.push_back(e);
        return out;
    }

    int streamedItems(const std::string& categoryID)
    {
        int n = 0;
        for (const auto& e : events)
            if (auto found = e.getIf<ScanEvent::ItemFound>();
                found && found->item.id.starts_with(categoryID))
                ++n;
        return n;
    }

    Clock::time_point fixedNow;
};

TEST_F(ClutterScanTest, SizeThresholdsFollowTheSpaceOnDiskAndAgeTheCutoff)
{
    // Each pair takes one block less and exactly enough blocks on disk for its threshold.
    const auto cutoff = fixedNow - std::chrono::seconds(31'536'000);
    struct stat folder {};
    ASSERT_EQ(::stat(home().c_str(), &folder), 0);
    const std::int64_t block = folder.st_blksize;
    const auto below = [block](std::int64_t threshold) { return (threshold - 1) / block * block; };
    reserveFile(home() / "Downloads/just-large.bin", below(100'000'000) + block);
    reserveFile(home() / "Downloads/not-large.bin", below(100'000'000));
    reserveFile(home() / "Documents/old.bin", below(10'000'000) + block);
    reserveFile(home() / "Documents/old-small.bin", below(10'000'000));
    reserveFile(home() / "Documents/at-cutoff.bin", below(10'000'000) + block);
    reserveFile(home() / "Desktop/big-and-old.iso", 30'000 * 4096);
    if (allocatedOf(home() / "Downloads/not-large.bin") >= 100'000'000 ||
        allocatedOf(home() / "Downloads/just-large.bin") < 100'000'000)
        GTEST_SKIP() << "this file system does not allocate whole blocks of " << block;
    setModified(home() / "Documents/old.bin", cutoff - std::chrono::hours(24));
    setModified(home() / "Documents/old-small.bin", cutoff - std::chrono::hours(24));
    setModified(home() / "Documents/at-cutoff.bin", cutoff);
    setModified(home() / "Desktop/big-and-old.iso", cutoff - std::chrono::hours(24 * 365));

    const auto categories = scanClutter();
    const auto* large = category(categories, "clutter.large");
    const auto* old = category(categories, "clutter.old");
    ASSERT_TRUE(large && old);
    EXPECT_EQ(names(*large), (std::vector<std::string>{"big-and-old.iso", "just-large.bin"}));
    EXPECT_EQ(names(*old), (std::vector<std::string>{"old.bin"})) << "listed as large already";
    EXPECT_EQ(large->items.front().displayName, "big-and-old.iso"); // largest first
    EXPECT_EQ(large->items.front().id,
              "largeFile:" + (home() / "Desktop/big-and-old.iso").string());

    for (const auto& item : old->items) {
        EXPECT_TRUE(item.detail && item.detail->starts_with("Last modified ")) << item.path;
        EXPECT_EQ(item.kind, ItemKind::oldFile);
    }
    for (const auto* c : {large, old})
        for (const auto& item : c->items) {
            EXPECT_FALSE(item.isSelectedByDefault);
            EXPECT_TRUE(item.isRemovable);
            EXPECT_EQ(item.bytes, allocatedOf(item.path.str()));
        }
    EXPECT_EQ(category(categories, "clutter.screenshots"), nullptr);
    EXPECT_EQ(category(categories, "clutter.duplicates"), nullptr); // all sizes differ
}

TEST_F(ClutterScanTest, AFileIsListedInTheFirstOfItsCategoriesOnly)
{
    // Large, old, a screenshot and a duplicate at once: its bytes count once, under large.
    const auto cutoff = fixedNow - std::chrono::seconds(31'536'000);
    writePattern(home() / "Desktop/Screenshot big.png", 101'000'000, 'q');
    writePattern(home() / "Documents/Screenshot big copy.png", 101'000'000, 'q');
    writePattern(home() / "Documents/Screenshot old.png", 12'000'000, 'o');
    writeFile(home() / "Desktop/Screenshot small.png", 4000);
    for (auto name : {"Desktop/Screenshot big.png", "Documents/Screenshot big copy.png",
                      "Documents/Screenshot old.png"})
        setModified(home() / name, cutoff - std::chrono::hours(48));
    // Named like an application's identifier: shown by its friendly name, as elsewhere.
    reserveFile(home() / "Downloads/org.example.Tool", 100'000'000);

    const auto categories = scanClutter();
    const auto* large = category(categories, "clutter.large");
    const auto* old = category(categories, "clutter.old");
    const auto* shots = category(categories, "clutter.screenshots");
    ASSERT_TRUE(large && old && shots);
    EXPECT_EQ(names(*large), (std::vector<std::string>{"Screenshot big copy.png",
                                                       "Screenshot big.png", "org.example.Tool"}));
    // Each file by the name it is shown with; the two screenshots' order follows the blocks
    // the file system gave each, which may differ by an extent block.
    std::map<std::string, std::string> shown;
    for (const auto& item : large->items)
        shown[fs::path(item.path.str()).filename().string()] = item.displayName;
    EXPECT_EQ(shown, (std::map<std::string, std::string>{
                         {"Screenshot big.png", "Screenshot big.png"},
                         {"Screenshot big copy.png", "Screenshot big copy.png"},
                         {"org.example.Tool", "Tool"}}));
    EXPECT_EQ(names(*old), std::vector<std::string>{"Screenshot old.png"});
    EXPECT_EQ(names(*shots), std::vector<std::string>{"Screenshot small.png"});
    EXPECT_EQ(category(categories, "clutter.duplicates"), nullptr);

    std::set<std::string> paths;
    std::int64_t counted = 0;
    for (const auto& c : categories) {
        counted += c.reclaimableBytes();
        for (const auto& item : c.items)
            EXPECT_TRUE(paths.insert(item.path).second) << item.path << " listed twice";
    }
    std::int64_t onDisk = 0;
    for (const auto& path : paths)
        onDisk += allocatedOf(path);
    EXPECT_EQ(counted, onDisk);
}

// Two names of one file are one file, as du counts it: listed once, its space counted once,
// whichever root holds the other name.
// One name of a file is listed; cleaning it frees nothing while the others keep the file, and
// the item says so rather than promising the file's space.
TEST_F(ClutterScanTest, TwoNamesOfOneFileAreListedOnceAndPromiseNothingFreed)
{
    const auto cutoff = fixedNow - std::chrono::seconds(31'536'000);
    reserveFile(home() / "Downloads/film.mkv", 120'000'000);
    fs::create_hard_link(home() / "Downloads/film.mkv", home() / "Desktop/film again.mkv");
    fs::create_hard_link(home() / "Downloads/film.mkv", home() / "Downloads/film (2).mkv");
    writePattern(home() / "Documents/archive.tar", 12'000'000, 'r');
    setModified(home() / "Documents/archive.tar", cutoff - std::chrono::hours(48));
    fs::create_hard_link(home() / "Documents/archive.tar", home() / "Documents/archive-2.tar");

    const auto categories = scanClutter();
    const auto* large = category(categories, "clutter.large");
    const auto* old = category(categories, "clutter.old");
    ASSERT_TRUE(large && old);
    ASSERT_EQ(large->items.size(), 1u);
    EXPECT_EQ(large->reclaimableBytes(), 0);
    EXPECT_EQ(large->items[0].detail,
              formattedBytes(allocatedOf(home() / "Downloads/film.mkv")) +
                  ", but 2 other names keep this file \u2014 cleaning it frees nothing.");
    ASSERT_EQ(old->items.size(), 1u);
    EXPECT_EQ(old->reclaimableBytes(), 0);
    ASSERT_TRUE(old->items[0].detail);
    EXPECT_TRUE(old->items[0].detail->starts_with("Last modified "));
    EXPECT_TRUE(old->items[0].detail->ends_with(
        " \u00B7 " + formattedBytes(allocatedOf(home() / "Documents/archive.tar")) +
        ", but another name keeps this file \u2014 cleaning it frees nothing."))
        << *old->items[0].detail;

    // The clean says what moving it freed: nothing, while the other names keep the file.
    const auto cleaned = fixedEngine().clean({large->items[0]}, {});
    EXPECT_EQ(cleaned.removedItemCount, 1);
    EXPECT_EQ(cleaned.summary(), "Moved to Trash: 1 item, " + formattedBytes(0) + ".");
    // Nor does one name stand as a duplicate of another.
    EXPECT_EQ(category(categories, "clutter.duplicates"), nullptr);
    for (const auto& e : events)
        if (auto found = e.getIf<ScanEvent::ItemFound>())
            EXPECT_TRUE(found->item.path == large->items.front().path ||
                        found->item.path == old->items.front().path)
                << found->item.path << " streamed as a second item";
}

TEST_F(ClutterScanTest, StreamingStopsAtFiftyWhileTheCategoryKeepsTheFiftyLargest)
{
    // 52 large files: the two largest are met last, after the stream is full.
    for (int i = 0; i < 50; ++i)
        reserveFile(home() / "Downloads" / ("l" + std::to_string(i)), (24'415 + i) * 4096);
    reserveFile(home() / "Documents/zz-larger-1", 30'000 * 4096);
    reserveFile(home() / "Documents/zz-larger-2", 30'001 * 4096);
    for (int i = 0; i < 70; ++i)
        writeFile(home() / "Desktop" / ("Screenshot " + std::to_string(i) + ".png"), 10);

    const auto categories = scanClutter();
    const auto* large = category(categories, "clutter.large");
    const auto* shots = category(categories, "clutter.screenshots");
    ASSERT_TRUE(large && shots);
    EXPECT_EQ(large->items.size(), 50u);
    EXPECT_EQ(large->items[0].displayName, "zz-larger-2");
    EXPECT_EQ(large->items[1].displayName, "zz-larger-1");
    EXPECT_EQ(shots->items.size(), 70u);

    // The running totals count what was streamed (50 at most); the final update reports the
    // kept list.
    auto counts = [&](const std::string& id) {
        std::vector<std::int64_t> out;
        for (const auto& e : events)
            if (auto u = e.getIf<ScanEvent::CategoryUpdated>(); u && u->categoryID == id)
                out.push_back(u->itemCount);
        return out;
    };
    for (const auto& [id, kept] :
         {std::pair<std::string, std::int64_t>{"clutter.large", 50}, {"clutter.screenshots", 70}}) {
        auto seen = counts(id);
        ASSERT_GE(seen.size(), 2u) << id;
        EXPECT_EQ(seen.back(), kept) << id;
        EXPECT_EQ(*std::max_element(seen.begin(), seen.end() - 1), 50) << id;
    }
    const auto updates = eventsOf(ScanEvent::Kind::categoryUpdated);
    auto last = std::find_if(updates.rbegin(), updates.rend(), [](const ScanEvent& e) {
        return e.get<ScanEvent::CategoryUpdated>().categoryID == "clutter.large";
    });
    EXPECT_EQ(last->get<ScanEvent::CategoryUpdated>().bytes, large->measuredBytes());
    EXPECT_LE(streamedItems("largeFile:"), 50);
    EXPECT_LE(streamedItems("screenshot:"), 50);
}

TEST_F(ClutterScanTest, ScreenshotsMatchTheirPrefixInAnyCaseAndTheScreenshotsFolder)
{
    writeFile(home() / "Desktop/Screen Shot 2024-01-01 at 10.00.00.png", 4000);
    writeFile(home() / "Desktop/SCREENSHOT.PNG", 4000);
    writeFile(home() / "Desktop/My Screenshot.png", 4000);
    writeFile(home() / "Desktop/screenshot-empty.png", 0);
    writeFile(home() / "Pictures/Screenshots/Screenshot from 2026-12-01 10-00-00.png", 4000);
    writeFile(home() / "Pictures/elsewhere/Screenshot.png", 4000); // Pictures is not a root
    writeFile(home() / "Desktop/.Screenshot-hidden.png", 4000);

    const auto categories = scanClutter();
    const auto* shots = category(categories, "clutter.screenshots");
    ASSERT_TRUE(shots);
    EXPECT_EQ(names(*shots),
              (std::vector<std::string>{"SCREENSHOT.PNG", "Screen Shot 2024-01-01 at 10.00.00.png",
                                        "Screenshot from 2026-12-01 10-00-00.png",
                                        "screenshot-empty.png"}));
    for (const auto& item : shots->items) {
        EXPECT_EQ(item.detail, std::nullopt);
        EXPECT_TRUE(item.id.starts_with("screenshot:"));
    }
}

TEST_F(ClutterScanTest, VerifiedDuplicatesKeepTheFirstCopyAndNeverOfferASecondName)
{
    writePattern(home() / "Downloads/a.bin", 5'000'000, 'a');
    writePattern(home() / "Desktop/a-copy.bin", 5'000'000, 'a');
    writePattern(home() / "Documents/deep/er/a-again.bin", 5'000'000, 'a');
    // Same size, same first 256 KiB, another last byte: not a duplicate.
    writePattern(home() / "Documents/a-tail.bin", 5'000'000, 'a', 'Z');
    // Identical but one byte below the candidate length (a block more on disk), and at it.
    writePattern(home() / "Downloads/small.bin", 999'999, 's');
    writePattern(home() / "Desktop/small-copy.bin", 999'999, 's');
    writePattern(home() / "Downloads/least.bin", 1'000'000, 'l');
    writePattern(home() / "Documents/least-copy.bin", 1'000'000, 'l');
    // Two names of one file, and a third name in another root.
    writePattern(home() / "Downloads/linked.bin", 3'000'000, 'k');
    fs::create_hard_link(home() / "Downloads/linked.bin", home() / "Downloads/linked-2.bin");
    fs::create_hard_link(home() / "Downloads/linked.bin", home() / "Desktop/linked-3.bin");
    // The Videos folder is the Downloads folder reached through a link: its files are met once.
    fs::remove(home() / "Videos");
    fs::create_directory_symlink(home() / "Downloads", home() / "Videos");

    const auto categories = scanClutter();
    const auto* duplicates = category(categories, "clutter.duplicates");
    ASSERT_TRUE(duplicates);
    std::vector<std::string> paths;
    std::vector<std::string> details;
    for (const auto& item : duplicates->items) {
        paths.push_back(item.path);
        details.push_back(item.detail.value_or(""));
        EXPECT_EQ(item.kind, ItemKind::duplicate);
        EXPECT_FALSE(item.isSelectedByDefault);
    }
    // Each row says where its copy lies and which copy stays.
    const std::string same = "Verified duplicate \u2014 identical file contents. This copy is in ";
    EXPECT_EQ(details,
              (std::vector<std::string>{same + "~/Desktop; ~/Downloads/a.bin is kept.",
                                        same + "~/Documents/deep/er; ~/Downloads/a.bin is kept.",
                                        same + "~/Documents; ~/Downloads/least.bin is kept."}));
    EXPECT_EQ(paths, (std::vector<std::string>{(home() / "Desktop/a-copy.bin").string(),
                                               (home() / "Documents/deep/er/a-again.bin").string(),
                                               (home() / "Documents/least-copy.bin").string()}));
}

// A file `length` bytes long of which only the first `written` bytes take blocks on disk;
// false when this file system gives the hole blocks too.
static bool makeSparseFile(const fs::path& path, std::int64_t length, std::int64_t written = 0)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool made =
        (written == 0 || ::posix_fallocate(fd, 0, written) == 0) && ::ftruncate(fd, length) == 0;
    ::close(fd);
    return made && allocatedOf(path) < written + 1'000'000;
}

TEST_F(ClutterScanTest, ASparseFileIsJudgedByTheSpaceItTakesInEveryCategory)
{
    // Long files that take next to nothing on disk, beside files that really take the space.
    const auto cutoff = fixedNow - std::chrono::seconds(31'536'000);
    const auto longAgo = cutoff - std::chrono::hours(24 * 365 * 5);
    const bool sparse =
        makeSparseFile(home() / "Downloads/disk.img", 3'000'000'000) &&
        makeSparseFile(home() / "Documents/old-image.img", 50'000'000) &&
        makeSparseFile(home() / "Downloads/zeros.bin", 3'000'000) &&
        makeSparseFile(home() / "Documents/zeros-copy.bin", 3'000'000) &&
        makeSparseFile(home() / "Desktop/Screenshot hole.png", 5'000'000) &&
        makeSparseFile(home() / "Desktop/mostly-hole.img", 2'900'000'000, 120'000'000);
    if (!sparse)
        GTEST_SKIP() << "this file system gives sparse files their whole length on disk";
    setModified(home() / "Documents/old-image.img", longAgo);
    reserveFile(home() / "Downloads/full.iso", 120'000'000);
    reserveFile(home() / "Documents/old-full.bin", 12'000'000);
    setModified(home() / "Documents/old-full.bin", longAgo);
    // The same contents written out in full: this copy takes its space, the sparse one stays.
    {
        const int fd = ::open((home() / "Desktop/zeros-written.bin").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string zeros(3'000'000, '\0');
        ASSERT_EQ(::write(fd, zeros.data(), zeros.size()), 3'000'000);
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    ASSERT_GE(allocatedOf(home() / "Desktop/zeros-written.bin"), 3'000'000);

    const auto categories = scanClutter();
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& c : categories)
        for (const auto& item : c.items) {
            listed[c.id].push_back(item.displayName);
            EXPECT_EQ(item.bytes, allocatedOf(item.path.str())) << item.path;
            if (c.id == "clutter.large")
                EXPECT_GE(item.bytes, 100'000'000) << item.path;
            if (c.id == "clutter.old")
                EXPECT_GE(item.bytes, 10'000'000) << item.path;
            if (c.id == "clutter.duplicates")
                EXPECT_GE(item.bytes, 1'000'000) << item.path;
        }
    std::sort(listed["clutter.large"].begin(), listed["clutter.large"].end());
    EXPECT_EQ(listed["clutter.large"], (std::vector<std::string>{"full.iso", "mostly-hole.img"}));
    EXPECT_EQ(listed["clutter.old"], (std::vector<std::string>{"old-full.bin"}));
    EXPECT_EQ(listed["clutter.duplicates"], (std::vector<std::string>{"zeros-written.bin"}))
        << "a sparse copy frees nothing; the written copy of the same contents does";
    // A screenshot is one by its name whatever its size, so it is listed with what it takes.
    EXPECT_EQ(listed["clutter.screenshots"], (std::vector<std::string>{"Screenshot hole.png"}));

    // A file long but only partly on disk says both, and its item shows what cleaning frees.
    const auto* large = category(categories, "clutter.large");
    ASSERT_TRUE(large);
    for (const auto& item : large->items)
        if (item.displayName == "mostly-hole.img")
            EXPECT_EQ(item.detail, "2.9\u00A0GB long, but it takes only " +
                                       formattedBytes(item.bytes) +
                                       " on disk \u2014 that is what cleaning it frees.");
        else
            EXPECT_EQ(item.detail, std::nullopt) << item.path;
}

TEST_F(ClutterScanTest, ACleanNeverTakesTheLastCopyOfAFileListedUnderTwoCategories)
{
    // The copy that stays is old, so it lists under old files; its twin lists as a duplicate.
    writePattern(home() / "Downloads/report.pdf", 12'000'000, 'r');
    setModified(home() / "Downloads/report.pdf", fixedNow - std::chrono::hours(24 * 400));
    writePattern(home() / "Desktop/report.pdf", 12'000'000, 'r');
    // Three copies, two of them selected: one stays anyway, nothing is held back.
    writePattern(home() / "Downloads/photo.raw", 2'000'000, 'p');
    writePattern(home() / "Desktop/photo.raw", 2'000'000, 'p');
    writePattern(home() / "Documents/photo.raw", 2'000'000, 'p');

    const auto categories = scanClutter();
    const auto* old = category(categories, "clutter.old");
    const auto* duplicates = category(categories, "clutter.duplicates");
    ASSERT_TRUE(old && duplicates);
    auto itemAt = [](const ScanCategory& c, const fs::path& path) {
        for (const auto& item : c.items)
            if (item.path == path.string())
                return item;
        ADD_FAILURE() << "not listed: " << path;
        return ScanItem{};
    };
    const auto oldReport = itemAt(*old, home() / "Downloads/report.pdf");
    const auto twin = itemAt(*duplicates, home() / "Desktop/report.pdf");
    const auto photo = itemAt(*duplicates, home() / "Desktop/photo.raw");
    const auto photo2 = itemAt(*duplicates, home() / "Documents/photo.raw");

    // Asked ahead, the engine names the copy its clean will keep.
    EXPECT_EQ(fixedEngine().lastCopiesIn({oldReport, twin, photo, photo2}),
              std::vector<std::size_t>{0});
    EXPECT_TRUE(fixedEngine().lastCopiesIn({twin, photo, photo2}).empty());
    auto result = fixedEngine().clean({oldReport, twin, photo, photo2}, {});
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"report.pdf: Every other copy of this file was selected "
                                       "too, so this one was kept: a clean never takes your "
                                       "last copy."});
    EXPECT_EQ(result.removedItemIDs, (std::vector<std::string>{twin.id, photo.id, photo2.id}));
    EXPECT_TRUE(fs::exists(home() / "Downloads/report.pdf"));
    EXPECT_FALSE(fs::exists(home() / "Desktop/report.pdf"));
    EXPECT_TRUE(fs::exists(home() / "Downloads/photo.raw"));

    // The twin is in the Trash now: the old copy is the last one and stays on its own too.
    result = fixedEngine().clean({oldReport}, {});
    EXPECT_EQ(result.removedItemCount, 0);
    EXPECT_EQ(result.errors.size(), 1u);
    EXPECT_TRUE(fs::exists(home() / "Downloads/report.pdf"));
}

TEST_F(ClutterScanTest, AnInnerRootIsWalkedOnceUnderItsOwnName)
{
    th.write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Downloads/Docs\"\n");
    writePattern(home() / "Downloads/Docs/one.bin", 2'000'000, 'q');
    writePattern(home() / "Desktop/two.bin", 2'000'000, 'q');

    const auto categories = scanClutter();
    const auto* duplicates = category(categories, "clutter.duplicates");
    ASSERT_TRUE(duplicates);
    ASSERT_EQ(duplicates->items.size(), 1u);
    // Downloads comes first, but its inner folder is walked as the Documents root, after
    // Desktop.
    EXPECT_EQ(duplicates->items[0].path, (home() / "Downloads/Docs/one.bin").string());
}

TEST_F(ClutterScanTest, NothingFoundStillAnnouncesAndFinishesAllFour)
{
    const auto categories = scanClutter();
    EXPECT_TRUE(categories.empty());
    const auto started = eventsOf(ScanEvent::Kind::categoryStarted);
    ASSERT_EQ(started.size(), 4u);
    std::vector<std::string> ids;
    for (const auto& e : started)
        ids.push_back(e.get<ScanEvent::CategoryStarted>().category.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"clutter.large", "clutter.old", "clutter.screenshots",
                                             "clutter.duplicates"}));
    // The four announcements come before anything else the scan reports.
    ASSERT_GE(events.size(), 5u);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(events[static_cast<std::size_t>(i)].kind(), ScanEvent::Kind::categoryStarted);
    const auto updates = eventsOf(ScanEvent::Kind::categoryUpdated);
    ASSERT_EQ(updates.size(), 4u);
    for (const auto& e : updates)
        EXPECT_EQ(e.get<ScanEvent::CategoryUpdated>().itemCount, 0);
}

TEST_F(ClutterScanTest, AStopDuringTheWalkEndsTheScanWithoutHashing)
{
    writePattern(home() / "Downloads/a.bin", 2'000'000, 'a');
    writePattern(home() / "Desktop/a.bin", 2'000'000, 'a');
    fixedEngine(); // the scan below runs on it
    std::vector<std::string> progressed;
    progress = [&](Section, const std::string& path) {
        progressed.push_back(path);
        scanStop.request_stop();
    };
    EXPECT_THROW(scanRecording(Section::clutter), CancellationError);
    EXPECT_EQ(progressed.size(), 1u);
    EXPECT_EQ(eventsOf(ScanEvent::Kind::cancelled).size(), 1u);
    EXPECT_EQ(streamedItems("duplicate:"), 0);
}

TEST(ClutterRules, ScreenshotNames)
{
    struct Case {
        const char* name;
        bool screenshot;
    };
    for (const auto& c :
         {Case{"Screenshot.png", true}, Case{"screen shot 1.png", true}, Case{"SCREENSHOT", true},
          Case{"ScreenShot-x", true}, Case{"My Screenshot.png", false},
          Case{"Screen-shot.png", false}, Case{"screens.png", false}})
        EXPECT_EQ(ClutterScan::isScreenshotName(c.name), c.screenshot) << c.name;
}

} // namespace
