/*
 * Checks the timer that tells how long a scan has run and whether it has gone quiet, then the
 * texts made from those times. Begin starts the run, touch marks progress, freeze fixes the
 * elapsed time and reset returns to idle. Callers pass in the time on each call.
 */
#include "core/ManualClock.h"
#include "core/scan/ScanLiveness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnelle {
namespace {

TEST(ScanLiveness, RunsQuietsAndFreezes)
{
    test::ManualClock clock;
    const double t0 = clock.seconds();
    ScanLiveness live;
    live.touch(t0);
    EXPECT_EQ(live, ScanLiveness{}); // touch before begin leaves it idle
    EXPECT_EQ(live.quietFor(t0 + 100), std::nullopt);

    live.begin(t0);
    EXPECT_EQ(live.quietFor(t0 + 14.9), std::nullopt);
    // The quiet threshold is 15 seconds and includes its own edge: 14.9 gives nothing, 15 is
    // reported.
    EXPECT_EQ(live.quietFor(t0 + 15), 15.0);
    live.touch(t0 + 10);
    // Quiet time counts from the touch, 24 - 10 = 14, while elapsed time still counts from the
    // start.
    EXPECT_EQ(live.quietFor(t0 + 24), std::nullopt);
    EXPECT_EQ(live.elapsed(t0 + 24), 24.0);
    EXPECT_EQ(live.elapsed(t0 - 5), 0.0); // a clock read before the start is no time at all

    live.freeze(t0 + 30);
    EXPECT_EQ(live.elapsed(t0 + 1000), 30.0);
    EXPECT_EQ(live.quietFor(t0 + 1000), std::nullopt);
    live.freeze(t0 + 50);
    live.touch(t0 + 60);
    // The first freeze stands, so neither the later freeze nor the touch moves the 30 seconds.
    EXPECT_EQ(live.elapsed(t0 + 1000), 30.0);

    live.begin(t0 + 100);
    EXPECT_EQ(live.elapsed(t0 + 101), 1.0);
    live.reset();
    EXPECT_EQ(live, ScanLiveness{});
    EXPECT_EQ(live.elapsed(t0), std::nullopt);
}

TEST(ScanLiveness, BadClockReadingsCountAsZero)
{
    ScanLiveness live;
    live.begin(std::nan(""));
    EXPECT_EQ(live.startedAt, 0.0);
    EXPECT_EQ(live.elapsed(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(live.quietFor(std::nan("")), std::nullopt);
}

TEST(ScanLivenessCopy, Clock)
{
    // Part seconds are cut off, and 3725 is 3600 + 2 * 60 + 5. The huge value is capped at the
    // largest signed 64-bit number of seconds, 9223372036854775807, which leaves 1807 seconds, or
    // 30:07, after whole hours.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {59.9, "0:59"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {-5, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {1e30, "2562047788015215:30:07"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ScanLivenessCopy::clock(seconds), text) << seconds;
}

TEST(ScanLivenessCopy, Stalled)
{
    EXPECT_EQ(ScanLivenessCopy::stalled(59), "no progress for 59 s \u2014 still waiting on this "
                                             "section");
    EXPECT_EQ(ScanLivenessCopy::stalled(60), "no progress for 1 min 00 s \u2014 still waiting on "
                                             "this section");
    EXPECT_EQ(ScanLivenessCopy::stalled(125), "no progress for 2 min 05 s \u2014 still waiting on "
                                              "this section");
}

} // namespace
} // namespace varnelle
