/*
 * Drives the run model through scans, cleanups and stops on a clock that moves only when a test
 * adds to it, so that elapsed, quiet and spacing times come out exact. Captions, counts and phases
 * are read straight after the call that changes them. Stops and path reports finish through the
 * event loop, so those tests spin until the record or path arrives, or spin for a set time to show
 * that nothing does.
 */
#include "ShellTestSupport.h"

#include "core/access/SystemConfirmation.h"
#include "core/scan/CleanupResult.h"
#include "shell/ScanRunModel.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace varnelle;
using namespace varnelle::test;

namespace {

struct RunTest : ::testing::Test {
    std::shared_ptr<ShellEngine> engine = std::make_shared<ShellEngine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    // In seconds; tests add to it instead of sleeping.
    double now = 1000;
    SystemConfirmation confirmation;
    // Declared last because it is built from the members above and its clock reads one of them; it
    // is also destroyed first, while they still exist.
    ScanRunModel run{engine, store, confirmation, [this] { return now; }};

    ActivityEvent stopAndRecord()
    {
        run.stop();
        // Waits for exactly one event, so the store must be empty when this is called.
        EXPECT_TRUE(spinUntil([&] { return store->events().size() == 1; }));
        // A function that returns a value cannot use ASSERT, so after a failed wait it must not
        // take the front of an empty list; an empty event then fails the caller's comparisons.
        return store->events().empty() ? ActivityEvent{} : store->events().front();
    }
};

} // namespace

// While a confirmation of the system waits for the person, a busy run says so and its orb
// cannot stop it; the run follows the confirmation it was handed, and only that one.
TEST_F(RunTest, AWaitingSystemConfirmationHoldsTheBusyOrb)
{
    SystemConfirmation elsewhere;
    run.beginScan(2);
    const QString scanning = run.caption();
    // This confirmation was not handed to the run, so neither caption nor orb may move.
    elsewhere.begin();
    EXPECT_EQ(run.caption(), scanning);
    EXPECT_TRUE(run.display(std::nullopt).isEnabled);

    int published = 0;
    QObject::connect(&run, &ScanRunModel::changed, [&] { ++published; });
    {
        // The wait begins with this object and ends with its block. Each of the two is published
        // once, which takes the count to 1 here and to 2 after the brace.
        SystemConfirmation::Scope waiting(confirmation);
        EXPECT_EQ(published, 1);
        EXPECT_EQ(run.caption().toStdString(), SystemConfirmation::orbCaption);
        EXPECT_FALSE(run.display(std::nullopt).isEnabled);
    }
    EXPECT_EQ(published, 2);
    EXPECT_EQ(run.caption(), scanning);
    EXPECT_TRUE(run.display(std::nullopt).isEnabled);
}

TEST_F(RunTest, CaptionFollowsThePhase)
{
    EXPECT_EQ(run.caption(), QString());
    run.beginScan(3);
    EXPECT_EQ(run.caption(), QStringLiteral("Scanning all sections…"));
    run.finishScan(1);
    EXPECT_EQ(run.caption(), QStringLiteral("1 task ready to run"));
    run.finishScan(0);
    EXPECT_EQ(run.caption(), QStringLiteral("0 tasks ready to run"));
    // A text given with the count replaces the counted caption, even though there are 2 tasks.
    run.finishScan(2, QStringLiteral("Nothing safe to clean"));
    EXPECT_EQ(run.caption(), QStringLiteral("Nothing safe to clean"));
    run.beginRun();
    EXPECT_EQ(run.caption(), QStringLiteral("Processing reviewed items…"));
    run.finishRun(0);
    EXPECT_EQ(run.caption(), QStringLiteral("All done — nothing needed removing"));
    // Findings left for the person are never called nothing.
    run.beginRun();
    run.finishRun(0, 12);
    EXPECT_EQ(run.caption(), QStringLiteral("Nothing removed — 12 findings left to review"));
    run.beginRun();
    // Sizes are decimal: 1,500,000 bytes read as 1.5 MB, with a no-break space before the unit.
    // One finding takes the singular.
    run.finishRun(1'500'000, 1);
    EXPECT_EQ(run.caption(), QStringLiteral("Processed — 1.5\u00A0MB; 1 finding left to review"));
    run.beginRun();
    run.finishRun(1'500'000);
    EXPECT_EQ(run.caption(), QStringLiteral("Processed — 1.5\u00A0MB"));
    CleanupResult result;
    result.removedItemCount = 2;
    result.reclaimedBytes = 10;
    // From here the caption is the result's own summary, not one built from bytes and findings.
    run.recordCleanupOutcome(result);
    EXPECT_EQ(run.caption(), QString::fromStdString(result.summary()));
}

TEST_F(RunTest, CountsAndProgressThroughAScan)
{
    // A negative total is taken as 0. Completing a section then leaves the progress at 0, as there
    // is nothing to divide by.
    run.beginScan(-4);
    EXPECT_EQ(run.totalSectionCount(), 0);
    run.scanCompleted(0);
    EXPECT_EQ(run.phase(), RunPhase::scanning(0)) << "no total: progress stays";

    run.beginScan(4);
    run.scanEntered(Section::cleanup);
    // The argument is a position counted from 0, so finishing section 1 means that 2 are complete,
    // and 2 of 4 gives a progress of 0.5.
    run.scanCompleted(1);
    EXPECT_EQ(run.completedSectionCount(), 2);
    EXPECT_EQ(run.phase(), RunPhase::scanning(0.5));
    now += 10;
    run.finishScan(3);
    EXPECT_EQ(run.activeSection(), std::nullopt);
    // Time after the end of the scan is not counted: the clock has moved 110 seconds in all, yet
    // 10 are reported.
    now += 100;
    EXPECT_EQ(run.elapsedSeconds(), 10.0) << "frozen at the end of the scan";
    run.reset();
    EXPECT_EQ(run.phase(), RunPhase::idle());
    // After a reset there is no elapsed time at all, which is not the same as 0 seconds.
    EXPECT_EQ(run.elapsedSeconds(), std::nullopt);
}

TEST_F(RunTest, QuietTimeShowsFromTheStallThreshold)
{
    run.beginScan(1);
    now += 14;
    EXPECT_EQ(run.quietSeconds(), std::nullopt);
    // The threshold itself counts: 14 quiet seconds show nothing, 15 show as 15.
    now += 1;
    EXPECT_EQ(run.quietSeconds(), 15.0);
    // Restarts the quiet time at the present clock reading, which puts it back under the
    // threshold.
    run.noteActivity();
    EXPECT_EQ(run.quietSeconds(), std::nullopt);
}

TEST_F(RunTest, RequestsAndIntents)
{
    EXPECT_FALSE(run.consumeFullScanRequest());
    run.requestFullScan();
    // Consuming a request also clears it, so one request starts one full scan and the next call
    // finds none.
    EXPECT_TRUE(run.consumeFullScanRequest());
    EXPECT_FALSE(run.consumeFullScanRequest());

    int first = 0, second = 0;
    run.publish(OrbIntent::make(Section::tools, OrbVerb::clean, {}, true, true, std::nullopt,
                                [&] { ++first; }));
    // Differs from the first only in its action, and the action plays no part in whether two
    // intents are equal.
    run.publish(OrbIntent::make(Section::tools, OrbVerb::clean, {}, true, true, std::nullopt,
                                [&] { ++second; }));
    run.intent(Section::tools)->action();
    EXPECT_EQ(first, 1) << "an equal intent keeps the action published first";
    EXPECT_EQ(second, 0);

    EXPECT_EQ(run.display(Section::tools), run.intent(Section::tools)->display());
    // A section with no intent of its own falls back to the offer of a full scan.
    EXPECT_EQ(run.display(Section::network), ScanRunModel::fullScanDisplay());
    EXPECT_EQ(run.display(Section::halvorn).verb, OrbVerb::scan);
    // Ready with safe items, the orb offers their review; with none, pressing it only ends
    // the run, and it says so.
    for (const auto& [safe, verb, label] :
         {std::tuple{2, OrbVerb::run, QStringLiteral("Review safe items")},
          std::tuple{0, OrbVerb::done, QStringLiteral("Done")}}) {
        run.finishScan(safe, QStringLiteral("Nothing to auto-clean — 1 finding to review"));
        const OrbDisplay shown = run.display(Section::halvorn);
        EXPECT_EQ(shown.verb, verb) << safe;
        EXPECT_EQ(shown.actionLabel, label) << safe;
        EXPECT_EQ(shown.caption, QStringLiteral("Nothing to auto-clean — 1 finding to review"));
    }
    // The intent for this section is still published, but while a run is busy the stop verb comes
    // before it.
    run.beginScan(2);
    EXPECT_EQ(run.display(Section::tools).verb, OrbVerb::stop) << "a busy run owns the orb";
    run.withdraw(Section::tools);
    EXPECT_EQ(run.intent(Section::tools), nullptr);
}

TEST_F(RunTest, StoppingAScanRecordsHowFarItGot)
{
    run.beginScan(6);
    run.scanCompleted(0);
    run.scanCompleted(1);
    // Sections 0 and 1 were completed out of 6, which gives the 2 in both the summary and the item
    // count.
    const auto event = stopAndRecord();
    EXPECT_EQ(event.summary, "Scan stopped after 2 of 6 sections; results are incomplete.");
    EXPECT_EQ(event.rawType, "scan");
    EXPECT_EQ(event.itemCount, 2);
    EXPECT_EQ(event.reclaimedBytes, 0);
    EXPECT_EQ(run.phase(), RunPhase::idle());
    EXPECT_FALSE(run.isStopping());
}

TEST_F(RunTest, StoppingACleanWaitsForTheRunsWorkAndRecordsTheBytesSoFar)
{
    ScanRunTask task;
    // The work has to be registered before the stop, because the stop waits for what is
    // registered.
    run.registerTask(&task);
    run.beginRun();
    run.stop();
    EXPECT_TRUE(run.isStopping());
    // The request reaches the task inside stop() itself, before the event loop turns.
    EXPECT_TRUE(task.stopToken().stop_requested());
    run.stop(); // a second stop is refused
    // The condition is never true, so this just runs the event loop for a while and gives a record
    // made too early the chance to show.
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(run.isStopping()) << "waits for the registered work";
    EXPECT_TRUE(store->events().empty());
    // Lets the stop complete. Exactly one event is then expected, so the refused second stop adds
    // none.
    task.finish();
    ASSERT_TRUE(spinUntil([&] { return store->events().size() == 1; }));
    const auto event = store->events().front();
    EXPECT_EQ(event.summary, "Cleanup stopped; remaining items were not processed.");
    EXPECT_EQ(event.rawType, "cleanup");
}

TEST_F(RunTest, AStopWhileIdleDoesNothing)
{
    run.stop();
    spinUntil([] { return false; }, 30);
    EXPECT_TRUE(store->events().empty());
}

TEST_F(RunTest, PathReportsAreSpacedAndOnlyForTheActiveSection)
{
    run.beginScan(2);
    run.scanEntered(Section::cleanup);
    // The sink is kept and called again after the scan has ended, as a worker that is slow to stop
    // might do.
    auto sink = run.progressSink();
    sink(Section::cleanup, "/home/p/.cache/a");
    now += 0.05;
    sink(Section::cleanup, "/home/p/.cache/b"); // 50 ms later: dropped
    // Reports come in through the event loop, so the path is not there straight after the call.
    ASSERT_TRUE(spinUntil([&] { return run.livePath().path().has_value(); }));
    spinUntil([] { return false; }, 30);
    EXPECT_EQ(run.livePath().path(), QStringLiteral("/home/p/.cache/a"));
    // Now 0.25 seconds after the path on show, five times the gap that was dropped, so that the
    // section is the reason for ignoring the next report.
    now += 0.2;
    sink(Section::network, "/elsewhere"); // another section: ignored on arrival
    spinUntil([] { return false; }, 30);
    EXPECT_EQ(run.livePath().path(), QStringLiteral("/home/p/.cache/a"));
    run.finishScan(0);
    now += 0.2;
    sink(Section::cleanup, "/home/p/.cache/late"); // after the scan: ignored on arrival
    spinUntil([] { return false; }, 30);
    // Ending the scan clears the path, and the late report must not bring one back.
    EXPECT_FALSE(run.livePath().path().has_value());
}
