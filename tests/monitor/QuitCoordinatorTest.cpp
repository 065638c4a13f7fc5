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

QCoro::Task<std::optional<std::string>> answer(std::optional<std::string> failure)
{
    co_return failure;
}

QuitCoordinator::Request succeeds()
{
    return [] { return answer(std::nullopt); };
}

Outcome run(FakeTimers& timers, QuitCoordinator::Request request,
            QuitCoordinator::RunningTest isRunning, std::stop_token stop = {})
{
    timers.setAuto(true);
    return test::runToEnd(
        QuitCoordinator::requestAndVerify(std::move(request), std::move(isRunning), timers, stop));
}

QCoro::Task<> keep(QuitCoordinator::Report* into, QCoro::Task<QuitCoordinator::Report> flow)
{
    *into = co_await flow;
}

} // namespace

TEST(QuitCoordinator, AFailedRequestNeverConsultsTheRunningTest)
{
    FakeTimers timers;
    int tests = 0;
    const auto outcome = run(
        timers, [] { return answer("No permission."); },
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
    EXPECT_EQ(tests, 16);
    EXPECT_EQ(timers.now() - start, 6s);
}

TEST(QuitCoordinator, StoppingTheWaitEndsItUnverified)
{
    FakeTimers timers;
    std::stop_source stop;
    int tests = 0;
    timers.setAuto(false);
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

TEST(QuitCoordinator, Texts)
{
    using namespace QuitCoordinator;
    EXPECT_EQ(cannotVerifyMessage("Firefox"),
              "Varnelle asked Firefox to close but can't confirm that it did. Check whether it is "
              "still open.");
    EXPECT_EQ(forceRefusedMessage("Firefox", "Mac"),
              "Firefox is still running — your Mac wouldn't let Varnelle force it closed.");
    EXPECT_EQ(recoveryDialogMessage("Firefox", true, "Mac"),
              "Varnelle asked Firefox to quit, but it hasn't closed — it may be waiting on you to "
              "save something. Force Quit closes it immediately; anything unsaved will be lost.");
    EXPECT_EQ(recoveryDialogMessage("Firefox", false, "Mac"),
              "Firefox is still running. Your Mac wouldn't let Varnelle force it closed — this can "
              "happen with a system-protected process.");
    EXPECT_EQ(batchForceRefusedMessage({"Mail"}, "Mac"),
              "Mail still wouldn't close — your Mac refused to force it closed.");
    EXPECT_EQ(batchForceRefusedMessage({"Mail", "Notes"}, "Mac"),
              "Mail, Notes still wouldn't close — your Mac refused to force them closed.");
}

// The one close flow both monitoring pages use: it asks once, watches the target, and phrases
// what happened; the person is told the line for the outcome that really happened.
TEST(QuitCoordinator, TheCloseFlowAsksVerifiesAndReportsEachOutcome)
{
    const QuitCoordinator::Lines lines{"Can't tell.", "Couldn't quit Editor: ", "Editor closed.",
                                       "Editor is still open."};
    struct Case {
        const char* what;
        std::optional<std::string> failure;
        bool checks;      // a running test exists
        int runsForPolls; // the target still runs for this many tests; -1 never ends
        Outcome::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"refused", "No permission.", true, -1, Outcome::Kind::failed,
         "Couldn't quit Editor: No permission."},
        {"no check", std::nullopt, false, 0, Outcome::Kind::cannotVerify, "Can't tell."},
        {"gone after a while", std::nullopt, true, 3, Outcome::Kind::confirmedClosed,
         "Editor closed."},
        {"never goes", std::nullopt, true, -1, Outcome::Kind::stillRunning,
         "Editor is still open."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTimers timers;
        timers.setAuto(true);
        int asked = 0;
        int tests = 0;
        QuitCoordinator::Request request = [&] {
            ++asked;
            return answer(c.failure);
        };
        QuitCoordinator::RunningTest running;
        if (c.checks)
            running = [&] { return c.runsForPolls < 0 || tests++ < c.runsForPolls; };
        QuitCoordinator::Report report;
        test::runToEnd(
            keep(&report, QuitCoordinator::askVerifyReport(request, running, lines, timers)));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(report.outcome.kind, c.kind);
        EXPECT_EQ(report.message, c.message);
        EXPECT_EQ(report.closed(), c.kind == Outcome::Kind::confirmedClosed);
        EXPECT_EQ(report.stillRunning(), c.kind == Outcome::Kind::stillRunning);
    }
}
