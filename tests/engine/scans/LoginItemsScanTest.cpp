/*
 * Checks the login list of the performance section against real autostart entries and systemd
 * units written under the fixture's root. The fixture redirects XDG_CONFIG_DIRS and the engine's
 * systemd folder there, so that startup items of the machine running the tests stay out of the
 * results. A test writes its files, then calls scanLogin(), which builds the engine if needed,
 * scans and hands back the single category. The last test passes a scanned item on to clean() and
 * scans again to see the change.
 */
#include "engine/EngineFixture.h"
#include "engine/scans/LoginItemsScan.h"

#include <cstdlib>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

class LoginItemsScanTest : public EngineFixture {
protected:
    LoginItemsScanTest()
    {
        // Copied into a std::string before setenv runs, because a later setenv may invalidate the
        // pointer that getenv returned.
        const char* old = std::getenv("XDG_CONFIG_DIRS");
        if (old)
            m_savedConfigDirs = old;
        ::setenv("XDG_CONFIG_DIRS", outside("etc/xdg").c_str(), 1);
    }
    ~LoginItemsScanTest() override
    {
        // A variable that was unset before is unset again; giving it an empty value would leave
        // later tests in this process a different environment.
        if (m_savedConfigDirs)
            ::setenv("XDG_CONFIG_DIRS", m_savedConfigDirs->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_DIRS");
    }

    LinuxMaintenanceEngine& loginEngine()
    {
        // Built on first use and then reused, so the systemd redirection has to be in the options
        // before m_engine exists.
        if (!m_engine) {
            auto o = options();
            o.systemdConfig = outside("etc/systemd");
            m_engine = std::make_unique<LinuxMaintenanceEngine>(o);
        }
        return *m_engine;
    }

    ScanCategory scanLogin()
    {
        // Puts the redirected engine into m_engine before scanRecording runs; the returned
        // reference is not needed here.
        loginEngine();
        auto categories = scanRecording(Section::performance);
        // An ASSERT macro cannot be used in a function that returns a value, so an unexpected
        // empty result becomes a blank category instead of a front() on nothing.
        EXPECT_EQ(categories.size(), 1u);
        return categories.empty() ? ScanCategory{} : categories.front();
    }

    fs::path ownEntry() const
    {
        return th.configHome() / "autostart/com.brinmoor.varnelle.desktop";
    }

    std::optional<std::string> m_savedConfigDirs;
};

TEST_F(LoginItemsScanTest, TheOwnItemFollowsItsAutostartEntry)
{
    struct Case {
        // No value means that no file is written for this row.
        std::optional<std::string> contents;
        const char* detail;
        bool removable;
    };
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=varnelle --background\n";
    const Case cases[] = {
        {std::nullopt, "Not currently set to open at login", false},
        {entry, "Varnelle opens automatically at login \u2014 Clean disables it", true},
        {entry + "Hidden=true\n", "Not currently set to open at login", false},
        {entry + "X-GNOME-Autostart-enabled=false\n", "Not currently set to open at login", false},
        {"not a desktop entry at all", "Login item status unknown", false},
    };
    for (const auto& c : cases) {
        // The rows share one path, so the previous row's file has to go first; remove() accepts a
        // missing file, as on the first row.
        fs::remove(ownEntry());
        if (c.contents)
            th.write("home/.config/autostart/com.brinmoor.varnelle.desktop", *c.contents);
        const auto category = scanLogin();
        ASSERT_FALSE(category.items.empty());
        const auto& own = category.items.front();
        EXPECT_EQ(own.id, "login:smappservice:mainApp");
        EXPECT_EQ(own.path, "smappservice:mainApp");
        EXPECT_EQ(own.displayName, "Varnelle");
        EXPECT_EQ(own.detail, c.detail);
        EXPECT_EQ(own.isRemovable, c.removable);
        EXPECT_FALSE(own.isSelectedByDefault);
        EXPECT_EQ(category.items.size(), 1u); // the own entry is never listed as an agent
    }
    EXPECT_TRUE(events.size() == 1 && events.front().kind() == ScanEvent::Kind::sectionStarted)
        << "the login list sends no category events";
}

// The expected order is by source, then by file name: the user's autostart folder, the system's,
// the user's units, the administrator's. So tracker comes before zeta although zeta is written
// first, and files with other extensions drop out.
TEST_F(LoginItemsScanTest, ListsAutostartEntriesAndUserUnitsInOrder)
{
    const std::string runs = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
    th.write("home/.config/autostart/zeta.desktop", runs);
    th.write("home/.config/autostart/notes.txt", "x");
    th.write("home/.config/autostart/disabled.desktop", runs + "Hidden=true\n");
    // The person's file of the same name overrides the system's entry.
    th.write("home/.config/autostart/tracker.desktop", runs);
    th.write("etc/xdg/autostart/tracker.desktop", runs);
    th.write("etc/xdg/autostart/alpha.desktop", runs);
    th.write("etc/xdg/autostart/off.desktop", runs + "X-GNOME-Autostart-enabled=false\n");
    // Overriding with Hidden=true is how a person turns a system entry off.
    th.write("home/.config/autostart/geoclue.desktop", runs + "Hidden=true\n");
    th.write("etc/xdg/autostart/geoclue.desktop", runs);
    th.write("home/.config/systemd/user/sync.service", "[Service]\nExecStart=/opt/sync\n");
    th.write("home/.config/systemd/user/sync.timer", "[Timer]\nOnCalendar=daily\n");
    // A second file of the same name below a .wants folder; the expected list has sync.service
    // once, from the folder above.
    th.write("home/.config/systemd/user/default.target.wants/sync.service", "[Service]\n");
    th.write("home/.config/systemd/user/readme.md", "x");
    // systemd treats a unit linked to /dev/null as masked, so it cannot start and is not expected
    // in the list.
    fs::create_symlink("/dev/null", th.configHome() / "systemd/user/masked.service");
    th.write("etc/systemd/user/admin.service", "[Service]\nExecStart=/opt/admin\n");

    const auto category = scanLogin();
    EXPECT_EQ(category.id, "performance.login");
    EXPECT_EQ(category.title, "Login & Background Items");
    EXPECT_EQ(category.subtitle, "What opens or runs in the background when you log in");
    std::vector<std::string> paths;
    // Starts at 1 because item 0 is the application's own row, which is present even without an
    // autostart entry.
    for (std::size_t i = 1; i < category.items.size(); ++i) {
        const auto& item = category.items[i];
        paths.push_back(item.path);
        EXPECT_EQ(item.id, "login:" + item.path);
        EXPECT_EQ(item.detail, "Autostart entry");
        EXPECT_EQ(item.bytes, 0);
        EXPECT_TRUE(item.isSizeMeasured);
        EXPECT_FALSE(item.isRemovable);
        EXPECT_FALSE(item.isSelectedByDefault);
    }
    const auto config = th.configHome().string();
    EXPECT_EQ(paths, (std::vector<std::string>{
                         config + "/autostart/tracker.desktop", config + "/autostart/zeta.desktop",
                         outside("etc/xdg/autostart/alpha.desktop").string(),
                         config + "/systemd/user/sync.service", config + "/systemd/user/sync.timer",
                         outside("etc/systemd/user/admin.service").string()}));
    // Names drop the extension. Index 4 is sync.service, the fourth path above, shifted by one for
    // the own row.
    EXPECT_EQ(category.items[1].displayName, "tracker");
    EXPECT_EQ(category.items[4].displayName, "sync");
}

TEST_F(LoginItemsScanTest, CleaningTheOwnItemRemovesItsEntry)
{
    th.write("home/.config/autostart/com.brinmoor.varnelle.desktop",
             "[Desktop Entry]\nType=Application\nExec=varnelle\n");
    const auto category = scanLogin();
    ASSERT_TRUE(category.items.front().isRemovable);
    const auto result = loginEngine().clean({category.items.front()}, {});
    EXPECT_FALSE(fs::exists(ownEntry()));
    // A fresh scan looks at the folder again: the row stays in the list, and its text goes back to
    // the one for a missing entry.
    EXPECT_EQ(scanLogin().items.front().detail, "Not currently set to open at login");
    (void)result;
}

} // namespace
