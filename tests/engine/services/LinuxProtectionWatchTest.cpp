/*
 * Drives LinuxProtectionWatch through its schedule without any waiting: the clock is a member
 * variable, the timer fires by hand and the scores come from a queue. A run goes from the timer to
 * the measurement, then to the stored score and its announcement in the center, and to a desktop
 * notice if the health got worse. Notices cross a private bus to a fake server, where the tests
 * read them. A watch must be enabled or started before runScheduled, which needs an armed timer.
 * The last test follows the way back, from a clicked notice to the section it opens.
 */
#include "engine/services/LinuxProtectionWatch.h"

#include "common/TestSupport.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Errors.h"
#include "core/base/Navigator.h"
#include "engine/HelperTestBus.h"
#include "engine/ToolTestSupport.h"
#include "engine/services/LinuxNotificationDelegate.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <deque>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono_literals;

namespace {

// A timer that fires only when the test says.
class ManualTimer : public ActivityTimer {
public:
    // Empty while nothing is armed, otherwise the delay last asked for. The tests read the
    // schedule from here.
    std::optional<std::chrono::milliseconds> delay;
    std::function<void()> shot;

    void arm(std::chrono::milliseconds d, std::function<void()> fire) override
    {
        delay = d;
        shot = std::move(fire);
    }
    void disarm() override
    {
        delay.reset();
        shot = {};
    }
    void fire()
    {
        // Called through a copy, because the shot may arm or disarm the timer and so replace the
        // function while it is still running.
        auto f = shot;
        ASSERT_TRUE(f) << "nothing armed";
        f();
    }
};

class ProtectionWatchTest : public ::testing::Test {
protected:
    ProtectionWatchTest()
    {
        // Server and client each get a connection of their own, so a notice really travels over
        // the bus between them.
        server = std::make_unique<FakeNotificationServer>(bus.connect());
        notifications = std::make_shared<platform::DesktopNotifications>(bus.connect());
        // The empty name and null sender set no filter, which is why the tests pick postings out
        // by name.
        center.observe("", nullptr, [this](const AppNotification& n) { posted.push_back(n); });
    }

    std::unique_ptr<LinuxProtectionWatch> makeWatch()
    {
        LinuxProtectionWatch::Environment env;
        env.defaults = defaults;
        // Counts the call before anything can go wrong, so failed runs are counted as well. An
        // empty queue plays the failed measurement by throwing.
        env.computeHealthScore = [this](std::stop_token) -> HealthScore {
            ++measurements;
            if (scores.empty())
                throw CancellationError();
            const auto value = scores.front();
            scores.pop_front();
            return HealthScore(QUuid::createUuid(), value, std::nullopt, now);
        };
        env.notifications = notifications;
        env.center = &center;
        // Reads the member on each call, so a test moves the watch through time by changing now.
        env.now = [this] { return now; };
        env.timer = timer;
        return std::make_unique<LinuxProtectionWatch>(std::move(env));
    }

    // Lets six hours pass and the scheduled check run to its end.
    void runScheduled(LinuxProtectionWatch& watch)
    {
        // The clock moves before the timer fires, so the run sees six hours gone by. The check may
        // still be going when fire returns, hence the wait.
        now += 6h;
        timer->fire();
        ASSERT_TRUE(spinUntil([&] { return !watch.isChecking(); }, 20000));
    }

    int didMeasure() const
    {
        return static_cast<int>(std::count_if(posted.begin(), posted.end(), [](const auto& n) {
            return n.name == AppNotificationName::varnelleProtectionWatchDidMeasure;
        }));
    }

    TempHome th;
    // Declared before the server and the client so that it is destroyed after them, and after th
    // because its folder lies inside.
    PrivateBus bus{th.root() / "bus"};
    std::unique_ptr<FakeNotificationServer> server;
    std::shared_ptr<platform::DesktopNotifications> notifications;
    AppNotificationCenter center;
    std::vector<AppNotification> posted;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    std::deque<std::int64_t> scores;
    int measurements = 0;
    Date now = std::chrono::system_clock::time_point(1'800'000'000s);
};

TEST_F(ProtectionWatchTest, NotifiesOnlyWhenHealthGetsWorse)
{
    ASSERT_TRUE(bus.started());
    auto watch = makeWatch();
    watch->setEnabled(true);
    // Six hours in milliseconds.
    ASSERT_EQ(timer->delay, std::chrono::milliseconds(21'600'000));

    // attention, attention, critical, critical, healthy, attention
    scores = {72, 70, 40, 45, 90, 60};
    // 72 is the first warning and 70 brings nothing new; 40 is worse and 45 again the same; 90 is
    // healthy, so 60 counts as a fresh decline. Six runs give three notices.
    for (int run = 0; run < 6; ++run)
        runScheduled(*watch);

    ASSERT_EQ(server->notices.size(), 3u);
    EXPECT_EQ(server->notices[0].summary, "Your computer could use a tune-up");
    EXPECT_EQ(server->notices[0].body,
              "Health score has slipped to 72 out of 100. A quick scan will show what changed.");
    EXPECT_EQ(server->notices[1].summary, "Your computer needs attention");
    EXPECT_EQ(server->notices[1].body,
              "Health score is 40 out of 100. Open Varnelle to see what's wrong and free up "
              "space.");
    EXPECT_EQ(server->notices[2].body,
              "Health score has slipped to 60 out of 100. A quick scan will show what changed.");
    // The newer notice of one status replaces the older one.
    EXPECT_EQ(server->notices[2].replacesID, server->notices[0].id);
    EXPECT_TRUE(server->notices[0].actions.contains(QStringLiteral("default")));

    EXPECT_EQ(didMeasure(), 6);
    EXPECT_EQ(watch->lastMeasured(), (MeasuredScore{60, HealthStatus::attention, now}));
    // The status of the newest warning, the one for 60, is kept in the defaults.
    EXPECT_EQ(defaults->string("varnelle.protectionWatch.lastAlerted"), "attention");
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(21'600'000)) << "the next run is armed";
}

TEST_F(ProtectionWatchTest, AHealthyOrFailedRunNeverNotifies)
{
    auto watch = makeWatch();
    watch->setEnabled(true);
    scores = {91};
    runScheduled(*watch);
    EXPECT_TRUE(server->notices.empty());
    EXPECT_EQ(didMeasure(), 1);
    EXPECT_FALSE(defaults->contains("varnelle.protectionWatch.lastAlerted"));
    EXPECT_EQ(watch->lastMeasured()->value, 91);

    // A measurement that fails (or is stopped) stores and announces nothing.
    runScheduled(*watch);
    // The queue was empty, so this run was measured and threw: the counter rises while the
    // announcements and the stored score stay as they were.
    EXPECT_EQ(measurements, 2);
    EXPECT_EQ(didMeasure(), 1);
    EXPECT_EQ(watch->lastMeasured()->value, 91);

    // A score measured elsewhere is stored and announced, never notified.
    watch->publish(HealthScore(QUuid::createUuid(), 30, std::nullopt, now));
    // A score of 30 is critical and would be worth a warning in a scheduled run, so the missing
    // notice is due to the way it came in.
    EXPECT_EQ(didMeasure(), 2);
    EXPECT_EQ(watch->lastMeasured()->status, HealthStatus::critical);
    EXPECT_TRUE(server->notices.empty());
}

TEST_F(ProtectionWatchTest, SwitchingOffStopsTheScheduleAndForgetsTheLastWarning)
{
    auto watch = makeWatch();
    watch->setEnabled(true);
    scores = {40};
    runScheduled(*watch);
    ASSERT_EQ(server->notices.size(), 1u);

    watch->setEnabled(false);
    // Disarming is what empties the delay, so this shows that the timer was stopped.
    EXPECT_FALSE(timer->delay.has_value());
    EXPECT_FALSE(defaults->contains("varnelle.protectionWatch.lastAlerted"));
    // A check that was already queued finds the switch off and does nothing.
    scores = {60};
    // Called directly, as a queued check would be. The score of 60 stays in the queue for the run
    // below.
    watch->runCheck();
    EXPECT_EQ(measurements, 1);

    // From critical to attention is an improvement, so 60 would bring no notice if the warning for
    // 40 were still remembered.
    watch->setEnabled(true);
    runScheduled(*watch);
    EXPECT_EQ(server->notices.size(), 2u) << "attention after switching on again is announced";
}

TEST_F(ProtectionWatchTest, KeepsItsRhythmAcrossRestarts)
{
    defaults->setBool("varnelle.protectionWatch.enabled", true);
    defaults->setDate(LinuxProtectionWatch::lastRunKey, now - 1h);
    auto watch = makeWatch();
    watch->start();
    // One of the six hours has passed, so five remain.
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(5 * 3'600'000));

    // Within the tolerance of its time, the run goes at once.
    defaults->setDate(LinuxProtectionWatch::lastRunKey, now - 5h);
    // One hour is left this time and already counts as due, unlike the five hours above.
    watch->start();
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(0));

    // A clock set back behind the last run starts the six hours afresh.
    defaults->setDate(LinuxProtectionWatch::lastRunKey, now + 48h);
    // Counted from a last run 48 hours ahead, the next one would be 54 hours away. The stored time
    // is moved back to now, so later starts reckon from there.
    watch->start();
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(21'600'000));
    EXPECT_EQ(defaults->date(LinuxProtectionWatch::lastRunKey), now);
}

TEST_F(ProtectionWatchTest, AClickedNoticeOpensItsSection)
{
    bool windowShown = true;
    int raised = 0;
    int opened = 0;
    // The first callback says whether a window could be raised, the second opens a new one. Both
    // capture by reference, so changing windowShown later changes what the delegate meets.
    LinuxNotificationDelegate delegate(*notifications, {[&] {
                                                            ++raised;
                                                            return windowShown;
                                                        },
                                                        [&] { ++opened; }, &center});

    platform::DesktopNotice memory{"varnelle.memory.swap", "Memory is tight", "Close <apps> & tabs",
                                   AppNotificationName::openSectionUserInfo(Section::performance)};
    // The id comes back from the server, which belongs to this thread. Posting from another thread
    // leaves this one free to handle the call while it waits.
    auto posting = QtConcurrent::run([&] { return notifications->post(memory); });
    ASSERT_TRUE(spinUntil([&] { return posting.isFinished(); }));
    const auto id = posting.result();
    ASSERT_NE(id, 0u);
    // The body of a notice is read as markup, so characters with a meaning there must arrive
    // escaped.
    EXPECT_EQ(server->notices.back().body, "Close &lt;apps&gt; &amp; tabs");

    server->click(id);
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(posted.begin(), posted.end(), [](const auto& n) {
            return n.name == AppNotificationName::varnelleOpenSection;
        });
    }));
    EXPECT_EQ(raised, 1);
    const auto open = std::find_if(posted.begin(), posted.end(), [](const auto& n) {
        return n.name == AppNotificationName::varnelleOpenSection;
    });
    EXPECT_EQ(AppNotificationName::sectionFromUserInfo(open->userInfo), Section::performance);

    // No window: a new one is opened and the section waits for it.
    windowShown = false;
    // Clears whatever an earlier hand-off left behind, so the section taken below can only come
    // from this click.
    SectionHandOff::setPending(std::nullopt);
    server->click(id);
    ASSERT_TRUE(spinUntil([&] { return opened == 1; }));
    EXPECT_EQ(SectionHandOff::take(), Section::performance);

    // Another application's notice is not ours to route: signals arrive in order, so once the
    // next click of ours is handled, the stranger's was passed over.
    server->click(id + 100);
    server->click(id);
    ASSERT_TRUE(spinUntil([&] { return opened == 2; }));
    // Three clicks of our own, each of which tried the window first; the stranger's would have
    // made it four.
    EXPECT_EQ(raised, 3);
}

} // namespace
