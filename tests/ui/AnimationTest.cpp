#include "ui/motion/Animation.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/theme/AccessibilityPreferences.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

namespace varnelle {
namespace {

TEST(AnimationTest, TimingCurvesRunFromZeroToOne)
{
    const Animation easeInOut = Animation::easeInOut(1.0);
    const Animation easeOut = Animation::easeOut(1.0);
    EXPECT_DOUBLE_EQ(easeInOut.progress(0), 0.0);
    EXPECT_NEAR(easeInOut.progress(0.5), 0.5, 1e-6); // symmetric
    EXPECT_LT(easeInOut.progress(0.1), 0.1);         // slow start
    EXPECT_GT(easeOut.progress(0.1), 0.1);           // fast start
    EXPECT_NEAR(easeOut.progress(0.5), 0.5 + 0.18, 0.05);
    EXPECT_DOUBLE_EQ(easeOut.progress(1.0), 1.0);
    EXPECT_DOUBLE_EQ(easeOut.progress(7.0), 1.0);
    EXPECT_TRUE(easeOut.isFinished(1.0));
    EXPECT_FALSE(easeOut.isFinished(0.99));
    // Non-finite time reads as the start.
    EXPECT_DOUBLE_EQ(easeOut.progress(std::nan("")), 0.0);
    for (double t = 0; t <= 1.0; t += 0.05)
        EXPECT_LE(easeInOut.progress(t), easeInOut.progress(t + 0.05) + 1e-9);
}

TEST(AnimationTest, SpringsSettleAndUnderdampedOnesOvershoot)
{
    const Animation press = Animation::spring(0.35, 0.8);
    double peak = 0;
    for (double t = 0; t < press.cycleDuration(); t += 0.005)
        peak = std::max(peak, press.progress(t));
    EXPECT_GT(peak, 1.0); // damping 0.8 overshoots a little
    EXPECT_LT(peak, 1.05);
    EXPECT_NEAR(springProgress(0.35, 0.8, press.cycleDuration()), 1.0, 2e-3);
    EXPECT_GT(press.cycleDuration(), 0.2);
    EXPECT_LT(press.cycleDuration(), 1.5);

    const Animation critical = Animation::spring(0.5, 1.0);
    for (double t = 0; t < critical.cycleDuration(); t += 0.01)
        EXPECT_LE(critical.progress(t), 1.0 + 1e-9);
    const Animation over = Animation::spring(0.5, 2.0);
    EXPECT_NEAR(over.progress(0), 0.0, 1e-9);
    EXPECT_NEAR(over.progress(over.cycleDuration()), 1.0, 1e-9);
    EXPECT_LT(over.progress(0.25), critical.progress(0.25)); // sluggish
}

TEST(AnimationTest, RepeatsWithAndWithoutRunningBack)
{
    const Animation loop = Animation::linear(2.0).repeatForever(false);
    const Animation swing = Animation::linear(2.0).repeatForever(true);
    EXPECT_NEAR(loop.progress(0.5), 0.25, 1e-9);
    EXPECT_NEAR(loop.progress(2.5), 0.25, 1e-9);  // jumps back and runs again
    EXPECT_NEAR(swing.progress(2.5), 0.75, 1e-9); // runs back
    EXPECT_NEAR(swing.progress(4.5), 0.25, 1e-9);
    EXPECT_FALSE(loop.isFinished(1e6));
}

class DriverTest : public ::testing::Test {
protected:
    DriverTest()
    {
        driver.setClock([this] { return now; });
        owner.resize(50, 50);
        owner.show();
        // Animations run only in a window the platform has exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }
    // A value whose frame handler sleeps `dueMs` between its steps, moving for a minute.
    std::unique_ptr<AnimatedValue> sleepingValue(int dueMs)
    {
        auto value = std::make_unique<AnimatedValue>(&owner, 0.0, &driver);
        auto* raw = value.get();
        value->setFrameHandler([raw, dueMs] { raw->setFrameInterval(dueMs); });
        value->setFrameInterval(dueMs);
        value->animateTo(1.0, Animation::linear(60).repeatForever(true));
        return value;
    }

    double now = 10.0;
    AnimationDriver driver;
    QWidget owner;
};

TEST_F(DriverTest, AValueTravelsOnTheClockAndTheTickStopsWhenItArrives)
{
    AnimatedValue value(&owner, 0.0, &driver);
    value.animateTo(10.0, Animation::linear(1.0));
    EXPECT_TRUE(driver.isTicking());
    EXPECT_DOUBLE_EQ(value.value(), 0.0);
    now += 0.25;
    driver.tick();
    EXPECT_NEAR(value.value(), 2.5, 1e-9);
    now += 1.0;
    driver.tick();
    EXPECT_DOUBLE_EQ(value.value(), 10.0);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_FALSE(driver.isTicking());
}

TEST_F(DriverTest, RetargetingStartsFromWhereTheValueIsNow)
{
    AnimatedValue value(&owner, 0.0, &driver);
    value.animateTo(1.0, Animation::linear(1.0));
    now += 0.5;
    value.animateTo(0.0, Animation::linear(1.0));
    EXPECT_NEAR(value.value(), 0.5, 1e-9);
    now += 0.5;
    EXPECT_NEAR(value.value(), 0.25, 1e-9);
    value.set(3.0);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_DOUBLE_EQ(value.value(), 3.0);
    EXPECT_FALSE(driver.isTicking());
}

TEST_F(DriverTest, AHiddenWindowStopsTheTickAndShowingItResumesInPhase)
{
    AnimatedValue value(&owner, 0.0, &driver);
    value.animateTo(1.0, Animation::linear(4.0).repeatForever(false));
    EXPECT_TRUE(driver.isTicking());
    owner.hide();
    driver.tick();
    EXPECT_FALSE(driver.isTicking()); // nothing visible moves: no more wake-ups
    now += 1.0;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    EXPECT_TRUE(driver.isTicking());
    EXPECT_NEAR(value.value(), 0.25, 1e-9); // the phase kept time while hidden

    // A minimised window stays "visible" to Qt, but nobody sees it move.
    owner.showMinimized();
    driver.tick();
    EXPECT_FALSE(driver.isTicking());
    owner.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    EXPECT_TRUE(driver.isTicking());
}

TEST_F(DriverTest, AnAmbientValueRestsWhileItsWindowIsAwayAndCarriesOnFromWhereItStopped)
{
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    AnimatedValue ambient(&owner, 0.0, &driver);
    ambient.setPausedWhileAway(true);
    ambient.animateTo(1.0, Animation::linear(4.0).repeatForever(false));
    EXPECT_TRUE(driver.isTicking());
    now += 1.0;
    driver.tick();
    EXPECT_NEAR(ambient.value(), 0.25, 1e-9);

    // Another window takes the focus: the value stands still and nothing wakes the driver.
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ambient.isPaused(); }, 10000));
    EXPECT_FALSE(driver.isTicking());
    now += 5.0;
    driver.tick();
    EXPECT_NEAR(ambient.value(), 0.25, 1e-9);
    EXPECT_NEAR(ambient.valueIn(1.0), 0.25, 1e-9);
    EXPECT_FALSE(driver.isTicking());

    // A value that shows progress is no ambient one: it keeps moving in an inactive window.
    AnimatedValue progress(&owner, 0.0, &driver);
    progress.animateTo(1.0, Animation::linear(2.0));
    EXPECT_TRUE(driver.isTicking());
    now += 1.0;
    driver.tick();
    EXPECT_NEAR(progress.value(), 0.5, 1e-9);
    EXPECT_NEAR(ambient.value(), 0.25, 1e-9);
    progress.set(0.0);

    // Back in front, it carries on from the same phase rather than jumping ahead.
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ambient.isPaused(); }, 10000));
    EXPECT_TRUE(driver.isTicking());
    EXPECT_NEAR(ambient.value(), 0.25, 1e-9);
    now += 1.0;
    driver.tick();
    EXPECT_NEAR(ambient.value(), 0.5, 1e-9);

    // Hidden, it rests too, and resumes once shown and active again.
    owner.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ambient.isPaused(); }, 10000));
    driver.tick();
    EXPECT_FALSE(driver.isTicking());
    now += 3.0;
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ambient.isPaused(); }, 10000));
    EXPECT_NEAR(ambient.value(), 0.5, 1e-9);
    EXPECT_TRUE(driver.isTicking());
}

// Values drawn in steps say when their next step is due; the driver sleeps until then. A step
// due shortly after the soonest one is drawn in the same wake-up, but never one due much later,
// and a value drawn on every frame is never kept waiting.
TEST_F(DriverTest, StepsDueCloseTogetherShareOneWakeUp)
{
    const int share = AnimationDriver::stepShareMs;
    struct Case {
        const char* name;
        std::vector<int> stepDueMs;   // one value drawn in steps for each
        bool everyFrameValue = false; // and one without a frame handler
        int expectedIntervalMs;
    };
    const Case cases[] = {
        {"one value sleeps until its step", {400}, false, 400},
        {"a step due soon after the soonest shares its wake-up",
         {200, 200 + share - 10},
         false,
         200 + share - 10},
        {"one due just after sharing's reach does not", {200, 200 + share + 10}, false, 200},
        {"of three, the latest within reach of the soonest",
         {300, 250, 250 + share, 900},
         false,
         250 + share},
        {"a value drawn on every frame is never kept waiting", {200, 260}, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<AnimatedValue>> values;
        for (const int due : c.stepDueMs)
            values.push_back(sleepingValue(due));
        if (c.everyFrameValue) {
            values.push_back(std::make_unique<AnimatedValue>(&owner, 0.0, &driver));
            values.back()->animateTo(1.0, Animation::linear(60));
        }
        now += 0.1;
        driver.tick();
        ASSERT_TRUE(driver.isTicking());
        EXPECT_EQ(driver.frameIntervalMs(), c.expectedIntervalMs);
        values.clear();
        EXPECT_FALSE(driver.isTicking());
    }
}

// A value that follows its own steps may be drawn up to the sharing window early as well as
// late: the soonest step waits so that one wake-up also shows the steps due after it, as far as
// twice the window. A frame handler's step is never shown early, so only the soonest waiting for
// it lets it share.
TEST_F(DriverTest, StepsShownEarlyShareTheWakeUpOfTheSoonest)
{
    const int share = AnimationDriver::stepShareMs;
    struct Case {
        const char* name;
        std::vector<int> followedDueMs; // values following their own steps, due in multiples
                                        // of their 16 ms look-ahead
        std::vector<int> handlerDueMs;  // values with a frame handler
        int expectedIntervalMs;
    };
    const Case cases[] = {
        {"a lone value wakes when its step is due", {400}, {}, 400},
        {"the soonest waits for a step that can be shown early", {208, 480}, {}, 480 - share},
        {"not for one beyond twice the window", {208, 496}, {}, 208},
        {"a frame handler's step, never shown early, lets the soonest wait for it",
         {208},
         {300},
         300},
        {"a frame handler's step beyond the window does not", {208}, {400}, 208},
        {"a followed step lets a frame handler's soonest wait", {400}, {208}, 400 - share},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<AnimatedValue>> values;
        for (const int due : c.followedDueMs) {
            // Counts seconds; its step turns over at `due`.
            auto value = std::make_unique<AnimatedValue>(&owner, 0.0, &driver);
            value->setSteps(
                [due](double seconds) { return seconds >= due / 1000.0 - 1e-4 ? 1L : 0L; }, [] {});
            value->animateTo(60.0, Animation::linear(60).repeatForever(false));
            values.push_back(std::move(value));
        }
        for (const int due : c.handlerDueMs)
            values.push_back(sleepingValue(due));
        ASSERT_TRUE(driver.isTicking());
        EXPECT_EQ(driver.frameIntervalMs(), c.expectedIntervalMs);
        values.clear();
        EXPECT_FALSE(driver.isTicking());
    }
}

// A value drawn in steps shows its next step when it is due or within the sharing window of
// being due, one step a frame and in the value's own order: where a repeating motion turns, a
// step shown early is kept while the value catches up with it, never taken back. After frames
// that stalled it shows the value's own step at once instead of catching up step by step.
TEST_F(DriverTest, AValueDrawnInStepsShowsEachStepOnceInItsOwnOrder)
{
    AnimatedValue value(&owner, 0.0, &driver);
    int repaints = 0;
    value.setSteps([](double v) { return std::lround(v * 4); }, [&] { ++repaints; });
    const double start = now;
    // Quarters of 0 … 1 and back, 1 s each way: the value reaches step 1 at 0.125 s, 2 at
    // 0.375 s, 3 at 0.625 s and 4 at 0.875 s, then 3 again at 1.125 s and 2 at 1.375 s.
    value.animateTo(1.0, Animation::linear(1.0).repeatForever(true));
    EXPECT_EQ(value.shownStep(), 0);
    struct Frame {
        double at;
        long shown;
        const char* why;
    };
    const Frame frames[] = {
        {0.05, 1, "due within the window: shown early"},
        {0.06, 1, "the step after it is not within reach yet"},
        {0.30, 2, "the next, again early"},
        {0.55, 3, "and the next"},
        {0.80, 4, "the top, early: the value itself is still at 3"},
        {0.85, 4, "kept while the value catches up, not taken back to its 3"},
        {1.00, 3, "on the way back, early again"},
        {1.01, 3, "one step a frame"},
        {1.30, 2, "and down"},
        {1.90, 0, "stalled frames: the value's own step at once"},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.why);
        now = start + f.at;
        driver.tick();
        EXPECT_EQ(value.shownStep(), f.shown) << "at " << f.at << " s";
    }
    EXPECT_EQ(repaints, 7) << "one repaint for each step shown";
    value.set(0.5);
    EXPECT_EQ(value.shownStep(), 2) << "still: the step of the value";
}

// A tick plans its next wake-up from the values it found on screen; a frame that starts or
// ends another value changes that list, and the plan follows the values there are after it.
TEST_F(DriverTest, AValueAFrameStartsOrEndsIsPlannedForAtOnce)
{
    {
        SCOPED_TRACE("a frame starts a value drawn on every frame");
        auto sleeper = sleepingValue(400);
        AnimatedValue started(&owner, 0.0, &driver);
        sleeper->setFrameHandler(
            [&] { started.animateTo(1.0, Animation::linear(60).repeatForever(true)); });
        now += 0.4;
        driver.tick();
        ASSERT_TRUE(started.isAnimating());
        EXPECT_EQ(driver.frameIntervalMs(), 16) << "not kept waiting for the sleeper's step";
    }
    {
        SCOPED_TRACE("a frame ends a value met earlier in the same tick");
        auto first = sleepingValue(150);
        auto second = sleepingValue(400);
        second->setFrameHandler([&] { first.reset(); });
        now += 0.4;
        driver.tick(); // plans from no value that has gone
        ASSERT_TRUE(driver.isTicking());
        EXPECT_EQ(driver.frameIntervalMs(), 400);
    }
    EXPECT_FALSE(driver.isTicking());
}

TEST_F(DriverTest, ADestroyedValueLeavesTheDriver)
{
    {
        AnimatedValue value(&owner, 0.0, &driver);
        value.animateTo(1.0, Animation::linear(1.0).repeatForever(true));
        EXPECT_TRUE(driver.isTicking());
    }
    EXPECT_FALSE(driver.isTicking());
    driver.tick(); // no dangling value
}

TEST(AccessibilityPreferencesTest, OverridesWinAndChangesAreToldOnce)
{
    AccessibilityPreferences prefs;
    QSignalSpy motion(&prefs, &AccessibilityPreferences::reduceMotionChanged);
    QSignalSpy transparency(&prefs, &AccessibilityPreferences::reduceTransparencyChanged);
    prefs.setDesktopValues(true, false);
    EXPECT_TRUE(prefs.reduceMotion());
    EXPECT_EQ(motion.count(), 1);
    prefs.setReduceMotionOverride(false);
    EXPECT_FALSE(prefs.reduceMotion());
    prefs.setDesktopValues(false, false); // hidden behind the override: no change to tell
    EXPECT_EQ(motion.count(), 2);
    prefs.setReduceMotionOverride(std::nullopt);
    EXPECT_EQ(motion.count(), 2);
    prefs.setReduceTransparencyOverride(true);
    EXPECT_TRUE(prefs.reduceTransparency());
    EXPECT_EQ(transparency.count(), 1);
}

} // namespace
} // namespace varnelle
