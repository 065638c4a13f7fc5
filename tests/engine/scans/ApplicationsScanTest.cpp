/*
 * Checks the applications scan against desktop entries, a Flatpak deployment, AppImages and a
 * small dpkg database built under the fixture's folders. Tests run the scan through
 * scanRecording(), which returns the finished categories and leaves the emitted events in the
 * fixture, so both the result and the way to it can be examined. The scan lists apps without sizes
 * first and measures them afterwards. Several tests depend on that order, on when a stored size is
 * reused, or on which package a size is taken from.
 */
#include "engine/EngineFixture.h"

#include "core/base/Errors.h"

#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// Gives the file its size first, then overwrites its first 11 bytes with the start of an ELF file
// and the AppImage mark at offset 8. With bytes below 11 the file would end up longer than asked.
void writeAppImage(const fs::path& path, std::size_t bytes)
{
    writeFile(path, bytes);
    // Opened for reading as well, because opening for writing alone would truncate the file and
    // lose its size.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    // The literal is split because E and A are hex digits and would be taken into the escape
    // before them. The length is given because the zero byte would otherwise end the text.
    f.write("\x7f"
            "ELF\x02\x01\x01\x00"
            "AI\x02",
            11);
}

class ApplicationsScanTest : public EngineFixture {
protected:
    // The scan should make three apps of all this: the editor, GIMP and the AppImage. The rest has
    // to be left out or merged into one of them.
    void buildApps()
    {
        std::ofstream(th.write("home/.local/share/applications/editor.desktop", "").string())
            << "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true %F\n";
        std::ofstream(th.write("home/.local/share/applications/hidden.desktop", "").string())
            << "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\nExec=/bin/true\n";
        // TryExec names a program that doesn't exist, which by the desktop entry rules means that
        // the app isn't installed.
        std::ofstream(th.write("home/.local/share/applications/gone.desktop", "").string())
            << "[Desktop Entry]\nType=Application\nName=Gone\nTryExec=/nonexistent/tool\nExec=x\n";

        const auto deployment = data() / "flatpak/app/org.gimp.GIMP/current/active";
        writeFile(deployment / "files/bin/gimp", 300'000);
        std::ofstream(th.write("home/.local/share/flatpak/app/org.gimp.GIMP/current/active/files/"
                               "share/metainfo/org.gimp.GIMP.metainfo.xml",
                               "")
                          .string())
            << "<component><releases><release version=\"2.10.36\" date=\"2023-11-07\"/>"
               "<release version=\"2.10.34\"/></releases></component>";
        // Its X-Flatpak key ties this entry to the deployment above, so the two become one item
        // that takes its display name from here.
        std::ofstream(th.write("home/.local/share/flatpak/exports/share/applications/"
                               "org.gimp.GIMP.desktop",
                               "")
                          .string())
            << "[Desktop Entry]\nType=Application\nName=GNU Image Manipulation Program\n"
               "Exec=/usr/bin/flatpak run org.gimp.GIMP\nX-Flatpak=org.gimp.GIMP\n";

        writeAppImage(home() / "Applications/Tool.AppImage", 150'000);
        writeFile(home() / "Applications/notes.AppImage", 1000); // no magic: not an app
        // Starts the AppImage above, so it lends that item its name and version 1.2 instead of
        // becoming a fourth app.
        std::ofstream(
            th.write("home/.local/share/applications/appimagekit_1-Tool.desktop", "").string())
            << "[Desktop Entry]\nType=Application\nName=Tool Pro\nX-AppImage-Version=1.2\nExec="
            << (home() / "Applications/Tool.AppImage").string() << "\n";
    }
};

} // namespace

TEST_F(ApplicationsScanTest, ListsEntriesFlatpaksAndAppImagesWithSizesLargestFirst)
{
    buildApps();
    const auto categories = scanRecording(Section::applications);
    ASSERT_EQ(categories.size(), 1u);
    const auto& apps = categories[0];
    EXPECT_EQ(apps.id, "applications.installed");
    EXPECT_EQ(apps.title, "Installed Applications");
    EXPECT_EQ(apps.iconName, "square.grid.2x2");
    EXPECT_EQ(apps.subtitle,
              "Uninstall moves only the app to the Trash. Its saved data \u2014 caches, "
              "preferences, support files \u2014 is kept. Each app shows how it updates and, when "
              "the app reports one, its version \u2014 Varnelle never guesses either.");

    std::map<std::string, ScanItem> byID;
    for (const auto& item : apps.items)
        byID[item.id] = item;
    ASSERT_EQ(byID.size(), 3u) << "editor, GIMP and the AppImage, each once";

    const auto& gimp = byID.at("app:org.gimp.GIMP");
    EXPECT_EQ(gimp.path, (data() / "flatpak/app/org.gimp.GIMP/current/active").string());
    EXPECT_EQ(gimp.displayName, "GNU Image Manipulation Program");
    EXPECT_EQ(gimp.version, "2.10.36");
    EXPECT_EQ(gimp.detail, "Updates through Flatpak");
    EXPECT_FALSE(gimp.isRemovable);
    // A lower bound, since the deployment holds the metainfo file besides the 300'000 bytes of the
    // program.
    EXPECT_GE(gimp.bytes, 300'000);

    const auto& tool = byID.at("app:Tool");
    EXPECT_EQ(tool.displayName, "Tool Pro");
    EXPECT_EQ(tool.version, "1.2");
    // Its own launcher goes to the Trash with it, and its line says so.
    EXPECT_EQ(tool.detail, "Update from the vendor\u2019s website \u00B7 Its launcher, "
                           "appimagekit_1-Tool.desktop, goes to the Trash with it");
    EXPECT_TRUE(tool.isRemovable);
    EXPECT_EQ(tool.bytes, allocatedOf(home() / "Applications/Tool.AppImage"));

    const auto& editor = byID.at("app:editor");
    EXPECT_FALSE(editor.isRemovable);
    EXPECT_FALSE(editor.version.has_value());
    // /bin/true may be reached through links, and the expected size is that of the file at their
    // end.
    EXPECT_EQ(editor.bytes, allocatedOf(fs::canonical("/bin/true")));

    for (const auto& item : apps.items) {
        EXPECT_TRUE(item.isSizeMeasured);
        EXPECT_FALSE(item.isSelectedByDefault);
        EXPECT_EQ(item.kind, ItemKind::application);
    }
    EXPECT_TRUE(
        std::is_sorted(apps.items.begin(), apps.items.end(),
                       [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; }));

    // Listed first with no size, then revised with the measured one.
    std::map<std::string, int> found;
    for (const auto& e : events)
        if (auto f = e.getIf<ScanEvent::ItemFound>()) {
            // The count is read before it goes up, so the first event for an id takes the listing
            // branch and later ones the measured branch.
            if (found[f->item.id]++ == 0) {
                EXPECT_EQ(f->item.bytes, 0);
                EXPECT_FALSE(f->item.isSizeMeasured);
            } else {
                EXPECT_TRUE(f->item.isSizeMeasured);
            }
        }
    EXPECT_EQ(found.size(), 3u);
}

TEST_F(ApplicationsScanTest, SizesAreMemoisedByPathModificationAndID)
{
    buildApps();
    const auto first = scanRecording(Section::applications);
    const auto deployment = data() / "flatpak/app/org.gimp.GIMP/current/active";
    // Grows the deployment without touching the deployment folder's own time.
    writeFile(deployment / "files/bin/plugin", 400'000);
    // Looks only in the first category, so the scan must have returned one. A missing app gives
    // -1, which no size can be.
    auto bytesOf = [](const std::vector<ScanCategory>& c, const std::string& id) {
        for (const auto& item : c[0].items)
            if (item.id == id)
                return item.bytes;
        return std::int64_t{-1};
    };
    // The plugin adds 400'000 bytes, but only files/bin, the folder it was put in, gets a new
    // time. The deployment folder keeps its own, so the first size is expected again.
    const auto second = scanRecording(Section::applications);
    EXPECT_EQ(bytesOf(second, "app:org.gimp.GIMP"), bytesOf(first, "app:org.gimp.GIMP"));

    // A changed modification time measures again.
    ageBy(deployment, 1);
    const auto third = scanRecording(Section::applications);
    EXPECT_GT(bytesOf(third, "app:org.gimp.GIMP"), bytesOf(first, "app:org.gimp.GIMP"));
}

TEST_F(ApplicationsScanTest, AStopWhileMeasuringKeepsTheUnmeasuredLastInListingOrder)
{
    for (int i = 0; i < 4; ++i)
        writeAppImage(home() / "AppImages" / ("App" + std::to_string(i) + ".AppImage"),
                      10'000 * (i + 1));
    int seen = 0;
    // Calls 1 to 4 come from the listing and call 5 from the first measurement. The stop is
    // requested at call 6, before the second size is kept, so one item ends up measured.
    progress = [&](Section, const std::string&) {
        if (++seen == 4 + 2) // the four listed, then the second measured
            scanStop.request_stop();
    };
    // A stop shows twice: the scan throws, and its last event carries what was found so far.
    EXPECT_THROW(scanRecording(Section::applications), CancellationError);
    ASSERT_EQ(events.back().kind(), ScanEvent::Kind::cancelled);
    const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
    ASSERT_EQ(summary.categories.size(), 1u);
    const auto& items = summary.categories[0].items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0].isSizeMeasured);
    EXPECT_GT(items[0].bytes, 0);
    for (std::size_t i = 1; i < items.size(); ++i) {
        EXPECT_FALSE(items[i].isSizeMeasured);
        EXPECT_EQ(items[i].bytes, 0);
    }
}

// Both files would be app:Same by name. Neither keeps the short id, so the result doesn't depend
// on which was found first.
TEST_F(ApplicationsScanTest, TwoItemsThatWouldShareAnIdTakeTheirPaths)
{
    writeAppImage(home() / "Applications/Same.AppImage", 5000);
    writeAppImage(home() / "AppImages/Same.AppImage", 5000);
    const auto categories = scanRecording(Section::applications);
    ASSERT_EQ(categories.size(), 1u);
    // Two equal ids would collapse into one entry and fail the comparison, while the order of the
    // items is left open.
    std::set<std::string> ids;
    for (const auto& item : categories[0].items)
        ids.insert(item.id);
    EXPECT_EQ(ids, (std::set<std::string>{"app:" + (home() / "Applications/Same.AppImage").string(),
                                          "app:" + (home() / "AppImages/Same.AppImage").string()}));
}

// No category is returned, but one update with a count of 0 is still sent.
TEST_F(ApplicationsScanTest, NothingInstalledGivesNoCategory)
{
    EXPECT_TRUE(scanRecording(Section::applications).empty());
    int updates = 0;
    for (const auto& e : events)
        if (auto u = e.getIf<ScanEvent::CategoryUpdated>()) {
            ++updates;
            EXPECT_EQ(u->itemCount, 0);
        }
    EXPECT_EQ(updates, 1);
}

namespace {

struct PackagedLauncher {
    std::string entry;   // the desktop file's name
    std::string program; // the file its Exec= starts, under the fixture's bin folder
    std::string link;    // when set, Exec= names this link to the program instead
};

} // namespace

// An app is sized by the package of the program its launcher starts, and a package's size is
// counted once however many launchers it has.
TEST_F(ApplicationsScanTest, LaunchersAreSizedByTheirProgramsPackageCountedOnce)
{
    const fs::path bin = outside("usr/bin");
    const fs::path admin = outside("var/lib/dpkg");
    fs::create_directories(admin / "info");
    const std::vector<PackagedLauncher> launchers{
        {"xterm.desktop", "xterm", ""},
        {"uxterm.desktop", "uxterm", ""},
        // The launcher comes with a support package; the program it runs, through a link
        // the alternatives system keeps, is the editor's own.
        {"vim.desktop", "vim.basic", "vim"},
    };
    for (const auto& l : launchers) {
        // The programs have only 100 bytes, so an expected size of thousands of KiB can't come
        // from measuring them.
        writeFile(bin / l.program, 100);
        fs::permissions(bin / l.program, fs::perms::owner_all);
        if (!l.link.empty())
            fs::create_symlink(bin / l.program, bin / l.link);
        std::ofstream(th.write("home/.local/share/applications/" + l.entry, "").string())
            << "[Desktop Entry]\nType=Application\nName=" << l.entry
            << "\nExec=" << (bin / (l.link.empty() ? l.program : l.link)).string() << " %F\n";
    }
    const auto entryOf = [&](const std::string& name) {
        return (data() / "applications" / name).string() + "\n";
    };
    // xterm owns both launchers and both programs, so its size could be counted twice.
    std::ofstream(admin / "info/xterm.list")
        << entryOf("xterm.desktop") << entryOf("uxterm.desktop") << (bin / "xterm").string() << "\n"
        << (bin / "uxterm").string() << "\n";
    // vim-common owns the launcher, but vim owns the program. Going by the launcher would give 251
    // KiB and version 2:9.0-1; going by the program gives 3650 KiB and 2:9.0-2.
    std::ofstream(admin / "info/vim-common.list") << entryOf("vim.desktop");
    std::ofstream(admin / "info/vim.list") << (bin / "vim.basic").string() << "\n";
    // An empty line separates the records. Installed-Size is in KiB, so xterm's 2500 becomes 2500
    // * 1024 = 2,560,000 bytes.
    std::ofstream(admin / "status")
        << "Package: xterm\nStatus: install ok installed\nInstalled-Size: 2500\nVersion: 379-1\n\n"
           "Package: vim-common\nStatus: install ok installed\nInstalled-Size: 251\nVersion: "
           "2:9.0-1\n\n"
           "Package: vim\nStatus: install ok installed\nInstalled-Size: 3650\nVersion: 2:9.0-2\n";

    const auto categories = scanRecording(Section::applications);
    ASSERT_EQ(categories.size(), 1u);
    std::map<std::string, ScanItem> byID;
    for (const auto& item : categories[0].items)
        byID[item.id] = item;

    struct Expected {
        std::string id;
        std::int64_t bytes;
        std::string version;
    };
    // Both xterm launchers show the package's full size; only the totals below leave one of them
    // out.
    for (const auto& e : std::vector<Expected>{{"app:xterm", 2500 * 1024, "379-1"},
                                               {"app:uxterm", 2500 * 1024, "379-1"},
                                               {"app:vim", 3650 * 1024, "2:9.0-2"}}) {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(byID.contains(e.id));
        EXPECT_EQ(byID.at(e.id).bytes, e.bytes);
        EXPECT_EQ(byID.at(e.id).version, e.version);
        EXPECT_EQ(byID.at(e.id).detail, "Updates through the package manager");
    }
    // One flag must be set and the other not, but which launcher gets it is left open.
    EXPECT_NE(byID.at("app:xterm").countsTowardTotal, byID.at("app:uxterm").countsTowardTotal)
        << "one of the two launchers carries the package's size into totals";
    // 6150 KiB, or 6,297,600 bytes; counting xterm for both launchers would give 8650 KiB.
    EXPECT_EQ(categories[0].measuredBytes(), (2500 + 3650) * 1024);
    std::optional<ScanEvent::CategoryUpdated> last;
    for (const auto& e : events)
        if (auto u = e.getIf<ScanEvent::CategoryUpdated>())
            last = *u;
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->bytes, (2500 + 3650) * 1024) << "the finished category counts xterm once";
}

// There is no TryExec here: an Exec that names a missing file is enough to drop the entry.
TEST_F(ApplicationsScanTest, ALauncherWhoseProgramIsGoneIsNoApp)
{
    std::ofstream(th.write("home/.local/share/applications/frobnicator.desktop", "").string())
        << "[Desktop Entry]\nType=Application\nName=Frobnicator\nExec="
        << (home() / "Applications/frobnicator.AppImage").string() << "\n";
    // A working launcher beside the broken one shows that the scan read this folder, since an
    // empty result would look the same as no scan of it.
    std::ofstream(th.write("home/.local/share/applications/editor.desktop", "").string())
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true %F\n";
    const auto categories = scanRecording(Section::applications);
    ASSERT_EQ(categories.size(), 1u);
    ASSERT_EQ(categories[0].items.size(), 1u);
    EXPECT_EQ(categories[0].items[0].id, "app:editor");
}
