/*
 * Runs cloud scans against a scripted provider, a hand-moved clock and a checkpoint store in a
 * temporary directory, then compares the emitted events, saved checkpoints, requested cursors and
 * waits with exact values. A test builds an engine with the answers it wants, runs one or more
 * scans and reads what the fixture collected. The checkpoint store outlives the single engine, so
 * a second scan continues from whatever the first one left on disk. The last two tests exercise
 * the request gate and the backoff formula directly, without an engine.
 */
#include "CloudTestSupport.h"

#include "cloud/CloudScanEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace varnelle::test {
namespace {

using Kind = CloudScanEvent::Kind;

class CloudScanEngineTest : public ::testing::Test {
protected:
    // Replaces `provider`, so the recorded cursors and call numbers start again from nothing,
    // while a checkpoint left by an earlier engine in the same test stays in the store.
    std::shared_ptr<CloudScanEngine> engine(ScriptedProvider::Answer answer,
                                            CloudConditionMonitor conditions = calmConditions())
    {
        provider = std::make_shared<ScriptedProvider>(CloudProviderID::dropbox, std::move(answer));
        return std::make_shared<CloudScanEngine>(provider, store, std::move(conditions), gate,
                                                 clock, jitter, CloudScanConfig::standard());
    }

    // Clears `events` first, so events[0] is the first event of the latest scan. `delivered` is
    // not cleared and keeps growing until a test empties it. The default stop token passed last
    // can never be stopped.
    CloudScanSummary scan(CloudScanEngine& e,
                          CloudScanMode mode = CloudScanMode::continueIfPossible)
    {
        events.clear();
        return e.scan(
            mode,
            [this](const std::vector<CloudEntry>& entries) { delivered.push_back(entries.size()); },
            [this](const CloudScanEvent& event) { events.push_back(event); }, {});
    }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> k;
        for (const auto& e : events)
            k.push_back(e.kind);
        return k;
    }

    // Declared before `store`, whose initializer asks it for a path, and therefore destroyed after
    // it.
    QTemporaryDir dir;
    std::shared_ptr<CloudCheckpointStore> store =
        std::make_shared<CloudCheckpointStore>(dir.filePath("checkpoints").toStdString());
    std::shared_ptr<CloudRequestGate> gate = std::make_shared<CloudRequestGate>(2);
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // A fraction of 0.5 lands in the middle of the jitter range: a first backoff between 0.5 and 1
    // second becomes exactly 0.75.
    std::shared_ptr<FixedJitter> jitter = std::make_shared<FixedJitter>(0.5);
    std::shared_ptr<ScriptedProvider> provider;
    std::vector<CloudScanEvent> events;
    std::vector<size_t> delivered;
};

TEST_F(CloudScanEngineTest, OnePageListingSavesItsSettledCursorAndTheNextScanListsChangesFromIt)
{
    auto e = engine(pagedDrive(1, 3));
    const auto summary = scan(*e);
    EXPECT_EQ(events, (std::vector<CloudScanEvent>{CloudScanEvent::started(false),
                                                   CloudScanEvent::pageDelivered(3, 3),
                                                   CloudScanEvent::checkpointSaved(3),
                                                   CloudScanEvent::simple(Kind::completed)}));
    EXPECT_EQ(summary.pages, 1);
    EXPECT_EQ(summary.entriesDelivered, 3);
    EXPECT_EQ(summary.settledCursor, CloudCursor{"settled"});
    const auto saved = store->load(CloudProviderID::dropbox);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->pageCursor);
    EXPECT_EQ(saved->settledCursor, CloudCursor{"settled"});

    // Moves time on so that the second scan's start differs from the first one's; otherwise the
    // startedAt check below would also pass on a checkpoint that was never rewritten.
    clock->advance(60s);
    const auto again = scan(*e);
    // pagedDrive does not take "settled" for a page cursor and answers with page 1 again, which is
    // why the second scan also counts one page.
    EXPECT_EQ(provider->cursors.back(), CloudCursor{"settled"});
    EXPECT_EQ(events.front(), CloudScanEvent::started(true));
    EXPECT_EQ(again.pages, 1);
    EXPECT_EQ(store->load(CloudProviderID::dropbox)->startedAt, clock->now());
}

TEST_F(CloudScanEngineTest, SavesPeriodicallyByEntryCountAndNotOnEmptyPagesDelivery)
{
    // The clock stands still, so only the 500-entry threshold triggers saves.
    auto e = engine(pagedDrive(5, 200));
    scan(*e);
    std::vector<int64_t> saves;
    for (const auto& ev : events)
        if (ev.kind == Kind::checkpointSaved)
            saves.push_back(ev.totalDelivered);
    // Totals run 200, 400, 600, 800, 1000. The third page passes 500 and saves at 600; the fifth
    // is just 400 entries past that save, so the entry at 1000 comes from the save made when the
    // listing finishes.
    EXPECT_EQ(saves, (std::vector<int64_t>{600, 1000}));

    // Such a page has no entries, no next cursor and no settled cursor; the scan still has to end
    // instead of asking again.
    auto empty = engine([](const std::optional<CloudCursor>&, int) { return CloudPage{}; });
    delivered.clear();
    scan(*empty, CloudScanMode::fullRescan);
    EXPECT_TRUE(delivered.empty());
    // The first scan left a checkpoint, so the full rescan opens with rescanDeclared and started,
    // and the page event comes third. An empty page is reported as an event although the consumer
    // is not called for it.
    EXPECT_EQ(events[2], CloudScanEvent::pageDelivered(0, 0));
}

TEST_F(CloudScanEngineTest, RescansDeclaredAtStart)
{
    auto e = engine(pagedDrive(1, 1));
    scan(*e, CloudScanMode::fullRescan);
    EXPECT_EQ(events.front(), CloudScanEvent::started(false)) << "no file, nothing declared";

    // Now a checkpoint exists from the scan above, so discarding it is announced before the start
    // event and listed in the summary.
    auto summary = scan(*e, CloudScanMode::fullRescan);
    EXPECT_EQ(events[0], CloudScanEvent::rescanDeclared(CloudRescanReason::requested));
    EXPECT_EQ(events[1], CloudScanEvent::started(false));
    EXPECT_EQ(summary.rescans, std::vector<CloudRescanReason>{CloudRescanReason::requested});

    // Overwrites the checkpoint with broken JSON. The scan is asked to continue, but it has to
    // declare a rescan and begin without a cursor rather than fail.
    std::ofstream(store->url(CloudProviderID::dropbox)) << "{not json";
    summary = scan(*e);
    EXPECT_EQ(events[0], CloudScanEvent::rescanDeclared(CloudRescanReason::checkpointUnreadable));
    EXPECT_EQ(provider->cursors.back(), std::nullopt);
}

TEST_F(CloudScanEngineTest, RetriesWithBackoffThenGivesUpWithTheLastStatus)
{
    struct Case {
        CloudProviderError error;
        std::optional<int> lastStatus;
    };
    const std::vector<Case> cases{
        {CloudProviderError::transient(503, std::nullopt), 503},
        {CloudProviderError::offline(), std::nullopt},
        {CloudProviderError::rateLimited(std::nullopt), 429},
    };
    for (const auto& c : cases) {
        // The clock is shared by the three cases, so the waits of the previous one have to go
        // before the list is compared.
        clock->sleeps.clear();
        auto e =
            engine([&](const std::optional<CloudCursor>&, int) -> CloudPage { throw c.error; });
        try {
            scan(*e, CloudScanMode::fullRescan);
            ADD_FAILURE() << "the scan should fail";
        } catch (const CloudProviderError& error) {
            // The final error carries the last HTTP status seen: 503 for the server error, 429 for
            // rate limiting and none when offline, since no answer arrived.
            EXPECT_EQ(error, CloudProviderError::retriesExhausted(c.lastStatus));
        }
        // One first attempt and six retries.
        EXPECT_EQ(provider->cursors.size(), 7u);
        // The upper bound doubles from 1 to 32 seconds, and jitter 0.5 takes three quarters of it:
        // 1 gives 0.75, 2 gives 1.5, and 32 gives 24.
        EXPECT_EQ(clock->sleeps, (std::vector<double>{0.75, 1.5, 3, 6, 12, 24}));
        EXPECT_EQ(kinds().back(), Kind::checkpointSaved) << "the failure is saved on the way out";
    }
}

TEST_F(CloudScanEngineTest, HonoursRetryAfterButNotBeyondAnHour)
{
    auto e = engine([](const std::optional<CloudCursor>& c, int call) -> CloudPage {
        if (call == 1)
            throw CloudProviderError::rateLimited(10);
        return pagedDrive(1, 1)(c, call);
    });
    scan(*e);
    // The server asked for 10 seconds. Jitter is added on top and never shortens that wait:
    // fraction 0 gives 10, fraction 1 gives 11, so 0.5 gives 10.5.
    EXPECT_EQ(events[1], CloudScanEvent::retrying(1, 10.5));
    EXPECT_EQ(clock->sleeps, std::vector<double>{10.5});

    // 4000 seconds is just past the hour of 3600, and the largest double checks that an extreme
    // value is refused in the same way instead of reaching the clock.
    for (const double wait : {4000.0, std::numeric_limits<double>::max()}) {
        clock->sleeps.clear();
        auto slow = engine([wait](const std::optional<CloudCursor>&, int) -> CloudPage {
            throw CloudProviderError::rateLimited(wait);
        });
        EXPECT_THROW(scan(*slow), CloudProviderError);
        // The scan fails at once, with no sleep and no second request, when the requested wait is
        // too long.
        EXPECT_TRUE(clock->sleeps.empty()) << wait;
        EXPECT_EQ(provider->cursors.size(), 1u);
    }
}

TEST_F(CloudScanEngineTest, ErrorsThatAreNotRetriedEndTheScanAfterOneSave)
{
    auto e = engine([](const std::optional<CloudCursor>&, int) -> CloudPage {
        throw CloudProviderError::unauthorized();
    });
    EXPECT_THROW(scan(*e), CloudProviderError);
    EXPECT_EQ(provider->cursors.size(), 1u);
    // No retrying event appears between the two: the error goes straight to the save made on the
    // way out.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::started, Kind::checkpointSaved}));
}

TEST_F(CloudScanEngineTest, ExpiredCursorsRestartTwiceThenFail)
{
    auto e = engine([](const std::optional<CloudCursor>&, int) -> CloudPage {
        throw CloudProviderError::cursorExpired();
    });
    try {
        scan(*e, CloudScanMode::fullRescan);
        FAIL();
    } catch (const CloudProviderError& error) {
        EXPECT_EQ(error.kind(), CloudProviderError::Kind::cursorExpired);
    }
    // The first two expiries each declare a rescan and save a checkpoint with nothing delivered.
    // The third finds both restarts used up, so it adds just the save on the way out and the error
    // reaches the caller.
    EXPECT_EQ(events, (std::vector<CloudScanEvent>{
                          CloudScanEvent::started(false),
                          CloudScanEvent::rescanDeclared(CloudRescanReason::cursorExpired),
                          CloudScanEvent::checkpointSaved(0),
                          CloudScanEvent::rescanDeclared(CloudRescanReason::cursorExpired),
                          CloudScanEvent::checkpointSaved(0), CloudScanEvent::checkpointSaved(0)}));
    // The number of restarts is stored in the checkpoint as well as counted during the scan.
    EXPECT_EQ(store->load(CloudProviderID::dropbox)->rescanCount, 2);
}

TEST_F(CloudScanEngineTest, PausesOnLowBatteryUntilPowered)
{
    auto conditions = calmConditions();
    auto power = std::make_shared<ScriptedPower>();
    // The level stays at 0.1 in the three states and just the second flag changes, so it is the
    // power supply, not a recovered charge, that ends the pause.
    power->script = {{0.1, false, false}, {0.1, false, false}, {0.1, true, false}};
    conditions.power = power;
    auto e = engine(pagedDrive(1, 1), conditions);
    scan(*e);
    EXPECT_EQ(events[1], CloudScanEvent::paused(CloudPauseReason::lowBattery));
    EXPECT_EQ(events[2], CloudScanEvent::simple(Kind::resumed));
    // Two readings were still low, and each was followed by a wait of 5 seconds; the third reading
    // let the scan go on.
    EXPECT_EQ(clock->sleeps, (std::vector<double>{5, 5}));
}

TEST_F(CloudScanEngineTest, AFailedDeliveryIsFetchedAgainByTheNextScan)
{
    auto e = engine(pagedDrive(8, 1));
    int pagesSeen = 0;
    EXPECT_THROW(e->scan(
                     CloudScanMode::continueIfPossible,
                     [&](const std::vector<CloudEntry>&) {
                         // Page 5 has been fetched but not accepted when the consumer throws, so
                         // it must not count as delivered.
                         if (++pagesSeen == 5)
                             throw std::runtime_error("consumer full");
                     },
                     [](const CloudScanEvent&) {}, {}),
                 std::runtime_error);
    // The saved cursor names the page that failed, not the one after it; saving "p6" here would
    // lose page 5 for good.
    EXPECT_EQ(store->load(CloudProviderID::dropbox)->pageCursor, CloudCursor{"p5"});
    const auto summary = scan(*e);
    EXPECT_TRUE(summary.resumedFromCheckpoint);
    // The first scan made five requests, at indexes 0 to 4, so index 5 is the first request of the
    // second scan.
    EXPECT_EQ(provider->cursors[5], CloudCursor{"p5"});
    // Pages 5, 6, 7 and 8.
    EXPECT_EQ(summary.pages, 4);
}

TEST_F(CloudScanEngineTest, AnUnwritableCheckpointIsReportedOnceAndTheListingCompletes)
{
    // The store was given this path for its checkpoints, and a regular file now occupies it, so
    // saving fails.
    std::ofstream(dir.filePath("checkpoints").toStdString()) << "a file in the way";
    // With 600 entries a page, each page passes the 500-entry threshold, so saving is due several
    // times; the failure must still be reported once.
    auto e = engine(pagedDrive(4, 600));
    const auto summary = scan(*e, CloudScanMode::fullRescan);
    int failures = 0;
    for (const auto& ev : events)
        failures += ev.kind == Kind::checkpointWriteFailed;
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(kinds().back(), Kind::completed);
    EXPECT_EQ(summary.entriesDelivered, 2400);
}

TEST_F(CloudScanEngineTest, CancellingWhileWaitingToRetrySavesNothing)
{
    std::stop_source stop;
    // The hook runs inside the sleep, before the clock looks at the stop token, so the
    // cancellation arrives exactly while the scan waits to retry.
    clock->onSleep = [&] { stop.request_stop(); };
    auto e = engine([](const std::optional<CloudCursor>&, int) -> CloudPage {
        throw CloudProviderError::transient(503, std::nullopt);
    });
    EXPECT_THROW(e->scan(
                     CloudScanMode::continueIfPossible, [](const std::vector<CloudEntry>&) {},
                     [&](const CloudScanEvent& ev) { events.push_back(ev); }, stop.get_token()),
                 CancellationError);
    // Unlike a failure, a cancellation adds no checkpointSaved event and leaves no file behind.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::started, Kind::retrying}));
    EXPECT_FALSE(store->exists(CloudProviderID::dropbox));
}

TEST_F(CloudScanEngineTest, ReportsIncompleteResultsOnce)
{
    auto e = engine([](const std::optional<CloudCursor>& c, int call) {
        auto page = pagedDrive(5, 1)(c, call);
        // Two of the five pages are flagged, so reporting per page would give two events.
        page.incompleteResults = call == 3 || call == 5;
        return page;
    });
    const auto summary = scan(*e);
    int count = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == Kind::resultsIncomplete) {
            ++count;
            // The event directly follows the delivery of page 3, the first flagged page, where one
            // entry brings the total to 3.
            EXPECT_EQ(events[i - 1], CloudScanEvent::pageDelivered(1, 3));
        }
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(summary.incompleteResults);
    EXPECT_TRUE(store->load(CloudProviderID::dropbox)->incompleteResults);
}

TEST(CloudRequestGateTest, LimitsAndServesWaitersInOrder)
{
    // Limits out of range are replaced: 0 becomes 2 and 10 becomes 4, while 3 is kept.
    EXPECT_EQ(CloudRequestGate(0).limit(), 2);
    EXPECT_EQ(CloudRequestGate(3).limit(), 3);
    EXPECT_EQ(CloudRequestGate(10).limit(), 4);

    CloudRequestGate gate(2);
    // Takes both permits, so the threads started below have to queue.
    gate.acquire({});
    gate.acquire({});
    std::stop_source cancelled;
    std::vector<int> order;
    std::mutex mutex;
    std::jthread first([&] {
        gate.acquire({});
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    // Waits until the first thread is really queued; without this the quitter could get ahead of
    // it and the counts below would mean something else.
    while (gate.waiting() < 1)
        std::this_thread::yield();
    std::jthread quitter(
        [&] { EXPECT_THROW(gate.acquire(cancelled.get_token()), CancellationError); });
    while (gate.waiting() < 2)
        std::this_thread::yield();
    cancelled.request_stop();
    quitter.join();
    // A cancelled waiter leaves the queue without taking a permit or disturbing the one ahead of
    // it.
    EXPECT_EQ(gate.waiting(), 1);
    EXPECT_EQ(gate.inFlight(), 2);
    gate.release();
    first.join();
    EXPECT_EQ(order, std::vector<int>{1});
    // The released permit went to the first waiter, so the number in use is still 2, and two more
    // releases are needed to reach 0.
    EXPECT_EQ(gate.inFlight(), 2);
    gate.release();
    gate.release();
    EXPECT_EQ(gate.inFlight(), 0);
    EXPECT_EQ(gate.peak(), 2);

    std::stop_source already;
    already.request_stop();
    EXPECT_NO_THROW(gate.acquire(already.get_token())) << "a free permit is granted anyway";
    gate.release();
}

TEST(CloudBackoffTest, Delays)
{
    // The third attempt has an upper bound of 1 * 2^2 = 4, and the delay lies between half of it
    // and the whole: 2 at fraction 0, 3 at 0.5 and 4 at 1.
    EXPECT_EQ(CloudBackoff::delay(3, std::nullopt, 1, 60, 0.5), 3);
    EXPECT_EQ(CloudBackoff::delay(3, std::nullopt, 1, 60, 0), 2);
    EXPECT_EQ(CloudBackoff::delay(3, std::nullopt, 1, 60, 1), 4);
    // Attempt numbers start at 1; 0 is treated as 1 instead of halving the delay.
    EXPECT_EQ(CloudBackoff::delay(0, std::nullopt, 1, 60, 1),
              CloudBackoff::delay(1, std::nullopt, 1, 60, 1));
    // The exponent stops at 30. Attempt 40 would otherwise give 2^39, about 5.5e11, which is still
    // below the maximum of 1e12 passed here.
    EXPECT_EQ(CloudBackoff::delay(40, std::nullopt, 1, 1e12, 1), std::ldexp(1.0, 30));
    // A wait given by the server replaces the exponential one, which would have reached the
    // maximum of 60 by attempt 9.
    EXPECT_EQ(CloudBackoff::delay(9, 10.0, 1, 60, 0), 10);
    EXPECT_EQ(CloudBackoff::delay(9, 10.0, 1, 60, 1), 11);
    // The maximum of 60 limits computed delays, not a wait the server asked for.
    EXPECT_GE(CloudBackoff::delay(1, 120.0, 1, 60, 0), 120);
    // Fractions outside 0 to 1 are clamped, so -0.2 acts as 0 and 1.5 as 1.
    EXPECT_EQ(CloudBackoff::delay(3, std::nullopt, 1, 60, -0.2), 2);
    EXPECT_EQ(CloudBackoff::delay(3, std::nullopt, 1, 60, 1.5), 4);
    // 2^6 is 64, which the maximum cuts to 60.
    EXPECT_EQ(CloudBackoff::delay(7, std::nullopt, 1, 60, 1), 60);
}

} // namespace
} // namespace varnelle::test
