/*
 * Checks the decision logic of the memory watch, which takes one reading, an optional sweep of
 * application groups and a time at each step, and returns a warning, whether to announce it and
 * which group to focus. The core keeps vitals history, a memory trail per group and the key of the
 * last announced warning between steps, so the order and spacing of calls decide the results. Time
 * is passed in as offsets from a fixed start, and nothing here waits.
 */
#include "monitor/MemoryWatchCore.h"

#include <gtest/gtest.h>

using namespace varnelle;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t MB = 1'000'000;
const Date t0 = Date(std::chrono::hours(24 * 20000));

// Memory use stays at half of the total, so a test raises a warning by changing pressure or swap
// alone, or by the groups it passes.
SystemVitals vitals(MemoryPressure pressure = MemoryPressure::normal,
                    std::optional<std::int64_t> swap = 0)
{
    SystemVitals v;
    v.memoryUsedBytes = 4'000 * MB;
    v.memoryTotalBytes = 8'000 * MB;
    v.memoryPressure = pressure;
    v.swapUsedBytes = swap;
    return v;
}

AppProcessGroup group(std::string id, std::string name, std::int64_t memory)
{
    AppProcessGroup g;
    g.id = std::move(id);
    g.appName = std::move(name);
    g.memoryBytes = memory;
    return g;
}

} // namespace

TEST(MemoryWatchCore, TrailsKeepThreeMinutesAndTrendsNeedOneMinute)
{
    MemoryWatchCore core;
    // Sweeps 30 s apart; the app grows fast (from 100 MB by 300 MB a sweep).
    for (int sweep = 0; sweep < 9; ++sweep) {
        const auto outcome = core.step(
            vitals(), std::vector{group("org.gnome.Epiphany", "Web", (100 + 300 * sweep) * MB)},
            t0 + std::chrono::seconds(30 * sweep));
        if (sweep < 2)
            EXPECT_FALSE(outcome.warning) << sweep; // span 0 s, then 30 s: no trend
        else
            EXPECT_TRUE(outcome.warning) << sweep;
    }
    // The last sweep is at 240 s, so the trail reaches back to 60 s: seven samples from 60 to 240
    // in steps of 30.
    const auto& trail = core.trail().at("org.gnome.Epiphany");
    EXPECT_EQ(trail.size(), 7u); // ages 0 to 180 s
    EXPECT_EQ(trail.front().at, t0 + 60s);
}

TEST(MemoryWatchCore, ASampleExactly180SecondsOldStays)
{
    MemoryWatchCore core;
    core.step(vitals(), std::vector{group("a", "A", MB)}, t0);
    core.step(vitals(), std::vector{group("a", "A", MB)}, t0 + 180s);
    EXPECT_EQ(core.trail().at("a").size(), 2u);
    // The first sample is now 181 s old and drops out as the new one enters, so the count stays at
    // 2 while the front moves on.
    core.step(vitals(), std::vector{group("a", "A", MB)}, t0 + 181s);
    EXPECT_EQ(core.trail().at("a").size(), 2u);
    EXPECT_EQ(core.trail().at("a").front().at, t0 + 180s);
}

TEST(MemoryWatchCore, AGroupMissingFromASweepLosesItsTrail)
{
    MemoryWatchCore core;
    core.step(vitals(), std::vector{group("a", "A", MB), group("b", "B", MB)}, t0);
    core.step(vitals(), std::vector{group("a", "A", MB)}, t0 + 30s);
    EXPECT_EQ(core.trail().count("b"), 0u);
    EXPECT_EQ(core.lastGroups().count("b"), 0u);
    core.step(vitals(), std::vector{group("a", "A", MB), group("b", "B", MB)}, t0 + 60s);
    // The group's return starts a fresh trail; its sample from before the gap does not count
    // towards a trend.
    EXPECT_EQ(core.trail().at("b").size(), 1u);
    // An empty list is a sweep that found no groups and clears everything, unlike nullopt, which
    // means that no sweep was made.
    core.step(vitals(), std::vector<AppProcessGroup>{}, t0 + 90s);
    EXPECT_TRUE(core.trail().empty());
    EXPECT_TRUE(core.lastGroups().empty());
}

TEST(MemoryWatchCore, StepsWithoutGroupsKeepTheLastSweep)
{
    MemoryWatchCore core;
    core.step(vitals(), std::vector{group("small", "Small", MB), group("big", "Editor", 900 * MB)},
              t0);
    // Pressure sustained for two minutes, with no sweeps in between.
    std::optional<MemoryWatchCore::Outcome> last;
    // Nine steps run from 15 s to 135 s, so the pressure has lasted exactly 120 s at the last one.
    // That is where the warning is first announced, as the notify flag below shows.
    for (int i = 0; i <= 8; ++i)
        last = core.step(vitals(MemoryPressure::warning), std::nullopt,
                         t0 + std::chrono::seconds(15 * (i + 1)));
    ASSERT_TRUE(last->warning);
    EXPECT_EQ(last->warning->concern, MemoryConcern::sustainedPressure);
    // The name comes from the sweep at t0, where this group is the heaviest with 900 MB against 1
    // MB.
    EXPECT_EQ(last->warning->appName, "Editor");
    EXPECT_TRUE(last->shouldNotify);
    EXPECT_EQ(last->focusGroupID, "big");
}

TEST(MemoryWatchCore, AWarningIsAnnouncedOnceUntilAQuietStep)
{
    MemoryWatchCore core;
    auto swapStep = [&](Date at, std::int64_t swap) {
        return core.step(vitals(MemoryPressure::normal, swap), std::nullopt, at);
    };
    // Growth is measured against an earlier sample, so a first reading of zero has to be in the
    // history.
    swapStep(t0, 0);
    int notified = 0;
    for (int i = 1; i <= 10; ++i) {
        const auto outcome = swapStep(t0 + std::chrono::seconds(10 * i), 1'000 * MB * i);
        ASSERT_TRUE(outcome.warning) << i;
        EXPECT_EQ(outcome.warning->concern, MemoryConcern::swapGrowth);
        EXPECT_FALSE(outcome.focusGroupID); // names no application
        notified += outcome.shouldNotify ? 1 : 0;
    }
    EXPECT_EQ(notified, 1);
    // The key joins the concern and the application name, with a dash when the warning names none.
    EXPECT_EQ(core.alertedKey(), "swapGrowth|-");

    // Swap stops growing for over two minutes: no warning, then growth again notifies again.
    const auto quiet = swapStep(t0 + 400s, 10'000 * MB);
    // The last growth was at 100 s, to the same 10,000 MB, so 300 s later nothing is growing. This
    // quiet step also clears the announced key, which lets the next warning notify.
    EXPECT_EQ(quiet, MemoryWatchCore::Outcome{});
    EXPECT_FALSE(core.alertedKey());
    swapStep(t0 + 410s, 10'000 * MB);
    EXPECT_TRUE(swapStep(t0 + 420s, 11'000 * MB).shouldNotify);
}

TEST(MemoryWatchCore, AnAppGrowthWarningFocusesItsGroupWhenFirstAnnounced)
{
    MemoryWatchCore core;
    core.step(vitals(),
              std::vector{group("other", "Terminal", 50 * MB), group("x", "Editor", 100 * MB)}, t0);
    // The editor gains 300 MB over the 60 s a trend needs, while the terminal stays level and is
    // not blamed.
    const auto first = core.step(
        vitals(), std::vector{group("other", "Terminal", 50 * MB), group("x", "Editor", 400 * MB)},
        t0 + 60s);
    ASSERT_TRUE(first.warning);
    EXPECT_EQ(first.warning->concern, MemoryConcern::appGrowth);
    EXPECT_EQ(first.warning->appName, "Editor");
    EXPECT_TRUE(first.shouldNotify);
    EXPECT_EQ(first.focusGroupID, "x");

    const auto again = core.step(
        vitals(), std::vector{group("other", "Terminal", 50 * MB), group("x", "Editor", 700 * MB)},
        t0 + 90s);
    // The warning is still present with the same key, so it is neither announced nor focused a
    // second time.
    EXPECT_EQ(again.warning->key(), first.warning->key());
    EXPECT_FALSE(again.shouldNotify);
    EXPECT_FALSE(again.focusGroupID);
}

TEST(MemoryWatchCore, ResetForgetsTheAnnouncedWarningAndZeroTotalsReadAsZero)
{
    MemoryWatchCore core;
    core.step(vitals(MemoryPressure::normal, 0), std::nullopt, t0);
    EXPECT_TRUE(
        core.step(vitals(MemoryPressure::normal, 2'000 * MB), std::nullopt, t0 + 10s).shouldNotify);
    // The warning after this has the same key as the one just announced. It can notify again only
    // if the reset forgets that key along with the history.
    core.reset();
    EXPECT_TRUE(core.history().empty());
    core.step(vitals(MemoryPressure::normal, 0), std::nullopt, t0 + 20s);
    EXPECT_TRUE(
        core.step(vitals(MemoryPressure::normal, 2'000 * MB), std::nullopt, t0 + 30s).shouldNotify);

    SystemVitals empty;
    core.step(empty, std::nullopt, t0 + 40s);
    // A reading with no memory total must give a fraction of 0, where a plain division would give
    // NaN.
    EXPECT_EQ(core.history().back().usedFraction, 0);
}

TEST(MemoryWatchCore, HistoryKeepsTenMinutes)
{
    MemoryWatchCore core;
    for (int i = 0; i <= 50; ++i)
        core.step(vitals(), std::nullopt, t0 + std::chrono::seconds(15 * i));
    EXPECT_EQ(core.history().front().at, t0 + 150s); // 750 − 600
    // Both ends are kept: 600 s in steps of 15 s is 40 intervals and so 41 samples.
    EXPECT_EQ(core.history().size(), 41u);
}
