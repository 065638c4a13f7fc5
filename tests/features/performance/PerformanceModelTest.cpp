/*
 * Drives PerformanceModel through whole samples against a fake engine and compares what the model
 * then exposes, and what requests the engine received, with expectations written out in the tests.
 * The fixture's engine plays provider, grouping, process manager and priority manager at once, so
 * a test changes what the next sample reads simply by reconfiguring that one object between
 * samples. Model time comes from fake timers, which move when a test advances them or lets them
 * fire by themselves, so intervals of minutes cost no real waiting. Captures can run on pooled
 * threads and finish through the event loop, which is why tests run tasks to their end or wait on
 * a condition before they check a result.
 */
#include "features/performance/PerformanceModel.h"

#include "PerformanceFakes.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/settings/UserDefaults.h"
#include "features/performance/PerformanceText.h"
#include "monitor/FakeTimers.h"
#include "monitor/MemoryWatchService.h"
#include "monitor/PerformanceCardCopy.h"
#include "monitor/RunTask.h"
#include "monitor/VitalsError.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono_literals;

namespace {

// The order of destruction matters here: a model is a local of its test and goes first, then
// TearDown drains what the model started, and the engine and timers it was using go last with the
// fixture.
class PerformanceModelTest : public ::testing::Test {
protected:
    // A capture the loop started may still run on a pooled thread, reading the fake engine:
    // it ends before the engine goes. A stopped loop then resumes on the event loop's next
    // turn; let it end before the test does, or its suspended frame outlives the test.
    void TearDown() override
    {
        // The pool is drained before the event loop: a capture that is still running can post its
        // continuation when it ends, and events sent first would miss it.
        workerPool().waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    // Sources and models hold plain pointers or references to these two, so they are members of
    // the fixture and outlive the body of the test.
    FakeEngine engine;
    FakeTimers timers;

    // Fills in what most tests share and leaves the watch, the network, the thermal reader, the
    // wall clock and the defaults unset. A test that needs one of those takes this result and sets
    // the field before it builds its model.
    PerformanceSources sources()
    {
        PerformanceSources s;
        s.provider = &engine;
        s.grouping = &engine;
        s.processManager = &engine;
        s.priorityManager = &engine;
        s.deviceName = "test";
        return s;
    }

    // Publishes a listing and marks its processes as alive with their start times, so a later
    // request finds the same process behind the pid. A test that wants a listed process to be gone
    // calls setAlive with no start time after this, since listing it again would revive it.
    void listed(std::vector<AppProcessGroup> groups)
    {
        // The groups are read here before the move below empties them, so the two steps cannot
        // trade places.
        for (const auto& g : groups)
            for (const auto& p : g.processes)
                engine.setAlive(p.pid, p.startedAt);
        engine.setGroups(std::move(groups));
    }

    // Lets the clock run: every timer fires on the next turn of the event loop.
    void autoTimers() { timers.setAuto(true); }
};

// Follows one loop through its life: a sample at once, one timer for the next, a second sample
// when that timer fires, and silence after stop until the next start.
TEST_F(PerformanceModelTest, LoopSamplesEveryIntervalWhileShownAndNothingAfterStop)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")})});
    PerformanceModel model(sources(), timers);

    // The task from start() ends with the first sample, not with the loop: afterwards one capture
    // has been made and one timer is waiting for the second.
    runToEnd(model.start());
    EXPECT_TRUE(model.hasLoaded());
    EXPECT_EQ(engine.captures(), 1);
    ASSERT_EQ(timers.activeCount(), 1);
    EXPECT_EQ(timers.delays().back(), 2s);
    // The first reading's processor share covers an unknown stretch: no history yet.
    EXPECT_TRUE(model.vitalsHistory().isEmpty());

    timers.advance(2s);
    // Advancing the clock fires the timer, but the capture ends later through the event loop, so
    // the test waits for the tick to be counted before it looks at the history. Of the two
    // readings taken by then one is in the history.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.vitalsTicks() == 2; }, 30000));
    EXPECT_EQ(model.vitalsHistory().samples().size(), 1u);
    // The loop arms its next timer after the tick has been counted. Waiting for it means stop()
    // below meets a loop that is between samples; the stop during a sample has its own test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timers.activeCount() == 1; }, 30000));

    model.stop();
    EXPECT_FALSE(model.isSampling());
    // Ten seconds are five intervals, so a timer that survived the stop would fire here. The short
    // real wait gives a stray capture time to show up in the count.
    timers.advance(10s);
    QTest::qWait(50);
    EXPECT_EQ(engine.captures(), 2);

    // Shown again: a first sample at once and a new loop.
    runToEnd(model.start());
    EXPECT_EQ(engine.captures(), 3);
    EXPECT_EQ(timers.activeCount(), 1);
    model.stop();
}

// A program keeping one core busy for minutes is flagged on any computer, its card says the use
// on that scale, and its figure stays a share of the whole computer.
TEST_F(PerformanceModelTest, OneBusyCoreIsHighUseOnAnyComputer)
{
    // The load is on the scale where 100 is one core kept fully busy, and the figure is that load
    // divided by the cores: 100 on 8 cores is 12.5, shown as 13%, and 50 on 8 cores is 6.25, shown
    // as 6%.
    struct Case {
        double percentOfOneCore;
        int cores;
        bool high;
        QString figure;
    };
    for (const auto& c : {Case{100, 1, true, "100%"}, Case{100, 2, true, "50%"},
                          Case{100, 8, true, "13%"}, Case{50, 8, false, "6%"}}) {
        // The cases share one test body, so the trace names the load and the core count when an
        // expectation in the loop fails.
        SCOPED_TRACE(std::to_string(c.percentOfOneCore) + " on " + std::to_string(c.cores));
        auto vitals = reading();
        vitals.coreCount = c.cores;
        engine.setVitals(vitals);
        // The last two arguments of group() are whether the app may be closed from here and its
        // CPU load. Listed beside an app at load 1, the busy one has to be told apart by its own
        // load.
        listed({group("big", "Big", {process(10, "big")}, true, 1),
                group("busy", "Busy", {process(11, "busy")}, true, c.percentOfOneCore)});
        PerformanceModel model(sources(), timers);
        runToEnd(model.start());
        // The start took the first sample, so ticks 2 to 64 are 63 steps of 2 seconds, or 126
        // seconds of model time: just over the two minutes that the card's sentence names.
        for (int tick = 2; tick <= 64; ++tick) {
            timers.advance(2s);
            // Waiting for the exact tick keeps clock and samples in step. Advancing the clock
            // repeatedly without it could let time pass with fewer samples taken than the
            // judgement needs.
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.vitalsTicks() == tick; }, 30000));
        }
        const auto& cards = model.cards();
        // The card is looked up by its id because its place among the cards is not what this test
        // fixes. The assertion that follows guards the dereferences of the iterator after it.
        const auto busy = std::find_if(cards.begin(), cards.end(),
                                       [](const auto& card) { return card.id == "busy"; });
        ASSERT_NE(busy, cards.end());
        EXPECT_EQ(busy->reason.kind == CardReason::Kind::cpuSustained, c.high);
        if (c.high)
            EXPECT_EQ(PerformanceCardCopy::reasonLine(*busy),
                      "CPU use has been high for 2 minutes, using most of one processor core");
        EXPECT_EQ(PerformanceText::cpuText(busy->cpuPercent, c.cores), c.figure);
        model.stop();
        // Does the work of TearDown at the end of each pass, because the next pass builds a new
        // model on the same engine. The stopped loop ends while its own model still exists, and no
        // capture of this pass reads the vitals set for the next.
        workerPool().waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

// Stops the model in the middle of its first sample, when no timer exists yet that stop() could
// cancel. The sample, once it ends, must notice the stop and arm nothing.
TEST_F(PerformanceModelTest, StopDuringTheFirstSampleLeavesNoLoop)
{
    engine.setVitals(reading());
    // Captures started from here on wait inside the engine until release(), which holds the first
    // sample open for as long as the test needs.
    engine.holdCaptures();
    PerformanceModel model(sources(), timers);

    auto starting = model.start();
    // The capture is counted although it is held, so a count of one tells the test that the sample
    // has begun and that the stop lands inside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.captures() == 1; }, 30000));
    model.stop();
    engine.release();
    // The stopped start must still run to its end once the capture is let go; a task left
    // suspended would hang here.
    runToEnd(std::move(starting));

    EXPECT_FALSE(model.isSampling());
    EXPECT_EQ(timers.activeCount(), 0);
    // Sixty seconds are thirty intervals: a loop armed in spite of the stop would raise the
    // capture count above one.
    timers.advance(60s);
    QTest::qWait(50);
    EXPECT_EQ(engine.captures(), 1);
}

// Two starts are in flight at once, and by the time the first resumes the model is sampling again.
// A check of the sampling flag alone would let both carry on, so the test counts timers: two loops
// would leave two.
TEST_F(PerformanceModelTest, StopAndRestartDuringTheFirstSampleLeavesOneLoop)
{
    engine.setVitals(reading());
    engine.holdCaptures();
    PerformanceModel model(sources(), timers);

    auto first = model.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.captures() == 1; }, 30000));
    model.stop();
    auto second = model.start();
    engine.release();
    // Both tasks are run to their end before the count, otherwise a second timer could still be
    // armed after the check.
    runToEnd(std::move(first));
    runToEnd(std::move(second));

    EXPECT_TRUE(model.isSampling());
    EXPECT_EQ(timers.activeCount(), 1);
    model.stop();
}

// Vitals and the app list fail independently: the list moves on while the vitals keep their last
// good reading, marked as stale and with a message.
TEST_F(PerformanceModelTest, AFailedFigureIsUnavailableWhileTheOthersKeepUpdating)
{
    engine.setVitals(reading(0.5));
    listed({group("a", "Alpha", {process(10, "alpha")})});
    PerformanceModel model(sources(), timers);
    // Calling tick() directly takes one sample without a loop, so no timer has to be advanced
    // between the steps.
    runToEnd(model.tick());
    ASSERT_TRUE(model.vitals());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.vitalsStale());

    // No vitals makes the engine's reading fail for the next sample, while the groups set after it
    // are still delivered.
    engine.setVitals(std::nullopt);
    listed({group("a", "Alpha", {process(10, "alpha")}), group("b", "Beta", {process(11, "b")})});
    runToEnd(model.tick());
    EXPECT_EQ(model.errorMessage(), "The memory figures could not be read.");
    EXPECT_EQ(model.groups().size(), 2u) << "the list keeps updating";
    // A failed reading is not counted: the tick number stays at 1 although two samples were taken.
    // Code that waits on this counter therefore waits for successful readings.
    EXPECT_EQ(model.vitalsTicks(), 1);
    EXPECT_TRUE(model.vitalsStale()) << "the figures shown are the previous reading's";

    engine.setVitals(reading(0.1));
    runToEnd(model.tick());
    // One good reading clears both the message and the stale mark; nothing has to be dismissed by
    // hand.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.vitalsStale());
    EXPECT_DOUBLE_EQ(model.vitals()->cpuUsage, 0.1);
}

// Separates a list that could not be read from one that was read and found empty: after a failure
// the earlier apps stay on the page as stale, and single processes are read next to them.
TEST_F(PerformanceModelTest, FailedGroupsKeepTheListAndFallBackToSingleProcesses)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    ASSERT_EQ(model.groups().size(), 1u);
    ASSERT_FALSE(model.cards().empty());

    // The second argument marks the grouping as failed. The same call without it would be a
    // successful reading of no apps, which the test after this one treats quite differently.
    engine.setGroups({}, true);
    engine.setProcesses({process(20, "lonely")});
    runToEnd(model.tick());
    EXPECT_EQ(model.groups().size(), 1u);
    EXPECT_FALSE(model.cards().empty());
    ASSERT_EQ(model.processes().size(), 1u);
    EXPECT_EQ(model.processes()[0].name, "lonely");
    // The fallback found a process, yet the message stays: reading single processes does not make
    // up for the failed grouping.
    EXPECT_EQ(model.errorMessage(), "The process list could not be read.");
    EXPECT_FALSE(model.vitalsStale()) << "a failed list leaves the vitals live";
    EXPECT_TRUE(model.listStale()) << "the apps shown are the earlier sample's";

    listed({group("b", "Beta", {process(11, "beta")})});
    // A successful grouping ends the fallback: the list is replaced by Beta, the stale mark goes
    // and the single processes are emptied.
    runToEnd(model.tick());
    ASSERT_EQ(model.groups().size(), 1u);
    EXPECT_EQ(model.groups()[0].appName, "Beta");
    EXPECT_FALSE(model.listStale());
    EXPECT_TRUE(model.processes().empty()) << "the single processes are no longer the list";
}

TEST_F(PerformanceModelTest, AnEmptyListThatWasReadReplacesTheOneShown)
{
    // Each case lists Alpha, then reads an empty list: the page must show no apps, not
    // Alpha's row, card and pick from before.
    struct Case {
        const char* name;
        bool withProcessManager;
        std::vector<RunningProcess> singles; // what the fallback to single processes reads
    };
    const std::vector<Case> cases{
        {"no groups and no single processes", true, {}},
        {"no groups and no fallback", false, {}},
        {"no groups, single processes instead", true, {process(20, "lonely")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each case keeps processes and groups of the case before out of the
        // result.
        FakeEngine local;
        local.setVitals(reading());
        local.setAlive(10, std::nullopt);
        local.setGroups({group("a", "Alpha", {process(10, "alpha")})});
        // These processes are readable while Alpha is listed. They must not turn up in the last
        // sample, whose count is compared with the singles of the case alone.
        local.setProcesses({process(30, "earlier")});
        PerformanceSources s;
        s.provider = &local;
        s.grouping = &local;
        // Without a process manager there is nothing to fall back on. An empty list read in that
        // state is still a valid answer and raises no message.
        if (c.withProcessManager)
            s.processManager = &local;
        PerformanceModel model(s, timers);
        runToEnd(model.tick());
        ASSERT_EQ(model.groups().size(), 1u);
        ASSERT_FALSE(model.cards().empty());
        // The pick is made through appRowID, so this test does not depend on how a row identifier
        // is spelled.
        model.setSelection({PerformanceModel::appRowID(model.groups()[0])});

        // Empty but not marked as failed: the sample that follows must take this as the truth and
        // clear rows, cards and picks together.
        local.setGroups({});
        local.setProcesses(c.singles);
        runToEnd(model.tick());
        EXPECT_TRUE(model.groups().empty());
        EXPECT_TRUE(model.cards().empty());
        EXPECT_TRUE(model.visibleGroups().empty());
        EXPECT_EQ(model.processes().size(), c.singles.size());
        EXPECT_TRUE(model.selection().empty()) << "a gone app cannot stay picked";
        EXPECT_FALSE(model.errorMessage());
        EXPECT_FALSE(model.listStale());
    }
}

// Follows the picks through three filters: which rows may be picked at all, which of them are
// shown, and which are still listed after the next sample.
TEST_F(PerformanceModelTest, SelectionOffersOnlyEndableUnprotectedVisibleRows)
{
    engine.setVitals(reading());
    std::vector<AppProcessGroup> groups;
    // This is the one group here whose process carries the fourth argument as true, and the one
    // that backgroundIDs() is expected to return.
    groups.push_back(group("bg", "Helper", {process(10, "helper", true, true)}));
    // Fixed is refused through its own flag, while systemd in the next line is refused although
    // this listing marks it in no special way.
    groups.push_back(group("fixed", "Fixed", {process(11, "fixed")}, false));
    groups.push_back(group("proc:systemd", "systemd", {process(12, "systemd")}));
    // Eight small apps make the list longer than its shortened view, so that the last of them, g7,
    // is out of sight until all apps are shown.
    for (int i = 0; i < 8; ++i)
        groups.push_back(group("g" + std::to_string(i), "App " + std::to_string(i),
                               {process(100 + i, "app")}, true, 1));
    listed(groups);
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());

    const auto selectable = model.selectableIDs();
    // Counting instead of searching also catches an identifier that is offered twice.
    EXPECT_EQ(std::count(selectable.begin(), selectable.end(), "app:bg"), 1);
    EXPECT_EQ(std::count(selectable.begin(), selectable.end(), "app:fixed"), 0);
    EXPECT_EQ(std::count(selectable.begin(), selectable.end(), "app:proc:systemd"), 0);
    EXPECT_EQ(model.backgroundIDs(), std::vector<std::string>{"app:bg"});

    model.setShowAllApps(true);
    // Selecting all takes the rows that are shown, so the full list has to be open first for g7 to
    // be among the picks.
    model.selectAllProcesses();
    EXPECT_TRUE(model.selection().contains("app:g7"));
    model.setShowAllApps(false);
    EXPECT_FALSE(model.selection().contains("app:g7")) << "rows no longer shown lose their pick";
    EXPECT_TRUE(model.selection().contains("app:bg"));

    // Picks of rows that left the list are dropped at the next sample.
    listed({group("g0", "App 0", {process(100, "app")})});
    // Of the many picks made before, just g0 is in the new listing. The others go without a call
    // that clears the selection.
    runToEnd(model.tick());
    EXPECT_EQ(model.selection(), std::set<std::string>{"app:g0"});
}

// Rows hold still while the pointer is over the list, an app is open or something is picked:
// a sample updates them in place, closed apps leave, new ones join at the end.
TEST_F(PerformanceModelTest, TheListHoldsItsOrderWhileItIsInUse)
{
    // Three kinds of use are run through the same pair of listings: a first order of a, b, c, and
    // then one in which a is gone, d is new and c has become the busiest.
    engine.setVitals(reading());
    const auto ids = [](const PerformanceModel& m) {
        std::vector<std::string> out;
        for (const auto& g : m.groups())
            out.push_back(g.id);
        return out;
    };
    // The pid comes from the first letter of the id, a being 10 and d being 13, so an app keeps
    // its process from one listing to the next. Identifiers used here must start with different
    // letters.
    const auto listing = [](std::vector<std::pair<std::string, double>> cpu) {
        std::vector<AppProcessGroup> groups;
        for (const auto& [id, load] : cpu)
            groups.push_back(group(id, id, {process(10 + (id[0] - 'a'), id)}, true, load));
        return groups;
    };
    listed(listing({{"a", 30}, {"b", 20}, {"c", 10}}));
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    ASSERT_EQ(ids(model), (std::vector<std::string>{"a", "b", "c"}));

    // Sorted by load this listing reads c, d, b, which is the order expected once the hold ends.
    // Under a hold the survivors keep their old order and d follows: b, c, d.
    const auto reordered = listing({{"c", 50}, {"d", 40}, {"b", 20}});
    struct Hold {
        const char* why;
        std::function<void(PerformanceModel&)> take, release;
    };
    // Each entry pairs a way to take hold of the list with the way to let go again, so the loop
    // below can treat the three alike. Both the opened app and the picked one are b, which
    // survives the next sample; a hold on a would end as a leaves.
    const Hold holds[] = {
        {"pointer", [](auto& m) { m.setListHeld(true); }, [](auto& m) { m.setListHeld(false); }},
        {"open app", [](auto& m) { m.toggleExpanded(m.groups()[1]); },
         [](auto& m) {
             // The open app is searched for because its place has changed: b was at index 1 when
             // it was opened and is at index 0 once a has left.
             for (const auto& g : m.groups())
                 if (m.isExpanded(g))
                     m.toggleExpanded(g);
         }},
        {"picks", [](auto& m) { m.setSelection({"app:b"}); }, [](auto& m) { m.clearSelection(); }},
    };
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.why);
        // Goes back to the first listing while nothing holds the list, so each pass starts from a,
        // b, c again and index 1 is b.
        listed(listing({{"a", 30}, {"b", 20}, {"c", 10}}));
        runToEnd(model.tick());
        hold.take(model);
        listed(reordered);
        runToEnd(model.tick());
        // "a" closed; "b" and "c" keep their places; "d" joins at the end.
        EXPECT_EQ(ids(model), (std::vector<std::string>{"b", "c", "d"}));
        // Index 1 is c, whose load rose from 10 to 50: a hold freezes the place of a row, not its
        // figures.
        EXPECT_EQ(model.groups()[1].cpuPercent, 50) << "the figures are the new sample's";
        hold.release(model);
        model.setListHeld(false);
        runToEnd(model.tick());
        EXPECT_EQ(ids(model), (std::vector<std::string>{"c", "d", "b"})) << "sorted again";
    }
}

// A pointer that rests over the list holds it for every sample that comes meanwhile, not only
// the first; the processes of an open app hold too, and newcomers join at the end.
TEST_F(PerformanceModelTest, ARestingPointerHoldsAppsAndTheirProcessesForEverySample)
{
    engine.setVitals(reading());
    // The first pid in the list gets a load of 1 and the others 40 plus their pid, so {20, 21}
    // gives 20 a load of 1 and 21 a load of 61. Passing {21, 20} next turns the loads round as
    // well as the order of listing.
    const auto sample = [&](double aLoad, double bLoad, std::vector<int> pids) {
        std::vector<RunningProcess> procs;
        for (const int pid : pids) {
            procs.push_back(process(pid, "p" + std::to_string(pid)));
            procs.back().cpuPercent = pid == pids.front() ? 1 : 40.0 + pid;
        }
        listed(
            {group("a", "A", procs, true, aLoad), group("b", "B", {process(9, "b")}, true, bLoad)});
    };
    // Flattens the list into one sequence, each app followed by its processes, so a single
    // comparison covers both levels.
    const auto order = [](const PerformanceModel& m) {
        std::vector<std::string> out;
        for (const auto& g : m.groups()) {
            out.push_back(g.id);
            for (const auto& p : g.processes)
                out.push_back(std::to_string(p.pid));
        }
        return out;
    };
    sample(60, 10, {20, 21});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    // An app's processes first appear as the engine lists them: 20 with a load of 1 stands before
    // 21 with 61. This is the order that the samples under the pointer must keep.
    ASSERT_EQ(order(model), (std::vector<std::string>{"a", "20", "21", "b", "9"}));

    model.setListHeld(true); // entered once, then the pointer stays where it is
    sample(5, 80, {21, 20});
    runToEnd(model.tick());
    sample(5, 90, {22, 21, 20}); // the engine lists a newcomer first
    runToEnd(model.tick());
    sample(2, 95, {22, 21, 20});
    runToEnd(model.tick());
    // By now A has a load of 2 and B of 95, and the engine has listed 22 first in two samples. The
    // rows still read as in the first sample, with 22 after the processes that were there before
    // it.
    EXPECT_EQ(order(model), (std::vector<std::string>{"a", "20", "21", "22", "b", "9"}))
        << "no sample while the pointer rests moves a row; the newcomer is last";

    model.setListHeld(false);
    // No sample is taken between letting go and this check, so the release itself has to sort the
    // list with the figures it already has.
    EXPECT_EQ(model.groups().front().id, "b") << "leaving the list sorts it again";
}

// Unheld, figures that wobble by a few percent from sample to sample leave rows and cards
// where they are; a clear change still moves them.
TEST_F(PerformanceModelTest, NearEqualFiguresDoNotTradePlacesBetweenSamples)
{
    engine.setVitals(reading());
    // Sets load and memory separately for the two apps, so that both the list and the cards are
    // given a reason to swap them.
    const auto sample = [&](double xterm, double xvfb, std::int64_t xtermMemory,
                            std::int64_t xvfbMemory) {
        auto a = group("xterm", "XTerm", {process(10, "xterm")}, true, xterm);
        auto b = group("xvfb", "Xvfb", {process(11, "Xvfb")}, true, xvfb);
        a.memoryBytes = xtermMemory;
        b.memoryBytes = xvfbMemory;
        std::vector<AppProcessGroup> groups{a, b};
        // The three small apps are far below the other two, with a load of 0.5 and 50 MB, and so
        // cannot take part in a contest for the first two places.
        for (int i = 0; i < 3; ++i) {
            groups.push_back(
                group("small" + std::to_string(i), "Small", {process(30 + i, "s")}, true, 0.5));
            groups.back().memoryBytes = 50'000'000;
        }
        listed(groups);
    };
    // Works for groups and cards alike, since both have an id. It reads two items without a check,
    // so the list passed in must hold at least two.
    const auto firstTwo = [](const auto& items) {
        return std::vector<std::string>{items[0].id, items[1].id};
    };
    const std::vector<std::string> steady{"xterm", "xvfb"};
    sample(42, 40, 900'000'000, 880'000'000);
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    ASSERT_EQ(firstTwo(model.groups()), steady);
    ASSERT_EQ(firstTwo(model.cards()), steady);
    // The two apps trade figures at each sample. For i = 0 xterm has 40 and 880 MB against 42 and
    // 900 MB for xvfb, so a plain sort would swap them; for i = 1 the figures are back as they
    // began.
    for (int i = 0; i < 6; ++i) {
        const bool odd = i % 2 == 1;
        sample(odd ? 42 : 40, odd ? 40 : 42, odd ? 900'000'000 : 880'000'000,
               odd ? 880'000'000 : 900'000'000);
        runToEnd(model.tick());
        EXPECT_EQ(firstTwo(model.groups()), steady) << "sample " << i;
        EXPECT_EQ(firstTwo(model.cards()), steady) << "sample " << i;
    }
    // Loads of 10 against 60 and 300 MB against 900 MB are far outside the wobble above, so a
    // single sample is enough to swap both the rows and the cards.
    sample(10, 60, 300'000'000, 900'000'000);
    runToEnd(model.tick());
    EXPECT_EQ(firstTwo(model.groups()), (std::vector<std::string>{"xvfb", "xterm"}));
    EXPECT_EQ(firstTwo(model.cards()), (std::vector<std::string>{"xvfb", "xterm"}));
}

// The cards hold their places while the pointer rests over them, even through a clear change.
TEST_F(PerformanceModelTest, CardsHoldTheirPlacesUnderARestingPointer)
{
    engine.setVitals(reading());
    // Both loads are zero, which leaves memory as the one figure in which the two apps differ.
    const auto sample = [&](std::int64_t xterm, std::int64_t xvfb) {
        auto a = group("xterm", "XTerm", {process(10, "xterm")}, true, 0);
        auto b = group("xvfb", "Xvfb", {process(11, "Xvfb")}, true, 0);
        a.memoryBytes = xterm;
        b.memoryBytes = xvfb;
        listed({a, b});
    };
    const auto ids = [](const PerformanceModel& m) {
        std::vector<std::string> out;
        for (const auto& card : m.cards())
            out.push_back(card.id);
        return out;
    };
    sample(900'000'000, 400'000'000);
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    ASSERT_EQ(ids(model), (std::vector<std::string>{"xterm", "xvfb"}));
    model.setCardsHeld(true);
    // The same clear lead of 900 MB over 300 MB is sampled three times, so a hold that gave way
    // after the first sample would be caught.
    for (int i = 0; i < 3; ++i) {
        sample(300'000'000, 900'000'000);
        runToEnd(model.tick());
        EXPECT_EQ(ids(model), (std::vector<std::string>{"xterm", "xvfb"})) << "sample " << i;
    }
    model.setCardsHeld(false);
    // Unlike the test of the list, which checks right after the release, this one takes a sample
    // before it expects the new order of the cards.
    runToEnd(model.tick());
    EXPECT_EQ(ids(model), (std::vector<std::string>{"xvfb", "xterm"}));
}

// An identifier counts only if all of it fits: the prefix, then one number in the range of a
// 32-bit signed integer, then nothing more.
TEST_F(PerformanceModelTest, PidRowIdentifiersParseWholeAndInRange)
{
    // 2147483647 is the largest value that fits and one more yields nothing instead of wrapping
    // round. The case of -7 shows that the parser checks the range of the type, not whether a
    // process could have that number.
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases{
        {"pid:42", 42},
        {"pid:2147483647", 2147483647},
        {"pid:2147483648", std::nullopt},
        {"pid:42x", std::nullopt},
        {"pid: 42", std::nullopt},
        {"pid:", std::nullopt},
        {"app:42", std::nullopt},
        {"pid:-7", -7},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PerformanceModel::parsePidRowID(text), expected) << text;
}

// Mixes a whole app and a single process of another app in one batch, to show that each pick takes
// its own kind of request.
TEST_F(PerformanceModelTest, BatchQuitClosesPickedRowsAndRecordsNoReclaimedBytes)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")}),
            group("b", "Beta", {process(11, "beta"), process(12, "beta-helper")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    // Beta is opened before the pick because process rows belong to an open app; the next test
    // shows that such a pick is dropped when its app is closed.
    model.toggleExpanded(model.groups()[1]);
    model.setSelection({"app:a", "pid:12"});

    runToEnd(model.quitSelected(false));
    // The single process counts as one of the 2 apps in this line. No freed memory is named,
    // unlike in the line for quitting one app.
    EXPECT_EQ(model.actionMessage(), "Asked 2 apps to quit — confirmed closed.");
    EXPECT_TRUE(model.selection().empty());
    // The app receives a quit and the process a term. Pid 11, the other process of Beta, was not
    // picked and receives nothing.
    const std::vector<FakeEngine::Sent> expected{{"quit", 10}, {"term", 12}};
    EXPECT_EQ(engine.sent(), expected);
}

// Closing an app drops the picks of its processes at once, as "Show fewer" does for the apps it
// hides: nothing stays picked that the list no longer shows.
TEST_F(PerformanceModelTest, ClosingAnAppDropsThePicksOfItsProcesses)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")}),
            group("b", "Beta", {process(11, "beta"), process(12, "beta-helper")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    model.toggleExpanded(model.groups()[1]);
    model.setSelection({"app:a", "pid:12"});
    // The same call that opened Beta closes it again. The picks are compared without a sample in
    // between, so the closing itself must have dropped pid 12.
    model.toggleExpanded(model.groups()[1]);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"app:a"}));
}

// A batch takes time, and the list can change under it. Each pick has to be judged again when its
// turn comes, by the newest sample instead of the one in which it was picked.
TEST_F(PerformanceModelTest, BatchQuitSendsNothingToTargetsThatChangedSincePicked)
{
    engine.setVitals(reading());
    // Processes that are asked stay alive until the test ends them, so the moment at which Alpha
    // closes is in the test's hands.
    engine.setObeys(false);
    const auto original = process(20, "worker");
    listed({group("a", "Alpha", {process(10, "alpha")}), group("w", "Worker", {original}),
            group("p", "Plain", {process(30, "plain")}),
            group("gone", "Gone", {process(40, "g")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    model.setSelection({"app:a", "app:w", "app:p", "app:gone"});

    // The batch asks Alpha first; while Alpha is being asked the sampling goes on.
    engine.holdRequests();
    auto batch = model.quitSelected(true);
    // One request on record means that the batch is waiting in its first one. What changes from
    // here on happens after the picks were taken but before the other three are looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.sent().size() == 1; }, 30000));

    // Worker's pid now names a newer process, Plain became off-limits, Gone left the list.
    const Date later = *original.startedAt + 5s;
    // Listing also marks the processes as alive, so pid 20 now runs with a start time 5 seconds
    // later than that of the process that was picked. Pid and start time together tell the two
    // apart.
    listed({group("a", "Alpha", {process(10, "alpha")}),
            group("w", "Worker", {process(20, "worker", true, false, later)}),
            group("p", "Plain", {process(30, "plain")}, false)});
    runToEnd(model.tick());
    // Has to follow the listing above, which marked pid 10 as alive again, and precede the
    // release, so that the check after the request finds Alpha gone.
    engine.setAlive(10, std::nullopt); // Alpha closes
    engine.releaseRequests();
    runToEnd(std::move(batch));

    // Alpha is the one app that was sent anything: Worker and Gone no longer exist as picked, and
    // Plain may no longer be closed.
    const std::vector<FakeEngine::Sent> expected{{"forceQuit", 10}};
    EXPECT_EQ(engine.sent(), expected);
    // Worker counts as closed although its pid is in use, because the process that was picked is
    // gone. Plain is still running and is therefore reported as a failure with its reason.
    EXPECT_EQ(model.actionMessage(),
              "Closed 1 app. Gone, Worker had already closed. 1 wouldn't close: Plain: it can "
              "no longer be closed from here.");
    EXPECT_TRUE(model.selection().empty());
}

// Every picked app is asked before any is checked, and those that linger share one
// verification window: three apps that stay open take six seconds, not eighteen.
TEST_F(PerformanceModelTest, BatchAsksEveryPickThenVerifiesThemWithinOneWindow)
{
    autoTimers();
    engine.setVitals(reading());
    engine.setObeys(false);
    listed({group("a", "Alpha", {process(10, "alpha")}), group("b", "Beta", {process(11, "beta")}),
            group("c", "Gamma", {process(12, "gamma")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    model.setSelection({"app:a", "app:b", "app:c"});
    // Read from the fake clock, so the difference below is exact and does not depend on how fast
    // the test runs.
    const auto start = timers.now();

    runToEnd(model.quitSelected(false));
    EXPECT_EQ(timers.now() - start, QuitCoordinator::verifyWindow);
    // The three requests come in the order of the list, and none of them is repeated while the
    // batch waits.
    const std::vector<FakeEngine::Sent> expected{{"quit", 10}, {"quit", 11}, {"quit", 12}};
    EXPECT_EQ(engine.sent(), expected);
    EXPECT_EQ(model.actionMessage(), "Alpha, Beta, Gamma haven't closed yet. Try again or Force "
                                     "Quit them individually.");
    // A batch leaves no recovery offer, in contrast to quitting a single app that stays open; its
    // line points to the individual actions instead.
    EXPECT_FALSE(model.pendingRecovery());
    EXPECT_TRUE(model.selection().empty());
}

TEST_F(PerformanceModelTest, BatchWhoseTargetsAllWentSaysTheyHadClosed)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")}), group("b", "Beta", {process(11, "b")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());
    model.setSelection({"app:a", "app:b"});
    // Both exit before the person confirms; the listing still shows them.
    engine.setAlive(10, std::nullopt);
    engine.setAlive(11, std::nullopt);

    runToEnd(model.quitSelected(false));
    // The listing alone would still allow both requests. They are held back because the engine no
    // longer finds the processes alive.
    EXPECT_TRUE(engine.sent().empty());
    EXPECT_EQ(model.actionMessage(), "Alpha, Beta had already closed.");

    // Malformed and unknown picks are not targets: nothing was selected.
    model.setSelection({"pid:99999x", "other"});
    // The first pick has the right prefix but a trailing letter, the second has no known prefix.
    // The batch ends up with no targets at all, which has its own line and is not reported as apps
    // that had closed.
    runToEnd(model.quitSelected(false));
    EXPECT_EQ(model.actionMessage(), "Nothing was selected.");
}

TEST_F(PerformanceModelTest, BatchQuitLineOrdersItsSentences)
{
    // The fields are not in the order of the function's parameters: the call below passes force
    // before unverified.
    struct Case {
        int closed;
        std::vector<std::string> stillOpen, failures, unverified;
        bool force;
        std::string expected;
    };
    // The cases fix the order of the sentences: closed, still open, unverified, failed. They also
    // fix the wording for one and for several, and the full stop: "Notes: busy" is given one,
    // while "C: done." keeps the one it has.
    const std::vector<Case> cases{
        {2, {}, {}, {}, false, "Asked 2 apps to quit — confirmed closed."},
        {2, {}, {}, {}, true, "Closed 2 apps."},
        {1, {}, {}, {}, true, "Closed 1 app."},
        {0,
         {"Mail"},
         {"Notes: busy"},
         {},
         false,
         "Mail hasn't closed yet. Try again or Force Quit it individually. 1 wouldn't close: "
         "Notes: busy."},
        {0,
         {"A", "B"},
         {"C: done."},
         {"D"},
         false,
         "A, B haven't closed yet. Try again or Force Quit them individually. Asked D to close "
         "but can't confirm that it did — check whether it is still open. 1 wouldn't close: C: "
         "done."},
        {0, {}, {}, {}, false, "Nothing was selected."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerformanceModel::batchQuitMessage(c.closed, c.stillOpen, c.failures, c.force,
                                                     c.unverified),
                  c.expected);
}

// Follows a recovery offer from a polite quit that failed, through the force it contains, to a
// forced quit that failed and an offer whose model is gone.
TEST_F(PerformanceModelTest, AnAppThatStaysOpenLeavesARecoveryOffer)
{
    autoTimers();
    engine.setVitals(reading());
    engine.setObeys(false);
    const auto alpha = group("a", "Alpha", {process(10, "alpha")});
    listed({alpha});
    // Held by a pointer so that the test can destroy the model halfway and still call the action
    // it took from it.
    auto model = std::make_unique<PerformanceModel>(sources(), timers);
    runToEnd(model->tick());

    runToEnd(model->quit(alpha));
    EXPECT_EQ(model->actionMessage(),
              "Alpha hasn't closed yet — it may be waiting on you to save something.");
    ASSERT_TRUE(model->pendingRecovery());
    EXPECT_TRUE(model->pendingRecovery()->offersForce);
    // The mark of an app being closed is removed even when the app stays open, otherwise its row
    // would remain busy.
    EXPECT_TRUE(model->terminating().empty());

    // Forcing from the offer works and is not offered again.
    engine.setObeys(true);
    // The action is copied out before clearRecovery() removes the offer that contains it.
    auto force = model->pendingRecovery()->force;
    model->clearRecovery();
    runToEnd(force());
    EXPECT_EQ(model->actionMessage(), "Alpha closed — freed up to 300\u00A0MB.");
    EXPECT_EQ(engine.sent().back(), (FakeEngine::Sent{"forceQuit", 10}));

    // A forced quit that fails to close offers no further force.
    engine.setObeys(false);
    listed({group("a", "Alpha", {process(10, "alpha")})});
    // Pid 10 ended in the step before, so the listing above revives it. Without that the forced
    // quit would report an app that had already closed and leave no offer.
    runToEnd(model->forceQuit(alpha));
    ASSERT_TRUE(model->pendingRecovery());
    EXPECT_FALSE(model->pendingRecovery()->offersForce);

    // An offer outliving its page does nothing.
    auto retry = model->pendingRecovery()->retry;
    // The count is taken while the model exists. An equal count after the retry shows that the
    // action noticed that the model was gone and sent nothing.
    const auto before = engine.sent().size();
    model.reset();
    runToEnd(retry());
    EXPECT_EQ(engine.sent().size(), before);
}

// Two windows of one program: the main process ends when asked, the other does not. The app
// has not closed, the line says how much of it is left, and forcing it reaches what is left
// rather than calling it closed because its main process went.
TEST_F(PerformanceModelTest, AnAppPartlyClosedSaysWhatIsLeftAndForcesTheRest)
{
    autoTimers();
    engine.setVitals(reading());
    // Pid 10 ends when asked, while 11 and 12 stay. An answer drawn from the main process alone
    // would call the whole app closed.
    engine.setOnlyMainObeys(true);
    const auto twins =
        group("t", "XTerm", {process(10, "xterm"), process(11, "bash"), process(12, "xterm")});
    listed({twins});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());

    runToEnd(model.quit(twins));
    EXPECT_EQ(model.actionMessage(),
              "XTerm hasn't closed yet — it may be waiting on you to save something. 2 of its 3 "
              "processes are still running; the other has ended.");
    // The polite request goes to all three processes of the app, not just to the main one.
    const std::vector<FakeEngine::Sent> asked{{"quit", 10}, {"quit", 11}, {"quit", 12}};
    EXPECT_EQ(engine.sent(), asked);

    engine.setOnlyMainObeys(false);
    auto force = model.pendingRecovery()->force;
    model.clearRecovery();
    runToEnd(force());
    EXPECT_EQ(model.actionMessage(), "XTerm closed — freed up to 200\u00A0MB.")
        << "what the force freed is what was still running, not the app before the first ask";
    const auto sent = engine.sent();
    // Pid 10 is absent: the force looks at what still runs when it is called, not at the group as
    // it was when the offer was made.
    const std::vector<FakeEngine::Sent> forced{{"forceQuit", 11}, {"forceQuit", 12}};
    ASSERT_EQ(sent.size(), asked.size() + forced.size());
    // The first three entries are the polite requests. The size was asserted just before, so the
    // step past them stays within the vector.
    EXPECT_EQ(std::vector<FakeEngine::Sent>(sent.begin() + 3, sent.end()), forced);

    // Only once none of it runs has it already closed.
    runToEnd(model.forceQuit(twins));
    // The group passed in is the one from the start of the test with all three processes, so the
    // answer must come from what is alive now.
    EXPECT_EQ(model.actionMessage(), "XTerm has already closed.");
}

// One process goes through three outcomes in turn: closed, already closed, and refused with the
// engine's reason.
TEST_F(PerformanceModelTest, SingleProcessOutcomes)
{
    engine.setVitals(reading());
    auto tab = process(10, "chrome");
    tab.appName = "Chrome";
    tab.role = ProcessRole::browserTab;
    listed({group("c", "Chrome", {tab})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());

    runToEnd(model.terminate(tab));
    EXPECT_EQ(
        model.actionMessage(), "Chrome's " + [] {
            // The expected words come from the same label the app uses, put into lower case for
            // the middle of a sentence, so a change of the label does not break this test.
            std::string r(label(ProcessRole::browserTab));
            for (auto& ch : r)
                ch = static_cast<char>(std::tolower(ch));
            return r;
        }() + " closed.");

    // The same process value is used again after it has closed. The line now gives the plain
    // process name and not the app with its role.
    runToEnd(model.terminate(tab));
    EXPECT_EQ(model.actionMessage(), "chrome has already closed.");

    // Revived with the start time that tab carries. With another one it would count as a different
    // process, and the refusal set in the next line would not be reached.
    engine.setAlive(10, tab.startedAt);
    engine.setFailure("Operation not permitted");
    runToEnd(model.forceTerminate(tab));
    EXPECT_EQ(model.actionMessage(), "Couldn't close chrome: Operation not permitted");
    // A request that throws must clean up as well: the row may not stay marked as being closed.
    EXPECT_TRUE(model.terminating().empty());
}

// No sample is run by hand here, so the capture counted after the first change is the one that the
// change itself asked for.
TEST_F(PerformanceModelTest, ThrottlingReportsAndResamples)
{
    engine.setVitals(reading());
    const auto p = process(10, "encoder");
    listed({group("e", "Encoder", {p})});
    PerformanceModel model(sources(), timers);

    runToEnd(model.setPriority(ProcessPriority::low, p));
    EXPECT_EQ(model.actionMessage(),
              "Throttled encoder — it keeps running but now yields CPU to everything else.");
    EXPECT_EQ(engine.captures(), 1) << "resampled at once";

    runToEnd(model.setPriority(ProcessPriority::normal, p));
    EXPECT_EQ(model.actionMessage(), "Restored encoder to normal priority.");
    const std::vector<FakeEngine::Sent> expected{{"renice", 10}, {"restore", 10}};
    EXPECT_EQ(engine.sent(), expected);

    // A pid that now names another process is not reniced.
    auto stale = p;
    // The start time is a minute earlier than that of the process alive under the same pid, so the
    // two are not the same process.
    stale.startedAt = *p.startedAt - 60s;
    runToEnd(model.setPriority(ProcessPriority::low, stale));
    // The two requests from before are still the whole record: the mismatch was found before
    // anything was sent.
    EXPECT_EQ(engine.sent().size(), 2u);

    engine.setFailure("Permission denied");
    runToEnd(model.setPriority(ProcessPriority::low, p));
    EXPECT_EQ(model.actionMessage(), "Couldn't change encoder's priority: Permission denied.");
}

// A failed priority change is one sentence naming the process once: the engine's own sentence
// gives only its reason, never a second "Couldn't change".
TEST(PriorityFailureMessage, NamesTheProcessOnceAndEndsOnce)
{
    // The errors are thrown and not stored, so the handler below receives them by reference to
    // std::exception with their real type intact, which the message depends on.
    struct Case {
        std::function<void()> fail;
        std::string expected;
    };
    // A reason gets a full stop if it lacks one and keeps the one it has. With an empty reason the
    // colon goes too, and the sentence ends after "priority".
    const std::vector<Case> cases{
        {[] { throw VitalsError::priorityFailed("Operation not permitted"); },
         "Couldn't change encoder's priority: Operation not permitted."},
        {[] { throw VitalsError::priorityFailed("No such process"); },
         "Couldn't change encoder's priority: No such process."},
        {[] { throw VitalsError::notTerminable(); },
         "Couldn't change encoder's priority: Varnelle leaves that process alone."},
        {[] { throw std::runtime_error("Permission denied."); },
         "Couldn't change encoder's priority: Permission denied."},
        {[] { throw std::runtime_error("Permission denied"); },
         "Couldn't change encoder's priority: Permission denied."},
        {[] { throw std::runtime_error(""); }, "Couldn't change encoder's priority."},
    };
    for (const Case& c : cases) {
        try {
            c.fail();
            FAIL() << "no failure";
        } catch (const std::exception& error) {
            const std::string message = PerformanceModel::priorityFailureMessage("encoder", error);
            EXPECT_EQ(message, c.expected);
            // The search starts at index 1 because the message itself begins with "Couldn't" at
            // index 0. A further match would be a second prefix inside the reason.
            EXPECT_EQ(message.find("Couldn't", 1), std::string::npos) << message;
        }
    }
}

// A page that words the failed stop itself ("Couldn't stop foo: ") takes only the reason of a
// process error, so the sentence never says "Couldn't" twice.
TEST(PriorityFailureMessage, AStopsReasonLeavesOutTheEnginesOwnPrefix)
{
    const std::vector<std::pair<VitalsError, std::string>> cases{
        {VitalsError::killFailed("Operation not permitted"), "Operation not permitted."},
        {VitalsError::declinedToQuit("Notes"),
         "Notes didn't respond. Use Force Quit to close it anyway."},
        {VitalsError::forceRefused("Notes"), "your computer wouldn't let Varnelle close Notes."},
        {VitalsError::notTerminable(), "That process can't be stopped by Varnelle."},
    };
    for (const auto& [error, reason] : cases)
        EXPECT_EQ(VitalsError::reasonOf(error), reason);
    // An error of another type has no prefix to remove and is passed on as it is, without an added
    // full stop.
    EXPECT_EQ(VitalsError::reasonOf(std::runtime_error("No such process")), "No such process");
}

// With no memory watch among the sources the model has to judge the pressure itself, by the wall
// clock it is given and not by the number of samples.
TEST_F(PerformanceModelTest, WithoutAWatchTheModelJudgesMemoryAndFocusesTheNamedApp)
{
    Date wall = std::chrono::system_clock::now();
    auto s = sources();
    // The clock refers to the local variable, so adding to wall between two samples is all it
    // takes to let time pass. The variable is declared before the model and outlives it.
    s.wallClock = [&wall] { return wall; };
    auto pressed = reading();
    pressed.memoryPressure = MemoryPressure::warning;
    engine.setVitals(pressed);
    auto light = group("light", "Light", {process(10, "light")});
    auto heavy = group("heavy", "Heavy", {process(11, "heavy")});
    // Light keeps the memory that group() gives it, and Heavy's 900 MB makes it the application
    // the warning has to name.
    heavy.memoryBytes = 900'000'000;
    listed({light, heavy});
    PerformanceModel model(s, timers);
    int changes = 0;
    QObject::connect(&model, &PerformanceModel::warningChanged, [&changes] { ++changes; });

    // Two minutes and more under pressure name the heaviest application and bring it forward.
    for (int i = 0; i < 10; ++i) {
        // Ten samples 15 seconds apart span 135 seconds from the first to the last, which is past
        // two minutes. The step comes after the sample, so the first one sees the starting time.
        runToEnd(model.tick());
        wall += 15s;
    }
    ASSERT_TRUE(model.warning());
    EXPECT_EQ(model.warning()->concern, MemoryConcern::sustainedPressure);
    EXPECT_EQ(model.warning()->appName, "Heavy");
    EXPECT_EQ(model.focusedCardID(), "heavy");
    EXPECT_EQ(changes, 1) << "the same warning is published once";

    // The pressure goes: so do the warning and the focus.
    engine.setVitals(reading());
    // The loop stops as soon as the warning is gone and gives up after ten samples, so the test
    // does not fix how long the relief has to last.
    for (int i = 0; i < 10 && model.warning(); ++i) {
        runToEnd(model.tick());
        wall += 15s;
    }
    EXPECT_FALSE(model.warning());
    EXPECT_FALSE(model.focusedCardID());
}

// Warnings carry the name of an app while cards are focused by id, so the model has to look the
// name up in its list and leave the focus alone when it finds nothing.
TEST_F(PerformanceModelTest, ShowMeFocusesOnlyAListedApp)
{
    engine.setVitals(reading());
    listed({group("ed", "Editor", {process(10, "editor")})});
    PerformanceModel model(sources(), timers);
    runToEnd(model.tick());

    MemoryWarning warning;
    warning.title = "Memory is tight";
    model.focusWarnedApp(warning);
    EXPECT_FALSE(model.focusedCardID()) << "a warning without an app names nothing";
    warning.appName = "Browser";
    model.focusWarnedApp(warning);
    EXPECT_FALSE(model.focusedCardID()) << "an app that is not listed changes nothing";
    warning.appName = "Editor";
    model.focusWarnedApp(warning);
    // The name "Editor" leads to the id "ed". The app is opened along with the focus, as the next
    // check shows.
    EXPECT_EQ(model.focusedCardID(), "ed");
    EXPECT_TRUE(model.isExpanded(model.groups().front()));
}

// With a watch among the sources the history belongs to the watch. While the page samples it feeds
// that history, and the flag tells the watch so.
TEST_F(PerformanceModelTest, AWatchKeepsTheHistoryAndKnowsWhileThePageFeedsIt)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")})});
    MemoryWatchService::Dependencies deps;
    deps.defaults = UserDefaults::inMemory();
    deps.timers = &timers;
    // Declared before the models that point to it, so it is destroyed after them and is still
    // there when a model hands the history back.
    MemoryWatchService watch(deps);
    auto s = sources();
    s.memoryWatch = &watch;
    PerformanceModel model(s, timers);

    runToEnd(model.start());
    EXPECT_TRUE(watch.pageIsFeedingHistory);
    // The first reading's processor share covers an unknown stretch and is left out.
    for (int i = 0; i < 2; ++i) {
        timers.advance(2s);
        runToEnd(model.tick());
    }
    // Three readings were taken into account, the one at the start and two in the loop, and the
    // first is left out, which leaves 2.
    EXPECT_EQ(watch.vitalsHistory().samples().size(), 2u);
    // Compares addresses, not contents: the model must return the watch's own history and not a
    // copy that could drift away from it.
    EXPECT_EQ(&model.vitalsHistory(), &watch.vitalsHistory());

    model.stop();
    EXPECT_FALSE(watch.pageIsFeedingHistory) << "the watch samples again on its own";

    // A page closed with its window, never stopped, hands the history back all the same.
    {
        // The inner scope ends without a stop(), so it falls to the destructor of the model to
        // clear the flag.
        PerformanceModel closing(s, timers);
        runToEnd(closing.start());
        EXPECT_TRUE(watch.pageIsFeedingHistory);
    }
    EXPECT_FALSE(watch.pageIsFeedingHistory);
}

TEST_F(PerformanceModelTest, ThermalStateIsReadEachSampleAndUnknownWhenItCannotBe)
{
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")})});
    // Atomic because the reader passed to the model may run on another thread than the test, which
    // changes and reads these values between samples.
    std::atomic<int> calls = 0;
    std::atomic<bool> fails = false;
    auto s = sources();
    s.thermal = [&] {
        ++calls;
        if (fails)
            throw std::runtime_error("no zones");
        return ThermalState::serious;
    };
    PerformanceModel model(s, timers);
    // Building the model reads no thermal state; the count of 2 at the end agrees, with one call
    // for each of the two samples.
    EXPECT_EQ(model.thermalState(), ThermalState::unknown);
    runToEnd(model.tick());
    EXPECT_EQ(model.thermalState(), ThermalState::serious);

    fails = true;
    engine.setVitals(reading(0.75));
    runToEnd(model.tick());
    // After a failed reading the earlier "serious" is not kept, in contrast to the vitals, which
    // stay on the page as stale. The failure raises no message either.
    EXPECT_EQ(model.thermalState(), ThermalState::unknown);
    EXPECT_DOUBLE_EQ(model.vitals()->cpuUsage, 0.75) << "the other figures keep updating";
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(calls, 2);
}

// A network monitor that answers what the test last set.
class ScriptedNetwork final : public NetworkMonitor {
public:
    // The lock lets a test replace the snapshot while a capture on another thread copies it.
    void set(NetworkSnapshot snapshot)
    {
        std::lock_guard lock(m_mutex);
        m_snapshot = std::move(snapshot);
    }
    bool isNetworkMonitorAvailable() override { return true; }
    NetworkSnapshot captureNetworkSnapshot(std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        // Returned as a copy made under the lock, so the caller does not share the snapshot with a
        // later set().
        return m_snapshot;
    }
    void resetThroughputBaseline() override {}
    // Stopping connections plays no part in these tests, so this answers no and the neighbouring
    // actions do nothing.
    bool canQuitPolitely(const NetworkStopTarget&) override { return false; }
    void terminate(const NetworkStopTarget&, std::stop_token) override {}

private:
    std::mutex m_mutex;
    NetworkSnapshot m_snapshot;
};

// The network snapshot lists only the apps that hold a connection. Once rates can be measured,
// an app that holds none moves nothing and reads zero; an app whose connections are too new to
// have a rate still reads as measuring, as does everyone on the first reading.
TEST_F(PerformanceModelTest, AnAppWithoutConnectionsReadsZeroOnceRatesAreMeasured)
{
    engine.setVitals(reading());
    listed({group("busy", "Busy", {process(10, "busy")}), group("new", "New", {process(11, "new")}),
            group("quiet", "Quiet", {process(12, "quiet")})});
    NetworkAppUsage busy;
    busy.id = "busy";
    // The two rates add up to the 500 that is expected for the app. The flag says that the app has
    // been measured; fresh below has it false, so its zeros are not a reading.
    busy.throughput = {300, 200, true};
    NetworkAppUsage fresh;
    fresh.id = "new";
    fresh.throughput = {0, 0, false};
    // Here measured speaks for the whole snapshot and perApp says whether it breaks down by app.
    // The map holds the expected rates, and an app missing from it has no figure yet.
    struct Case {
        const char* name;
        bool measured;
        bool perApp;
        std::map<std::string, std::int64_t> rates;
    };
    // Quiet is not in the snapshot in either of the first two cases: with nothing measured it gets
    // no entry, and once rates are measured it gets 0. New is in the snapshot but unmeasured, so
    // it stays out of the map in both.
    const Case cases[] = {
        {"first reading", false, true, {{"busy", 500}}},
        {"later reading", true, true, {{"busy", 500}, {"quiet", 0}}},
        {"no breakdown", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop and before the model, so each case starts without earlier
        // readings and the monitor outlives the model that points to it.
        ScriptedNetwork network;
        NetworkSnapshot snapshot;
        snapshot.perAppAvailable = c.perApp;
        snapshot.throughput.isMeasured = c.measured;
        if (c.perApp)
            snapshot.apps = {busy, fresh};
        network.set(snapshot);
        auto s = sources();
        s.network = &network;
        PerformanceModel model(s, timers);
        runToEnd(model.tick());
        EXPECT_EQ(model.networkByGroup(), c.rates);
        for (const auto& card : model.cards()) {
            const auto rate = c.rates.find(card.id);
            // The breakdown is checked first: without it the card hides the figure altogether,
            // while an app without a rate in an available breakdown reads as measuring.
            const auto kind = !c.perApp               ? NetworkReading::Kind::hidden
                              : rate == c.rates.end() ? NetworkReading::Kind::measuring
                                                      : NetworkReading::Kind::measured;
            EXPECT_EQ(card.networkReading().kind, kind) << card.id;
        }
    }
}

} // namespace

namespace {

// The memory watch leaves the application its notification was about in the defaults; the
// page focuses it on the first sample that lists it, then forgets the request.
TEST_F(PerformanceModelTest, TakesOverTheMemoryWatchsFocusRequestOnceTheAppIsListed)
{
    auto defaults = UserDefaults::inMemory();
    defaults->setString(MemoryWatchService::pendingFocusKey, "builder");
    auto s = sources();
    // The test keeps its own handle on the same store, so it can see when the model removes the
    // request.
    s.defaults = defaults;
    engine.setVitals(reading());
    listed({group("a", "Alpha", {process(10, "alpha")})});
    PerformanceModel model(s, timers);

    runToEnd(model.tick());
    EXPECT_FALSE(model.focusedCardID()) << "not listed yet: the request waits";
    // A sample that does not list the app must leave the request where it is, or the focus would
    // be lost before the app could appear.
    EXPECT_EQ(defaults->string(MemoryWatchService::pendingFocusKey), "builder");

    const auto builder = group("builder", "Builder", {process(11, "builder")});
    listed({group("a", "Alpha", {process(10, "alpha")}), builder});
    runToEnd(model.tick());
    // The request holds the id of the group, not its name, and the card is focused by that same
    // id.
    EXPECT_EQ(model.focusedCardID(), "builder");
    EXPECT_TRUE(model.isExpanded(builder));
    EXPECT_FALSE(defaults->contains(MemoryWatchService::pendingFocusKey));

    // A card the page already focuses wins over a later request, which waits its turn.
    defaults->setString(MemoryWatchService::pendingFocusKey, "a");
    runToEnd(model.tick());
    // The card focused earlier keeps its place although "a" is listed and could be focused. The
    // request is still in the store afterwards, so it was postponed and not dropped.
    EXPECT_EQ(model.focusedCardID(), "builder");
    EXPECT_EQ(defaults->string(MemoryWatchService::pendingFocusKey), "a");
    // "Show me" settles a waiting request too.
    model.focus("a");
    EXPECT_FALSE(defaults->contains(MemoryWatchService::pendingFocusKey));
}

} // namespace
