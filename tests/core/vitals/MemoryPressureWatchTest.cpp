/*
 * Covers the rules that turn a history of memory readings and app growth into at most one warning,
 * the bookkeeping that keeps it from being announced twice, and the test for processes that must
 * be left alone. The memory rules receive the readings and the current time as arguments, and the
 * helpers place both at offsets from one fixed instant, so no test waits or reads a clock. A
 * warning's key links the two halves of the memory rules: the caller keeps the last key and hands
 * it back with the next warning.
 */
#include "core/vitals/MemoryPressureWatch.h"
#include "core/process/ProtectedProcess.h"
#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

namespace W = MemoryPressureWatch;
using P = MemoryPressure;

// Only distances from this instant matter to the tests; its own value does not.
const Date t0{std::chrono::seconds(1'800'000'000)};

Date at(double seconds)
{
    // The cast is needed where Date counts whole ticks, because a duration held as a double
    // doesn't convert to one implicitly.
    return t0 + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// Without a swap argument the reading carries no figure at all, which the swap rule treats
// differently from 0. The 0.5 is the same in every reading built here, so no expectation turns on
// it.
MemoryReading reading(double seconds, P pressure, std::optional<std::int64_t> swap = {})
{
    return {at(seconds), pressure, 0.5, swap};
}

// Pressure is sustained when an unbroken run of readings above normal, ending at the newest, spans
// at least 120 s from its first to its last reading. The newest must also be recent: 10 s old is
// accepted, 31 s is not.
TEST(MemoryPressureWatch, SustainedRunIsMeasuredByTime)
{
    std::vector<MemoryReading> h{reading(0, P::warning), reading(60, P::warning),
                                 reading(119, P::warning)};
    // The clock is already 129 s past the first reading, but only the span between readings
    // counts.
    EXPECT_EQ(W::sustainedPressure(h, at(129)), std::nullopt); // a 119 s run
    h.push_back(reading(120, P::warning));
    EXPECT_EQ(W::sustainedPressure(h, at(130)), P::warning);
    // The worst level within the run is reported, even though the newest reading is only a
    // warning.
    h[1].pressure = P::critical;
    EXPECT_EQ(W::sustainedPressure(h, at(130)), P::critical);
    EXPECT_EQ(W::sustainedPressure(h, at(151)), std::nullopt); // newest 31 s old
    EXPECT_EQ(W::sustainedPressure({}, at(0)), std::nullopt);
    // A single reading spans no time, so even a critical one is not sustained.
    EXPECT_EQ(W::sustainedPressure({reading(0, P::critical)}, at(0)), std::nullopt);

    // The normal reading at 60 s ends the first run, so counting restarts at 70 s: a reading at
    // 200 s makes 130 s, one at 180 s only 110 s.
    std::vector<MemoryReading> broken{reading(0, P::warning), reading(60, P::normal),
                                      reading(70, P::warning), reading(200, P::warning)};
    EXPECT_EQ(W::sustainedPressure(broken, at(210)), P::warning); // 70 → 200
    broken.back() = reading(180, P::warning);
    EXPECT_EQ(W::sustainedPressure(broken, at(190)), std::nullopt); // 110 s
    // Once the newest reading is normal, no run is current, whatever came before it.
    broken.push_back(reading(300, P::normal));
    EXPECT_EQ(W::sustainedPressure(broken, at(300)), std::nullopt); // newest normal
}

// Growth is the newest swap figure in the window minus the oldest one there. It is reported from
// 536,870,912 bytes (512 MiB) upwards, and one byte less gives nothing.
TEST(MemoryPressureWatch, SwapGrowthComparesTheEndPoints)
{
    const Date now = at(200);
    EXPECT_EQ(
        W::swapGrowth(
            {reading(95, P::normal, 1'000'000'000), reading(195, P::normal, 1'536'870'912)}, now),
        536'870'912);
    EXPECT_EQ(
        W::swapGrowth(
            {reading(95, P::normal, 1'000'000'000), reading(195, P::normal, 1'536'870'911)}, now),
        std::nullopt);
    // The figures differ by 2 billion bytes, but with no time between them there is no growth to
    // speak of.
    EXPECT_EQ(
        W::swapGrowth({reading(150, P::normal, 0), reading(150, P::normal, 2'000'000'000)}, now),
        std::nullopt); // same time
    // Readings without a figure are not taken as 0, so the one at 150 s has nothing to be compared
    // with.
    EXPECT_EQ(
        W::swapGrowth(
            {reading(150, P::normal, 0), reading(160, P::normal), reading(190, P::normal)}, now),
        std::nullopt); // one figure only
    // Outside the window: the old low point does not count.
    EXPECT_EQ(W::swapGrowth({reading(10, P::normal, 0), reading(100, P::normal, 1'500'000'000),
                             reading(190, P::normal, 1'600'000'000)},
                            now),
              std::nullopt);
    // A dip in between is ignored.
    EXPECT_EQ(W::swapGrowth({reading(100, P::normal, 1'000'000'000), reading(150, P::normal, 0),
                             reading(190, P::normal, 2'000'000'000)},
                            now),
              1'000'000'000);
}

// Growth of 1 GiB is enough whatever the starting size. A smaller rise can also count when it is
// large beside the start: 536,870,912 to 805,306,368 adds 256 MiB, which is half as much again. A
// large share alone is not enough.
TEST(MemoryPressureWatch, AppGrowthRule)
{
    struct Case {
        std::int64_t from, to;
        double seconds;
        bool fast;
    };
    // The fourth row grows by 65 percent but by only 260 million bytes, just under 256 MiB, and
    // fails. Rows with a time span of zero or NaN fail even with almost 5 billion bytes of growth,
    // since no rate can be told from them.
    const Case cases[] = {
        {0, 1'073'741'824, 60, true},
        {0, 1'073'741'823, 60, false},
        {536'870'912, 805'306'368, 60, true},
        {400'000'000, 660'000'000, 60, false},
        {100, 5'000'000'000, 0, false},
        {5'000'000'000, 4'000'000'000, 60, false},
        {2'000'000'000, 3'073'741'824, 60, true},
        {100, 5'000'000'000, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W::isGrowingFast({"A", c.from, c.to, c.seconds}), c.fast)
            << c.from << " → " << c.to;
}

TEST(MemoryPressureWatch, EvaluateChoosesOneWarning)
{
    // The run lasts 130 s and is judged 5 s after its last reading, so it passes both the length
    // and the age check.
    const std::vector<MemoryReading> pressed{reading(0, P::warning), reading(130, P::warning)};
    const std::vector<AppMemoryTrend> growing{{"Slack", 0, 2'000'000'000, 60},
                                              {"Firefox", 0, 3'000'000'000, 60},
                                              {"Code", 0, 3'000'000'000, 60}};

    // Sustained pressure names the fastest grower, not the heaviest app.
    auto w = W::evaluate(pressed, growing, std::string("gnome-shell"), at(135));
    // ASSERT ends the test here if there is no warning; the lines below would otherwise read
    // through an empty optional.
    ASSERT_TRUE(w);
    EXPECT_EQ(w->concern, MemoryConcern::sustainedPressure);
    EXPECT_EQ(w->pressure, P::warning);
    EXPECT_EQ(w->appName, "Firefox"); // tie with Code: the earlier wins
    EXPECT_EQ(w->title, "Your computer is running low on memory");
    EXPECT_EQ(w->body, "Linux has been squeezing apps for memory for the last few minutes. "
                       "Firefox is holding the most \u2014 closing it now is the quickest way "
                       "to get ahead of it.");

    // With no growing app and no heaviest app to name, the name stays empty and the text gives
    // general advice instead.
    w = W::evaluate(pressed, {}, std::nullopt, at(135));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->appName, std::nullopt);
    EXPECT_EQ(w->body, "Linux has been squeezing apps for memory for the last few minutes. "
                       "Closing an app you're not using now is the quickest way to get ahead "
                       "of it.");

    // A single warning reading makes no sustained run, so the swap rule decides: 600,000,000 bytes
    // more is above its limit. No app is growing here, so the heaviest app passed in is the one
    // named.
    const std::vector<MemoryReading> swapping{reading(0, P::normal, 0),
                                              reading(100, P::warning, 600'000'000)};
    w = W::evaluate(swapping, {}, std::string("Firefox"), at(100));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->concern, MemoryConcern::swapGrowth);
    EXPECT_EQ(w->pressure, P::warning);
    EXPECT_EQ(w->title, "Your computer is writing memory to disk");
    // The size goes through the same formatter as the program's text, so this checks the sentence
    // and not the number format.
    EXPECT_EQ(w->body, "It has moved " + formattedBytes(600'000'000) +
                           " of memory onto the disk in the last two minutes, which is what "
                           "makes a computer feel slow. Firefox is holding the most.");
    // The key joins the concern and the app's name, with "-" where no app is named, so the same
    // concern about another app is a different warning.
    EXPECT_EQ(w->key(), "swapGrowth|Firefox");
    w = W::evaluate(swapping, {}, std::nullopt, at(100));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->key(), "swapGrowth|-");

    // Growth alone is enough for a warning, even without a single reading; the pressure is then
    // given as normal.
    w = W::evaluate({}, growing, std::nullopt, at(0));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->concern, MemoryConcern::appGrowth);
    EXPECT_EQ(w->pressure, P::normal);
    EXPECT_EQ(w->title, "Firefox is using more and more memory");
    EXPECT_EQ(w->body, "It has grown by " + formattedBytes(3'000'000'000) +
                           " in the last couple of minutes. If it keeps going, Linux will "
                           "start slowing everything else down.");

    EXPECT_EQ(W::evaluate({reading(0, P::normal)}, {{"Calm", 100, 200, 60}}, std::string("Firefox"),
                          at(1)),
              std::nullopt); // the heaviest app alone warns of nothing
}

// A warning is announced when its key differs from the last one kept. When no warning is current
// the kept key becomes empty, so the same warning is announced again if it comes back later.
TEST(MemoryPressureWatch, AnnouncesEachDistinctWarningOnce)
{
    MemoryWarning swap;
    swap.concern = MemoryConcern::swapGrowth;
    const auto key = W::nextAlertedKey(swap);
    EXPECT_EQ(key, "swapGrowth|-");
    EXPECT_FALSE(W::shouldNotify(key, swap));
    auto named = swap;
    named.appName = "Firefox";
    EXPECT_TRUE(W::shouldNotify(key, named));
    EXPECT_FALSE(W::shouldNotify(key, std::nullopt));
    EXPECT_TRUE(W::shouldNotify(std::nullopt, swap));
    EXPECT_EQ(W::nextAlertedKey(std::nullopt), std::nullopt);
}

// At 700 s the reading from 0 s is too old and goes, while the one from 100 s, 600 s old, is still
// kept. A reading dated after the current time is kept as well.
TEST(MemoryPressureWatch, TrimKeepsTheWindowAndTheFuture)
{
    const auto kept = W::trimmed(
        {reading(0, P::normal), reading(100, P::normal), reading(800, P::normal)}, at(700));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].at, at(100));
    EXPECT_EQ(kept[1].at, at(800));
}

// Either the name or the identifier is enough: "anything" is held through its identifier, and
// "Dock" through its name despite an unrelated one. Names are compared with their exact letter
// case.
TEST(ProtectedProcess, NamesAndIdentifiers)
{
    EXPECT_TRUE(ProtectedProcess::isProtected("Finder", std::nullopt));
    EXPECT_FALSE(ProtectedProcess::isProtected("finder", std::nullopt));
    EXPECT_TRUE(ProtectedProcess::isProtected("anything", std::string("com.apple.controlcenter")));
    EXPECT_TRUE(ProtectedProcess::isProtected("Dock", std::string("org.example.dock")));
    EXPECT_TRUE(ProtectedProcess::isProtected("x", std::string("com.brinmoor.varnelle")));
    for (const char* name :
         {"systemd", "init", "Xorg", "Xwayland", "gnome-shell", "kwin_wayland", "kwin_x11",
          "plasmashell", "dbus-daemon", "dbus-broker", "pipewire", "wireplumber", "pulseaudio",
          "NetworkManager", "polkitd", "gdm", "sddm", "systemd-logind", "varnelle"})
        EXPECT_TRUE(ProtectedProcess::isProtected(name, std::nullopt)) << name;
    EXPECT_FALSE(ProtectedProcess::isProtected("firefox", std::nullopt));
    EXPECT_FALSE(ProtectedProcess::isProtected("networkmanager", std::nullopt));
    // Adding or dropping an identifier makes this count fail, so the list can't change unnoticed.
    EXPECT_EQ(ProtectedProcess::bundleIDs().size(), 7u);
}

TEST(ProtectedProcess, KernelCutNamesStillMatch)
{
    // /proc/<pid>/comm keeps 15 bytes: long listed names arrive cut short.
    for (const char* comm : {"gnome-session-b", "gdm-session-wor", "xdg-desktop-por",
                             "systemd-journal", "systemd-resolve"})
        EXPECT_TRUE(ProtectedProcess::isProtected(comm, std::nullopt)) << comm;
    // Only an exact 15-byte cut counts: shorter prefixes are other programs.
    EXPECT_FALSE(ProtectedProcess::isProtected("gnome-session", std::nullopt));
    // These 11 bytes also begin the protected "xdg-desktop-por", but a name this short was not cut
    // by the kernel and must match in full.
    EXPECT_FALSE(ProtectedProcess::isProtected("xdg-desktop", std::nullopt));
}

// The virtual file system's daemons serve the file manager's shares, trash:// and phones:
// every member of the family is held, by name (cut or whole) or by program.
TEST(ProtectedProcess, TheFileManagersVirtualFileSystemDaemonsAreProtected)
{
    for (const char* comm :
         {"gvfsd", "gvfsd-fuse", "gvfsd-trash", "gvfsd-smb-brows", "gvfsd-mtp", "gvfsd-metadata",
          "gvfsd-network", "gvfs-udisks2-vo", "gvfs-mtp-volume", "gvfs-goa-volume"})
        EXPECT_TRUE(ProtectedProcess::isProtected(comm, std::nullopt)) << comm;
    // The process name matches nothing here, so the last part of the program's path decides.
    EXPECT_TRUE(ProtectedProcess::isProtected("renamed", std::nullopt,
                                              std::string_view("/usr/libexec/gvfsd-dnssd")));
    EXPECT_TRUE(ProtectedProcess::isProtected(
        "renamed", std::nullopt, std::string_view("/usr/libexec/gvfs-afc-volume-monitor")));
    // Only the start of the name makes a member.
    EXPECT_FALSE(ProtectedProcess::isProtected("my-gvfsd", std::nullopt));
    // The bare word lacks the "d" or hyphen that follows it in each of the names above.
    EXPECT_FALSE(ProtectedProcess::isProtected("gvfs", std::nullopt));
}

TEST(ProtectedProcess, DisplayServersSessionHelpersAndAgentsByNameOrProgram)
{
    for (const char* comm :
         {"kwin_wayland_wr", "Xvfb", "Xephyr", "Xvnc", "xinit", "startx", "gnome-session-c",
          "waybar", "swayidle", "swaylock", "ssh-agent", "gpg-agent", "polkit-gnome-au"})
        EXPECT_TRUE(ProtectedProcess::isProtected(comm, std::nullopt)) << comm;

    // The program is judged by the last part of its path, after removing the " (deleted)" that
    // Linux appends once the file on disk is replaced. An empty path and "/" have no such part, so
    // only the process name counts, and "notes-app" is not listed.
    const struct {
        const char* comm;
        const char* executable;
        bool isProtected;
    } programs[] = {
        {"notes-app", "/usr/bin/ssh-agent", true}, // renamed itself
        {"kwin_wayland_wr", "/usr/bin/kwin_wayland_wrapper", true},
        {"Xorg", "/usr/lib/xorg/Xorg", true},
        {"renamed", "/usr/bin/Xvfb (deleted)", true}, // upgraded while it runs
        {"notes-app", "/opt/notes/notes-app", false},
        {"notes-app", "/opt/ssh-agent/notes-app", false}, // a folder's name is no program
        {"notes-app", "", false},
        {"notes-app", "/", false},
    };
    for (const auto& p : programs)
        EXPECT_EQ(
            ProtectedProcess::isProtected(p.comm, std::nullopt, std::string_view(p.executable)),
            p.isProtected)
            << p.comm << " " << p.executable;
}

} // namespace
} // namespace varnelle
