/*
 * Checks the hourly background scan: what one run writes to the activity history, and how the
 * switch starts, replaces and stops the schedule. A scripted engine supplies scan results,
 * failures or a scan that blocks until stopped, and a recorder collects the resulting events.
 * Timer delays pass by advancing fake timers, but the scan and its recording finish
 * asynchronously, so tests spin the event loop before they check an outcome or advance again.
 */
#include "monitor/MaintenanceSchedule.h"
#include "monitor/AutoMaintenance.h"

#include "FakeTimers.h"
#include "RunTask.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/base/Errors.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace varnelle;
using namespace std::chrono_literals;
using test::FakeTimers;

namespace {

// The id is the byte count as text, so items in one scan need different sizes to stay distinct.
ScanItem item(std::int64_t bytes)
{
    ScanItem i;
    i.id = std::to_string(bytes);
    i.bytes = bytes;
    i.isRemovable = true;
    i.isSelectedByDefault = true;
    return i;
}

// Scans the cleanup section from a script; everything else is unused here.
class FakeEngine final : public MaintenanceEngine {
public:
    std::vector<ScanCategory> categories;
    bool fails = false;
    // The counters and the hold flag are atomic because the test thread reads them while a scan is
    // blocked on another thread.
    std::atomic<int> scans{0};
    std::atomic<int> cleans{0};

    HealthScore computeHealthScore(std::stop_token) override { return {}; }
    bool isSectionAvailable(Section) const override { return true; }
    using MaintenanceEngine::scan;
    std::vector<ScanCategory> scan(Section section, std::stop_token stop,
                                   const ScanListeners&) override
    {
        ++scans;
        EXPECT_EQ(section, Section::cleanup);
        if (holdsUntilStopped) {
            // Woken by the stop itself, as a walker that honours its token ends.
            std::mutex m;
            // The variant that accepts a stop token is needed here. Nobody notifies it and the
            // predicate is always false, so the wait ends when a stop is requested, or at once if
            // that has already happened.
            std::condition_variable_any woken;
            std::unique_lock lock(m);
            woken.wait(lock, stop, [] { return false; });
            // Counted before the throw, so the test can see that the stop reached the scan even
            // though no result comes back.
            ++stopsSeen;
            throw CancellationError();
        }
        // An ordinary failure, unlike the cancellation above: a failed run is still recorded, with
        // zero items, while a cancelled one leaves no event.
        if (fails)
            throw std::runtime_error("The scan broke.");
        return categories;
    }
    std::atomic<bool> holdsUntilStopped{false};
    std::atomic<int> stopsSeen{0};
    CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override
    {
        ++cleans;
        return {};
    }
    std::vector<ToolAction> availableTools() const override { return {}; }
    CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
    std::string deviceName() const override { return "ada-laptop"; }
};

// The event is taken by value and so lives in the coroutine's own frame. The vector is held by
// pointer and must outlive the task.
QCoro::Task<> appendTo(std::vector<ActivityEvent>* events, ActivityEvent event)
{
    events->push_back(std::move(event));
    co_return;
}

// Collects events through two layers: the source hands out a recorder, and the recorder turns an
// event into a task that appends it. Both lambdas capture this, so the object must stay in place
// and outlive whatever was given its source.
struct ScheduleRecorder {
    std::vector<ActivityEvent> events;

    BackgroundRecorderSource source()
    {
        return [this]() -> BackgroundRecorder {
            return [this](ActivityEvent event) { return appendTo(&events, std::move(event)); };
        };
    }
};

} // namespace

TEST(MaintenanceSchedule, ARunRecordsWhatTheScanFound)
{
    auto engine = std::make_shared<FakeEngine>();
    ScanCategory caches;
    // Together with the log item this makes 5 + 4 + 3 = 12 MB in 3 items, which shows that the
    // summary adds up across categories.
    caches.items = {item(5'000'000), item(4'000'000)};
    ScanCategory logs;
    logs.items = {item(3'000'000)};
    engine->categories = {caches, logs};
    ScheduleRecorder recorder;

    // Taken before the run as a lower bound for the event's time, since this path reads the real
    // clock.
    const auto before = std::chrono::system_clock::now();
    test::runToEnd(MaintenanceSchedule::runScheduledMaintenance(engine, recorder.source()(), {}));
    ASSERT_EQ(recorder.events.size(), 1u);
    const auto& event = recorder.events[0];
    EXPECT_EQ(event.summary, "Scheduled maintenance: 12\u00A0MB reclaimable across 3 items");
    EXPECT_EQ(event.type, ActivityType::scan);
    EXPECT_EQ(event.rawType, "scan");
    EXPECT_EQ(event.section, Section::halvorn);
    EXPECT_EQ(event.rawSection, "halvorn");
    // Nothing was freed, so the amount found appears in the summary text while this field stays
    // zero.
    EXPECT_EQ(event.reclaimedBytes, 0);
    EXPECT_EQ(event.itemCount, 3);
    EXPECT_EQ(event.deviceName, "ada-laptop");
    EXPECT_EQ(event.platform, "Linux");
    EXPECT_EQ(event.id.size(), 36u);
    EXPECT_GE(event.at, before);
    EXPECT_EQ(engine->cleans, 0); // it only scans
}

TEST(MaintenanceSchedule, AFailedScanIsRecordedAsNothingFoundAndNoRecorderRecordsNothing)
{
    auto engine = std::make_shared<FakeEngine>();
    engine->fails = true;
    ScheduleRecorder recorder;
    test::runToEnd(MaintenanceSchedule::runScheduledMaintenance(engine, recorder.source()(), {}));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].summary,
              "Scheduled maintenance: 0\u00A0bytes reclaimable across 0 items");
    EXPECT_EQ(recorder.events[0].itemCount, 0);

    engine->fails = false;
    // Without a recorder source the scan still runs, which is why the count below reaches 2.
    test::runToEnd(MaintenanceSchedule::runScheduledMaintenance(engine, nullptr, {}));
    EXPECT_EQ(engine->scans, 2);
    EXPECT_EQ(MaintenanceSchedule::summary(1'000, 1),
              "Scheduled maintenance: 1\u00A0KB reclaimable across 1 item");
}

TEST(AutoMaintenance, TheSwitchStartsAndStopsTheHourlyRun)
{
    auto engine = std::make_shared<FakeEngine>();
    engine->categories = {ScanCategory{}};
    auto defaults = UserDefaults::inMemory();
    FakeTimers timers;
    MaintenanceScheduleSlot slot;
    ScheduleRecorder recorder;
    // Declared after the timers, the slot and the recorder, so it is destroyed before the objects
    // it was given.
    AutoMaintenance automatic(engine, defaults, recorder.source(), timers, slot);

    EXPECT_FALSE(automatic.isAutoMaintenanceEnabled());
    EXPECT_EQ(slot.current(), nullptr);

    automatic.setAutoMaintenanceEnabled(true);
    EXPECT_EQ(defaults->boolValue(AutoMaintenance::enabledKey), true);
    EXPECT_TRUE(automatic.isAutoMaintenanceEnabled());
    ASSERT_NE(slot.current(), nullptr);
    // The timer asks for one hour and allows 900 s, a quarter of that, as tolerance.
    EXPECT_EQ(timers.delays().back(), 3600s);
    EXPECT_EQ(timers.tolerances().back(), 900s);

    timers.advance(3599s);
    EXPECT_EQ(engine->scans, 0);
    timers.advance(1s);
    // The timer has fired, but the scan ends on another thread and its event arrives through the
    // event loop.
    ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 1; }));
    // The next run is due an hour after this one finished.
    ASSERT_TRUE(test::spinUntil([&] { return timers.activeCount() == 1; }));
    // Advancing before the wait above has seen the new timer would spend the hour with nothing
    // armed, and the second run would not come.
    timers.advance(3600s);
    ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 2; }));

    automatic.setAutoMaintenanceEnabled(false);
    EXPECT_EQ(defaults->boolValue(AutoMaintenance::enabledKey), false);
    EXPECT_EQ(slot.current(), nullptr);
    EXPECT_EQ(timers.activeCount(), 0);
}

TEST(AutoMaintenance, StartingAgainReplacesAndStopsTheOldSchedule)
{
    auto engine = std::make_shared<FakeEngine>();
    FakeTimers timers;
    MaintenanceScheduleSlot slot;
    ScheduleRecorder recorder;
    AutoMaintenance automatic(engine, UserDefaults::inMemory(), recorder.source(), timers, slot);

    automatic.setAutoMaintenanceEnabled(true);
    const auto* first = slot.current();
    // The first schedule is due at 60 minutes. Replacing it after 30 moves the next run to 90, so
    // the two further half-hour steps tell the schedules apart: none may run at 60, one must at
    // 90.
    timers.advance(30min);
    // A second main window shows while the switch is on.
    automatic.startBackgroundScheduler();
    EXPECT_NE(slot.current(), first);
    EXPECT_EQ(timers.activeCount(), 1);

    timers.advance(30min); // the old schedule would have fired here
    EXPECT_EQ(slot.current()->runsStarted(), 0);
    EXPECT_EQ(timers.activeCount(), 1);
    timers.advance(30min);
    EXPECT_EQ(slot.current()->runsStarted(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 1; }));
    // One scan in total confirms that the replaced schedule did not run beside the new one.
    EXPECT_EQ(engine->scans, 1);
}

TEST(AutoMaintenance, AScheduleEndsQuietlyOnceTheEngineIsGone)
{
    auto engine = std::make_shared<FakeEngine>();
    FakeTimers timers;
    MaintenanceScheduleSlot slot;
    ScheduleRecorder recorder;
    AutoMaintenance automatic(engine, UserDefaults::inMemory(), recorder.source(), timers, slot);
    automatic.startBackgroundScheduler();
    // This drops the test's own pointer. The engine can end here because neither the switch object
    // nor the schedule keeps it alive.
    engine.reset();
    timers.advance(1h);
    // The firing counts as a started run even though there is no engine left to scan with, so no
    // event follows.
    EXPECT_EQ(slot.current()->runsStarted(), 1);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(timers.activeCount(), 1); // the schedule runs on until it is invalidated
}

// A run under way belongs to its schedule: turning the switch off stops it, and so does
// quitting the application while the schedule is on. A stopped run leaves no line in the
// history (it is no failure that found nothing), and nothing waits for it.
TEST(AutoMaintenance, TheSwitchAndQuittingStopARunUnderWay)
{
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "quitting" : "the switch turned off");
        auto engine = std::make_shared<FakeEngine>();
        engine->holdsUntilStopped = true;
        FakeTimers timers;
        MaintenanceScheduleSlot slot;
        ScheduleRecorder recorder;
        AutoMaintenance automatic(engine, UserDefaults::inMemory(), recorder.source(), timers,
                                  slot);
        automatic.setAutoMaintenanceEnabled(true);
        timers.advance(1h);
        // Waits until the scan is really blocked inside the engine; a stop sent earlier could come
        // before there was any run to interrupt.
        ASSERT_TRUE(test::spinUntil([&] { return engine->scans == 1; }));
        if (quits) {
            // Queued with a zero delay so that it is handled once exec is running; a quit called
            // before exec would have no effect on it.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
        } else {
            automatic.setAutoMaintenanceEnabled(false);
        }
        ASSERT_TRUE(test::spinUntil([&] { return engine->stopsSeen == 1; }));
        // The condition is never true, so this spins for its whole limit and gives a wrongly
        // recorded event time to arrive before its absence is checked.
        test::spinUntil([] { return false; }, 50);
        EXPECT_TRUE(recorder.events.empty());
    }
}
