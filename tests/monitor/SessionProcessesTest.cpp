#include "monitor/SessionProcesses.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/TerminationPolicy.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace varnelle {
namespace {

using test::FixtureTree;

constexpr uid_t kPerson = 1000;

// The lockers, settings daemons, panels, desktop-drawing file managers, notification daemons,
// compositors, applets and authentication agents of each desktop are never offered, by name
// alone, whatever the rule finds; the person's own applications are.
TEST(TerminationPolicy, EveryDesktopsSessionProgramsAreKeptByName)
{
    const std::map<std::string, std::vector<std::string>> protectedBy{
        {"GNOME",
         {"gnome-shell", "gsd-media-keys", "gsd-xsettings", "gsd-power", "gnome-keyring-daemon",
          "xdg-desktop-portal-gnome", "gnome-screensaver"}},
        {"KDE",
         {"plasmashell", "kded5", "kscreenlocker_greet", "org_kde_powerdevil", "xembedsniproxy",
          "kglobalaccel5", "polkit-kde-authentication-agent-1"}},
        {"Xfce",
         {"xfce4-session", "xfce4-screensaver", "xfsettingsd", "xfce4-notifyd",
          "xfce4-power-manager", "xfce4-power-man", "xfdesktop", "xfce4-panel", "xfconfd",
          "xfce-polkit", "light-locker"}},
        {"MATE",
         {"mate-screensaver", "mate-settings-daemon", "mate-settings-d", "caja", "mate-panel",
          "mate-notification-daemon", "mate-notificati", "mate-power-manager",
          "polkit-mate-authentication-agent-1"}},
        {"Cinnamon",
         {"cinnamon-screensaver", "csd-media-keys", "csd-power", "nemo-desktop",
          "cinnamon-settings-daemon", "cinnamon-polkit-agent"}},
        {"LXQt",
         {"lxqt-session", "lxqt-powermanagement", "lxqt-notificationd", "lxqt-panel", "pcmanfm-qt",
          "lxqt-policykit-agent", "lxqt-globalkeysd"}},
        {"LXDE", {"lxsession", "lxpanel", "pcmanfm", "lxpolkit", "openbox", "light-locker"}},
        {"Budgie", {"budgie-panel", "budgie-wm", "budgie-daemon", "budgie-polkit-dialog"}},
        {"tiling",
         {"i3lock", "swaylock", "swayidle", "xss-lock", "xautolock", "picom", "compton", "dunst",
          "mako", "nm-applet", "blueman-applet", "polybar", "waybar", "sxhkd"}},
    };
    const TerminationPolicy policy{kPerson, 1, {}, nullptr};
    for (const auto& [desktop, names] : protectedBy)
        for (const auto& name : names)
            EXPECT_FALSE(policy.mayTerminate(5000, kPerson, false, name))
                << desktop << ": " << name;
    for (const char* application :
         {"firefox", "gedit", "nautilus", "Thunar", "kate", "code", "thunderbird", "vlc"})
        EXPECT_TRUE(policy.mayTerminate(5000, kPerson, false, application)) << application;
}

// A fake /proc with the processes a desktop session runs.
class SessionFixture {
public:
    SessionFixture() { proc.write("stat", "cpu 1 1 1 1\nbtime 1700000000\n"); }

    void process(int pid, const std::string& comm, int ppid, const std::string& unit) const
    {
        const auto dir = std::to_string(pid) + "/";
        proc.write(dir + "stat", std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) +
                                     " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 1000 10 0 0 "
                                     "0 0 0 0 0 0 0 0 0 0 17 0 0 0\n");
        proc.write(dir + "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(kPerson) + "\t" +
                                       std::to_string(kPerson) + "\t0\t0\n");
        proc.write(dir + "cgroup",
                   "0::/user.slice/user-1000.slice/user@1000.service/" + unit + "\n");
    }

    FixtureTree proc;
    std::vector<std::pair<std::string, pid_t>> owners;
    double now = 100;

    std::shared_ptr<SessionProcesses> session()
    {
        return std::make_shared<SessionProcesses>(
            platform::ProcFs(proc.root()), [this] { return owners; }, [this] { return now; });
    }
};

// Programs no list names are still parts of the session when the session started them, when
// they run as its systemd units or from its autostart, or when they own one of its bus names;
// the person's own programs, run the same way otherwise, stay theirs to quit. The rows the
// sampler offers and the policy a stop is checked against agree.
TEST(TerminationPolicy, TheSessionsPartsAreFoundByRule)
{
    SessionFixture fixture;
    const std::string apps = "app.slice/";
    fixture.process(100, "xfce4-session", 1, "session.slice/xfce4-session.service");
    fixture.process(101, "lockerx", 100, apps + "app-lockerx-1.scope");
    fixture.process(102, "settingsy", 1, "session.slice/org.example.Settings.service");
    fixture.process(103, "traybits", 1, apps + "app-traybits@autostart.service");
    fixture.process(104, "notifierz", 1, apps + "app-notifierz-2.scope");
    fixture.process(105, "shell", 1, apps + "terminal.scope");
    fixture.process(106, "editor", 105, apps + "app-org.example.Editor-3.scope");
    fixture.process(107, "watcherw", 1, apps + "app-watcherw-4.scope");
    fixture.process(108, "sessionless", 1, apps + "app-sessionless-5.scope");
    fixture.owners = {{"org.freedesktop.Notifications", 104}, {"org.example.Editor", 106}};
    const auto session = fixture.session();
    const TerminationPolicy policy{kPerson, 1, {}, session};

    const std::map<pid_t, bool> offered{{101, false}, {102, false}, {103, false}, {104, false},
                                        {105, true},  {106, true},  {107, true},  {108, true}};
    LinuxProcessSampler::Options options;
    options.proc = platform::ProcFs(fixture.proc.root());
    options.policy = policy;
    const LinuxProcessSampler sampler(options);
    const auto samples = sampler.sampleProcesses();
    for (const auto& [pid, expected] : offered) {
        EXPECT_EQ(policy.mayTerminate(pid, kPerson, false, "x", std::nullopt, std::nullopt, 100),
                  expected)
            << pid;
        EXPECT_EQ(policy.mayRenice(pid, kPerson, false, "x"), expected) << pid;
        const auto sample = std::find_if(samples.begin(), samples.end(),
                                         [pid = pid](const auto& s) { return s.pid == pid; });
        ASSERT_NE(sample, samples.end()) << pid;
        EXPECT_EQ(sample->terminable, expected) << pid;
    }

    // A status notifier watcher that appears later is found once the bus's owners are read
    // again.
    fixture.owners.emplace_back("org.kde.StatusNotifierWatcher", 107);
    EXPECT_TRUE(policy.mayTerminate(107, kPerson, false, "x"));
    fixture.now += SessionProcesses::busOwnersFor;
    EXPECT_FALSE(policy.mayTerminate(107, kPerson, false, "x"));
    EXPECT_TRUE(policy.mayTerminate(108, kPerson, false, "x"));
}

} // namespace
} // namespace varnelle
