/*
 * Checks the memory watch service from reading to notification. Scripted providers supply vitals,
 * application groups and counters, and the service turns them into a published warning, shared
 * histories and a desktop notice sent over a private session bus to a fake server. Most tests
 * drive ticks by hand, advancing the fake timers and the wall clock together and running each
 * sample to its end; one test starts the real loop. A warning needs an earlier reading to compare
 * with, so the tests begin with a baseline tick.
 */
#include "monitor/MemoryWatchService.h"

#include "FakeTimers.h"
#include "NotificationTestBus.h"
#include "RunTask.h"
#include "common/TestSupport.h"
#include "core/base/AppNotificationName.h"
#include "platform/DesktopNotifications.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <mutex>

using namespace varnelle;
using namespace std::chrono_literals;
using test::FakeTimers;

namespace {

constexpr std::int64_t kMB = 1'000'000;
constexpr std::int64_t GB = 1'000'000'000;

// Readings the test sets before each tick; read on the watch's worker.
class ScriptedVitals final : public SystemVitalsProvider {
public:
    SystemVitals captureVitals() override
    {
        std::lock_guard lock(m_lock);
        ++m_reads;
        // Thrown with the lock held; the guard releases it on the way out, so the test can set the
        // next reading.
        if (m_fails)
            throw std::runtime_error("no reading");
        return m_vitals;
    }
    // Replaces the whole reading and the failure flag together. As the flag defaults to false, a
    // plain call also ends an earlier failure, whereas setSwap leaves the flag as it is.
    void set(SystemVitals vitals, bool fails = false)
    {
        std::lock_guard lock(m_lock);
        m_vitals = vitals;
        m_fails = fails;
    }
    void setSwap(std::int64_t swap)
    {
        std::lock_guard lock(m_lock);
        m_vitals.swapUsedBytes = swap;
    }

private:
    std::mutex m_lock;
    SystemVitals m_vitals;
    bool m_fails = false;
    int m_reads = 0;
};

// Returns the scripted groups and counts the sweeps. Tests touch both fields without the lock,
// which relies on no sample being under way: they do so before a tick or after it has run to its
// end.
class ScriptedGroups final : public AppProcessGrouping {
public:
    std::vector<AppProcessGroup> appProcessGroups(int limit, ProcessSort sortedBy,
                                                  std::stop_token) override
    {
        std::lock_guard lock(m_lock);
        // Pins what the service asks for, so a change to the limit or the sort order there fails
        // in any test that sweeps.
        EXPECT_EQ(limit, 512);
        EXPECT_EQ(sortedBy, ProcessSort::memory);
        ++sweeps;
        return groups;
    }
    void quitApp(const AppProcessGroup&) override {}

    std::mutex m_lock;
    std::vector<AppProcessGroup> groups;
    int sweeps = 0;
};

// Hands out whatever sample the test has set, where an empty optional stands for counters that
// cannot be read. The samples carry their own times, so rates follow those and not the fake
// timers.
class ScriptedCounters final : public LiveCountersReading {
public:
    std::optional<CounterSample> networkCounters() override
    {
        std::lock_guard lock(m_lock);
        return network;
    }
    std::optional<CounterSample> diskCounters() override
    {
        std::lock_guard lock(m_lock);
        return disk;
    }

    std::mutex m_lock;
    std::optional<CounterSample> network;
    std::optional<CounterSample> disk;
};

// The fixed values give a CPU share of 0.25 and a memory share of 6 / 8 = 0.75, the pair the
// history test expects. Swap and pressure are the parameters because they are what raises a
// warning here.
SystemVitals reading(std::int64_t swap = 0, MemoryPressure pressure = MemoryPressure::normal)
{
    SystemVitals v;
    v.cpuUsage = 0.25;
    v.memoryUsedBytes = 6 * GB;
    v.memoryTotalBytes = 8 * GB;
    v.memoryPressure = pressure;
    v.swapUsedBytes = swap;
    v.cpuMeasured = true;
    return v;
}

AppProcessGroup appGroup(std::string id, std::string name, std::int64_t memory)
{
    AppProcessGroup g;
    g.id = std::move(id);
    g.appName = std::move(name);
    g.memoryBytes = memory;
    return g;
}

// The warning lives in the coroutine's frame; the vector is reached by pointer and must outlive
// the task.
QCoro::Task<> keep(std::vector<MemoryWarning>* warnings, MemoryWarning warning)
{
    warnings->push_back(std::move(warning));
    co_return;
}

// Holds the scripted sources, clocks and bus shared by the tests. Services made here refer back to
// the fixture through the timers pointer and the lambdas that capture this, so they must be
// destroyed first; the tests keep them in local pointers, which ensures that.
class MemoryWatch : public ::testing::Test {
protected:
    MemoryWatch()
    {
        vitals->set(reading());
        notifications = std::make_shared<platform::DesktopNotifications>(bus.connect());
    }

    // With the flag set, warnings go to the delivered list through a callback; without it, the
    // service sends them to the notification bus.
    std::unique_ptr<MemoryWatchService> makeService(bool withDeliver = false)
    {
        MemoryWatchService::Dependencies deps;
        deps.provider = vitals;
        deps.grouping = grouping;
        deps.counters = counters;
        deps.defaults = defaults;
        deps.notifications = notifications;
        deps.timers = &timers;
        deps.wallClock = [this] { return wallNow; };
        if (withDeliver)
            deps.deliver = [this](MemoryWarning w) { return keep(&delivered, std::move(w)); };
        return std::make_unique<MemoryWatchService>(std::move(deps));
    }

    // One tick, 15 s after the last.
    void tick(MemoryWatchService& service)
    {
        // Both clocks must move by the same step, as the warnings depend on time passing between
        // readings. Calling sample directly and running it to its end lets the next line of a test
        // check the result without spinning.
        timers.advance(15s);
        wallNow += 15s;
        test::runToEnd(service.sample());
    }

    // Declared first and so destroyed last, after the notifications object that uses a connection
    // from it.
    test::PrivateSessionBus bus;
    FakeTimers timers;
    Date wallNow = Date(std::chrono::hours(24 * 20000));
    std::shared_ptr<ScriptedVitals> vitals = std::make_shared<ScriptedVitals>();
    std::shared_ptr<ScriptedGroups> grouping = std::make_shared<ScriptedGroups>();
    std::shared_ptr<ScriptedCounters> counters = std::make_shared<ScriptedCounters>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<platform::DesktopNotifications> notifications;
    std::vector<MemoryWarning> delivered;
};

} // namespace

TEST_F(MemoryWatch, AnnouncesEachWarningOnceAndAgainAfterItClears)
{
    ASSERT_TRUE(bus.started());
    test::FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.registered());
    auto service = makeService();

    tick(*service); // baseline
    // Swap goes from 0 to 2 GB within one tick, which is enough for a growth warning.
    vitals->setSwap(2 * GB);
    tick(*service);
    ASSERT_TRUE(service->warning());
    EXPECT_EQ(service->warning()->concern, MemoryConcern::swapGrowth);
    ASSERT_EQ(server.notices().size(), 1u);
    const auto first = server.notices()[0];
    EXPECT_EQ(first.summary, "Your computer is writing memory to disk");
    EXPECT_EQ(first.body, QString::fromStdString(service->warning()->body));
    // The default action is what makes the body of a notice clickable under the desktop
    // notification protocol.
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
    // Zero means a new notice that takes the place of none.
    EXPECT_EQ(first.replacesID, 0u);

    // Still growing: the same warning stays published and is not announced again.
    for (int i = 3; i <= 6; ++i) {
        vitals->setSwap(i * GB);
        tick(*service);
        EXPECT_TRUE(service->warning());
    }
    EXPECT_EQ(server.notices().size(), 1u);

    // Swap holds still for over two minutes: the warning clears and the watch re-arms.
    for (int i = 0; i < 10; ++i)
        tick(*service);
    // Ten ticks with swap held at 6 GB cover 150 s, past the two minutes after which growth is
    // forgotten.
    EXPECT_FALSE(service->warning());
    vitals->setSwap(9 * GB);
    tick(*service);
    ASSERT_EQ(server.notices().size(), 2u);
    // The same identifier replaces the notice still on screen.
    EXPECT_EQ(server.notices()[1].replacesID, first.id);
    EXPECT_FALSE(service->lastDeliveryError());
}

TEST_F(MemoryWatch, AClickedNoticeOpensThePerformanceSectionOnTheNamedApp)
{
    test::FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.registered());
    // The name contains markup characters on purpose, to tell the escaped body from the raw values
    // sent with the click.
    grouping->groups = {appGroup("org.gnome.Builder", "<b>Builder & Co</b>", 500 * kMB),
                        appGroup("org.gnome.Terminal", "Terminal", 100 * kMB)};
    auto service = makeService();
    // Sustained pressure for two minutes names the heaviest application.
    for (int i = 0; i < 10; ++i) {
        // Ten readings at 15 s intervals span 135 s from first to last, so the 120 s limit is
        // crossed inside the loop.
        vitals->set(reading(0, MemoryPressure::warning));
        tick(*service);
    }
    ASSERT_TRUE(service->warning());
    EXPECT_EQ(service->warning()->concern, MemoryConcern::sustainedPressure);
    // The stored focus is the group's id, while the notice and its click data carry the
    // application's name.
    EXPECT_EQ(defaults->string(MemoryWatchService::pendingFocusKey), "org.gnome.Builder");
    ASSERT_EQ(server.notices().size(), 1u);
    const auto notice = server.notices()[0];
    // The server reads markup: the application's name arrives escaped, as plain text.
    EXPECT_TRUE(notice.body.contains(QStringLiteral("&lt;b&gt;Builder &amp; Co&lt;/b&gt;")));
    EXPECT_FALSE(notice.body.contains(QStringLiteral("<b>")));

    std::vector<std::pair<QString, QVariantMap>> activated;
    QObject::connect(notifications.get(), &platform::DesktopNotifications::activated,
                     [&](const QString& identifier, const QVariantMap& info) {
                         activated.emplace_back(identifier, info);
                     });
    // The click travels over the bus and comes back as a signal, so it has to be awaited in the
    // event loop.
    server.click(notice.id);
    ASSERT_TRUE(test::spinUntil([&] { return activated.size() == 1; }));
    // The identifier is a fixed prefix followed by the warning's concern and application name. It
    // is not shown as markup, so the name stays unescaped here and in the user info.
    EXPECT_EQ(activated[0].first,
              QStringLiteral("varnelle.memory.sustainedPressure|<b>Builder & Co</b>"));
    const auto userInfo = activated[0].second;
    EXPECT_EQ(AppNotificationName::sectionFromUserInfo(userInfo), Section::performance);
    EXPECT_EQ(userInfo.value(QStringLiteral("app")).toString(),
              QStringLiteral("<b>Builder & Co</b>"));
}

TEST_F(MemoryWatch, WithoutANotificationServerTheWarningIsOnlyPublished)
{
    auto service = makeService();
    tick(*service);
    vitals->setSwap(2 * GB);
    tick(*service);
    EXPECT_TRUE(service->warning());
    // An absent server is not reported as an error, in contrast to one that answers with a
    // refusal.
    EXPECT_FALSE(service->lastDeliveryError());
}

TEST_F(MemoryWatch, ARefusedNoticeLeavesAPlainSentence)
{
    test::FakeNotificationServer server(bus.connect());
    // The server is present but rejects the notice, which is the case that must leave a message
    // for the user.
    server.refuse = true;
    auto service = makeService();
    tick(*service);
    vitals->setSwap(2 * GB);
    tick(*service);
    EXPECT_EQ(service->lastDeliveryError(),
              "Varnelle couldn't show the memory warning. Nothing on your computer was changed — "
              "please try again.");
}

TEST_F(MemoryWatch, DeliverReplacesTheNoticeAndAWarningWithoutAppSendsAnEmptyName)
{
    test::FakeNotificationServer server(bus.connect());
    auto service = makeService(/*withDeliver=*/true);
    tick(*service);
    vitals->setSwap(2 * GB);
    tick(*service);
    // Swap is unchanged now, but the growth is recent enough for the warning to last. The single
    // delivery below shows that it is not handed over twice.
    tick(*service);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0].appName);
    // The callback takes over completely: a server is listening and still receives nothing.
    EXPECT_TRUE(server.notices().empty());
}

TEST_F(MemoryWatch, TicksSweepEverySecondTimeAndTheFirstAddsNoVitalsSample)
{
    auto service = makeService();
    counters->network = CounterSample{"eth0", {1000, 500}, 0};
    counters->disk = CounterSample{"disks", {0, 0}, 0};
    tick(*service);
    // Sweeps fall on the first, third and later odd ticks, so this count stays at 1 after the
    // second tick and becomes 2 after the third.
    EXPECT_EQ(grouping->sweeps, 1);
    // The first tick adds no vitals sample, even though the scripted reading is marked as
    // measured.
    EXPECT_TRUE(service->vitalsHistory().isEmpty());
    EXPECT_TRUE(service->isMeasuring());
    // One sample is enough to call the disk readable; a rate needs a second one.
    EXPECT_TRUE(service->diskReadable());

    // Rates divide the difference by the time between the stamps: (31,000 − 1,000) / 15 = 2,000
    // bytes per second received and (15,500 − 500) / 15 = 1,000 sent.
    counters->network = CounterSample{"eth0", {31'000, 15'500}, 15};
    // From zero over 15 s this gives 150,000 / 15 = 10,000 read and 300,000 / 15 = 20,000 written
    // per second.
    counters->disk = CounterSample{"disks", {150'000, 300'000}, 15};
    tick(*service);
    EXPECT_EQ(grouping->sweeps, 1);
    ASSERT_EQ(service->vitalsHistory().samples().size(), 1u);
    EXPECT_EQ(service->vitalsHistory().samples()[0].value, (VitalsSample{0.25, 0.75}));
    ASSERT_EQ(service->networkHistory().samples().size(), 1u);
    EXPECT_EQ(service->networkHistory().samples()[0].value, (NetworkRateSample{2000, 1000}));
    ASSERT_EQ(service->diskHistory().samples().size(), 1u);
    EXPECT_EQ(service->diskHistory().samples()[0].value, (DiskIOSample{10'000, 20'000}));

    tick(*service);
    EXPECT_EQ(grouping->sweeps, 2);

    // The page feeds the shared history itself meanwhile.
    service->pageIsFeedingHistory = true;
    tick(*service);
    // The third tick added the second sample; the fourth, with the page feeding, added none.
    EXPECT_EQ(service->vitalsHistory().samples().size(), 2u);

    // Disk counters vanish: unreadable, and the next readable sample only sets a new baseline.
    counters->disk.reset();
    tick(*service);
    EXPECT_FALSE(service->diskReadable());
    // Compared with the old sample at 15 s this would give a rate averaged over the whole gap, so
    // the gap must discard that baseline.
    counters->disk = CounterSample{"disks", {900'000, 900'000}, 75};
    tick(*service);
    EXPECT_TRUE(service->diskReadable());
    // Still the one sample from the second tick. The third and fourth ticks saw the same counters
    // with the same stamp and added no rate either.
    EXPECT_EQ(service->diskHistory().samples().size(), 1u);
}

TEST_F(MemoryWatch, TheSwitch)
{
    // With no stored value the watch is on, and a value that is not a boolean also counts as on.
    EXPECT_TRUE(MemoryWatchService::isEnabled(*defaults));
    defaults->setString(MemoryWatchService::enabledKey, "no");
    EXPECT_TRUE(MemoryWatchService::isEnabled(*defaults));
    defaults->setBool(MemoryWatchService::enabledKey, false);
    EXPECT_FALSE(MemoryWatchService::isEnabled(*defaults));
    defaults->setBool(MemoryWatchService::enabledKey, true);

    auto service = makeService();
    counters->network = CounterSample{"eth0", {0, 0}, 0};
    tick(*service);
    counters->network = CounterSample{"eth0", {15'000, 0}, 15};
    tick(*service);
    vitals->setSwap(2 * GB);
    tick(*service);
    ASSERT_TRUE(service->warning());
    ASSERT_FALSE(service->networkHistory().isEmpty());
    ASSERT_FALSE(service->vitalsHistory().isEmpty());

    defaults->setBool(MemoryWatchService::enabledKey, false);
    // The test stores the value and then tells the service. The call is what clears the warning,
    // the network history and the tick count at once, without waiting for a tick.
    service->enabledChanged(false);
    EXPECT_FALSE(service->warning());
    EXPECT_FALSE(service->isMeasuring());
    EXPECT_TRUE(service->networkHistory().isEmpty());
    EXPECT_FALSE(service->vitalsHistory().isEmpty()); // the performance page shares it
    EXPECT_EQ(service->tickCount(), 0);

    // Ticks while off take no readings.
    tick(*service);
    EXPECT_FALSE(service->isMeasuring());
    EXPECT_EQ(service->tickCount(), 0);

    // On again: counting starts over, and the first tick sweeps.
    defaults->setBool(MemoryWatchService::enabledKey, true);
    // No enabledChanged call is made this time: the tick itself finds the stored switch on and
    // resumes.
    const int sweeps = grouping->sweeps;
    tick(*service);
    EXPECT_EQ(service->tickCount(), 1);
    // Three ticks ran before the switch went off. Had the count carried on, this would be the
    // fourth, which does not sweep.
    EXPECT_EQ(grouping->sweeps, sweeps + 1);
}

TEST_F(MemoryWatch, AFailedReadingKeepsTheWarning)
{
    auto service = makeService();
    tick(*service);
    vitals->setSwap(2 * GB);
    tick(*service);
    ASSERT_TRUE(service->warning());
    // The provider throws on the next tick. A missing reading says nothing about memory, so the
    // published warning has to survive it.
    vitals->set(reading(2 * GB), /*fails=*/true);
    tick(*service);
    EXPECT_TRUE(service->warning());
}

TEST_F(MemoryWatch, TheLoopTicksEveryFifteenSecondsUntilStopped)
{
    auto service = makeService();
    service->start();
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(service->tickCount(), 1); // the first tick starts at once
    // The timer is armed once the first sample has finished, which happens through the event loop,
    // so the delay cannot be checked before this wait.
    ASSERT_TRUE(test::spinUntil([&] { return timers.activeCount() == 1; }));
    EXPECT_EQ(timers.delays().back(), 15s);
    timers.advance(14s);
    EXPECT_EQ(service->tickCount(), 1);
    timers.advance(1s);
    EXPECT_EQ(service->tickCount(), 2);
    // The loop must arm its next timer before the second start, or the count of one below could
    // not rule out a second loop.
    ASSERT_TRUE(test::spinUntil([&] { return timers.activeCount() == 1; }));
    service->start(); // already running: no second loop
    EXPECT_EQ(timers.activeCount(), 1);

    service->stop();
    EXPECT_FALSE(service->isRunning());
    EXPECT_FALSE(service->isMeasuring());
    // The running state changes at once, while the pending timer goes away as the loop unwinds, so
    // this is awaited.
    ASSERT_TRUE(test::spinUntil([&] { return timers.activeCount() == 0; }));
}

TEST(MemoryWatchServiceStart, NothingStartsWithoutAProvider)
{
    // Only the defaults are filled in. Starting must do nothing without a provider, and isRunning
    // must stay false so that a caller does not take the watch for active.
    MemoryWatchService::Dependencies deps;
    deps.defaults = UserDefaults::inMemory();
    MemoryWatchService service(std::move(deps));
    service.start();
    EXPECT_FALSE(service.isRunning());
}
