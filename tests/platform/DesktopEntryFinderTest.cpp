/*
 * A small tree of user, system and exported application folders is written under a temporary root,
 * and the finder is asked which desktop entries it sees there. The order of the folder list
 * decides which copy of an id counts, so the fixture gives several ids both a user and a system
 * copy. Autostart folders and the default folder list are reached through XdgPaths with a lambda
 * standing in for the environment. The program lookups at the end use the real file system.
 */
#include "platform/DesktopEntryFinder.h"
#include "platform/XdgPaths.h"

#include "common/TestSupport.h"
#include "core/base/Errors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the files, so comparisons against a list also check the finder's ordering.
std::vector<std::string> ids(const std::vector<DesktopEntryFile>& files)
{
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.id);
    return out;
}

// The extra text lands in the same group after Exec, so it must be whole key lines that end in a
// newline.
std::string app(const std::string& name, const std::string& extra = "")
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

class DesktopEntryFinderTest : public ::testing::Test {
protected:
    // Each file stands for one rule: foo is shadowed, bar is hidden by the user's copy, broken has
    // a user copy that does not parse, and Notepad sits in a subfolder. The rest differ by suffix,
    // type, display keys or TryExec. Adding a file here can change the exact lists and counts that
    // the tests expect.
    void SetUp() override
    {
        user = temp.dataHome() / "applications";
        system = temp.root() / "usr/share/applications";
        temp.write("home/.local/share/applications/foo.desktop", app("User Foo"));
        temp.write("usr/share/applications/foo.desktop", app("System Foo"));
        temp.write("home/.local/share/applications/bar.desktop", app("Bar", "Hidden=true\n"));
        temp.write("usr/share/applications/bar.desktop", app("System Bar"));
        temp.write("home/.local/share/applications/broken.desktop", "not a desktop entry");
        temp.write("usr/share/applications/broken.desktop", app("Valid Broken"));
        temp.write("usr/share/applications/wine/Programs/Notepad.desktop", app("Notepad"));
        temp.write("usr/share/applications/readme.txt", app("Not an entry"));
        temp.write("usr/share/applications/link.desktop",
                   "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        temp.write("usr/share/applications/nodisplay.desktop", app("Quiet", "NoDisplay=true\n"));
        temp.write("usr/share/applications/kde.desktop", app("Kde", "OnlyShowIn=KDE;\n"));
        temp.write("usr/share/applications/tryexec-missing.desktop",
                   app("Gone", "TryExec=/nonexistent/program\n"));
        temp.write("usr/share/applications/tryexec-sh.desktop", app("Shell", "TryExec=sh\n"));
        // A Flatpak export is a link into the deployment.
        const auto deployed = temp.write(
            "flatpak/app/org.example.Tool/files/share/applications/org.example.Tool.desktop",
            app("Tool", "X-Flatpak=org.example.Tool\n"));
        fs::create_directories(temp.root() / "exports/share/applications");
        fs::create_symlink(deployed,
                           temp.root() / "exports/share/applications/org.example.Tool.desktop");
    }

    // The user folder comes first because earlier folders take precedence; swapping the first two
    // would make "System Foo" win.
    std::vector<fs::path> folders() const
    {
        return {user, system, temp.root() / "exports/share/applications"};
    }

    test::TempHome temp;
    fs::path user, system;
};

TEST_F(DesktopEntryFinderTest, TheFirstFolderWinsAnIdAndHiddenRemovesIt)
{
    DesktopEntryFinder finder(folders(), Subfolders::include);
    EXPECT_EQ(finder.find("foo.desktop")->entry.name(""), "User Foo");
    EXPECT_EQ(finder.find("foo.desktop")->directory, user);
    EXPECT_FALSE(finder.find("bar.desktop")); // hidden by the user's copy
    // A copy that fails to parse does not claim its id, unlike a hidden one, so the system copy is
    // found.
    EXPECT_EQ(finder.find("broken.desktop")->entry.name(""), "Valid Broken");
    // The id is the path below the applications folder with slashes turned into dashes:
    // wine/Programs/Notepad.desktop becomes wine-Programs-Notepad.desktop.
    EXPECT_EQ(finder.find("wine-Programs-Notepad.desktop")->path,
              system / "wine/Programs/Notepad.desktop");
    EXPECT_FALSE(finder.find("readme.txt"));
    EXPECT_FALSE(finder.find("fifo.desktop"));
    const auto tool = finder.find("org.example.Tool.desktop");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->entry.string("X-Flatpak"), "org.example.Tool");
}

TEST_F(DesktopEntryFinderTest, ApplicationsAreWhatAMenuWouldShow)
{
    // Results come folder by folder: foo from the user folder, then three from the system folder,
    // then the export. For GNOME, the hidden, Link, NoDisplay and KDE-only entries and the one
    // whose TryExec is missing drop out.
    DesktopEntryFinder finder(folders(), Subfolders::include);
    EXPECT_EQ(
        ids(finder.applications({"GNOME"}, "/usr/bin:/bin")),
        (std::vector<std::string>{"foo.desktop", "broken.desktop", "tryexec-sh.desktop",
                                  "wine-Programs-Notepad.desktop", "org.example.Tool.desktop"}));
    EXPECT_EQ(ids(finder.applications({"KDE"}, "")).size(), 5u); // kde in, shell's TryExec out
}

TEST_F(DesktopEntryFinderTest, AutostartFoldersAreReadWithoutSubfolders)
{
    temp.write("home/.config/autostart/mine.desktop", app("Mine"));
    temp.write("home/.config/autostart/nested/deeper.desktop", app("Deeper"));
    temp.write("etc/xdg/autostart/mine.desktop", app("System Mine"));
    temp.write("etc/xdg/autostart/other.desktop", app("Other"));
    // Only the two configuration variables are answered; the others count as unset, so the
    // machine's own environment cannot leak into the test.
    const auto paths = XdgPaths::resolve(
        [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_DIRS")
                return (temp.root() / "etc/xdg").string();
            if (name == "XDG_CONFIG_HOME")
                return temp.configHome().string();
            return std::nullopt;
        },
        temp.home(), Sandbox::none);
    // The user's autostart folder precedes the system one, so mine.desktop is listed once, with
    // the user's name. The entry in the nested folder is left out by Subfolders::exclude.
    DesktopEntryFinder finder(DesktopEntryFinder::autostartDirectories(paths), Subfolders::exclude);
    EXPECT_EQ(ids(finder.entries()), (std::vector<std::string>{"mine.desktop", "other.desktop"}));
    EXPECT_EQ(finder.find("mine.desktop")->entry.name(""), "Mine");

    // The token is already stopped when the finder is built, so the exception has to come from the
    // constructor itself.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(DesktopEntryFinder(folders(), Subfolders::include, stop.get_token()),
                 CancellationError);
}

TEST(DesktopEntryFinderFolders, FlatpakAndSnapFoldersFollowTheDataDirsOnce)
{
    // The system Flatpak export is already in XDG_DATA_DIRS and must not be listed twice. The
    // user's Flatpak export and the snap folder are in neither variable, yet they follow at the
    // end.
    const auto paths = XdgPaths::resolve(
        [](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_DATA_DIRS")
                return "/usr/share:/var/lib/flatpak/exports/share";
            if (name == "XDG_DATA_HOME")
                return "/home/ana/.local/share";
            return std::nullopt;
        },
        "/home/ana", Sandbox::none);
    EXPECT_EQ(
        DesktopEntryFinder::applicationDirectories(paths),
        (std::vector<fs::path>{"/home/ana/.local/share/applications", "/usr/share/applications",
                               "/var/lib/flatpak/exports/share/applications",
                               "/home/ana/.local/share/flatpak/exports/share/applications",
                               "/var/lib/snapd/desktop/applications"}));
    EXPECT_EQ(DesktopEntryFinder::resolveProgram("sh", "relative:/bin:/usr/bin")->filename(), "sh");
    // A name with a slash that is not absolute is not looked up in the search path, even though
    // joining it to "/" would give /bin/sh.
    EXPECT_FALSE(DesktopEntryFinder::resolveProgram("bin/sh", "/"));
    EXPECT_FALSE(DesktopEntryFinder::resolveProgram("/etc/passwd", "")); // not executable
}

} // namespace
} // namespace varnelle::platform
