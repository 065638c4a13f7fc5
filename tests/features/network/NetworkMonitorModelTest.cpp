/*
 * Drives the network page's model through its public calls and checks what the page would show:
 * phase, snapshot, action message, selection and recovery offer. The fake monitor and the fake
 * process manager share one table of running processes, so a stop sent through the model has an
 * effect that its own later check can see. Readings come from the monitor's script, and the fake
 * timers stand in for the clock that the refresh loop and the close check wait on. A typical test
 * fills the process table and the script, builds the model, runs a task to its end and then reads
 * both the model and the fakes.
 */
#include "features/network/NetworkMonitorModel.h"
#include "features/network/NetworkFakes.h"
#include "monitor/FakeTimers.h"
#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>

namespace varnelle {
namespace {

using test::FakeNetworkMonitor;
using test::FakeProcesses;
using test::FakeProcessManager;
using test::runToEnd;
using Phase = NetworkMonitorModel::Phase;
using Tab = NetworkMonitorModel::Tab;

// Rows built by process() and processes started by run() share this start time, so they name the
// same process by default. A test that wants a reused pid passes run() a different time.
const Date started = Date(std::chrono::seconds(1'700'000'000));

// The rate goes in as download only, with upload at 0, so ranking by rate depends on this one
// number. The id follows from the pid, as in p10 for pid 10.
NetworkProcessUsage process(std::int32_t pid, std::string name, std::int64_t rate = 0,
                            bool terminable = true)
{
    return NetworkProcessUsage::make("p" + std::to_string(pid), pid, std::move(name), 1000, 100,
                                     NetworkThroughput::make(rate, 0), 1, terminable, started);
}

// The id doubles as the display name, which is why the expected messages quote ids such as
// "Editor". Downloaded bytes are summed from the processes, but the rate is not: it is whatever
// the caller passes, and it need not match theirs.
NetworkAppUsage app(std::string id, std::vector<NetworkProcessUsage> processes,
                    std::int64_t rate = 0, bool terminable = true, bool measured = true)
{
    std::int64_t down = 0;
    for (const auto& p : processes)
        down += p.downloadBytes;
    return NetworkAppUsage::make(id, id, std::nullopt, "app", std::nullopt, down, 0,
                                 NetworkThroughput::make(rate, 0, measured), id, 1,
                                 std::move(processes), terminable, std::nullopt);
}

// Both availability flags are switched on here; a test of the degraded page clears them on the
// result before scripting it.
NetworkSnapshot snapshot(std::vector<NetworkAppUsage> apps, NetworkThroughput t = {})
{
    NetworkSnapshot s;
    s.totals = NetworkInterfaceTotals::make("eth0", 5000, 600);
    s.apps = std::move(apps);
    s.throughput = t;
    s.perAppAvailable = true;
    s.terminationAvailable = true;
    return s;
}

struct NetworkModel : ::testing::Test {
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    // The monitor and the manager must hold the same process table. With separate tables, a
    // process asked to close through one would still look open to the other.
    std::shared_ptr<FakeNetworkMonitor> monitor = std::make_shared<FakeNetworkMonitor>(processes);
    std::shared_ptr<FakeProcessManager> manager = std::make_shared<FakeProcessManager>(processes);
    std::shared_ptr<test::RecordingStore> store = std::make_shared<test::RecordingStore>();
    test::FakeTimers timers;

    // Automatic timers let a test run through the close check without real waiting. Tests that
    // count readings of the loop switch this off and advance the clock by hand.
    NetworkModel() { timers.setAuto(true); }
    // A stopped loop resumes on the event loop's next turn; let it end while the timers it
    // waited on still exist, or its suspended frame outlives the test.
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // Without a manager the model can still ask a process to close through the monitor, but it has
    // nothing to confirm the close with.
    std::unique_ptr<NetworkMonitorModel> model(bool withManager = true)
    {
        NetworkMonitorModel::Dependencies deps;
        deps.monitor = monitor;
        if (withManager)
            deps.processManager = manager;
        deps.activityStore = store;
        deps.deviceName = "desk";
        // The model gets a plain pointer to the fixture's timers. Models are locals of the test
        // body, so they are destroyed before the timers are.
        deps.timers = &timers;
        return std::make_unique<NetworkMonitorModel>(std::move(deps));
    }

    // Pass another start time to make the pid belong to a different process than the row names.
    void run(std::int32_t pid, Date at = started)
    {
        std::lock_guard guard(processes->lock);
        processes->running[pid] = at;
    }

    std::vector<ActivityEvent> recorded()
    {
        // The condition is never true, so this runs the event loop for the whole timeout. That
        // gives events stored after the stop has finished time to arrive, and lets an empty result
        // mean that nothing was recorded.
        test::spinUntil([] { return false; }, 50);
        return store->events();
    }
};

// Two causes lead to the same phase: no monitor at all, and a monitor that reports itself
// unavailable. In the second case even a refresh asked for by the user must not reach the monitor.
TEST_F(NetworkModel, WithoutAnAvailableMonitorThePageIsUnavailableAndStartsNoLoop)
{
    NetworkMonitorModel none(NetworkMonitorModel::Dependencies{});
    EXPECT_EQ(none.phase(), Phase::unavailable);
    runToEnd(none.start());
    EXPECT_EQ(none.phase(), Phase::unavailable);
    EXPECT_FALSE(none.isLoopRunning());

    // Set before the model is built, because the phase is checked straight after construction.
    monitor->available = false;
    auto m = model();
    EXPECT_EQ(m->phase(), Phase::unavailable);
    runToEnd(m->userRefresh());
    EXPECT_EQ(monitor->captures, 0);
}

TEST_F(NetworkModel, StartLoadsThenRefreshesEveryTwoSecondsUntilStopped)
{
    timers.setAuto(false);
    monitor->script = {snapshot({app("a", {process(10, "a")})})};
    auto m = model();
    EXPECT_EQ(m->phase(), Phase::idle);
    runToEnd(m->start());
    EXPECT_EQ(m->phase(), Phase::loaded);
    EXPECT_EQ(monitor->resets, 1);
    ASSERT_TRUE(m->snapshot());
    EXPECT_TRUE(m->isLoopRunning());
    EXPECT_EQ(monitor->captures, 1);

    // One millisecond short of the interval must not cause a reading; the next step completes 2000
    // ms and must. The short spin in between gives a reading that came too early the chance to
    // show up in the count.
    timers.advance(std::chrono::milliseconds(1999));
    test::spinUntil([] { return false; }, 20);
    EXPECT_EQ(monitor->captures, 1);
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(test::spinUntil([&] { return monitor->captures == 2; }));

    m->stop();
    EXPECT_FALSE(m->isLoopRunning());
    // Ten seconds would hold five more readings if the loop were still alive.
    timers.advance(std::chrono::seconds(10));
    test::spinUntil([] { return false; }, 50);
    EXPECT_EQ(monitor->captures, 2);
}

TEST_F(NetworkModel, PausingStopsTheLoopAndResumingResetsTheBaselineWithoutReadingAtOnce)
{
    timers.setAuto(false);
    auto m = model();
    runToEnd(m->start());
    m->setLive(false);
    EXPECT_FALSE(m->isLoopRunning());
    timers.advance(std::chrono::seconds(10));
    test::spinUntil([] { return false; }, 20);
    EXPECT_EQ(monitor->captures, 1);

    // A visit while paused starts no loop.
    runToEnd(m->start());
    // Although no loop starts, the paused visit does take one reading, which brings the count from
    // 1 to 2.
    EXPECT_FALSE(m->isLoopRunning());

    // Taken just before resuming, so that only the reset made by setLive(true) is counted.
    const int resets = monitor->resets;
    m->setLive(true);
    EXPECT_EQ(monitor->resets, resets + 1);
    // Still the 2 left by the paused visit: resuming clears the baseline but leaves the first
    // reading to the loop, two seconds later.
    EXPECT_EQ(monitor->captures, 2);
    timers.advance(std::chrono::seconds(2));
    EXPECT_TRUE(test::spinUntil([&] { return monitor->captures == 3; }));
    m->stop();
}

// The phase depends on whether a snapshot exists. With none, a failure takes over the page; with
// one, the page stays loaded on the old figures and the failure becomes a message.
TEST_F(NetworkModel, AFailedFirstReadingIsAnErrorAndALaterOneABannerThatASuccessClears)
{
    monitor->failNext = 1;
    auto m = model();
    runToEnd(m->refresh());
    EXPECT_EQ(m->phase(), Phase::error);
    EXPECT_EQ(m->errorText(), "Couldn't list the network interfaces");

    runToEnd(m->refresh());
    EXPECT_EQ(m->phase(), Phase::loaded);
    const auto first = m->snapshot();

    monitor->failNext = 1;
    runToEnd(m->refresh());
    EXPECT_EQ(m->phase(), Phase::loaded);
    // The failed reading must leave the previous snapshot in place, not empty it.
    EXPECT_EQ(m->snapshot(), first);
    ASSERT_TRUE(m->actionMessage());
    EXPECT_NE(m->actionMessage()->find("refresh your connection"), std::string::npos);

    runToEnd(m->refresh());
    EXPECT_FALSE(m->actionMessage());

    // A stop's outcome outlives the next reading.
    m->setActionMessage("x closed — its bandwidth is now free.");
    runToEnd(m->refresh());
    EXPECT_EQ(m->actionMessage(), "x closed — its bandwidth is now free.");
}

// The chosen tab and the displayed tab are separate values. Losing the per-app figures changes
// only the displayed one, so the choice of heatmap is kept.
TEST_F(NetworkModel, TabsFallBackToTheOverviewWithoutPerAppFigures)
{
    auto m = model();
    EXPECT_EQ(m->visibleTabs().size(), 5u);
    m->setTab(Tab::heatmap);
    auto degraded = snapshot({});
    degraded.perAppAvailable = false;
    monitor->script = {degraded};
    runToEnd(m->refresh());
    EXPECT_EQ(m->visibleTabs(), (std::vector<Tab>{Tab::overview, Tab::live}));
    EXPECT_EQ(m->effectiveTab(), Tab::overview);
    EXPECT_EQ(m->tab(), Tab::heatmap);
    EXPECT_FALSE(m->showsRowControls());
}

// A manual check takes two readings, and the second supplies the rates in the message. Each case
// therefore scripts an unmeasured reading first and the interesting one after it.
TEST_F(NetworkModel, TheManualCheckNamesWhatItMeasured)
{
    struct Case {
        NetworkThroughput second;
        std::string message;
    };
    // The upload of -4 checks that a negative rate is worded as formattedRate(0), not shown with a
    // minus sign.
    const std::vector<Case> cases{
        {NetworkThroughput{0, 0, true}, "Checked just now — no traffic measured in this interval."},
        {NetworkThroughput{1500, -4, true}, "Checked just now — " + formattedRate(1500) +
                                                " download, " + formattedRate(0) + " upload."},
        {NetworkThroughput::unknown(), "Still measuring your connection — try again in a moment."},
    };
    for (const auto& c : cases) {
        monitor->script = {snapshot({}, NetworkThroughput::unknown()), snapshot({}, c.second)};
        auto m = model();
        runToEnd(m->userRefresh());
        EXPECT_EQ(m->actionMessage(), c.message);
        EXPECT_FALSE(m->isRefreshing());
    }
    // Only the second reading fails: the first, unmeasured, is what the check reports on.
    monitor->script = {snapshot({}, NetworkThroughput::unknown())};
    monitor->failNext = 0;
    auto m = model();
    // Arming the failure from the signal places it after the first reading has arrived. Setting it
    // before userRefresh() would make the first reading fail instead.
    QObject::connect(m.get(), &NetworkMonitorModel::snapshotCaptured,
                     [&] { monitor->failNext = 1; });
    runToEnd(m->userRefresh());
    EXPECT_EQ(m->actionMessage(), "Still measuring your connection — try again in a moment.");
}

TEST_F(NetworkModel, SelectionKeepsOnlyStoppableAppsStillListed)
{
    auto blocked = app("b", {process(11, "b")}, 0, false);
    monitor->script = {snapshot({app("a", {process(10, "a")}), blocked, app("c", {})}),
                       snapshot({app("a", {process(10, "a")})})};
    auto m = model();
    runToEnd(m->refresh());
    m->setSelection({"gone"});
    // The blocked app is passed in as visible and is still left out, because it isn't terminable;
    // "gone" doesn't survive either.
    m->selectAllVisible({m->snapshot()->apps[0], blocked});
    EXPECT_EQ(m->selection(), (std::set<std::string>{"a"}));
    m->setSelection({"a", "c"});
    // Both a and c are selected but only a is in the visible list, so one selected app is hidden.
    // The next scripted reading no longer lists c, which drops it from the selection.
    EXPECT_EQ(m->hiddenSelectionCount({m->snapshot()->apps[0]}), 1);
    runToEnd(m->refresh());
    EXPECT_EQ(m->selection(), (std::set<std::string>{"a"}));
}

TEST_F(NetworkModel, AStopThatClosesIsRecordedAndRefreshes)
{
    run(10);
    auto m = model();
    runToEnd(m->terminate(process(10, "Fetcher")));
    EXPECT_EQ(m->actionMessage(), "Fetcher closed — its bandwidth is now free.");
    EXPECT_TRUE(m->terminating().empty());
    EXPECT_EQ(processes->asked, std::vector<std::int32_t>{10});
    // Nothing was read before the stop, so this single capture is the refresh that follows a
    // confirmed close.
    EXPECT_EQ(monitor->captures, 1);
    const auto events = recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].summary, "Stopped Fetcher to free bandwidth");
    EXPECT_EQ(events[0].itemCount, 1);
    EXPECT_EQ(events[0].rawSection, "network");
}

// The row says the process started at one time, while the pid now belongs to one that started 30
// seconds later. Neither a polite nor a forced stop may reach that newcomer, and since nothing was
// stopped, nothing is recorded.
TEST_F(NetworkModel, AGoneOrReusedProcessGetsNothingAndCountsAsClosed)
{
    run(10, started + std::chrono::seconds(30)); // the pid now names a later process
    auto m = model();
    runToEnd(m->terminate(process(10, "Fetcher")));
    EXPECT_EQ(m->actionMessage(), "Fetcher has already closed.");
    runToEnd(m->forceTerminate(process(10, "Fetcher")));
    EXPECT_EQ(m->actionMessage(), "Fetcher has already closed.");
    EXPECT_TRUE(processes->asked.empty());
    EXPECT_TRUE(processes->forced.empty());
    EXPECT_TRUE(processes->isRunning(10, std::nullopt));
    EXPECT_TRUE(recorded().empty());
}

// The process is running throughout, so a refusal must not be worded as a close. The row's own
// terminable flag is enough to hold back both kinds of stop before anything is sent.
TEST_F(NetworkModel, AProcessThisUserMayNotStopIsNeverReportedClosed)
{
    run(10);
    auto m = model();
    runToEnd(m->terminate(process(10, "sshd", 0, false)));
    EXPECT_EQ(m->actionMessage(), "Varnelle isn't allowed to stop sshd.");
    runToEnd(m->forceTerminate(process(10, "sshd", 0, false)));
    EXPECT_EQ(m->actionMessage(), "Varnelle isn't allowed to stop sshd.");
    EXPECT_TRUE(processes->asked.empty());
    EXPECT_TRUE(processes->forced.empty());
}

// Follows one stubborn process through the whole path: an ask it ignores, a force that is refused,
// then a retry that works. Each failure replaces the recovery offer, and only the final success is
// recorded.
TEST_F(NetworkModel, AStopThatDoesNotCloseOffersRecoveryThenForce)
{
    run(10);
    processes->ignoresAsk.insert(10);
    auto m = model();
    runToEnd(m->terminate(process(10, "Editor")));
    EXPECT_EQ(m->actionMessage(),
              "Editor hasn't closed yet — it may be waiting on you to save something.");
    ASSERT_TRUE(m->pendingRecovery());
    EXPECT_TRUE(m->pendingRecovery()->offersForce);
    EXPECT_EQ(monitor->captures, 0); // no refresh without a confirmed close

    // Refused even by force: the offer only forces again.
    processes->ignoresForce.insert(10);
    // Copied out before it is called, because running it replaces the pending recovery that holds
    // it.
    auto force = m->pendingRecovery()->force;
    runToEnd(force());
    EXPECT_EQ(m->actionMessage(),
              "Editor is still running — your computer wouldn't let Varnelle force it closed.");
    ASSERT_TRUE(m->pendingRecovery());
    EXPECT_FALSE(m->pendingRecovery()->offersForce);

    processes->ignoresForce.clear();
    auto retry = m->pendingRecovery()->retry;
    runToEnd(retry());
    EXPECT_EQ(m->actionMessage(), "Editor closed — its bandwidth is now free.");
    // The refused force and the successful retry make two, which shows that the retry forces again
    // and doesn't fall back to asking.
    EXPECT_EQ(processes->forced.size(), 2u);
    const auto events = recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].summary, "Force closed Editor to free bandwidth");
}

TEST_F(NetworkModel, StopWithoutACheckOrWithAFailingEngine)
{
    run(10);
    auto unchecked = model(false);
    runToEnd(unchecked->terminate(process(10, "Fetcher")));
    EXPECT_EQ(unchecked->actionMessage(),
              "Varnelle asked Fetcher to close but can't confirm that it did. Check whether it is "
              "still open.");

    run(11);
    monitor->refuse = "Operation not permitted";
    auto m = model();
    runToEnd(m->terminate(process(11, "Fetcher")));
    ASSERT_TRUE(m->actionMessage());
    EXPECT_NE(m->actionMessage()->find("close Fetcher"), std::string::npos);
    // The engine rejected the request itself, so there is no lingering process to wait for or to
    // force.
    EXPECT_FALSE(m->pendingRecovery());
}

// Processes 11 and 12 tie at 500, and the one listed first is chosen.
TEST_F(NetworkModel, TheTopProcessIsTheBusiestStoppableOne)
{
    run(10);
    run(11);
    run(12);
    auto m = model();
    runToEnd(m->terminateTopProcess(
        app("a", {process(10, "a", 0), process(11, "b", 500), process(12, "c", 500)})));
    EXPECT_EQ(processes->asked, std::vector<std::int32_t>{11});

    // Process 12 could be stopped, but the main process can't, and that decides for the whole app.
    // The list of asked pids therefore still holds only 11.
    auto withBlockedMain = app("m", {process(12, "c")});
    withBlockedMain.mainProcess = process(13, "main", 0, false);
    runToEnd(m->terminateTopProcess(withBlockedMain));
    EXPECT_EQ(processes->asked, std::vector<std::int32_t>{11});
    EXPECT_EQ(m->actionMessage(), "Varnelle isn't allowed to stop m.");
}

// One app for each outcome: Fetcher closes, Editor ignores the request, and Old's pid now belongs
// to a later process, so it counts as closed without being asked.
TEST_F(NetworkModel, BatchStopReportsEachOutcomeOnceAndKeepsWhatStayedOpen)
{
    run(10);
    run(20);
    processes->ignoresAsk.insert(20);
    run(30, started + std::chrono::seconds(5)); // reused pid: its app had closed
    monitor->script = {
        snapshot({app("Fetcher", {process(10, "fetch")}), app("Editor", {process(20, "edit")}),
                  app("Old", {process(30, "old")}), app("Other", {})})};
    auto m = model();
    runToEnd(m->refresh());
    m->setSelection({"Fetcher", "Editor", "Old"});
    runToEnd(m->stopSelected());
    EXPECT_EQ(m->actionMessage(),
              "Stopped 1 app — confirmed closed. Old had already closed. Editor hasn't stopped "
              "yet. Force Quit is now available for it.");
    ASSERT_EQ(m->lastStopFailures().size(), 1u);
    EXPECT_EQ(m->lastStopFailures()[0].appName, "Editor");
    // Editor stays open yet leaves the selection; from here the failure list carries it, and
    // forceStopFailures() works from that list.
    EXPECT_TRUE(m->selection().empty());
    EXPECT_FALSE(m->isBatchStopping());
    EXPECT_EQ(processes->asked, (std::vector<std::int32_t>{10, 20}));
    EXPECT_TRUE(processes->isRunning(30, std::nullopt));

    runToEnd(m->forceStopFailures());
    EXPECT_EQ(m->actionMessage(), "Force closed 1 app.");
    EXPECT_TRUE(m->lastStopFailures().empty());
    const auto events = recorded();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].summary, "Stopped 1 app to free bandwidth");
    EXPECT_EQ(events[1].summary, "Force closed 1 app to free bandwidth");
}

// Every picked app is asked before any is checked, and those that linger share one
// verification window: three apps that stay open take six seconds, not eighteen, and each
// process shows as being stopped until its outcome is known.
TEST_F(NetworkModel, BatchStopAsksEveryAppThenVerifiesThemWithinOneWindow)
{
    for (std::int32_t pid : {60, 61, 62}) {
        run(pid);
        processes->ignoresAsk.insert(pid);
    }
    monitor->script = {snapshot({app("a", {process(60, "a")}), app("b", {process(61, "b")}),
                                 app("c", {process(62, "c")})})};
    auto m = model();
    runToEnd(m->refresh());
    m->selectAllVisible(m->snapshot()->apps);
    // The marks are gone once the batch ends, so the peak has to be caught while it runs, at each
    // change signal. A peak of 3 means all three were marked at the same time.
    std::size_t mostMarked = 0;
    QObject::connect(m.get(), &NetworkMonitorModel::changed,
                     [&] { mostMarked = std::max(mostMarked, m->terminating().size()); });
    const auto start = timers.now();

    runToEnd(m->stopSelected());
    // The clock is fake, so the elapsed time can be compared exactly. Checking the apps one after
    // another would add up to three windows.
    EXPECT_EQ(timers.now() - start, QuitCoordinator::verifyWindow);
    EXPECT_EQ(processes->asked, (std::vector<std::int32_t>{60, 61, 62}));
    EXPECT_EQ(mostMarked, 3u);
    EXPECT_TRUE(m->terminating().empty());
    EXPECT_EQ(m->actionMessage(),
              "a, b, c haven't stopped yet. Force Quit is now available for them.");
    EXPECT_EQ(m->lastStopFailures().size(), 3u);
}

TEST_F(NetworkModel, BatchStopEdgeCases)
{
    auto m = model();
    // With no reading yet there is nothing to resolve the selection against, and the call ends
    // without a message.
    runToEnd(m->stopSelected()); // no snapshot
    EXPECT_FALSE(m->actionMessage());

    // The helper could be stopped but the main process can't, so the batch refuses the app and
    // asks neither.
    auto blockedMain = app("Locked", {process(40, "helper")});
    blockedMain.mainProcess = process(41, "locked", 0, false);
    monitor->script = {snapshot({blockedMain, app("Gone", {process(50, "g")})})};
    runToEnd(m->refresh());
    m->setSelection({"Locked"});
    runToEnd(m->stopSelected());
    EXPECT_EQ(m->actionMessage(), "Varnelle isn't allowed to stop Locked.");
    EXPECT_TRUE(processes->asked.empty());

    // Picks that left the list before the press.
    m->setSelection({"vanished"});
    // The id was selected after the last reading, since a refresh would have dropped it. The batch
    // therefore has to cope with an id that the snapshot doesn't list.
    runToEnd(m->stopSelected());
    EXPECT_EQ(m->actionMessage(), "The apps you picked had already closed.");
    EXPECT_FALSE(m->isBatchStopping());

    // Three refusing apps.
    for (std::int32_t pid : {60, 61, 62}) {
        run(pid);
        processes->ignoresAsk.insert(pid);
        processes->ignoresForce.insert(pid);
    }
    monitor->script = {snapshot({app("a", {process(60, "a")}), app("b", {process(61, "b")}),
                                 app("c", {process(62, "c")})})};
    runToEnd(m->refresh());
    m->selectAllVisible(m->snapshot()->apps);
    runToEnd(m->stopSelected());
    // Needs the stop before it, which fills the failure list. As force is refused too, all three
    // apps remain on the list.
    runToEnd(m->forceStopFailures());
    EXPECT_EQ(m->actionMessage(),
              "a, b, c still wouldn't close — your computer refused to force them closed.");
    EXPECT_EQ(m->lastStopFailures().size(), 3u);
}

// The lists are, in order, confirmed stops, apps still open, refusals with their reason, and apps
// asked without confirmation. Repeated names are merged, so a, b, a reads "a, b", and a reason
// that already ends in a full stop doesn't get a second one.
TEST(NetworkBatchMessage, Parts)
{
    EXPECT_EQ(NetworkMonitorModel::batchStopMessage({}, {}, {}, {}), "Nothing was selected.");
    EXPECT_EQ(NetworkMonitorModel::batchStopMessage({}, {}, {}, {"a", "b", "a"}),
              "Asked a, b to close but can't confirm that it did — check whether they are still "
              "open.");
    EXPECT_EQ(NetworkMonitorModel::batchStopMessage({}, {"x"}, {"x: no way"}, {}),
              "x hasn't stopped yet. Force Quit is now available for it. 1 wouldn't stop: x: no "
              "way.");
    EXPECT_EQ(NetworkMonitorModel::batchStopMessage({"p", "q"}, {}, {"x: done."}, {}),
              "Stopped 2 apps — confirmed closed. 1 wouldn't stop: x: done.");
}

} // namespace
} // namespace varnelle
