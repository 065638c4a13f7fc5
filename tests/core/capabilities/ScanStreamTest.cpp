/*
 * Checks the order of events that a scan stream gives its consumer, for one section through
 * scanStream and for several through ScanStream::run. Each test gives ScriptedEngine a function
 * per section that sends events to a sink and then returns categories or throws. The stream puts
 * its own start and end events around these, and the test reads them with next() or drain().
 * Cancellation and failure end a single stream and a run in different ways, which is what most of
 * the tests compare. Tests that stop a scan midway use a latch, so the stop can't come before the
 * scan has begun.
 */
#include "core/ScriptedEngine.h"

#include "common/TestSupport.h"
#include "core/capabilities/ScanStream.h"
#include "core/text/PlainError.h"

#include <gtest/gtest.h>

#include <QDir>

#include <latch>
#include <mutex>
#include <thread>

namespace varnelle {
namespace {

using test::ScriptedEngine;
using Kind = ScanEvent::Kind;

// Makes a category with one removable item, whose id comes from the category's: "cleanup.logs"
// holds "cleanup.logs:1".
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
    // The category is captured by value because the script runs after finds has returned.
    return [c](const MaintenanceEngine::ScanEventSink& sink, std::stop_token) {
        // A scan may be started without a listener, and calling an empty sink would throw.
        if (sink) {
            // The start event carries a copy without items and still marked as scanning. The item
            // follows in an event of its own, and the update then gives the totals, one item and
            // its bytes.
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

// Reduces events to their kinds, so a test can compare the whole order in one step.
std::vector<Kind> kinds(const std::vector<ScanEvent>& events)
{
    std::vector<Kind> out;
    for (const auto& e : events)
        out.push_back(e.kind());
    return out;
}

std::vector<std::string> ids(const ScanSummary& summary)
{
    std::vector<std::string> out;
    for (const auto& c : summary.categories)
        out.push_back(c.id);
    return out;
}

TEST(MaintenanceEngine, DefaultsOfAMinimalEngine)
{
    // Whatever is not overridden here runs the interface's own default, which is what this test
    // looks at.
    struct Minimal : MaintenanceEngine {
        HealthScore computeHealthScore(std::stop_token) override { return {}; }
        bool isSectionAvailable(Section s) const override { return s != Section::network; }
        using MaintenanceEngine::scan;
        std::vector<ScanCategory> scan(Section, std::stop_token, const ScanListeners&) override
        {
            return {};
        }
        CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override { return {}; }
        std::vector<ToolAction> availableTools() const override { return {}; }
        CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
        std::string deviceName() const override { return "Mac"; }
    };
    test::TempHome home;
    Minimal engine;
    EXPECT_FALSE(engine.supportsDuskmapDrillDown());
    EXPECT_TRUE(engine.scanDuskmap("/home", {}).empty());
    // By default a section can be scanned exactly when it is available, and Minimal turns down
    // only network.
    EXPECT_TRUE(engine.isSectionScannable(Section::cleanup));
    EXPECT_FALSE(engine.isSectionScannable(Section::network));
    // TempHome supplies the cache folder, so the expected path doesn't depend on the user's real
    // home.
    EXPECT_EQ(engine.speedTestDirectory(), home.cacheHome());
    // The first folder in the list wins, and an empty list falls back to the system's temporary
    // folder.
    EXPECT_EQ(speedTestDirectoryFrom({}), std::filesystem::path(QDir::tempPath().toStdString()));
    EXPECT_EQ(speedTestDirectoryFrom({"/a", "/b"}), std::filesystem::path("/a"));
}

TEST(ScanStream, SingleSectionPassesLiveEventsAndCompletes)
{
    ScriptedEngine engine;
    engine.script(Section::cleanup, finds(category("cleanup.userCaches", Section::cleanup, 50)));
    std::vector<ScanEvent> events;
    {
        // The inner block destroys the stream, and so joins its producer, before the engine is
        // asked about its last scan. The events are kept outside because they are still needed
        // afterwards.
        auto stream = engine.scanStream(Section::cleanup, {}, [](Section, const std::string&) {});
        events = stream.drain();
    }
    // The script sends the three events in the middle; the stream adds the first and the last.
    EXPECT_EQ(kinds(events),
              (std::vector<Kind>{Kind::sectionStarted, Kind::categoryStarted, Kind::itemFound,
                                 Kind::categoryUpdated, Kind::sectionCompleted}));
    const auto& summary = events.back().get<ScanEvent::SectionCompleted>().summary;
    EXPECT_EQ(summary.section, Section::cleanup);
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(ids(summary), std::vector<std::string>{"cleanup.userCaches"});
    EXPECT_TRUE(engine.lastProgress()) << "the stream's places go with its scan";
}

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
             // The engine reports what it has found so far and then throws. The stream must pass
             // this event on and add no second one for the exception.
             sink(ScanEvent::cancelled({Section::clutter, {partial}, false}));
             throw CancellationError();
         },
         {"clutter.large"}},
        {"engine stops silently",
         [](const MaintenanceEngine::ScanEventSink&, std::stop_token) -> std::vector<ScanCategory> {
             // Without a report from the engine, the stream has to make the cancelled event
             // itself, and its summary has no categories.
             throw CancellationError();
         },
         {}},
    };
    for (const auto& c : cases) {
        ScriptedEngine engine;
        engine.script(Section::clutter, c.script);
        auto stream = engine.scanStream(Section::clutter);
        const auto events = stream.drain(); // ends normally, no error
        // Asserted because the summary is read from the last event below.
        ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::sectionStarted, Kind::cancelled}))
            << c.name;
        const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
        EXPECT_FALSE(summary.isComplete) << c.name;
        EXPECT_EQ(ids(summary), c.expectedCategories) << c.name;
    }
}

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
    // Events sent before the failure are still delivered in order, and only then does next()
    // throw. A single stream hands the engine's error to the consumer, while ScanStream::run turns
    // it into a failed event.
    EXPECT_EQ(stream.next()->kind(), Kind::sectionStarted);
    EXPECT_EQ(stream.next()->kind(), Kind::warning);
    EXPECT_THROW(stream.next(), PlainLanguageError);
}

TEST(ScanStream, ConsumerGivingUpStopsTheScan)
{
    ScriptedEngine engine;
    // Counted down by the script once it runs, so that cancel() below hits a scan in progress and
    // not one that hasn't started.
    std::latch scanning(1);
    // Set on the producer's thread and read on this one, hence atomic.
    std::atomic<bool> sawStop{false};
    engine.script(Section::duskmap,
                  [&](const MaintenanceEngine::ScanEventSink&,
                      std::stop_token stop) -> std::vector<ScanCategory> {
                      scanning.count_down();
                      try {
                          // Holds the scan open until the stop arrives. The exception is noted and
                          // thrown on, so the stream still sees an ordinary cancellation.
                          test::waitForStop(stop);
                      } catch (const CancellationError&) {
                          sawStop = true;
                          throw;
                      }
                      return {};
                  });
    {
        auto stream = engine.scanStream(Section::duskmap);
        EXPECT_EQ(stream.next()->kind(), Kind::sectionStarted);
        scanning.wait();
        stream.cancel();
        // A consumer that cancels its own stream gets the end at once and no cancelled event, in
        // contrast to a scan stopped from the engine's side.
        EXPECT_EQ(stream.next(), std::nullopt); // nothing after the consumer gave up
    }                                           // joins the producer
    // Read only after the block has joined the producer; any earlier, the script might not have
    // noticed the stop yet.
    EXPECT_TRUE(sawStop);
}

TEST(ScanStreamRun, EmptyRun)
{
    auto engine = std::make_shared<ScriptedEngine>();
    auto stream = ScanStream::run(engine, {});
    const auto events = stream.drain();
    // A run without sections still reports progress once, as 0 of 0, and counts as completed and
    // not as cancelled.
    ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::progress, Kind::scanCompleted}));
    EXPECT_EQ(events[0].get<ScanEvent::Progress>().current, 0);
    EXPECT_EQ(events[0].get<ScanEvent::Progress>().total, 0);
    const auto& summary = events[1].get<ScanEvent::ScanCompleted>().summary;
    // The summary of a whole run names no section, since it covers all of them.
    EXPECT_EQ(summary, (ScanSummary{std::nullopt, {}, true}));
}

TEST(ScanStreamRun, CancelledBeforeTheFirstSection)
{
    auto engine = std::make_shared<ScriptedEngine>();
    std::stop_source stop;
    // The stop is requested before the run exists, so it must be noticed before any section
    // starts.
    stop.request_stop();
    auto stream = ScanStream::run(engine, {Section::cleanup, Section::clutter}, stop.get_token());
    const auto events = stream.drain();
    ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::progress, Kind::cancelled}));
    // The opening progress event still comes and gives the full total of 2, although no section
    // will be scanned.
    EXPECT_EQ(events[0].get<ScanEvent::Progress>().total, 2);
    EXPECT_EQ(events[1].get<ScanEvent::Cancelled>().summary,
              (ScanSummary{std::nullopt, {}, false}));
    // Proves that the engine wasn't asked at all, which the events alone wouldn't show.
    EXPECT_TRUE(engine->scanned().empty());
}

TEST(ScanStreamRun, OrdinaryFailureBecomesAFailedEventAndTheRunGoesOn)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script(Section::cleanup, finds(category("cleanup.logs", Section::cleanup, 1)));
    engine->script(
        Section::clutter,
        [](const MaintenanceEngine::ScanEventSink& sink,
           std::stop_token) -> std::vector<ScanCategory> {
            // The category is opened before the failure, so the run has a half-reported section to
            // deal with.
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
    // Index 9 is the failed event: the opening progress is 0, cleanup takes 1 to 5, its progress
    // is 6, and clutter starts at 7 and 8.
    const auto& failed = events[9].get<ScanEvent::Failed>();
    EXPECT_EQ(failed.section, Section::clutter);
    // The engine's text is not passed on raw; it goes through PlainError::describe first.
    EXPECT_EQ(failed.message,
              PlainError::describe("Permission denied", "check Pellwick", "computer"));
    // A failed section counts as done, so progress moves on to 2 of 3.
    EXPECT_EQ(events[10].get<ScanEvent::Progress>().current, 2);
    const auto& summary = events.back().get<ScanEvent::ScanCompleted>().summary;
    // The run is complete although clutter failed, because each section had its turn. The category
    // that clutter had opened is left out of the summary.
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(ids(summary), (std::vector<std::string>{"cleanup.logs", "duskmap:/home"}));
    // One stop per section stream and one for the run itself.
}

TEST(ScanStreamRun, EngineCancellationAtSectionKEndsTheRun)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script(Section::cleanup, finds(category("cleanup.logs", Section::cleanup, 1)));
    engine->script(
        Section::protection,
        [](const MaintenanceEngine::ScanEventSink& sink,
           std::stop_token) -> std::vector<ScanCategory> {
            // The engine reports a partial result for its section before it throws, as in the
            // single-section case.
            sink(ScanEvent::cancelled({Section::protection,
                                       {category("protection.heuristic", Section::protection, 2)},
                                       false}));
            throw CancellationError();
        });
    engine->script(Section::clutter, finds(category("clutter.large", Section::clutter, 3)));

    auto stream =
        ScanStream::run(engine, {Section::cleanup, Section::protection, Section::clutter});
    const auto events = stream.drain();
    // Two cancelled events in a row are right here: the first is the section's own, passed on, and
    // the second closes the run. No progress event follows the section that was cancelled.
    EXPECT_EQ(kinds(events),
              (std::vector<Kind>{Kind::progress, Kind::sectionStarted, Kind::categoryStarted,
                                 Kind::itemFound, Kind::categoryUpdated, Kind::sectionCompleted,
                                 Kind::progress, Kind::sectionStarted, Kind::cancelled,
                                 Kind::cancelled}));
    const auto& summary = events.back().get<ScanEvent::Cancelled>().summary;
    EXPECT_FALSE(summary.isComplete);
    EXPECT_EQ(summary.section, std::nullopt);
    // The closing summary joins the finished section with the partial findings of the cancelled
    // one.
    EXPECT_EQ(ids(summary), (std::vector<std::string>{"cleanup.logs", "protection.heuristic"}));
    // Clutter has a script as well, so its absence shows that the run ended at protection.
    EXPECT_EQ(engine->scanned(), (std::vector<Section>{Section::cleanup, Section::protection}));
}

TEST(ScanStreamRun, StoppingTheRunMidSectionStopsItsScan)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script(Section::cleanup, finds(category("cleanup.logs", Section::cleanup, 1)));
    // Declared before the stream so that it outlives the producer, whose script holds a reference
    // to it.
    std::latch scanning(1);
    engine->script(Section::clutter,
                   [&](const MaintenanceEngine::ScanEventSink&,
                       std::stop_token stop) -> std::vector<ScanCategory> {
                       scanning.count_down();
                       test::waitForStop(stop);
                       return {};
                   });
    std::stop_source stop;
    auto stream = ScanStream::run(engine, {Section::cleanup, Section::clutter, Section::tools},
                                  stop.get_token());
    std::vector<ScanEvent> events;
    // Events are read one at a time instead of drained, so that the test can act while the run is
    // going on.
    while (auto e = stream.next()) {
        if (e->kind() == Kind::sectionStarted &&
            e->get<ScanEvent::SectionStarted>().section == Section::clutter) {
            // The start event may arrive before the script itself runs. Waiting for the latch
            // makes sure that the stop reaches a scan already under way.
            scanning.wait();
            stop.request_stop();
        }
        // The event is moved away last, after its kind and section have been read.
        events.push_back(std::move(*e));
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().kind(), Kind::cancelled);
    // Cleanup had finished before the stop and stays in the summary; clutter had reported nothing.
    EXPECT_EQ(ids(events.back().get<ScanEvent::Cancelled>().summary),
              std::vector<std::string>{"cleanup.logs"});
    // Tools comes after the stopped section and must not be started.
    EXPECT_EQ(engine->scanned(), (std::vector<Section>{Section::cleanup, Section::clutter}));
}

// Each stream's scan hears only its own events, however many run at once: two streams and a
// scan with a listener of its own, all at the same time on one engine.
TEST(ScanStreamRun, EachScanHearsOnlyItsOwnEvents)
{
    auto engine = std::make_shared<ScriptedEngine>();
    const std::vector<Section> sections{Section::cleanup, Section::protection, Section::clutter,
                                        Section::applications, Section::duskmap};
    // One place for each of the three scans of tools: two from the streams and one made directly.
    // None gets past the latch until all three are inside, so they are sure to overlap. With fewer
    // than three callers they would wait for ever.
    std::latch together(3);
    for (auto s : sections)
        engine->script(s, [s](const MaintenanceEngine::ScanEventSink& sink, std::stop_token) {
            // The warning carries the section's name, so an event that reached the wrong listener
            // would show up by name.
            sink(ScanEvent::warning(std::string(rawValue(s))));
            return std::vector<ScanCategory>{category(std::string(rawValue(s)) + ".x", s, 1)};
        });
    engine->script(Section::tools,
                   [&](const MaintenanceEngine::ScanEventSink& sink, std::stop_token) {
                       together.arrive_and_wait();
                       sink(ScanEvent::warning("tools"));
                       return std::vector<ScanCategory>{};
                   });
    // Keeps only the warning texts, which are the events that tell the scans apart.
    auto warnings = [](const std::vector<ScanEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (const auto* w = e.getIf<ScanEvent::Warning>())
                out.push_back(w->text);
        return out;
    };
    // Each thread writes only its own list, and the lists are read after the joins, so first and
    // second need no lock.
    std::vector<ScanEvent> first, second, own;
    // Keeps own intact even if events should reach the listener from another thread.
    std::mutex ownLock;
    std::thread a([&] {
        first = ScanStream::run(engine, {Section::tools, Section::cleanup}).drain();
    });
    std::thread b([&] {
        second = ScanStream::run(engine, {Section::tools, Section::protection}).drain();
    });
    // This scan has to run before the joins: its arrival is the third one that the latch waits
    // for, and after them the test would hang.
    engine->scan(Section::tools, {},
                 {[&](const ScanEvent& e) {
                      std::lock_guard lock(ownLock);
                      own.push_back(e);
                  },
                  {}});
    a.join();
    b.join();
    // Exactly one "tools" in each list shows that no scan heard another's event, and the order
    // follows the sections of that run.
    EXPECT_EQ(warnings(first), (std::vector<std::string>{"tools", "cleanup"}));
    EXPECT_EQ(warnings(second), (std::vector<std::string>{"tools", "protection"}));
    EXPECT_EQ(warnings(own), std::vector<std::string>{"tools"});
    // Each scan must have been given a listener of its own, those started by the streams included.
    EXPECT_EQ(engine->scansWithoutSink(), 0);
}

} // namespace
} // namespace varnelle
