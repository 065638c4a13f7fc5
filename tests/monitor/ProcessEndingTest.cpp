#include "monitor/ProcessEnding.h"

#include "FakeTimers.h"
#include "RunTask.h"
#include "core/process/QuitWording.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <memory>

using namespace varnelle;
using namespace std::chrono_literals;
using Outcome = QuitCoordinator::Outcome;
using Ending = ProcessEnding<std::int32_t>;
using test::FakeTimers;

namespace {

QCoro::Task<std::optional<std::string>> answer(std::optional<std::string> failure)
{
    co_return failure;
}

// A request that takes `delay` on the fake clock before it answers, noting when it starts and
// ends.
QCoro::Task<std::optional<std::string>> slowAnswer(FakeTimers* timers,
                                                   std::vector<std::string>* log, std::string name,
                                                   TimerSource::Duration delay)
{
    log->push_back("ask " + name);
    SleepFor pause(*timers, delay);
    co_await pause;
    log->push_back("answered " + name);
    co_return std::nullopt;
}

using Outcomes = std::vector<std::optional<Outcome>>;

QCoro::Task<> keep(Outcomes* into, QCoro::Task<Outcomes> batch)
{
    *into = co_await batch;
}

Ending::Resolve resolved(Ending::Target target)
{
    return [target] { return std::optional<Ending::Target>(target); };
}

} // namespace

// One close: it asks once, watches the target, and phrases what happened; the person is told
// the line for the outcome that really happened, while the target still shows as being ended,
// and only a target still running leaves the still-open offer.
TEST(ProcessEnding, OneCloseAsksVerifiesAndReportsEachOutcome)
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
        Ending ending(timers);
        int asked = 0;
        int tests = 0;
        QuitCoordinator::Request request = [&] {
            ++asked;
            return answer(c.failure);
        };
        QuitCoordinator::RunningTest running;
        if (c.checks)
            running = [&] { return c.runsForPolls < 0 || tests++ < c.runsForPolls; };
        std::optional<QuitCoordinator::Report> report;
        bool markedWhileSettling = false;
        Ending::Offer offer{"Editor", true, nullptr, nullptr};
        test::runToEnd(ending.end({{42}, request, running}, lines, offer,
                                  [&](QuitCoordinator::Report r) -> QCoro::Task<> {
                                      report = std::move(r);
                                      markedWhileSettling = ending.marks().contains(42);
                                      co_return;
                                  }));
        EXPECT_EQ(asked, 1);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->outcome.kind, c.kind);
        EXPECT_EQ(report->message, c.message);
        EXPECT_EQ(report->closed(), c.kind == Outcome::Kind::confirmedClosed);
        EXPECT_EQ(report->stillRunning(), c.kind == Outcome::Kind::stillRunning);
        EXPECT_TRUE(markedWhileSettling);
        EXPECT_TRUE(ending.marks().empty());
        EXPECT_EQ(ending.recovery().has_value(), c.kind == Outcome::Kind::stillRunning);
    }
}

// A batch asks each target in turn, never two at once, and only then watches them all: three
// targets that never close take one verification window after the last answer, not three.
TEST(ProcessEnding, ABatchAsksEveryTargetFirstAndLingeringOnesShareOneWindow)
{
    FakeTimers timers;
    timers.setAuto(true);
    Ending ending(timers);
    std::vector<std::string> log;
    std::vector<Ending::Resolve> targets;
    std::map<std::string, int> tests;
    for (const std::string name : {"A", "B", "C"})
        targets.push_back(
            resolved({{static_cast<std::int32_t>(name[0])},
                      [&timers, &log, name] { return slowAnswer(&timers, &log, name, 100ms); },
                      [&log, &tests, name] {
                          if (tests[name]++ == 0)
                              log.push_back("test " + name);
                          return true;
                      }}));
    const auto start = timers.now();

    Outcomes outcomes;
    test::runToEnd(keep(&outcomes, ending.endAll(std::move(targets))));

    EXPECT_EQ(log, (std::vector<std::string>{"ask A", "answered A", "ask B", "answered B", "ask C",
                                             "answered C", "test A", "test B", "test C"}));
    ASSERT_EQ(outcomes.size(), 3u);
    for (const auto& outcome : outcomes)
        EXPECT_EQ(outcome, Outcome::stillRunning());
    EXPECT_EQ(timers.now() - start, 300ms + QuitCoordinator::verifyWindow);
    for (const auto& [name, count] : tests)
        EXPECT_EQ(count, 16) << name;
    EXPECT_TRUE(ending.marks().empty());
    EXPECT_FALSE(ending.recovery()) << "a batch leaves no still-open offer";
}

// Each target of a batch is settled on its own: a refusal at once and without a test, one that
// cannot be checked, one that resolves to nothing (never asked), one that goes after two
// seconds (its mark comes off then, while the lingering one stays marked), one that lingers.
TEST(ProcessEnding, EachTargetOfABatchIsSettledOnItsOwn)
{
    FakeTimers timers;
    timers.setAuto(true);
    Ending ending(timers);
    const auto start = timers.now();
    int refusedTests = 0;
    int skippedResolves = 0;
    std::map<std::int32_t, TimerSource::Duration> unmarkedAt;
    std::set<std::int32_t> before;
    QObject::connect(&ending, &ProcessEndingSignals::marksChanged, [&] {
        for (const auto pid : before)
            if (!ending.marks().contains(pid))
                unmarkedAt[pid] = timers.now() - start;
        before = ending.marks();
    });
    std::vector<Ending::Resolve> targets{
        resolved({{1},
                  [] { return answer("Operation not permitted"); },
                  [&] {
                      ++refusedTests;
                      return true;
                  }}),
        resolved({{2}, [] { return answer(std::nullopt); }, nullptr}),
        [&]() -> std::optional<Ending::Target> {
            ++skippedResolves;
            return std::nullopt;
        },
        resolved(
            {{4}, [] { return answer(std::nullopt); }, [&] { return timers.now() - start < 2s; }}),
        resolved({{5}, [] { return answer(std::nullopt); }, [] { return true; }}),
    };

    Outcomes outcomes;
    test::runToEnd(keep(&outcomes, ending.endAll(std::move(targets))));

    const Outcomes expected{
        Outcome::failed("Operation not permitted"),
        Outcome::cannotVerify(std::string(QuitWording::notCheckedText)),
        std::nullopt,
        Outcome::confirmedClosed(),
        Outcome::stillRunning(),
    };
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(refusedTests, 0);
    EXPECT_EQ(skippedResolves, 1);
    EXPECT_EQ(unmarkedAt[1], 0s);
    EXPECT_EQ(unmarkedAt[4], 2s);
    EXPECT_EQ(unmarkedAt[5], QuitCoordinator::verifyWindow);
    EXPECT_FALSE(unmarkedAt.contains(3));
    EXPECT_TRUE(ending.marks().empty());
}

// Once the flow is gone its wait ends at once, what it was handed is not called, and a
// still-open offer it left does nothing.
TEST(ProcessEnding, NothingRunsOnceTheFlowIsGone)
{
    FakeTimers timers;
    auto ending = std::make_unique<Ending>(timers);
    int retries = 0;
    const Ending::Offer offer{"Editor", true,
                              [&]() -> QCoro::Task<> {
                                  ++retries;
                                  co_return;
                              },
                              nullptr};
    const QuitCoordinator::Lines lines{"?", "", "closed", "open"};

    // A first close that stays open leaves the offer, which works while the flow lives.
    timers.setAuto(true);
    test::runToEnd(ending->end({{7}, [] { return answer(std::nullopt); }, [] { return true; }},
                               lines, offer, nullptr));
    ASSERT_TRUE(ending->recovery());
    const auto retry = ending->recovery()->retry;
    test::runToEnd(retry());
    EXPECT_EQ(retries, 1);

    // A second close is waiting when the flow goes.
    timers.setAuto(false);
    bool settled = false;
    auto waiting = ending->end({{8}, [] { return answer(std::nullopt); }, [] { return true; }},
                               lines, offer, [&](QuitCoordinator::Report) -> QCoro::Task<> {
                                   settled = true;
                                   co_return;
                               });
    timers.advance(1s);
    ending.reset();
    test::runToEnd(std::move(waiting));
    EXPECT_FALSE(settled);
    EXPECT_EQ(timers.activeCount(), 0);
    test::runToEnd(retry());
    EXPECT_EQ(retries, 1);
}
