/*
 * Checks the event sequences that an engine scan produces, both for one section through scanStream
 * and for a list of sections through ScanStream::run. Each stream test gives a ScriptedEngine
 * scripts that emit events into a sink and then return categories or throw, reads the stream to
 * its end or to a chosen point, and compares the kinds, the summary and the state the engine is
 * left in. Scripts run on a producer side while the test consumes, so tests that stop a scan
 * midway use a latch to know that it has begun. The shared concern is the engine's single event
 * sink slot: a stream fills it for its own scan and must clear only what it put there.
 */
#include "core/ScriptedEngine.h"

#include "common/TestSupport.h"
#include "core/scan/ScanStream.h"
#include "core/text/PlainError.h"

#include <gtest/gtest.h>

#include <QDir>

#include <latch>

namespace varnelle {
namespace {

using test::ScriptedEngine;
using Kind = ScanEvent::Kind;

// Builds a category with exactly one removable item, whose id is the category id plus ":1", so
// "cleanup.logs" holds "cleanup.logs:1". finds() relies on that item being present, since it calls
// items.front().
ScanCategory category(std::string id, Section section, std::int64_t bytes)
{
    ScanCategory c;
    c.id = std::move(id);
    c.section = section;
    ScanItem item;
    item.id = c.id + ":1";
    item.bytes = bytes;
    item.isRemovable = true;
    c.items = {item};
    return c;
}

// A scan that reports one category live and returns it.
ScriptedEngine::Script finds(ScanCategory c)
{
    // The category is captured by value, so the script can outlive the argument and can be run
    // repeatedly, as the sixty-run test below does. The stop token is ignored: this scan always
    // runs to its end.
    return [c](const MaintenanceEngine::ScanEventSink& sink, std::stop_token) {
        // An engine may be scanned with no sink installed, and calling an empty std::function
        // would throw.
        if (sink) {
            // The live announcement is a copy without items and with status scanning, while the
            // returned category keeps its item. The consumer therefore sees the item arrive
            // through itemFound first.
            auto started = c;
            started.items.clear();
            started.status = CategoryStatus::scanning;
            sink(ScanEvent::categoryStarted(started));
            sink(ScanEvent::itemFound(c.items.front()));
            sink(ScanEvent::categoryUpdated(c.id, 1, c.items.front().bytes));
        }
        return std::vector<ScanCategory>{c};
    };
}

// Reduces events to their kinds, so a test can compare the whole order in one assertion and look
// at payloads separately.
std::vector<Kind> kinds(const std::vector<ScanEvent>& events)
{
    std::vector<Kind> out;
    for (const auto& e : events)
        out.push_back(e.kind());
    return out;
}

// Keeps the categories in summary order, so comparisons against it also check the order in which
// sections contributed.
std::vector<std::string> ids(const ScanSummary& summary)
{
    std::vector<std::string> out;
    for (const auto& c : summary.categories)
        out.push_back(c.id);
    return out;
}

// Pins what an engine gets from the base class when it overrides only the functions listed in
// Minimal. Everything called on the engine below, from the drill-down query to the speed test
// directory, runs the inherited version.
TEST(MaintenanceEngine, DefaultsOfAMinimalEngine)
{
    struct Minimal : MaintenanceEngine {
        HealthScore computeHealthScore(std::stop_token) override { return {}; }
        // One section is unavailable so that the inherited isSectionScannable can be seen to
        // follow this answer: true for cleanup, false for network.
        bool isSectionAvailable(Section s) const override { return s != Section::network; }
        std::vector<ScanCategory> scan(Section, std::stop_token) override { return {}; }
        CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override { return {}; }
        std::vector<ToolAction> availableTools() const override { return {}; }
        CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
        std::string deviceName() const override { return "Mac"; }
    };
    test::TempHome home;
    Minimal engine;
    EXPECT_FALSE(engine.supportsDuskmapDrillDown());
    EXPECT_TRUE(engine.scanDuskmap("/home", {}).empty());
    EXPECT_TRUE(engine.isSectionScannable(Section::cleanup));
    EXPECT_FALSE(engine.isSectionScannable(Section::network));
    // The inherited setters accept a callback but do not keep it, so both getters still return an
    // empty function afterwards. An engine that wants live events has to override them.
    engine.setScanEvents([](const ScanEvent&) {});
    engine.setScanProgress([](Section, const std::string&) {});
    EXPECT_FALSE(engine.scanEvents());
    EXPECT_FALSE(engine.scanProgress());
    engine.stopScan();
    EXPECT_EQ(engine.speedTestDirectory(), home.cacheHome());
    // With no candidates the choice falls back to the system temporary directory; with several,
    // the first one wins.
    EXPECT_EQ(speedTestDirectoryFrom({}), std::filesystem::path(QDir::tempPath().toStdString()));
    EXPECT_EQ(speedTestDirectoryFrom({"/a", "/b"}), std::filesystem::path("/a"));
}

TEST(ScanStream, SingleSectionPassesLiveEventsAndCompletes)
{
    ScriptedEngine engine;
    engine.script(Section::cleanup, finds(category("cleanup.userCaches", Section::cleanup, 50)));
    // Installed before the stream exists, so the check at the end can show that the stream clears
    // the event sink but not this one.
    engine.setScanProgress([](Section, const std::string&) {});
    std::vector<ScanEvent> events;
    {
        auto stream = engine.scanStream(Section::cleanup);
        events = stream.drain();
    }
    // The script emits only the three middle events. The stream itself adds sectionStarted before
    // them and sectionCompleted after the script returns.
    EXPECT_EQ(kinds(events),
              (std::vector<Kind>{Kind::sectionStarted, Kind::categoryStarted, Kind::itemFound,
                                 Kind::categoryUpdated, Kind::sectionCompleted}));
    const auto& summary = events.back().get<ScanEvent::SectionCompleted>().summary;
    EXPECT_EQ(summary.section, Section::cleanup);
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(ids(summary), std::vector<std::string>{"cleanup.userCaches"});
    // A stream never stops the engine as a whole (that would reach a later operation), and it
    // leaves the progress sink to whoever installed it.
    EXPECT_EQ(engine.stopCalls(), 0);
    EXPECT_FALSE(engine.scanEvents());
    EXPECT_TRUE(engine.scanProgress());
}

// Covers both ways an engine can be cancelled: sending its own cancelled event before throwing, or
// just throwing CancellationError. The consumer must see one cancelled event either way, so the
// stream adds its own only when the engine sent none.
TEST(ScanStream, SingleSectionCancellationGivesExactlyOneCancelled)
{
    const auto partial = category("clutter.large", Section::clutter, 9);
    struct Case {
        const char* name;
        ScriptedEngine::Script script;
        std::vector<std::string> expectedCategories;
    };
    const std::vector<Case> cases{
        {"engine reports its own cancelled",
         [partial](const MaintenanceEngine::ScanEventSink& sink,
                   std::stop_token) -> std::vector<ScanCategory> {
             // The engine's own event carries the partial result, and that summary has to reach
             // the consumer. In the silent case there is nothing to carry, so the expected
             // category list is empty.
             sink(ScanEvent::cancelled({Section::clutter, {partial}, false}));
             throw CancellationError();
         },
         {"clutter.large"}},
        {"engine stops silently",
         [](const MaintenanceEngine::ScanEventSink&, std::stop_token) -> std::vector<ScanCategory> {
             throw CancellationError();
         },
         {}},
    };
    for (const auto& c : cases) {
        // A fresh engine per case keeps the stop count and the sink slot from carrying over.
        ScriptedEngine engine;
        engine.script(Section::clutter, c.script);
        auto stream = engine.scanStream(Section::clutter);
        // CancellationError is turned into an event here, unlike an ordinary error, which next()
        // throws to the consumer.
        const auto events = stream.drain(); // ends normally, no error
        ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::sectionStarted, Kind::cancelled}))
            << c.name;
        const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
        EXPECT_FALSE(summary.isComplete) << c.name;
        EXPECT_EQ(ids(summary), c.expectedCategories) << c.name;
        EXPECT_EQ(engine.stopCalls(), 0) << c.name;
    }
}

// An ordinary error in a single-section stream is rethrown to the consumer, but only after the
// events sent before it have been delivered. A run treats the same error differently and reports
// it as a failed event.
TEST(ScanStream, SingleSectionFailureEndsTheStreamWithTheError)
{
    ScriptedEngine engine;
    engine.script(Section::applications,
                  [](const MaintenanceEngine::ScanEventSink& sink,
                     std::stop_token) -> std::vector<ScanCategory> {
                      sink(ScanEvent::warning("half way"));
                      throw PlainLanguageError("Permission denied");
                  });
    auto stream = engine.scanStream(Section::applications);
    EXPECT_EQ(stream.next()->kind(), Kind::sectionStarted);
    EXPECT_EQ(stream.next()->kind(), Kind::warning);
    EXPECT_THROW(stream.next(), PlainLanguageError);
    EXPECT_EQ(engine.stopCalls(), 0);
    // The stream object is still alive here, so the sink slot must already be empty by the time
    // the error surfaces, not only once the stream is destroyed.
    EXPECT_FALSE(engine.scanEvents());
}

// Cancelling from the consumer side must reach the script through its stop token. The script
// blocks until that happens, so the test would hang if the request were lost.
TEST(ScanStream, ConsumerGivingUpStopsTheScan)
{
    ScriptedEngine engine;
    std::latch scanning(1);
    // Atomic because the script sets it on the producer's side while the test body reads it.
    std::atomic<bool> sawStop{false};
    engine.script(Section::duskmap,
                  [&](const MaintenanceEngine::ScanEventSink&,
                      std::stop_token stop) -> std::vector<ScanCategory> {
                      scanning.count_down();
                      try {
                          test::waitForStop(stop);
                      } catch (const CancellationError&) {
                          // Records that the stop arrived, then rethrows so that the stream still
                          // sees an ordinary cancellation.
                          sawStop = true;
                          throw;
                      }
                      return {};
                  });
    {
        auto stream = engine.scanStream(Section::duskmap);
        EXPECT_EQ(stream.next()->kind(), Kind::sectionStarted);
        // sectionStarted can arrive before the script is running. Without this wait, cancel()
        // could come before the scan starts and sawStop might never be set.
        scanning.wait();
        stream.cancel();
        EXPECT_EQ(stream.next(), std::nullopt); // nothing after the consumer gave up
    }                                           // joins the producer
    // Read only after the inner scope has ended, when the script can no longer be running and the
    // value is final.
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(engine.stopCalls(), 0);
    EXPECT_FALSE(engine.scanEvents());
}

// A run over no sections still reports progress, 0 of 0, and then completes. Its summary names no
// section, because a run's summary covers the whole list.
TEST(ScanStreamRun, EmptyRun)
{
    auto engine = std::make_shared<ScriptedEngine>();
    auto stream = ScanStream::run(engine, {});
    const auto events = stream.drain();
    ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::progress, Kind::scanCompleted}));
    EXPECT_EQ(events[0].get<ScanEvent::Progress>().current, 0);
    EXPECT_EQ(events[0].get<ScanEvent::Progress>().total, 0);
    const auto& summary = events[1].get<ScanEvent::ScanCompleted>().summary;
    EXPECT_EQ(summary, (ScanSummary{std::nullopt, {}, true}));
    EXPECT_EQ(engine->stopCalls(), 0);
}

TEST(ScanStreamRun, CancelledBeforeTheFirstSection)
{
    auto engine = std::make_shared<ScriptedEngine>();
    std::stop_source stop;
    // Requested before the run is created, so the stop is already visible at the first check. The
    // run still announces its total of 2, then ends as cancelled without scanning anything.
    stop.request_stop();
    auto stream = ScanStream::run(engine, {Section::cleanup, Section::clutter}, stop.get_token());
    const auto events = stream.drain();
    ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::progress, Kind::cancelled}));
    EXPECT_EQ(events[0].get<ScanEvent::Progress>().total, 2);
    EXPECT_EQ(events[1].get<ScanEvent::Cancelled>().summary,
              (ScanSummary{std::nullopt, {}, false}));
    EXPECT_TRUE(engine->scanned().empty());
    EXPECT_EQ(engine->stopCalls(), 0);
}

// The middle of three sections throws. The run must report it, count it as done and carry on with
// the third.
TEST(ScanStreamRun, OrdinaryFailureBecomesAFailedEventAndTheRunGoesOn)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script(Section::cleanup, finds(category("cleanup.logs", Section::cleanup, 1)));
    engine->script(
        Section::clutter,
        [](const MaintenanceEngine::ScanEventSink& sink,
           std::stop_token) -> std::vector<ScanCategory> {
            // The category is announced before the failure, yet it must not turn up in the final
            // summary, which is built only from sections that finished.
            sink(ScanEvent::categoryStarted(category("clutter.dupes", Section::clutter, 0)));
            throw PlainLanguageError("Permission denied");
        });
    engine->script(Section::duskmap, finds(category("duskmap:/home", Section::duskmap, 3)));

    auto stream = ScanStream::run(engine, {Section::cleanup, Section::clutter, Section::duskmap});
    const auto events = stream.drain();
    EXPECT_EQ(
        kinds(events),
        (std::vector<Kind>{Kind::progress,                                                // 0 of 3
                           Kind::sectionStarted, Kind::categoryStarted, Kind::itemFound,  //
                           Kind::categoryUpdated, Kind::sectionCompleted, Kind::progress, // 1 of 3
                           Kind::sectionStarted, Kind::categoryStarted, Kind::failed,     //
                           Kind::progress,                                                // 2 of 3
                           Kind::sectionStarted, Kind::categoryStarted, Kind::itemFound,  //
                           Kind::categoryUpdated, Kind::sectionCompleted, Kind::progress, // 3 of 3
                           Kind::scanCompleted}));
    // Index 9 follows from the list above: 0 is the first progress, 1 to 5 the cleanup section, 6
    // its progress, 7 and 8 the start of clutter, 9 the failure. Index 10 is then the progress
    // that counts the failed section, 2 of 3.
    const auto& failed = events[9].get<ScanEvent::Failed>();
    EXPECT_EQ(failed.section, Section::clutter);
    // The event carries the message as worded by PlainError, not the raw exception text. Building
    // the expected value with the same call keeps this check independent of the exact wording.
    EXPECT_EQ(failed.message,
              PlainError::describe("Permission denied", "check Pellwick", "computer"));
    EXPECT_EQ(events[10].get<ScanEvent::Progress>().current, 2);
    const auto& summary = events.back().get<ScanEvent::ScanCompleted>().summary;
    // A failed section does not make the run incomplete; only cancellation does.
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(ids(summary), (std::vector<std::string>{"cleanup.logs", "duskmap:/home"}));
    // One stop per section stream and one for the run itself.
    EXPECT_EQ(engine->stopCalls(), 0);
}

// The engine cancels itself in the second of three sections, with no stop requested by the
// consumer. That has to end the whole run, not just the section.
TEST(ScanStreamRun, EngineCancellationAtSectionKEndsTheRun)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script(Section::cleanup, finds(category("cleanup.logs", Section::cleanup, 1)));
    engine->script(
        Section::protection,
        [](const MaintenanceEngine::ScanEventSink& sink,
           std::stop_token) -> std::vector<ScanCategory> {
            sink(ScanEvent::cancelled({Section::protection,
                                       {category("protection.heuristic", Section::protection, 2)},
                                       false}));
            throw CancellationError();
        });
    engine->script(Section::clutter, finds(category("clutter.large", Section::clutter, 3)));

    auto stream =
        ScanStream::run(engine, {Section::cleanup, Section::protection, Section::clutter});
    const auto events = stream.drain();
    // Two cancelled events are expected: the section's own, passed on live, and then the run's
    // closing one. No progress follows the cancelled section, since it does not count as done.
    EXPECT_EQ(kinds(events),
              (std::vector<Kind>{Kind::progress, Kind::sectionStarted, Kind::categoryStarted,
                                 Kind::itemFound, Kind::categoryUpdated, Kind::sectionCompleted,
                                 Kind::progress, Kind::sectionStarted, Kind::cancelled,
                                 Kind::cancelled}));
    const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
    EXPECT_FALSE(summary.isComplete);
    EXPECT_EQ(summary.section, std::nullopt);
    // The closing summary joins the finished section with the partial result taken from the
    // cancelled one.
    EXPECT_EQ(ids(summary), (std::vector<std::string>{"cleanup.logs", "protection.heuristic"}));
    EXPECT_EQ(engine->scanned(), (std::vector<Section>{Section::cleanup, Section::protection}));
    EXPECT_EQ(engine->stopCalls(), 0);
}

// The stop comes from the caller's stop source while clutter is being scanned. It must travel
// through the run into the token that the script is waiting on, and tools must never start.
TEST(ScanStreamRun, StoppingTheRunMidSectionStopsItsScan)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script(Section::cleanup, finds(category("cleanup.logs", Section::cleanup, 1)));
    std::latch scanning(1);
    engine->script(Section::clutter,
                   [&](const MaintenanceEngine::ScanEventSink&,
                       std::stop_token stop) -> std::vector<ScanCategory> {
                       scanning.count_down();
                       // Ends by throwing CancellationError once the stop arrives, as the catch in
                       // the consumer test above shows.
                       test::waitForStop(stop);
                       return {};
                   });
    std::stop_source stop;
    auto stream = ScanStream::run(engine, {Section::cleanup, Section::clutter, Section::tools},
                                  stop.get_token());
    std::vector<ScanEvent> events;
    while (auto e = stream.next()) {
        if (e->kind() == Kind::sectionStarted &&
            e->get<ScanEvent::SectionStarted>().section == Section::clutter) {
            // Blocks the consumer until the script is really running, so the stop hits a scan in
            // progress and not the gap before it.
            scanning.wait();
            stop.request_stop();
        }
        // The loop keeps reading after the stop, so the closing cancelled event is collected too.
        // The event is moved out only after its kind and section have been checked.
        events.push_back(std::move(*e));
    }
    // Guards the back() calls below, which would be undefined on an empty vector.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().kind(), Kind::cancelled);
    EXPECT_EQ(ids(events.back().get<ScanEvent::Cancelled>().summary),
              std::vector<std::string>{"cleanup.logs"});
    EXPECT_EQ(engine->scanned(), (std::vector<Section>{Section::cleanup, Section::clutter}));
}

// Sections follow one another on the same engine, so a late cleanup by one stream could wipe the
// sink that the next has just installed. That depends on timing, hence the repetition: 60 runs of
// 5 sections give 300 handovers or run ends at which it could show.
TEST(ScanStreamRun, AFinishingStreamNeverRemovesTheNextOnesSink)
{
    auto engine = std::make_shared<ScriptedEngine>();
    // As with the real engine, a stop leaves the event sink: only the streams clear it.
    engine->setStopKeepsEventSink(true);
    const std::vector<Section> sections{Section::cleanup, Section::protection, Section::clutter,
                                        Section::applications, Section::duskmap};
    for (auto s : sections)
        engine->script(s, finds(category(std::string(rawValue(s)) + ".x", s, 1)));
    constexpr int kRuns = 60;
    for (int run = 0; run < kRuns; ++run) {
        auto stream = ScanStream::run(engine, sections);
        const auto events = stream.drain();
        ASSERT_EQ(events.back().kind(), Kind::scanCompleted);
        ASSERT_EQ(events.back().get<ScanEvent::ScanCompleted>().summary.categories.size(),
                  sections.size());
    }
    // finds() skips its events quietly when there is no sink, so a lost sink would not fail a
    // scan. This counter is what reveals it.
    EXPECT_EQ(engine->scansWithoutSink(), 0);
    EXPECT_EQ(engine->stopCalls(), 0);
    EXPECT_FALSE(engine->scanEvents());
}

TEST(ScanStream, ALateClearLeavesANewerSinkAlone)
{
    // Someone else takes the slot while the scan runs: the ending stream must leave it.
    ScriptedEngine engine;
    engine.setStopKeepsEventSink(true);
    std::atomic<int> foreign{0};
    engine.script(
        Section::tools,
        [&](const MaintenanceEngine::ScanEventSink&, std::stop_token) -> std::vector<ScanCategory> {
            // Replaces the stream's own sink in the middle of its scan, so the slot holds a newer
            // one when the stream comes to clear it.
            engine.setScanEvents([&](const ScanEvent&) { ++foreign; });
            return {};
        });
    auto stream = engine.scanStream(Section::tools);
    stream.drain();
    const auto sink = engine.scanEvents();
    // Must be fatal, since calling an empty function on the next line would throw.
    ASSERT_TRUE(sink);
    sink(ScanEvent::warning("still mine"));
    // Exactly one call: the surviving sink is the foreign one, and the stream's closing event went
    // to its consumer without passing through this slot.
    EXPECT_EQ(foreign.load(), 1);

    // Without a newer sink, the stream leaves the slot empty on its own.
    ScriptedEngine plain;
    plain.setStopKeepsEventSink(true);
    // The stream is a temporary, gone at the end of this statement, so the check below sees the
    // slot after both draining and destruction.
    plain.scanStream(Section::tools).drain();
    EXPECT_FALSE(plain.scanEvents());
}

} // namespace
} // namespace varnelle
