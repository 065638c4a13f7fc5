/*
 * Exercises the timed check of whether a directory opens, first on the real filesystem and then
 * with an opener that hangs on purpose. The hanging cases pass their own pool and a manual clock,
 * so waits can be counted and measured exactly. Each Gate is declared after its pool, so it is
 * destroyed first and frees the blocked worker before the pool goes. A check that ends by deadline
 * or by stop request while the open still hangs answers pending.
 */
#include "core/disk/DirectoryOpenGuard.h"
#include "core/ManualClock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>

namespace varnelle {
namespace {

using namespace std::chrono_literals;
using DirectoryOpenGuard::Outcome;

// An opener that blocks like a hung mount until the test lets it go. The opener shares the
// gate's state, so a worker still waking after the test ended never reads a gone object.
class Gate {
public:
    // Opening the gate here frees the worker however the scope is left; a second release changes
    // nothing.
    ~Gate() { release(); }
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->cv.notify_all();
    }
    DirectoryOpenGuard::Opener opener()
    {
        return [state = m_state](const std::string&) {
            std::unique_lock lock(state->mutex);
            // The predicate is tested before sleeping, so a worker that arrives after release
            // returns at once, and a spurious wakeup goes back to waiting.
            state->cv.wait(lock, [&] { return state->open; });
            return true;
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST(DirectoryOpenGuard, SystemOpenAnswersOpenedOrRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto root = dir.path().toStdString();
    std::ofstream(root + "/file") << "x";
    const auto never = [] { return false; };
    EXPECT_EQ(DirectoryOpenGuard::check(root, 8, never), Outcome::opened);
    // A plain file exists but is no directory, so it gets the same answer as a missing path.
    EXPECT_EQ(DirectoryOpenGuard::check(root + "/file", 8, never), Outcome::refused);
    EXPECT_EQ(DirectoryOpenGuard::check(root + "/missing", 8, never), Outcome::refused);
}

TEST(DirectoryOpenGuard, HungOpenIsPendingAtTheDeadline)
{
    DirectoryOpenPool pool(2);
    Gate gate;
    test::ManualClock clock;
    const auto start = clock.now();
    const auto outcome = DirectoryOpenGuard::check(
        "/hung", 1.0, [] { return false; }, gate.opener(), clock, pool);
    EXPECT_EQ(outcome, Outcome::pending);
    EXPECT_EQ(clock.now() - start, 1s);
    EXPECT_EQ(clock.waits(), 4); // polled in quarter-second slices
}

TEST(DirectoryOpenGuard, StopRequestIsNoticedWithinOneSlice)
{
    DirectoryOpenPool pool(2);
    Gate gate;
    test::ManualClock clock;
    const auto start = clock.now();
    // Polls fall on multiples of 250 ms, so a stop due at 600 ms is first seen at 750 ms, 150 ms
    // late and inside the allowed slice.
    const auto stopAt = start + 600ms;
    std::chrono::nanoseconds stoppedAt{};
    const auto outcome = DirectoryOpenGuard::check(
        "/hung", 8.0,
        [&] {
            if (clock.now() < stopAt)
                return false;
            stoppedAt = clock.now();
            return true;
        },
        gate.opener(), clock, pool);
    EXPECT_EQ(outcome, Outcome::pending);
    EXPECT_LE(stoppedAt - stopAt, 250ms);
}

TEST(DirectoryOpenGuard, BadTimeoutsOnlyLook)
{
    DirectoryOpenPool pool(1);
    Gate gate;
    test::ManualClock clock;
    const auto start = clock.now();
    // NaN compares false with everything, so it needs the same outcome as zero and negative values
    // without relying on a plain comparison.
    for (double timeout : {0.0, -3.0, std::nan(""), -HUGE_VAL}) {
        EXPECT_EQ(DirectoryOpenGuard::check(
                      "/hung", timeout, [] { return false; }, gate.opener(), clock, pool),
                  Outcome::pending);
    }
    EXPECT_EQ(clock.now(), start);
}

TEST(DirectoryOpenGuard, HugeTimeoutOnALongRunningClockStillWaitsAndStops)
{
    DirectoryOpenPool pool(1);
    Gate gate;
    test::ManualClock clock;
    clock.advance(std::chrono::hours(24 * 400)); // a machine up for more than a year
    const auto start = clock.now();
    int polls = 0;
    // 1e12 seconds is 1e21 ns, beyond the roughly 9.2e18 that 64-bit nanoseconds can hold. The
    // third poll asks to stop, and three slices of 250 ms give the 750 ms below.
    const auto outcome = DirectoryOpenGuard::check(
        "/hung", 1e12, [&] { return ++polls == 3; }, gate.opener(), clock, pool);
    EXPECT_EQ(outcome, Outcome::pending);
    // It waited its slices instead of treating a wrapped deadline as long past.
    EXPECT_EQ(clock.now() - start, 750ms);
    EXPECT_EQ(polls, 3);
}

TEST(DirectoryOpenGuard, WorkQueuedBehindAHungOpenNeverRunsOnceAbandoned)
{
    // With a single worker, the hung open keeps the second one queued until its own deadline
    // passes.
    DirectoryOpenPool pool(1);
    // Declared outside the inner scope and atomic, because the opener that captures it by
    // reference would run on a pool thread.
    std::atomic<int> laterOpens{0};
    {
        Gate gate;
        test::ManualClock clock;
        EXPECT_EQ(DirectoryOpenGuard::check(
                      "/hung", 1.0, [] { return false; }, gate.opener(), clock, pool),
                  Outcome::pending);
        EXPECT_EQ(DirectoryOpenGuard::check(
                      "/queued", 1.0, [] { return false; },
                      [&](const std::string&) {
                          ++laterOpens;
                          return true;
                      },
                      clock, pool),
                  Outcome::pending);
        // The release must come before the drain, since the only worker cannot get past the hung
        // opener while the gate is shut.
        gate.release();
        pool.drain();
    }
    EXPECT_EQ(laterOpens.load(), 0);
    // The pool is free again afterwards.
    EXPECT_EQ(DirectoryOpenGuard::check(
                  "/fine", 8.0, [] { return false; }, [](const std::string&) { return true; },
                  MonotonicClock::system(), pool),
              Outcome::opened);
}

} // namespace
} // namespace varnelle
