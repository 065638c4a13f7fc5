/*
 * Runs whole cleanup scans over a made-up home folder and system tree and checks what is offered:
 * in which category, under which name, with what size, note and default choice. A test lays out
 * its files first, then calls scanRecording, and compares the returned categories with the events
 * the scan sent on its way. Callbacks put in progress before the scan let a test act in the middle
 * of it, to stop it or to change the disk. Where threads take part, the same tree is scanned again
 * on one processor and must give the same answer. Expected sizes are largely measured from the
 * disk at run time, because the blocks a file takes depend on the file system.
 */
#include "engine/EngineFixture.h"

#include "core/base/Errors.h"
#include "core/text/ByteCountFormatting.h"
#include "engine/scans/FreedSpaceNote.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// The category ids in the order the scan must announce them. Two tests compare the whole list, one
// for a full scan and one for a scan stopped in its first category, so adding, dropping or moving
// a category means changing this list as well.
const std::vector<std::string> kOrder{
    "cleanup.userCaches",   "cleanup.logs",          "cleanup.trash",
    "cleanup.devJunk",      "cleanup.devArtifacts",  "cleanup.browser",
    "cleanup.installers",   "cleanup.abandonedTemp", "cleanup.projectBuildOutput",
    "cleanup.systemCaches", "cleanup.systemLogs"};

// Leaves a socket file behind at the path: bind creates the entry, and closing the descriptor does
// not remove it. The function returns void because ASSERT_EQ leaves the enclosing function with a
// plain return.
void makeSocket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed above and at most one byte less than the array is copied, so the path
    // always ends in a null byte.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    ::close(fd);
}

class CleanupScanTest : public EngineFixture {
protected:
    // Lays out one home and system tree in which each entry either belongs to exactly one category
    // or has a reason to be left out. The big test below names every item it expects, so a file
    // added here may need a matching line there.
    void buildHome()
    {
        writeFile(cache() / "fontconfig/a.cache", 8000);
        writeFile(cache() / "pip/http/x", 8000);                               // developer root
        writeFile(cache() / "mozilla/firefox/abc.default-esr/cache2/e", 8000); // browser root
        writeFile(cache() / "google-chrome/Default/Cache/f", 8000);            // browser root
        writeFile(cache() / "keyring-Q1/control", 10);                         // never listed
        writeFile(cache() / "sessions/xfce4", 10);                             // never listed
        // A Flatpak application keeps its cache and its data side by side. Only the cache folder
        // is expected as an item, while data/keep must not turn up anywhere.
        writeFile(home() / ".var/app/org.gimp.GIMP/cache/tmp/t", 8000);
        writeFile(home() / ".var/app/org.gimp.GIMP/data/keep", 8000);
        // This Flatpak cache holds a browser root, so the profile folder p is expected among the
        // browser items and the application's cache folder is not listed as a user cache.
        writeFile(home() / ".var/app/org.mozilla.firefox/cache/mozilla/firefox/p/cache2/e", 8000);
        writeFile(data() / "xorg/Xorg.0.log", 4000); // display is up
        writeFile(data() / "xorg/Xorg.1.log", 4000);
        // An entry named X0 in the X11 socket folder is what marks display 0 as running, and an
        // empty plain file is enough for that. Xorg.0.log therefore stays out while Xorg.1.log,
        // which has no X1 beside it, is offered.
        writeFile(outside("x11/X0"), 0);
        writeFile(home() / ".xsession-errors.old", 4000);
        writeFile(home() / ".xsession-errors", 4000); // still written
        writeFile(data() / "Trash/files/old.txt", 4000);
        std::ofstream(data() / "Trash/info/old.txt.trashinfo")
            << "[Trash Info]\nPath=/x/old.txt\nDeletionDate=2026-01-01T00:00:00\n";
        // The next three are developer caches split over two categories: the npm and cargo folders
        // are expected in cleanup.devJunk, the pnpm store in cleanup.devArtifacts, where the item
        // is not chosen by default.
        writeFile(home() / ".npm/_cacache/index-v5/00", 8000);
        writeFile(home() / ".cargo/registry/cache/index.crates.io-1/serde.crate", 8000);
        writeFile(data() / "pnpm/store/v3/files/aa", 8000);
        writeFile(outside("tmp/left-behind/file"), 8000);
        writeFile(outside("tmp/.hidden-thing/file"), 8000);
        // The folder itself is as old as its neighbours, but it holds a socket, and that alone
        // keeps it out of the abandoned entries.
        fs::create_directories(outside("tmp/ipc"));
        makeSocket(outside("tmp/ipc/s"));
        // A folder called build counts as build output only with a project file next to it. This
        // small Gradle file is that marker for code/app; code/plain below has the same size of
        // output but no marker.
        writeFile(home() / "code/app/build.gradle", 10);
        // The size is chosen to pass the limit of ten million bytes, so that the entries below it
        // with the same size can only be left out for their place or their missing marker.
        writeFile(home() / "code/app/build/out.jar", 10'500'000);
        writeFile(home() / "code/plain/build/out.o", 10'500'000); // no marker
        writeFile(home() / "code/web/.next/cache/x", 4000);       // too small
        writeFile(home() / "code/web/node_modules/dep/__pycache__/big",
                  10'500'000);                                           // never entered
        writeFile(home() / "Pictures/proj/DerivedData/big", 10'500'000); // not searched
        writeFile(outside("var/cache/apt/archives/x.deb"), 8000);        // protected
        writeFile(outside("var/cache/man/index.db"), 8000);
        writeFile(outside("var/log/journal/system.journal"), 8000); // protected
        writeFile(outside("var/log/syslog.1"), 8000);
    }
};

} // namespace

TEST_F(CleanupScanTest, EveryCategoryInOrderWithTheLinuxRoots)
{
    buildHome();
    const auto categories = scanRecording(Section::cleanup);

    // Every category is announced and finished in order, the empty ones included.
    std::vector<std::string> started;
    // Each update overwrites the one before it for the same category, so after the loop the map
    // holds the last running total of each. These are compared with the returned items at the end
    // of the test.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> finalTotals;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind(), ScanEvent::Kind::sectionStarted);
    for (const auto& e : events) {
        if (auto s = e.getIf<ScanEvent::CategoryStarted>()) {
            started.push_back(s->category.id);
            // The started event carries the category in its opening state, still scanning and
            // without items; what it finds comes in later events.
            EXPECT_EQ(s->category.status, CategoryStatus::scanning);
            EXPECT_TRUE(s->category.items.empty());
        }
        if (auto u = e.getIf<ScanEvent::CategoryUpdated>())
            finalTotals[u->categoryID] = {u->itemCount, u->bytes};
    }
    EXPECT_EQ(started, kOrder);
    EXPECT_EQ(finalTotals["cleanup.installers"], (std::pair<std::int64_t, std::int64_t>{0, 0}));
    // An empty category is announced and finished in the events but is missing from the returned
    // list, which is why a lookup here gives null.
    EXPECT_FALSE(category(categories, "cleanup.installers"));

    // Only what belongs to no more specific root is a user cache; the Flatpak app's cache is
    // one item of its own; live sockets and session state stay out.
    const auto* caches = category(categories, "cleanup.userCaches");
    ASSERT_TRUE(caches);
    // The names compared here are the last parts of the paths, so the Flatpak application appears
    // as cache although its display name is GIMP.
    EXPECT_EQ(names(*caches), (std::vector<std::string>{"cache", "fontconfig"}));
    for (const auto& item : caches->items) {
        EXPECT_EQ(item.kind, ItemKind::cache);
        EXPECT_TRUE(item.isSelectedByDefault && item.isRemovable);
        // An item's id is a prefix for its kind followed by its full path. The same pattern is
        // checked below with trash:, temp: and buildout:, so a change to a prefix shows up here.
        EXPECT_EQ(item.id, "cache:" + item.path);
        if (item.path.ends_with("/cache")) {
            EXPECT_EQ(item.path, (home() / ".var/app/org.gimp.GIMP/cache").string());
            // No installed application is set up for this id, so the name comes from the last part
            // of org.gimp.GIMP.
            EXPECT_EQ(item.displayName, "GIMP");
        }
    }
    EXPECT_EQ(caches->iconName, "internaldrive");

    const auto* logs = category(categories, "cleanup.logs");
    ASSERT_TRUE(logs);
    EXPECT_EQ(names(*logs), (std::vector<std::string>{".xsession-errors.old", "Xorg.1.log"}));

    const auto* trash = category(categories, "cleanup.trash");
    ASSERT_TRUE(trash);
    EXPECT_EQ(names(*trash), (std::vector<std::string>{"old.txt"}));
    // What lies in the Trash is offered but never chosen in advance here, unlike the user caches
    // above.
    EXPECT_FALSE(trash->items[0].isSelectedByDefault);
    EXPECT_EQ(trash->items[0].id, "trash:" + (data() / "Trash/files/old.txt").string());

    const auto* dev = category(categories, "cleanup.devJunk");
    ASSERT_TRUE(dev);
    EXPECT_EQ(names(*dev), (std::vector<std::string>{"http", "index-v5", "index.crates.io-1"}));
    for (const auto& item : dev->items)
        if (item.path.ends_with("index-v5"))
            EXPECT_EQ(item.detail, "npm cache \u2014 re-downloaded on the next npm install");

    const auto* heavy = category(categories, "cleanup.devArtifacts");
    ASSERT_TRUE(heavy);
    EXPECT_EQ(names(*heavy), (std::vector<std::string>{"v3"}));
    EXPECT_FALSE(heavy->items[0].isSelectedByDefault);
    EXPECT_EQ(heavy->iconName, "shippingbox");

    const auto* browser = category(categories, "cleanup.browser");
    ASSERT_TRUE(browser);
    // The browser items are whole profile folders: the file in google-chrome/Default/Cache leads
    // to the item Default, not to Cache.
    EXPECT_EQ(names(*browser), (std::vector<std::string>{"Default", "abc.default-esr", "p"}));

    const auto* temp = category(categories, "cleanup.abandonedTemp");
    ASSERT_TRUE(temp);
    ASSERT_EQ(names(*temp), (std::vector<std::string>{"left-behind"}));
    EXPECT_EQ(temp->items[0].id, "temp:" + outside("tmp/left-behind").string());
    EXPECT_EQ(temp->items[0].displayName, "left-behind");
    EXPECT_TRUE(temp->items[0].isRemovable);
    EXPECT_EQ(temp->items[0].detail,
              "Left in your computer's temporary folder and untouched for hours. Nothing but "
              "a restart ever clears these.");

    const auto* build = category(categories, "cleanup.projectBuildOutput");
    ASSERT_TRUE(build);
    // Of the five big or small candidates in the tree only code/app/build remains: code/plain has
    // no marker, .next is too small, node_modules is not entered and Pictures is not searched.
    ASSERT_EQ(build->items.size(), 1u);
    EXPECT_EQ(build->items[0].path, (home() / "code/app/build").string());
    EXPECT_EQ(build->items[0].id, "buildout:" + build->items[0].path);
    EXPECT_EQ(build->items[0].detail, "Compiled output, rebuilt on the next build \u2014 in app.");
    EXPECT_GE(build->items[0].bytes, 10'000'000);

    const auto* systemCaches = category(categories, "cleanup.systemCaches");
    ASSERT_TRUE(systemCaches);
    // The apt archives and the systemd journal hold files of the same size as the entries listed,
    // so it is their protection and not their size that keeps them out.
    EXPECT_EQ(names(*systemCaches), (std::vector<std::string>{"man"}));
    const auto* systemLogs = category(categories, "cleanup.systemLogs");
    ASSERT_TRUE(systemLogs);
    EXPECT_EQ(names(*systemLogs), (std::vector<std::string>{"syslog.1"}));

    // No listed item lies inside another one.
    std::vector<std::string> all;
    for (const auto& c : categories)
        for (const auto& item : c.items)
            all.push_back(item.path);
    // Every ordered pair is compared, as nesting may run either way. The added slash makes this a
    // test of folders and not of spelling: /a/bc starts with /a/b but not with /a/b/, so the two
    // count as neighbours.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j)
            if (i != j)
                EXPECT_FALSE(all[i] == all[j] || all[i].starts_with(all[j] + "/"))
                    << all[i] << " inside " << all[j];

    // Final totals are each category's exact count and bytes.
    for (const auto& c : categories)
        EXPECT_EQ(finalTotals[c.id],
                  (std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(c.items.size()),
                                                         c.measuredBytes()}));
}

TEST_F(CleanupScanTest, RecentTempEntriesAndOtherUsersEntriesStayOut)
{
    // With the clock not moved ahead, the files are as young as they really are. The age rule has
    // to reject them all.
    clockAhead = std::chrono::hours(0); // everything was written just now
    writeFile(outside("tmp/fresh/file"), 8000);
    writeFile(home() / "code/app/build.gradle", 10);
    // This output has its marker and passes the size limit, just like the one the first test
    // expects to find, so only its age can keep it out.
    writeFile(home() / "code/app/build/out.jar", 10'500'000);
    const auto categories = scanRecording(Section::cleanup);
    EXPECT_FALSE(category(categories, "cleanup.abandonedTemp"));
    EXPECT_FALSE(category(categories, "cleanup.projectBuildOutput"));
}

// A running program's files in the temporary folder are not abandoned, however long since
// their folder was touched: a Java runtime keeps hsperfdata_<user>/<pid> mapped for days, a
// program holds a file open, or works in a folder there. A real child process holds each;
// once it has ended, the same entries are offered.
TEST_F(CleanupScanTest, TempEntriesARunningProcessHoldsOpenOrMappedStayOut)
{
    // Three entries will each be held in a different way, by a mapping, an open file and a working
    // folder. The fourth, left-behind, is held by nobody and shows that the scan still offers
    // abandoned entries in the meantime.
    writeFile(outside("tmp/hsperfdata_ana/4242"), 32768);
    writeFile(outside("tmp/held-open/socket.log"), 8000);
    writeFile(outside("tmp/work-folder/notes"), 8000);
    writeFile(outside("tmp/left-behind/file"), 8000);
    // The paths are built before the fork because building them allocates memory. In the child
    // only the forking thread lives on, and a lock another thread held on the allocator would
    // never be released there.
    const auto mapped = outside("tmp/hsperfdata_ana/4242");
    const auto held = outside("tmp/held-open/socket.log");
    const auto work = outside("tmp/work-folder");

    // The pipe tells the parent when the child is ready. Without it the scan could run before the
    // files are mapped, open or entered, and would rightly offer them.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: the test process has threads.
        const int mappedFd = ::open(mapped.c_str(), O_RDWR);
        // The length equals the 32768 bytes written above, so the whole file is mapped. A failed
        // open is turned into MAP_FAILED too, which leaves one value to check for both failures.
        void* map = mappedFd >= 0
                        ? ::mmap(nullptr, 32768, PROT_READ | PROT_WRITE, MAP_SHARED, mappedFd, 0)
                        : MAP_FAILED;
        if (mappedFd >= 0)
            ::close(mappedFd); // kept mapped, not open
        // This descriptor is deliberately left open: it has to last until the child is killed,
        // since the open file is what the scan must notice.
        const int heldFd = ::open(held.c_str(), O_RDONLY);
        // Being the working folder is the only hold on this entry; no file in it is opened.
        const bool worked = ::chdir(work.c_str()) == 0;
        const char state = map != MAP_FAILED && heldFd >= 0 && worked ? 'y' : 'n';
        // _exit ends the child at once, without running the exit handlers and destructors that
        // belong to the test process it was copied from.
        if (::write(ready[1], &state, 1) != 1)
            ::_exit(1);
        // pause returns after a signal has been handled, so the loop puts the child back to sleep.
        // It ends only through the kill sent by the parent.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own writing end, so a child that dies before it reports makes read
    // return 0 and the assertion fail; with that end still open the read would wait forever.
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    // Runs a whole scan each time it is called and gives the temporary entries it offers. A
    // category without items is not returned, so a missing one is read as an empty list.
    const auto offered = [&] {
        const auto categories = scanRecording(Section::cleanup);
        const auto* temp = category(categories, "cleanup.abandonedTemp");
        return temp ? names(*temp) : std::vector<std::string>{};
    };
    // This scan must come before the kill, and the child must be reaped before the next one, so
    // that its mapping, open file and working folder are certain to be gone by then.
    const auto whileRunning = offered();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child's answer is judged only now. Had the assertion stood before the kill, a failure
    // would have left the test with the child still sleeping.
    ASSERT_EQ(state, 'y') << "the child could not hold its files";

    EXPECT_EQ(whileRunning, std::vector<std::string>{"left-behind"});
    EXPECT_EQ(offered(), (std::vector<std::string>{"held-open", "hsperfdata_ana", "left-behind",
                                                   "work-folder"}));
}

// The Trash's entries each leave with their info file, so each item counts that file's blocks
// too: the category adds up to what du finds in the Trash, less the three folders that stay.
TEST_F(CleanupScanTest, TrashItemsCountTheirInfoFilesAsDuDoes)
{
    // The Trash is built by hand in its usual form: entries under files and, for each, a file of
    // the same name plus .trashinfo under info. One entry is a single file and the other a nested
    // folder, so both kinds of sizing are covered.
    const auto trash = data() / "Trash";
    writeFile(trash / "files/report.pdf", 20000);
    writeFile(trash / "files/project/src/a.c", 9000);
    writeFile(trash / "files/project/src/deep/b.c", 5000);
    fs::create_directories(trash / "info");
    for (const char* name : {"report.pdf", "project"})
        std::ofstream(trash / "info" / (std::string(name) + ".trashinfo"))
            << "[Trash Info]\nPath=/home/ana/" << name << "\nDeletionDate=2026-01-01T00:00:00\n";

    const auto categories = scanRecording(Section::cleanup);
    const auto* found = category(categories, "cleanup.trash");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->items.size(), 2u);
    std::int64_t total = 0;
    for (const auto& item : found->items) {
        const auto name = fs::path(item.path).filename().string();
        // The expected figure is in allocated blocks, not in file lengths. On a file system with
        // blocks of 4096 bytes, the 20000 bytes of report.pdf take five of them, 20480 bytes, and
        // its small info file adds its own blocks.
        EXPECT_EQ(item.bytes,
                  duBytes(trash / "files" / name) + duBytes(trash / "info" / (name + ".trashinfo")))
            << name;
        total += item.bytes;
    }
    // allocatedOf counts one entry alone and duBytes everything below it as well. Taking off the
    // blocks of Trash, files and info themselves leaves exactly what the two items and their info
    // files take.
    EXPECT_EQ(total, duBytes(trash) - allocatedOf(trash) - allocatedOf(trash / "files") -
                         allocatedOf(trash / "info"));
}

TEST_F(CleanupScanTest, BuildOutputIsSortedLargestFirstAndCutAtTenMillionBytes)
{
    // These four folder names count as build output without a marker file beside them, unlike a
    // plain build folder. The files are written out of size order, so that the order expected
    // below cannot come from the order of the walk.
    writeFile(home() / "p1/.gradle/x", 10'200'000);
    writeFile(home() / "p2/__pycache__/x", 12'500'000);
    writeFile(home() / "p3/Pods/x", 11'000'000);
    writeFile(home() / "p4/App.build/x", 9'000'000);
    const auto categories = scanRecording(Section::cleanup);
    const auto* build = category(categories, "cleanup.projectBuildOutput");
    ASSERT_TRUE(build);
    // The fourth, with 9,000,000 bytes, falls below the limit; the other three, from 10,200,000
    // upwards, stay.
    ASSERT_EQ(build->items.size(), 3u);
    EXPECT_TRUE(
        std::is_sorted(build->items.begin(), build->items.end(),
                       [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; }));
    EXPECT_EQ(fs::path(build->items[0].path).filename(), "__pycache__");
    // By size the order is 12.5, 11 and 10.2 million bytes, so the second item is Pods. Its note
    // ends in the name of the project folder that holds it.
    EXPECT_EQ(build->items[1].detail,
              "CocoaPods dependencies, restored by pod install \u2014 in p3.");
}

TEST_F(CleanupScanTest, TheProjectSearchStopsAtItsDeadline)
{
    for (int i = 0; i < 6; ++i)
        writeFile(home() / ("proj" + std::to_string(i)) / "src.c", 10);
    auto o = options();
    // The counter is shared through a pointer, so every copy made of the options and of this
    // function moves the same clock forward.
    auto clock = std::make_shared<double>(0.0);
    o.monotonicSeconds = [clock] { return *clock += 3.0; }; // each look costs three seconds
    // The fixture's engine is replaced, so that the scan below runs with the changed clock.
    m_engine = std::make_unique<LinuxMaintenanceEngine>(o);
    std::set<std::string> searched;
    // Notes which project folders the search has really entered. A path counts only if it has two
    // parts below the home folder, such as proj0/src.c; proj0 alone may be reported without having
    // been entered. The set keeps a folder from counting twice.
    progress = [&](Section, const std::string& path) {
        const auto rel = fs::path(path).lexically_relative(home());
        if (!rel.empty() && rel.begin()->string().starts_with("proj") &&
            std::distance(rel.begin(), rel.end()) == 2)
            searched.insert(rel.begin()->string());
    };
    scanRecording(Section::cleanup);
    // Budget ten seconds: the start reads 3, the roots are entered at 6, 9 and 12.
    EXPECT_EQ(searched.size(), 3u);
}

TEST_F(CleanupScanTest, TheClassicEditionHasNoSystemCategoriesAndKeepsOutsideItemsUnremovable)
{
    writeFile(outside("tmp/left-behind/file"), 8000);
    // This gives the system caches something to find. As even empty categories are announced, the
    // missing announcement shows that the category is left out and not merely empty.
    writeFile(outside("var/cache/man/index.db"), 8000);
    ::setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
    // The variable is set just before the scan and removed before the first check, so a failed
    // assertion that leaves the test early does not hand it on to the tests that follow.
    const auto categories = scanRecording(Section::cleanup);
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    for (const auto& e : events)
        if (auto s = e.getIf<ScanEvent::CategoryStarted>())
            EXPECT_FALSE(s->category.id.starts_with("cleanup.system")) << s->category.id;
    const auto* temp = category(categories, "cleanup.abandonedTemp");
    ASSERT_TRUE(temp);
    // The entry is still shown with its size; only its removal is ruled out. In the first test the
    // same folder is removable.
    EXPECT_FALSE(temp->items[0].isRemovable);
}

TEST_F(CleanupScanTest, StopDuringUserCachesFinishesEveryCategoryAndReportsCancelled)
{
    for (int i = 0; i < 5; ++i)
        writeFile(cache() / ("c" + std::to_string(i)) / "x", 8000);
    writeFile(data() / "Trash/files/old.txt", 4000);
    int seen = 0;
    progress = [&](Section, const std::string& path) {
        // The second condition is reached only for paths in the cache folder, so reports from
        // elsewhere do not move the count. The stop is requested once, at the third such path.
        if (path.starts_with(cache().string()) && ++seen == 3)
            scanStop.request_stop();
    };
    EXPECT_THROW(scanRecording(Section::cleanup), CancellationError);

    std::vector<std::string> started;
    for (const auto& e : events)
        if (auto s = e.getIf<ScanEvent::CategoryStarted>())
            started.push_back(s->category.id);
    EXPECT_EQ(started, kOrder); // later categories are still announced and finished, empty
    ASSERT_EQ(events.back().kind(), ScanEvent::Kind::cancelled);
    const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
    EXPECT_FALSE(summary.isComplete);
    // The summary holds only what was done before the stop. The Trash has an entry on the disk,
    // but its turn never came, so it is missing here although it was announced.
    ASSERT_EQ(summary.categories.size(), 1u);
    EXPECT_EQ(summary.categories[0].id, "cleanup.userCaches");
    // The stop came with the third cache folder, so the first two count as finished and the third
    // is dropped and not listed half measured.
    EXPECT_EQ(summary.categories[0].items.size(), 2u);

    // The stop belonged to that scan alone: the next one runs to its end.
    progress = {};
    const auto again = scanRecording(Section::cleanup);
    ASSERT_TRUE(category(again, "cleanup.userCaches"));
    // All five folders are back, the one dropped by the stop included.
    EXPECT_EQ(category(again, "cleanup.userCaches")->items.size(), 5u);
    EXPECT_TRUE(category(again, "cleanup.trash"));
}

TEST_F(CleanupScanTest, SectionsWithoutAScanOnlyAnnounceThemselves)
{
    // These sections return no categories and send a single event, so a listener that waits for
    // categories after sectionStarted gets none.
    for (auto section : {Section::halvorn, Section::tools}) {
        EXPECT_TRUE(scanRecording(section).empty());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind(), ScanEvent::Kind::sectionStarted);
    }
    // A stop requested before the scan is even called ends in the same exception as one that comes
    // halfway through.
    std::stop_source stopped;
    stopped.request_stop();
    events.clear();
    EXPECT_THROW(engine().scan(Section::cleanup, stopped.get_token()), CancellationError);
    EXPECT_TRUE(events.empty());
}

TEST_F(CleanupScanTest, ConcurrentScansWaitForEachOtherAndAgree)
{
    for (int i = 0; i < 6; ++i)
        writeFile(cache() / ("c" + std::to_string(i)) / "x", 8000);
    const MaintenanceEngine::ScanListeners listening{[](const ScanEvent&) {}, {}};
    // The engine is fetched once, on the test's own thread, so both scans run on the same object.
    auto& e = engine();
    // Each thread writes its own list, and neither is read before both joins, so the test needs no
    // lock of its own.
    std::vector<ScanCategory> a, b;
    std::thread first([&] { a = e.scan(Section::cleanup, {}, listening); });
    std::thread second([&] { b = e.scan(Section::cleanup, {}, listening); });
    first.join();
    second.join();
    ASSERT_TRUE(category(a, "cleanup.userCaches"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(category(a, "cleanup.userCaches")->items.size(), 6u);
}

TEST_F(CleanupScanTest, ALinkedCacheFolderStillLeavesSpecificRootsToTheirCategories)
{
    writeFile(outside("elsewhere/cache/pip/http/x"), 8000);
    writeFile(outside("elsewhere/cache/fontconfig/y"), 8000);
    // The link cannot be created while something of that name exists, so the real cache folder has
    // to go first.
    fs::remove_all(cache());
    fs::create_directory_symlink(outside("elsewhere/cache"), cache());
    const auto categories = scanRecording(Section::cleanup);
    const auto* caches = category(categories, "cleanup.userCaches");
    ASSERT_TRUE(caches);
    // pip must be recognised as a developer root although its real place is elsewhere/cache. If
    // link and target were taken for different folders, it would appear here too and be offered
    // twice.
    EXPECT_EQ(names(*caches), (std::vector<std::string>{"fontconfig"}));
    const auto* dev = category(categories, "cleanup.devJunk");
    ASSERT_TRUE(dev);
    EXPECT_EQ(names(*dev), (std::vector<std::string>{"http"}));
}

// The events as text: their kinds, and the items, totals and skips they carry.
std::vector<std::string> described(const std::vector<ScanEvent>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events) {
        std::string line(name(e.kind()));
        // The fields are joined by single spaces after the kind, as in "categoryUpdated
        // cleanup.trash 2 20480". paceFree takes these lines apart again by their prefix, so a
        // change to the format has to be made in both. Other kinds are reduced to their name.
        if (auto f = e.getIf<ScanEvent::ItemFound>())
            line += " " + f->item.path + " " + std::to_string(f->item.bytes);
        else if (auto u = e.getIf<ScanEvent::CategoryUpdated>())
            line += " " + u->categoryID + " " + std::to_string(u->itemCount) + " " +
                    std::to_string(u->bytes);
        else if (auto k = e.getIf<ScanEvent::ScopeSkipped>())
            line += " " + k->scope;
        out.push_back(std::move(line));
    }
    return out;
}

// The same events without what depends on how fast they came: the stream's coalescer folds a
// quick burst of found items into the category's running total, so which items arrive one by
// one, and how many running totals are sent, varies with the machine's pace. What a category
// reports in the end, in which order the categories come and what was skipped does not.
std::vector<std::string> paceFree(const std::vector<std::string>& described)
{
    std::vector<std::string> out;
    // Holds the kind and category of the last line kept if that was a running total, and is empty
    // otherwise.
    std::string lastUpdated;
    for (const auto& line : described) {
        // A found item is dropped without clearing lastUpdated, so two totals with only found
        // items between them still count as neighbours.
        if (line.starts_with("itemFound "))
            continue;
        if (line.starts_with("categoryUpdated ")) {
            // "categoryUpdated " is 16 characters long, so the search starts at the id and stops
            // at the space behind it: "categoryUpdated cleanup.trash 3 12288" gives
            // "categoryUpdated cleanup.trash".
            const std::string category = line.substr(0, line.find(' ', 16));
            if (!out.empty() && lastUpdated == category) {
                // The newer total takes the place of the older one: after "cleanup.trash 1 4096"
                // and "cleanup.trash 3 12288" only the second is left. How many steps led there no
                // longer matters.
                out.back() = line;
                continue;
            }
            lastUpdated = category;
        } else {
            // Any other event ends the run, so a total of the same category that comes after it is
            // kept on a line of its own and the order stays visible.
            lastUpdated.clear();
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(CleanupScanTest, ItemsSizedOnSeveralThreadsAreThoseSizedOneAfterAnother)
{
    // Enough cache folders for several sizing threads, of different depths, one holding a cloud
    // folder that is never counted, and a file with several names shared by every third cache
    // folder, by a Trash entry and by a developer cache: as its first name lies outside them all,
    // none of them frees its space.
    writeFile(outside("store/shared"), 300'000);
    for (int i = 0; i < 24; ++i) {
        fs::path folder = cache() / ("app-" + std::to_string(i));
        // The depth repeats from 0 to 8: app-5 gets the folders d0 to d4, while app-9 has its file
        // directly inside. Neighbouring items thus take different amounts of work, which is what
        // could upset the order of the results.
        for (int level = 0; level < i % 9; ++level)
            folder /= "d" + std::to_string(level);
        writeFile(folder / "own", 4'096 * static_cast<std::size_t>(i + 1));
        if (i % 3 == 0)
            fs::create_hard_link(outside("store/shared"),
                                 cache() / ("app-" + std::to_string(i)) / "shared");
    }
    // Folder app-5 is no multiple of three, so it has no shared file; this cloud folder is the one
    // thing in it that must not be counted.
    writeFile(cache() / "app-5/Dropbox/big", 400'000);
    writeFile(data() / "Trash/files/kept/own", 8'000);
    fs::create_hard_link(outside("store/shared"), data() / "Trash/files/kept/shared");
    writeFile(home() / ".npm/_cacache/content-v2/own", 8'000);
    fs::create_hard_link(outside("store/shared"), home() / ".npm/_cacache/content-v2/shared");
    // The project search, which walks while the items are sized, and what it reports.
    writeFile(home() / "code/app/__pycache__/x", 10'200'000);
    fs::create_hard_link(outside("store/shared"), home() / "code/app/__pycache__/shared");
    writeFile(home() / "code/Dropbox/notes", 8'000); // passed over in silence
    writeFile(home() / "Dropbox/notes", 8'000);      // a searched root: reported
    writeFile(home() / "Work/lib/.gradle/x", 10'100'000);

    const auto parallel = scanRecording(Section::cleanup);
    const auto parallelEvents = paceFree(described(events));
    events.clear();
    // The second scan sees the same files but has a single processor to work with. Both the
    // categories with their items in order and the events freed of pace must then be equal.
    const auto alone = test::onOneProcessor([&] { return scanRecording(Section::cleanup); });
    EXPECT_EQ(parallel, alone);
    EXPECT_EQ(parallelEvents, paceFree(described(events)));

    const auto* caches = category(parallel, "cleanup.userCaches");
    ASSERT_TRUE(caches);
    int sized = 0;
    for (const auto& item : caches->items) {
        if (!item.displayName.starts_with("app-"))
            continue;
        ++sized;
        // The number in the name gives back how the folder was built: app-12 has the folders d0,
        // d1 and d2, because 12 leaves 3 when divided by 9, and holds the shared file, because 12
        // is a multiple of three.
        const int i = std::stoi(item.displayName.substr(4));
        const fs::path top = item.path.str();
        fs::path folder = top;
        // The sum is built from the entries that should count: the item's own folder, each level
        // below it and the file own. Neither the shared file nor the Dropbox folder is added, so
        // counting either would show as a difference.
        auto expected = allocatedOf(top);
        for (int level = 0; level < i % 9; ++level) {
            folder /= "d" + std::to_string(level);
            expected += allocatedOf(folder);
        }
        expected += allocatedOf(folder / "own");
        EXPECT_EQ(item.bytes, expected) << item.displayName;
        // The note appears exactly on the items that hold the shared file, where part of the
        // content would not be freed.
        EXPECT_EQ(item.detail.has_value(), i % 3 == 0) << item.displayName;
    }
    // Without this count the loop would also pass if folders were missing from the result.
    EXPECT_EQ(sized, 24);
    const auto* trash = category(parallel, "cleanup.trash");
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->items.size(), 1u);
    const auto* build = category(parallel, "cleanup.projectBuildOutput");
    ASSERT_TRUE(build);
    EXPECT_EQ(build->items.size(), 2u);
    EXPECT_NE(std::find(parallelEvents.begin(), parallelEvents.end(),
                        "scopeSkipped " + (home() / "Dropbox").string()),
              parallelEvents.end());
    // No info file was written for this entry, so nothing is added for one. The shared file is
    // left out as well, since its other names keep its blocks.
    EXPECT_EQ(trash->items[0].bytes, allocatedOf(data() / "Trash/files/kept") +
                                         allocatedOf(data() / "Trash/files/kept/own"));
}

// An item's figure is what it frees: the whole folder, as du counts it, however deep or wide,
// whether it is sized ahead on a helper or in turn on one processor.
TEST_F(CleanupScanTest, ItemsOfDeepAndWideFoldersCountWhatDuCounts)
{
    writeDeepAndWideTree(cache() / "big-app");
    writeFile(cache() / "small-app/x", 8'000);
    writeDeepAndWideTree(outside("tmp/left-over"));

    // Collects the figures of all categories by path, so one check serves the user caches and the
    // temporary folder alike. Each path must be present before its figure is read, as reading a
    // missing key would quietly insert a zero.
    const auto expectWhole = [&](const std::vector<ScanCategory>& categories) {
        std::map<std::string, std::int64_t> figures;
        for (const auto& category : categories)
            for (const auto& item : category.items)
                figures[item.path] = item.bytes;
        for (const auto& path :
             {cache() / "big-app", cache() / "small-app", outside("tmp/left-over")}) {
            ASSERT_TRUE(figures.contains(path.string())) << path;
            EXPECT_EQ(figures[path.string()], duBytes(path)) << path;
        }
    };
    expectWhole(scanRecording(Section::cleanup));
    expectWhole(test::onOneProcessor([&] { return scanRecording(Section::cleanup); }));
}

TEST_F(CleanupScanTest, AStopWhileLaterCategoriesAreSizedAheadEndsTheScanAndTheNextOneIsWhole)
{
    for (int i = 0; i < 12; ++i) {
        writeFile(cache() / ("c" + std::to_string(i)) / "deep/x", 8'000);
        writeFile(data() / "Trash/files" / ("t" + std::to_string(i)) / "x", 8'000);
        writeFile(home() / ".npm/_cacache" / ("n" + std::to_string(i)) / "x", 8'000);
    }
    // Stopped at the Trash, while the developer caches may still be sized ahead.
    progress = [&](Section, const std::string& path) {
        // Every further path in the Trash asks for the stop again, which changes nothing once it
        // has been requested.
        if (path.starts_with((data() / "Trash/files").string()))
            scanStop.request_stop();
    };
    EXPECT_THROW(scanRecording(Section::cleanup), CancellationError);
    ASSERT_EQ(events.back().kind(), ScanEvent::Kind::cancelled);
    const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
    std::vector<std::string> finished;
    for (const auto& c : summary.categories)
        finished.push_back(c.id);
    // The stop came before any Trash entry was finished, so the Trash is not in the summary. The
    // developer caches are not either, even if some had already been sized: work done ahead counts
    // only once its category has had its turn.
    EXPECT_EQ(finished, (std::vector<std::string>{"cleanup.userCaches"}));

    progress = {};
    const auto again = scanRecording(Section::cleanup);
    for (const auto* id : {"cleanup.userCaches", "cleanup.trash", "cleanup.devJunk"}) {
        ASSERT_TRUE(category(again, id)) << id;
        EXPECT_EQ(category(again, id)->items.size(), 12u) << id;
    }
}

// Empty files named f0, f1, … in `folder`.
void emptyFiles(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    // Each file is closed before the next is opened, so the count can go far beyond the number of
    // files a process may hold open.
    for (int i = 0; i < count; ++i) {
        const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// The children of a folder in the order the file system lists them.
std::vector<fs::path> listed(const fs::path& folder)
{
    std::vector<fs::path> out;
    // The standard leaves the order of a directory_iterator open, and it need not follow the
    // names. The cap test has to place its files by the order found on the disk, so nothing is
    // sorted here.
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path());
    return out;
}

TEST_F(CleanupScanTest, TheProjectSearchEndsAtItsEntryCapWhereverThreadsMeetTheEntries)
{
    // A search root whose entries pass the cap of 60,000 inside the folders two levels down,
    // which are searched on helper threads: the folders it finds are those one walk finds
    // before the cap, in the folder where the cap falls and after it none.
    const auto root = home() / "Projects";
    for (const auto* name : {"p0", "p1", "last"})
        fs::create_directories(root / name);
    // The order is read once all three folders exist. From here on files are added only below
    // them, never to the root itself, so the scan should meet them in the same order.
    const auto order = listed(root);
    ASSERT_EQ(order.size(), 3u);
    // The first two listed hold 27,002 entries each, with the root's entry of the third the
    // count stands at 54,005 when the third is entered.
    emptyFiles(order[0] / "x", 27'000);
    emptyFiles(order[1] / "x", 27'000);
    const auto last = order[2];
    for (const auto* name : {"c1", "c2", "c3", "c4"})
        fs::create_directories(last / name);
    const auto parts = listed(last);
    // 2,002 entries in the first part: its build output is met before the cap; the cap falls
    // in the second; the build output of the last two is never reached.
    emptyFiles(parts[0], 2'000);
    writeFile(parts[0] / "__pycache__/x", 10'200'000);
    // After the first part the count stands at 54,005 + 2,002 = 56,007. This folder and its 8,000
    // files would bring it to 64,008, so the 60,000 are reached about halfway through it.
    emptyFiles(parts[1], 8'000);
    writeFile(parts[2] / "__pycache__/x", 10'200'000);
    writeFile(parts[3] / "__pycache__/x", 10'200'000);

    const auto parallel = scanRecording(Section::cleanup);
    const auto alone = test::onOneProcessor([&] { return scanRecording(Section::cleanup); });
    const auto* build = category(parallel, "cleanup.projectBuildOutput");
    ASSERT_TRUE(build);
    ASSERT_EQ(build->items.size(), 1u);
    // Only the folder met before the cap may be listed. A helper thread that had run ahead into
    // the later parts could have found theirs too, and those finds must not be kept.
    EXPECT_EQ(build->items[0].path, (parts[0] / "__pycache__").string());
    ASSERT_TRUE(category(alone, "cleanup.projectBuildOutput"));
    EXPECT_EQ(category(alone, "cleanup.projectBuildOutput")->items, build->items);
}

TEST_F(CleanupScanTest, NamesAndRemovabilityComeFromTheValuesTheScanIsGiven)
{
    writeFile(home() / ".var/app/org.example.Editor/cache/x", 8000);
    writeFile(cache() / "org.example.Editor.Plugins/y", 8000);
    writeFile(cache() / "com.other.crash-reporter/z", 8000);
    writeFile(outside("tmp/left-behind/file"), 8000);
    // Three ways to a name: the id of a known application gives its name, an id that continues a
    // known one gives that name and the rest, and an unknown id gives its last part made readable,
    // so crash-reporter becomes Crash Reporter.
    const std::map<std::string, std::string> shown{
        {(home() / ".var/app/org.example.Editor/cache").string(), "Editor Pro"},
        {(cache() / "org.example.Editor.Plugins").string(), "Editor Pro \u00B7 Plugins"},
        {(cache() / "com.other.crash-reporter").string(), "Crash Reporter"},
    };

    // One row per rule for the same tree: without a sandbox the temporary entry can be removed, in
    // a sandbox it cannot, and in a sandbox with the temporary folder granted it can again.
    struct Case {
        RemovalRule removal;
        bool tempRemovable;
    } cases[] = {
        {{home().string(), false, {}}, true},
        {{home().string(), true, {}}, false},
        {{home().string(), true, {outside("tmp").string()}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removal.grantedFolders.empty() ? "no grant" : "tmp granted");
        // These are declared before the session that is given them, so they are destroyed after
        // it.
        EngineSinks sinks;
        ScanEventCoalescer coalescer;
        std::atomic<double> openWait{8.0};
        ScanSession session({Section::cleanup, home().string(), {}, {}}, sinks, coalescer,
                            openWait);
        CleanupScan::Environment env;
        env.folders = HomeFolders{home(), cache(), th.configHome(), data()};
        env.sandboxed = c.removal.sandboxed;
        env.uid = ::getuid();
        // Seven hours ahead, the files written a moment ago are old enough to count as abandoned.
        env.now = [] { return std::chrono::system_clock::now() + std::chrono::hours(7); };
        // A clock that stands still never reaches the deadline of the project search.
        env.monotonicSeconds = [] { return 0.0; };
        env.tempRoot = outside("tmp").string();
        env.x11SocketDir = outside("x11").string();
        env.systemCachesRoot = outside("var/cache").string();
        env.systemLogsRoot = outside("var/log").string();
        // Reports no file as being in use, so the result does not depend on what happens to run on
        // the machine.
        env.filesInUseUnder = [](const std::string&) { return std::vector<std::string>{}; };
        env.removal = c.removal;
        env.appNames.byID = {{"org.example.Editor", "Editor Pro"}};
        // The environment is given away here, but it only held a copy of the rule, so c can still
        // be read for the check below.
        const auto categories = CleanupScan(session, std::move(env)).run();

        const auto* caches = category(categories, "cleanup.userCaches");
        ASSERT_TRUE(caches);
        std::map<std::string, std::string> named;
        for (const auto& item : caches->items)
            named[item.path] = item.displayName;
        // The whole map is compared, so an extra or a missing cache item fails as well as a wrong
        // name.
        EXPECT_EQ(named, shown);
        const auto* temp = category(categories, "cleanup.abandonedTemp");
        ASSERT_TRUE(temp);
        ASSERT_EQ(names(*temp), (std::vector<std::string>{"left-behind"}));
        EXPECT_EQ(temp->items[0].isRemovable, c.tempRemovable);
    }
}

TEST_F(CleanupScanTest, InstalledAppsNameTheirLeftoversAsTheyWereWhenTheScanBegan)
{
    const auto applications = data() / "applications";
    // Writes a minimal desktop entry named after the application's id. The stream is a temporary
    // that closes at the end of the statement, so the file is complete when the scan goes on.
    auto install = [&](const std::string& id, const std::string& name) {
        std::filesystem::create_directories(applications);
        std::ofstream(applications / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nExec=x\nName=" << name << "\n";
    };
    install("org.example.Editor", "Editor Pro");
    writeFile(home() / ".var/app/org.example.Editor/cache/x", 8000);
    writeFile(home() / ".var/app/org.example.Late/cache/x", 8000);
    // An application installed while the scan walks is not asked about until the next scan.
    std::atomic<bool> installed{false};
    progress = [&](Section, const std::string&) {
        // exchange returns the old value and sets the new one in a single step, so the
        // installation happens at the first report only, even if reports came from several
        // threads. The second scan installs nothing for the same reason.
        if (!installed.exchange(true))
            install("org.example.Late", "Late Arrival");
    };
    auto shownNames = [&](const std::vector<ScanCategory>& categories) {
        std::map<std::string, std::string> out;
        // The items all end in cache, so they are told apart by the folder above:
        // .var/app/org.example.Late/cache is filed under org.example.Late.
        if (const auto* caches = category(categories, "cleanup.userCaches"))
            for (const auto& item : caches->items)
                out[std::filesystem::path(item.path).parent_path().filename().string()] =
                    item.displayName;
        return out;
    };

    const auto first = scanRecording(Section::cleanup);
    // Makes sure the application really arrived during the scan; otherwise the plain name below
    // would prove nothing.
    ASSERT_TRUE(installed);
    // Late has its desktop entry by the time the scan ends but is still named from its id, which
    // shows that the list of applications was read before the first report.
    EXPECT_EQ(shownNames(first),
              (std::map<std::string, std::string>{{"org.example.Editor", "Editor Pro"},
                                                  {"org.example.Late", "Late"}}));

    const auto second = scanRecording(Section::cleanup);
    EXPECT_EQ(shownNames(second),
              (std::map<std::string, std::string>{{"org.example.Editor", "Editor Pro"},
                                                  {"org.example.Late", "Late Arrival"}}));

    // Measuring the Trash again names its entries the same way.
    writeFile(data() / "Trash/files/org.example.Editor", 4000);
    const auto trash = engine().measureTrash({});
    ASSERT_EQ(trash.items.size(), 1u);
    EXPECT_EQ(trash.items[0].displayName, "Editor Pro");
}

// A folder frees what only its own names lead to: a file with another name outside keeps its
// blocks when the folder moves away, and the item says so; a file whose names all lie inside
// goes with it. What the clean then counts moved is what the items promised, and emptying the
// Trash is then said to free that much and the info files that went with them.
TEST_F(CleanupScanTest, AFolderCountsFreedOnlyTheFilesWhoseNamesAllLieInside)
{
    const auto documents = home() / "Documents";
    fs::create_directories(documents);
    fs::create_directories(cache() / "paired/sub");
    writeFile(cache() / "plain/data.bin", 200'000);
    writeFile(cache() / "linkedtool/blob.bin", 300'000);
    // The blocks of blob.bin stay in use through the name in Documents, so cleaning this folder
    // frees no more than the folder's own entry.
    fs::create_hard_link(cache() / "linkedtool/blob.bin", documents / "blob-copy.bin");
    writeFile(cache() / "halflinked/own.bin", 120'000);
    writeFile(cache() / "halflinked/shared.bin", 180'000);
    fs::create_hard_link(cache() / "halflinked/shared.bin", documents / "shared.bin");
    writeFile(cache() / "paired/one.bin", 160'000);
    // Both names of this file lie inside the cleaned folder, so it goes entirely: its blocks count
    // once and no note is needed.
    fs::create_hard_link(cache() / "paired/one.bin", cache() / "paired/sub/two.bin");
    writeFile(cache() / "loose.bin", 100'000);
    fs::create_hard_link(cache() / "loose.bin", documents / "loose.bin");
    // The file now has three names, two of them outside, which is the number the note for
    // loose.bin has to give.
    fs::create_hard_link(cache() / "loose.bin", documents / "loose-again.bin");

    const auto own = [&](const fs::path& folder) { return duBytes(folder); };
    // These figures are taken while the files still lie in the cache folder, as the clean further
    // down moves them away from these paths.
    const auto blob = allocatedOf(cache() / "linkedtool/blob.bin");
    const auto shared = allocatedOf(cache() / "halflinked/shared.bin");
    const auto loose = allocatedOf(cache() / "loose.bin");
    struct Case {
        std::string name;
        std::int64_t bytes;
        std::optional<std::string> detail;
    };
    // The expected figure is what du finds less the blocks that outside names keep. For
    // halflinked, the 180,000 bytes of shared.bin are taken off and the 120,000 of own.bin stay;
    // for loose.bin nothing is left. An item that frees everything has no note.
    const std::vector<Case> cases{
        {"plain", own(cache() / "plain"), std::nullopt},
        {"linkedtool", allocatedOf(cache() / "linkedtool"),
         FreedSpaceNote::forFolder(allocatedOf(cache() / "linkedtool"), blob)},
        {"halflinked", own(cache() / "halflinked") - shared,
         formattedBytes(own(cache() / "halflinked")) + ", but other names keep " +
             formattedBytes(shared) + " of its files \u2014 cleaning it frees " +
             formattedBytes(own(cache() / "halflinked") - shared) + "."},
        {"paired", own(cache() / "paired"), std::nullopt},
        {"loose.bin", 0,
         formattedBytes(loose) + ", but 2 other names keep this file \u2014 cleaning it frees "
                                 "nothing."},
    };

    const auto expectCases = [&](const std::vector<ScanCategory>& categories) {
        const auto* caches = category(categories, "cleanup.userCaches");
        ASSERT_TRUE(caches);
        for (const auto& c : cases) {
            const auto item =
                std::find_if(caches->items.begin(), caches->items.end(),
                             [&](const ScanItem& i) { return i.displayName == c.name; });
            // Has to stop here if the item is missing, since the lines after it read through the
            // iterator.
            ASSERT_NE(item, caches->items.end()) << c.name;
            EXPECT_EQ(item->bytes, c.bytes) << c.name;
            EXPECT_EQ(item->detail, c.detail) << c.name;
        }
    };
    expectCases(test::onOneProcessor([&] { return scanRecording(Section::cleanup); }));
    const auto categories = scanRecording(Section::cleanup);
    expectCases(categories);

    std::vector<ScanItem> chosen;
    std::int64_t promised = 0;
    // Picks the items by the names in the cases and adds up the figures the scan gave, so the
    // clean is held to what was shown and not to a fresh measurement.
    for (const auto& item : category(categories, "cleanup.userCaches")->items)
        for (const auto& c : cases)
            if (item.displayName == c.name) {
                chosen.push_back(item);
                promised += item.bytes;
            }
    ASSERT_EQ(chosen.size(), cases.size());
    const auto result = engine().clean(chosen, {});
    EXPECT_TRUE(result.errors.empty());
    // The moved total follows the items' figures, so blocks that stay in use through Documents are
    // not counted as moved either.
    EXPECT_EQ(result.movedBytes, promised);
    EXPECT_TRUE(fs::exists(documents / "shared.bin"));
    const auto tools = engine().availableTools();
    ASSERT_FALSE(tools.empty());
    // The clean wrote an info file for each entry it moved. Their blocks are the size of the info
    // folder less the folder's own entry, which stays when the Trash is emptied.
    EXPECT_EQ(tools.front().estimatedBytes,
              promised + duBytes(data() / "Trash/info") - allocatedOf(data() / "Trash/info"));
}
