/*
 * Checks how a quit request followed by polling for the app's exit ends in one of several
 * outcomes: failed, unverifiable, closed or still running. The run helper switches FakeTimers to
 * automatic firing and drives the coroutine to its end, so tests can assert on fake time and on
 * the delays that were asked for. The stop test drives the clock by hand instead, because it has
 * to interrupt the wait midway.
 */
#include "monitor/QuitCoordinator.h"

#include "FakeTimers.h"
#include "RunTask.h"

#include <QCoroTask>
#include <gtest/gtest.h>

using namespace varnelle;
using namespace std::chrono_literals;
using Outcome = QuitCoordinator::Outcome;
using test::FakeTimers;

namespace {

// Taken by value so the coroutine frame owns the answer; a reference could dangle once the
// caller's temporary is gone.
QCoro::Task<std::optional<std::string>> quitAnswer(std::optional<std::string> failure)
{
    co_return failure;
}

QuitCoordinator::Request succeeds()
{
    return [] { return quitAnswer(std::nullopt); };
}

Outcome run(FakeTimers& timers, QuitCoordinator::Request request,
            QuitCoordinator::RunningTest isRunning, std::stop_token stop = {})
{
    timers.setAuto(true);
    return test::runToEnd(
        QuitCoordinator::requestAndVerify(std::move(request), std::move(isRunning), timers, stop));
}

} // namespace

TEST(QuitCoordinator, AFailedRequestNeverConsultsTheRunningTest)
{
    FakeTimers timers;
    int tests = 0;
    const auto outcome = run(
        timers, [] { return quitAnswer("No permission."); },
        [&] {
            ++tests;
            return true;
        });
    EXPECT_EQ(outcome, Outcome::failed("No permission."));
    EXPECT_EQ(tests, 0);
}

TEST(QuitCoordinator, WithoutARunningTestTheCloseCannotBeVerified)
{
    FakeTimers timers;
    EXPECT_EQ(
        run(timers, succeeds(), nullptr),
        Outcome::cannotVerify("Quit requested. Whether the app closed could not be checked."));
    EXPECT_TRUE(timers.delays().empty());
}

TEST(QuitCoordinator, ATargetAlreadyGoneIsConfirmedWithoutWaiting)
{
    FakeTimers timers;
    EXPECT_EQ(run(timers, succeeds(), [] { return false; }), Outcome::confirmedClosed());
    EXPECT_TRUE(timers.delays().empty());
}

TEST(QuitCoordinator, ATargetEndingAfterThreeSecondsIsConfirmedAtTheNextTest)
{
    FakeTimers timers;
    const auto start = timers.now();
    std::optional<TimerSource::Duration> confirmedAt;
    const auto outcome = run(timers, succeeds(), [&] {
        const bool running = timers.now() - start < 3s;
        // Keeps the time of the first negative answer, so a further test after it would not move
        // the value.
        if (!running && !confirmedAt)
            confirmedAt = timers.now() - start;
        return running;
    });
    EXPECT_EQ(outcome, Outcome::confirmedClosed());
    EXPECT_EQ(confirmedAt, 3200ms); // the first test at or after 3 s: 8 × 0.4 s
    for (const auto delay : timers.delays())
        EXPECT_EQ(delay, 400ms);
    EXPECT_TRUE(std::all_of(timers.tolerances().begin(), timers.tolerances().end(),
                            [](auto t) { return t == 0s; }));
}

TEST(QuitCoordinator, ATargetThatSurvivesTheWindowIsStillRunning)
{
    FakeTimers timers;
    const auto start = timers.now();
    int tests = 0;
    const auto outcome = run(timers, succeeds(), [&] {
        ++tests;
        return true;
    });
    EXPECT_EQ(outcome, Outcome::stillRunning());
    // Fifteen waits of 0.4 s fill the 6 s window, and one more test comes before the first wait:
    // 15 + 1 = 16.
    EXPECT_EQ(tests, 16);
    EXPECT_EQ(timers.now() - start, 6s);
}

TEST(QuitCoordinator, StoppingTheWaitEndsItUnverified)
{
    FakeTimers timers;
    std::stop_source stop;
    int tests = 0;
    // With automatic firing off, the wait holds until advance moves the clock, which lets the stop
    // land between two tests.
    timers.setAuto(false);
    // QCoro tasks start eagerly, so the first running test happens inside this call, before the
    // clock moves.
    auto task = QuitCoordinator::requestAndVerify(
        succeeds(),
        [&] {
            ++tests;
            return true;
        },
        timers, stop.get_token());
    timers.advance(1s);
    stop.request_stop();
    const auto outcome = test::runToEnd(std::move(task));
    EXPECT_EQ(outcome,
              Outcome::cannotVerify(
                  "Stopped waiting for the app to close. Its exit has not been verified."));
    EXPECT_EQ(tests, 3); // at 0, 0.4 and 0.8 s
    EXPECT_EQ(timers.activeCount(), 0);
}
