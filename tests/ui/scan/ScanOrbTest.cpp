#include "ui/scan/ScanOrb.h"
#include "ui/scan/OrbDock.h"

#include "core/capabilities/MaintenanceEngine.h"

#include "common/TestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/theme/ColorContrast.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace varnelle {
namespace {

using test::UiHarness;

OrbDisplay enabledIntentDisplay(QString label = "Review selected items")
{
    return OrbIntent::make(Section::cleanup, OrbVerb::clean, {}, true, true, label).display();
}

struct OrbFixture : ::testing::Test {
    UiHarness ui;
    int presses = 0;
    ScanOrb* orb = nullptr;

    void make(OrbDisplay display, OrbMetrics metrics = OrbMetrics::desktop)
    {
        orb = new ScanOrb(
            std::move(display), metrics, [this] { ++presses; }, ui.root.get(), &ui.driver);
        ui.root->show();
    }
    // The breathing and the halo move only in the active window.
    void makeActive(OrbDisplay display)
    {
        make(std::move(display));
        ui.root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    }
    void click(QPointF at) { QTest::mouseClick(orb, Qt::LeftButton, {}, at.toPoint()); }
};

TEST_F(OrbFixture, ClicksCountOnlyInsideTheBezelCircle)
{
    make(enabledIntentDisplay());
    const QRectF r = orb->orbRect();
    click(r.center());
    click(QPointF(r.center().x(), r.top() + 2));
    EXPECT_EQ(presses, 2);
    click(r.topLeft() + QPointF(4, 4));             // a corner of the square, outside the circle
    click(QPointF(r.right() + 10, r.center().y())); // in the halo
    EXPECT_EQ(presses, 2);
}

TEST_F(OrbFixture, DisabledOrbTakesNoClickKeyOrFocus)
{
    make(OrbIntent::make(Section::cleanup, OrbVerb::clean, {}, false).display());
    click(orb->orbRect().center());
    EXPECT_EQ(orb->focusPolicy(), Qt::NoFocus);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(orb, &key);
    EXPECT_FALSE(key.isAccepted()); // goes on to other handlers
    EXPECT_EQ(presses, 0);
}

// The orb sits in the window's focus chain; Return and Space act once per key-down and
// auto-repeated presses are taken but ignored.
TEST_F(OrbFixture, KeyboardReachesTheOrbAndRepeatsAreIgnored)
{
    auto* field = new QLineEdit(ui.root.get());
    field->move(0, 300);
    make(enabledIntentDisplay());
    QApplication::setActiveWindow(ui.root.get());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(orb->hasFocus());

    for (int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        QTest::keyPress(orb, static_cast<Qt::Key>(key));
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(orb, &repeat);
            EXPECT_TRUE(repeat.isAccepted());
        }
        QTest::keyRelease(orb, static_cast<Qt::Key>(key));
    }
    EXPECT_EQ(presses, 3);
}

// A Stop pressed by keyboard turns the orb inert ("stopping…") while the work ends: the
// keyboard stays on it, a second press does nothing and reaches no neighbour, Tab leaves it
// and does not come back to it, and once the orb is enabled again it is in the chain again.
TEST_F(OrbFixture, AnOrbThatGoesInertWithTheKeyboardKeepsItAndTakesNoPress)
{
    auto* before = new QLineEdit(ui.root.get());
    auto* after = new QLineEdit(ui.root.get());
    before->move(0, 300);
    after->move(0, 340);
    make(enabledIntentDisplay());
    QWidget::setTabOrder(before, orb);
    QWidget::setTabOrder(orb, after);
    QApplication::setActiveWindow(ui.root.get());
    orb->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(orb->hasFocus());

    // The page's Stop once pressed: inert until the work has ended.
    orb->setDisplay(OrbIntent::stopping(Section::cleanup, QStringLiteral("1 KB being cleaned"),
                                        QStringLiteral("Stop cleanup"), true, [] {})
                        .display());
    ASSERT_FALSE(orb->display().isEnabled);
    EXPECT_TRUE(orb->hasFocus()) << "the keyboard stays on the orb";
    QTest::keyClick(orb, Qt::Key_Space);
    QTest::keyClick(orb, Qt::Key_Return);
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(after->text().isEmpty());

    QTest::keyClick(orb, Qt::Key_Tab);
    ASSERT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_TRUE(before->hasFocus()) << "an inert orb is not found again by Tab";

    orb->setDisplay(enabledIntentDisplay());
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(orb->hasFocus());
    QTest::keyClick(orb, Qt::Key_Space);
    EXPECT_EQ(presses, 1);
}

// A Stop pressed just as its work ends: a key or a click that reaches the orb within a moment
// of its Stop turning into another action under the person's keyboard or pointer was meant for
// the Stop and does nothing. Later, from a person who came to the orb after the change, or from
// another program's press, it acts.
TEST_F(OrbFixture, APressMeantForThePreviousActionDoesNothing)
{
    enum class Press { space, click, fromReader };
    struct Case {
        const char* what;
        Press press;
        std::int64_t after; // milliseconds from the change to the press
        bool cameAfterChange;
        int presses;
    };
    const Case cases[] = {
        {"Space just after the change", Press::space, 120, false, 0},
        {"Space at the end of the moment", Press::space, ScanOrb::pressGuard - 1, false, 0},
        {"Space once the moment has passed", Press::space, ScanOrb::pressGuard, false, 1},
        {"Space from a person who tabbed to the orb after it", Press::space, 120, true, 1},
        {"a click just after the change", Press::click, 120, false, 0},
        {"a click once the moment has passed", Press::click, ScanOrb::pressGuard, false, 1},
        {"a reader's press just after the change", Press::fromReader, 120, false, 1},
    };
    auto* before = new QLineEdit(ui.root.get());
    before->move(0, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete orb;
        presses = 0;
        std::int64_t now = 1000;
        make(OrbIntent::stopping(Section::performance, QStringLiteral("tune-up running"),
                                 QStringLiteral("Stop"), false, [] {})
                 .display());
        orb->setClock([&now] { return now; });
        orb->show(); // made after the window came on screen
        QWidget::setTabOrder(before, orb);
        QApplication::setActiveWindow(ui.root.get());
        const QPoint centre = orb->orbRect().center().toPoint();
        if (c.press == Press::click)
            QTest::mouseMove(orb, centre);
        else
            orb->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.press == Press::click ? orb->underMouse() : orb->hasFocus());

        orb->setDisplay(enabledIntentDisplay(QStringLiteral("Review tune-up")));
        now += c.after;
        if (c.cameAfterChange) {
            before->setFocus(Qt::TabFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_TRUE(orb->hasFocus());
        }
        switch (c.press) {
        case Press::space:
            QTest::keyClick(orb, Qt::Key_Space);
            break;
        case Press::click:
            QTest::mouseClick(orb, Qt::LeftButton, {}, centre);
            break;
        case Press::fromReader:
            orb->click();
            break;
        }
        EXPECT_EQ(presses, c.presses);
    }
    // A caption that moves on changes no action, and an action that becomes a Stop is the work
    // the person just started: the next press acts at once.
    presses = 0;
    std::int64_t now = 0;
    orb->setClock([&now] { return now; });
    orb->setFocus(Qt::TabFocusReason);
    auto display = orb->display();
    display.caption = QStringLiteral("something else");
    orb->setDisplay(display);
    QTest::keyClick(orb, Qt::Key_Space);
    orb->setDisplay(OrbIntent::stopping(Section::performance, QStringLiteral("tune-up running"),
                                        QStringLiteral("Stop"), false, [] {})
                        .display());
    QTest::keyClick(orb, Qt::Key_Space);
    EXPECT_EQ(presses, 2);
}

TEST_F(OrbFixture, RunPhaseDisplayClaimsFocusAndPageIntentDoesNot)
{
    make(enabledIntentDisplay());
    EXPECT_EQ(ui.root->focusWidget(), nullptr);
    orb->setDisplay(RunPhase::idle().display({}, 0));
    EXPECT_EQ(ui.root->focusWidget(), orb);
}

TEST_F(OrbFixture, BreathingAndHaloFollowTheDisplay)
{
    makeActive(RunPhase::idle().display({}, 0));
    ui.advance(0.9);
    EXPECT_TRUE(orb->isBreathing());
    EXPECT_TRUE(orb->isHaloPulsing());
    EXPECT_GT(orb->bodyScale(), 1.0);
    EXPECT_LE(orb->bodyScale(), 1.04 + 1e-9);

    orb->setDisplay(RunPhase::scanning(0.5).display({}, 0));
    ui.advance(1.0);
    EXPECT_FALSE(orb->isBreathing());
    EXPECT_DOUBLE_EQ(orb->bodyScale(), 1.0);
    EXPECT_TRUE(orb->isHaloPulsing());
    EXPECT_NEAR(orb->drawnProgress(), 0.5, 1e-9);

    orb->setDisplay(OrbIntent::make(Section::cleanup, OrbVerb::clean, {}, true, false).display());
    EXPECT_FALSE(orb->isHaloPulsing());

    ui.prefs.setReduceMotionOverride(true);
    orb->setDisplay(RunPhase::idle().display({}, 0));
    ui.advance(0.9);
    EXPECT_FALSE(orb->isBreathing());
    EXPECT_FALSE(orb->isHaloPulsing());
    EXPECT_DOUBLE_EQ(orb->haloOpacity(), 1.0);
}

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// The idle orb breathes and pulses forever; each repaint also repaints the page beneath it.
// It repaints only when the drawing changes, and its breathing frames, scaled from layers drawn
// once, look like the orb drawn afresh.
TEST_F(OrbFixture, ABreathingOrbRepaintsOnlyWhenItsDrawingChanges)
{
    // Made in the shown, active window but not shown yet, it does not breathe: drawn afresh.
    ui.root->show();
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    orb = new ScanOrb(
        enabledIntentDisplay(), OrbMetrics::desktop, [] {}, ui.root.get(), &ui.driver);
    ASSERT_FALSE(orb->isBreathing());
    const QImage afresh = orb->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Shown, it breathes from the same size: drawn from its layers.
    orb->show();
    ASSERT_TRUE(orb->isBreathing());
    ASSERT_DOUBLE_EQ(orb->bodyScale(), 1.0);
    const QImage layered = orb->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(afresh.size(), layered.size());
    // Scaling the layers softens edges a little; anything drawn in the wrong place, size or
    // opacity would change far more pixels by far more.
    double total = 0;
    int far = 0;
    for (int y = 0; y < afresh.height(); ++y)
        for (int x = 0; x < afresh.width(); ++x) {
            const QColor a = QColor::fromRgba(afresh.pixel(x, y));
            const QColor b = QColor::fromRgba(layered.pixel(x, y));
            const int d = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                          std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
            total += d;
            far += d > 255;
        }
    const double pixels = afresh.width() * afresh.height();
    EXPECT_LT(total / pixels, 27.0); // the label is drawn at the desktop's text size
    EXPECT_LT(far / pixels, 0.04);

    PaintCount count;
    orb->installEventFilter(&count);
    int longestSleep = 0;
    for (int frame = 0; frame < 216; ++frame) { // one breathing cycle, 3.6 s at 60 Hz
        ui.advance(1.0 / 60);
        QCoreApplication::processEvents();
        longestSleep = std::max(longestSleep, ui.driver.frameIntervalMs());
    }
    EXPECT_GT(count.paints, 10);
    EXPECT_LT(count.paints, 72);
    EXPECT_GE(longestSleep, 48) << "the driver sleeps until the next step is due";
}

// Woken only when the driver asks, as the real timer does: the halo's pulse and the breathing
// step on their own clocks, and a step due shortly after the other's is drawn in the same
// frame, so a cycle costs fewer frames than the two have steps.
TEST_F(OrbFixture, TheBreathingAndThePulseShareFrames)
{
    makeActive(RunPhase::idle().display({}, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    ASSERT_TRUE(orb->isBreathing());
    ASSERT_TRUE(orb->isHaloPulsing());
    QCoreApplication::processEvents();
    PaintCount count;
    orb->installEventFilter(&count);
    double elapsed = 0;
    int wakes = 0;
    long steps = 0;
    double lastScale = orb->bodyScale(), lastHalo = orb->haloOpacity();
    while (elapsed < 3.6) { // one breathing cycle
        const double wait = ui.driver.frameIntervalMs() / 1000.0;
        ASSERT_GT(wait, 0);
        elapsed += wait;
        ui.advance(wait);
        QCoreApplication::processEvents();
        ++wakes;
        // Visible steps of each, as the orb counts them: device pixels of the bezel's
        // diameter and twentieths of the halo's strength.
        steps += std::lround(std::abs(orb->bodyScale() - lastScale) * 132) +
                 std::lround(std::abs(orb->haloOpacity() - lastHalo) * 20);
        lastScale = orb->bodyScale();
        lastHalo = orb->haloOpacity();
    }
    EXPECT_GT(count.paints, 10) << "it still breathes";
    EXPECT_LT(count.paints, 36) << steps << " steps in " << wakes << " wake-ups";
    EXPECT_LT(wakes, 60);
}

// The breath's steps are drawn once and kept as pictures: every frame of a breathing cycle, halo
// and face, looks as the layers scaled afresh for that frame look, and the pictures kept are one
// per step, not one per frame.
TEST_F(OrbFixture, TheBreathsKeptFramesLookAsTheLayersScaledAfresh)
{
    makeActive(RunPhase::idle().display({}, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    ASSERT_TRUE(orb->isBreathing());
    ASSERT_TRUE(orb->isHaloPulsing());
    const auto frame = [&](bool kept) {
        orb->setKeepsBreathFrames(kept);
        return orb->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    std::set<double> scales;
    for (int step = 0; step < 36; ++step) { // one breathing cycle, 3.6 s
        ui.advance(0.1);
        QCoreApplication::processEvents();
        scales.insert(orb->bodyScale());
        (void)frame(true); // a step is kept from the second time it is drawn
        const QImage kept = frame(true);
        const QImage afresh = frame(false);
        ASSERT_EQ(kept.size(), afresh.size());
        const int worst = test::worstDifference(kept, afresh, kept.rect());
        EXPECT_LE(worst, 1) << "at scale " << orb->bodyScale();
        // The alpha channel as well, where the picture is see-through.
        int worstAlpha = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x)
                worstAlpha = std::max(
                    worstAlpha, std::abs(qAlpha(kept.pixel(x, y)) - qAlpha(afresh.pixel(x, y))));
        EXPECT_LE(worstAlpha, 1) << "at scale " << orb->bodyScale();
    }
    EXPECT_GT(scales.size(), 3u) << "it breathes through several steps";
    // A halo and a face for each step, and no more.
    EXPECT_GT(orb->keptFrameCount(), 3);
    EXPECT_LE(orb->keptFrameCount(), 2 * static_cast<int>(scales.size()) + 2);
}

// Every step is drawn at most the driver's shared window before or after it is due (and one
// look ahead of the step's own finding), whichever values wait together: two orbs breathing and
// pulsing out of phase give four clocks whose steps fall near each other in every order. Each
// value's steps are drawn in the order it takes them, none skipped or drawn twice, one at a
// time: no wake-up shows a value two steps on, which a person would see as a jump.
TEST_F(OrbFixture, NoStepIsDrawnLaterThanTheSharedWindowAllows)
{
    makeActive(RunPhase::idle().display({}, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    ui.advance(0.77);
    auto* other = new ScanOrb(
        RunPhase::idle().display({}, 0), OrbMetrics::desktop, [] {}, ui.root.get(), &ui.driver);
    other->move(300, 0);
    other->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(orb->isBreathing() && other->isBreathing());
    ASSERT_TRUE(orb->isHaloPulsing() && other->isHaloPulsing());

    // Each clock's step as its animation has it, and as drawn: device pixels of the bezel's
    // diameter, twentieths of the halo.
    struct Clock {
        const char* name;
        std::function<long()> due, shown;
    };
    const Clock clocks[] = {
        {"breath", [&] { return orb->stepsByTheClock().diameter; },
         [&] { return orb->shownSteps().diameter; }},
        {"halo", [&] { return orb->stepsByTheClock().halo; },
         [&] { return orb->shownSteps().halo; }},
        {"other breath", [&] { return other->stepsByTheClock().diameter; },
         [&] { return other->shownSteps().diameter; }},
        {"other halo", [&] { return other->stepsByTheClock().halo; },
         [&] { return other->shownSteps().halo; }},
    };
    struct Change {
        double at;
        long to;
    };
    struct Seen {
        long due, shown;
        std::vector<Change> dueChanges, shownChanges;
        long firstDue = due, firstShown = shown;
    };
    std::vector<Seen> seen;
    for (const Clock& clock : clocks)
        seen.push_back({clock.due(), clock.shown(), {}, {}});
    double previous = ui.now;
    int wakes = 0;
    const double end = ui.now + 30;
    while (ui.now < end) {
        const double start = ui.now, wait = ui.driver.frameIntervalMs() / 1000.0;
        const double wake = start + wait;
        // When each value's own step changed since the last wake-up, read on the driver's clock
        // before it is moved on.
        for (double t = previous + 0.001; t <= wake + 1e-9; t += 0.001) {
            ui.now = t;
            for (std::size_t i = 0; i < seen.size(); ++i)
                if (const long step = clocks[i].due(); step != seen[i].due) {
                    seen[i].dueChanges.push_back({t, step});
                    seen[i].due = step;
                }
        }
        ui.now = start;
        ui.advance(wait);
        QCoreApplication::processEvents();
        ++wakes;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (const long step = clocks[i].shown(); step != seen[i].shown) {
                seen[i].shownChanges.push_back({ui.now, step});
                seen[i].shown = step;
            }
        previous = ui.now;
    }

    const double allowed = (AnimationDriver::stepShareMs + 16 + 2) / 1000.0;
    int drawnSteps = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(clocks[i].name);
        std::vector<Change> due = seen[i].dueChanges;
        std::vector<Change> shown = seen[i].shownChanges;
        // At the start the drawing may be a step ahead of its value (which then takes that
        // step first) or a step behind (and then draws the value's step first).
        long last = seen[i].firstShown;
        if (seen[i].firstShown != seen[i].firstDue) {
            if (!due.empty() && due.front().to == seen[i].firstShown) {
                due.erase(due.begin());
            } else {
                ASSERT_FALSE(shown.empty());
                ASSERT_EQ(shown.front().to, seen[i].firstDue);
                last = shown.front().to;
                shown.erase(shown.begin());
            }
        }
        // Then the value's changes and the drawing's pair up one for one, but for the last
        // one, which may be drawn early before the end or late after it.
        ASSERT_LE(std::abs(static_cast<long>(due.size()) - static_cast<long>(shown.size())), 1);
        const std::size_t paired = std::min(due.size(), shown.size());
        double worstEarly = 0, worstLate = 0;
        int outOfOrder = 0, jumps = 0;
        for (std::size_t k = 0; k < paired; ++k) {
            outOfOrder += due[k].to != shown[k].to;
            jumps += std::abs(shown[k].to - last) != 1;
            last = shown[k].to;
            worstEarly = std::max(worstEarly, due[k].at - shown[k].at);
            worstLate = std::max(worstLate, shown[k].at - due[k].at);
        }
        drawnSteps += static_cast<int>(paired);
        EXPECT_EQ(outOfOrder, 0) << "steps drawn out of the value's order, skipped or twice";
        EXPECT_EQ(jumps, 0) << "wake-ups that drew a value two steps on";
        EXPECT_LE(worstLate, allowed)
            << "the latest step was drawn " << worstLate * 1000 << " ms after it was due";
        EXPECT_LE(worstEarly, allowed)
            << "the earliest step was drawn " << worstEarly * 1000 << " ms before it was due";
    }
    EXPECT_GT(drawnSteps, 200) << "both orbs breathe and pulse, in " << wakes << " wake-ups";
}

// The idle orb breathes forever; in a window the user is not looking at it rests, waking
// nothing, and it carries on from the same phase when the window comes back. The progress of a
// run still moves there.
TEST_F(OrbFixture, TheBreathingRestsWhileItsWindowIsAwayAndProgressDoesNot)
{
    makeActive(RunPhase::idle().display({}, 0));
    ui.advance(0.9);
    const double scale = orb->bodyScale(), halo = orb->haloOpacity();
    ASSERT_GT(scale, 1.0);

    QWidget other;
    other.resize(80, 80);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.driver.isTicking(); }, 10000));
    // The window's own repaint for losing the focus, before counting.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    PaintCount count;
    orb->installEventFilter(&count);
    for (int frame = 0; frame < 20; ++frame)
        ui.advance(0.1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ui.driver.isTicking());
    EXPECT_EQ(count.paints, 0);
    EXPECT_DOUBLE_EQ(orb->bodyScale(), scale);
    EXPECT_DOUBLE_EQ(orb->haloOpacity(), halo);
    EXPECT_TRUE(orb->isBreathing()) << "it rests, it has not stopped";

    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.driver.isTicking(); }, 10000));
    EXPECT_DOUBLE_EQ(orb->bodyScale(), scale);
    ui.advance(0.2);
    EXPECT_NE(orb->bodyScale(), scale);

    // A run's progress in an inactive window travels to its new figure.
    orb->setDisplay(RunPhase::scanning(0.2).display({}, 0));
    ui.advance(2.0);
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    orb->setDisplay(RunPhase::scanning(0.8).display({}, 0));
    ASSERT_TRUE(ui.driver.isTicking());
    ui.advance(2.0);
    EXPECT_NEAR(orb->drawnProgress(), 0.8, 1e-9);
}

TEST_F(OrbFixture, NonFiniteProgressReadsAsZero)
{
    make(RunPhase::idle().display({}, 0));
    OrbDisplay d = RunPhase::scanning(0.3).display({}, 0);
    d.progress = std::numeric_limits<double>::infinity();
    orb->setDisplay(d);
    EXPECT_EQ(orb->display().progress, 0.0);
    EXPECT_EQ(orb->display().accessibilityValue(), "0 percent");
}

TEST_F(OrbFixture, LongLabelsDrawSmaller)
{
    make(RunPhase::scanning(0.1).display({}, 0));
    EXPECT_DOUBLE_EQ(orb->labelPointSize(), 17); // "Stop scan"
    orb->setDisplay(RunPhase::running(0.1).display({}, 0));
    EXPECT_DOUBLE_EQ(orb->labelPointSize(), 17 * 0.72); // "Stop cleanup"
}

// A disabled orb fades, but its "Done" still reads at 4.5:1 on the faded face around it, over
// every colour of the page in both palettes.
TEST(OrbLabel, ADisabledOrbsLabelReadsOnItsFadedFace)
{
    for (const ThemeColors* palette : {&ThemeColors::dark(), &ThemeColors::light()}) {
        SCOPED_TRACE(palette->isDark ? "dark" : "light");
        UiHarness ui(*palette);
        OrbDisplay done = enabledIntentDisplay(QStringLiteral("Done"));
        done.isEnabled = false;
        done.glows = false;
        auto* orb = new ScanOrb(
            done, OrbMetrics::desktop, [] {}, ui.root.get(), &ui.driver);
        ui.root->show();
        const QImage drawn = orb->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const double dpr = drawn.devicePixelRatio();
        const QPointF centre = orb->orbRect().center();
        const double d = orb->metrics().orbDiameter;
        // Beside the word and above and below it: face, not glyphs.
        const std::pair<double, double> around[] = {{-0.36, 0},    {0.36, 0},  {-0.32, -0.06},
                                                    {0.32, 0.06},  {0, -0.18}, {0, 0.18},
                                                    {-0.2, -0.18}, {0.2, 0.18}};
        for (const QColor& page : {palette->bg, palette->bgGradientTop, palette->bgGradientMid,
                                   palette->bgGradientBot}) {
            QImage over(drawn.size(), QImage::Format_ARGB32);
            over.fill(page);
            QPainter(&over).drawImage(0, 0, drawn);
            // The label as drawn: the brightest pixel of the word's middle.
            QColor label = Qt::black;
            for (double dx = -0.15; dx <= 0.15; dx += 0.01)
                for (double dy = -0.04; dy <= 0.04; dy += 0.01) {
                    const QColor c =
                        over.pixelColor(((centre + QPointF(dx * d, dy * d)) * dpr).toPoint());
                    if (contrastRatio(c, Qt::black) > contrastRatio(label, Qt::black))
                        label = c;
                }
            for (const auto& [dx, dy] : around) {
                const QPoint at = ((centre + QPointF(dx * d, dy * d)) * dpr).toPoint();
                const QColor face = over.pixelColor(at);
                EXPECT_GE(contrastRatio(label, face), 4.5)
                    << label.name().toStdString() << " at " << dx << "," << dy << " on "
                    << face.name().toStdString();
            }
        }
    }
}

// The orb is not renamed, nor described anew, as its work moves on (a reader speaks such a
// change over what the person does while it has the focus): its name leaves the progress out
// and changes only when what it offers does.
TEST_F(OrbFixture, ProgressDoesNotRenameTheOrb)
{
    make(RunPhase::scanning(0.1).display({}, 0));
    EXPECT_EQ(orb->accessibleName(), "Stop scanning");
    QStringList sent;
    QObject::connect(orb, &ScanOrb::spokenTextChanged,
                     [&](const QString& name) { sent.append(name); });
    orb->setDisplay(RunPhase::scanning(0.2).display({}, 0));
    orb->setDisplay(RunPhase::scanning(0.7).display("caption only", 0));
    EXPECT_EQ(orb->accessibleName(), "Stop scanning");
    EXPECT_EQ(orb->accessibleDescription(), "");
    orb->setDisplay(RunPhase::done().display({}, 0));
    EXPECT_EQ(orb->accessibleName(), "Done");
    EXPECT_EQ(sent, QStringList{"Done"});
}

// A page's selection lives in a long-lived model; the orb's action reads it when pressed.
class SelectionModel : public QObject {
public:
    QStringList selected;
};

class CountingEngine final : public MaintenanceEngine {
public:
    int cleans = 0;
    HealthScore computeHealthScore(std::stop_token) override { return {}; }
    bool isSectionAvailable(Section) const override { return true; }
    using MaintenanceEngine::scan;
    std::vector<ScanCategory> scan(Section, std::stop_token, const ScanListeners&) override
    {
        return {};
    }
    CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override
    {
        ++cleans;
        return {};
    }
    std::vector<ToolAction> availableTools() const override { return {}; }
    CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
    std::string deviceName() const override { return "test"; }
};

TEST(OrbIntentFlow, PressReadsTheLiveSelectionAndOnlyOpensTheReview)
{
    UiHarness ui;
    OrbIntentStore store;
    CountingEngine engine;
    SelectionModel selection;
    selection.selected = {"a"};
    std::vector<QStringList> reviews; // what the review sheet was asked to show

    auto intentFor = [&](QPointer<SelectionModel> model) {
        return OrbIntent::make(Section::cleanup, OrbVerb::clean, "Selected items", true, true,
                               std::nullopt, [model, &reviews] {
                                   if (model)
                                       reviews.push_back(model->selected);
                               });
    };
    auto* page = new QWidget(ui.root.get());
    OrbIntentPublisher publisher(page, &store, intentFor(&selection));
    ui.root->show();
    ASSERT_NE(store.intent(Section::cleanup), nullptr);

    auto* dock = new ScanOrbDock(
        store.intent(Section::cleanup)->display(), OrbMetrics::desktop,
        [&] { store.intent(Section::cleanup)->action(); }, ui.root.get(), &ui.driver);
    dock->resize(dock->sizeHint());
    dock->show();

    selection.selected = {"a", "b", "c"};       // changes after the intent was published
    publisher.setIntent(intentFor(&selection)); // equal: the first action stays
    QTest::mouseClick(dock->orb(), Qt::LeftButton, {}, dock->orb()->orbRect().center().toPoint());
    dock->orb()->setFocus();
    QTest::keyClick(dock->orb(), Qt::Key_Return);

    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0], (QStringList{"a", "b", "c"}));
    EXPECT_EQ(engine.cleans, 0);
}

TEST(OrbIntentFlow, PublisherFollowsThePageOnAndOffScreen)
{
    UiHarness ui;
    OrbIntentStore store;
    auto* stack = new QStackedWidget(ui.root.get());
    auto* cleanup = new QWidget;
    auto* other = new QWidget;
    stack->addWidget(cleanup);
    stack->addWidget(other);
    OrbIntentPublisher publisher(cleanup, &store,
                                 OrbIntent::make(Section::cleanup, OrbVerb::scan, "first"));
    EXPECT_EQ(store.size(), 0u); // not on screen yet
    ui.root->show();
    ASSERT_NE(store.intent(Section::cleanup), nullptr);

    publisher.setIntent(OrbIntent::make(Section::cleanup, OrbVerb::clean, "second"));
    EXPECT_EQ(store.intent(Section::cleanup)->caption, "second");

    stack->setCurrentWidget(other);
    EXPECT_EQ(store.intent(Section::cleanup), nullptr);
    publisher.setIntent(OrbIntent::make(Section::cleanup, OrbVerb::clean, "third"));
    EXPECT_EQ(store.intent(Section::cleanup), nullptr); // off screen: nothing published
    stack->setCurrentWidget(cleanup);
    EXPECT_EQ(store.intent(Section::cleanup)->caption, "third");
}

TEST(OrbDockGeometry, Frames)
{
    struct Case {
        double parentWidth, dockWidth;
    };
    for (Case c : {Case{1280, 688}, {1600, 880}, {700, 176}, {150, 150}})
        EXPECT_DOUBLE_EQ(OrbDockGeometry::dockWidth(c.parentWidth), c.dockWidth);

    const QRectF parent(100, 100, 1280, 800); // bottom at 900
    const QRectF roomy = OrbDockGeometry::windowFrame(parent, 100);
    EXPECT_DOUBLE_EQ(roomy.height(), 239);
    EXPECT_DOUBLE_EQ(roomy.bottom(), 900 + 79);
    EXPECT_DOUBLE_EQ(roomy.top(), 900 - 160);
    EXPECT_DOUBLE_EQ(roomy.center().x(), parent.center().x());
    const QRectF tight = OrbDockGeometry::windowFrame(parent, -20);
    EXPECT_DOUBLE_EQ(tight.height(), 206);
    EXPECT_DOUBLE_EQ(tight.bottom(), 900 + 46);

    const QRectF hit = OrbDockGeometry::orbHitRect({688, 206});
    EXPECT_EQ(hit.center(), QPointF(344, 206 - 112));
    EXPECT_TRUE(OrbDockGeometry::hitsOrb({344, 206 - 47}, hit));
    EXPECT_FALSE(OrbDockGeometry::hitsOrb({300, 206 - 60}, hit));
    EXPECT_FALSE(OrbDockGeometry::hitsOrb({344, 10}, hit)); // the caption
    EXPECT_FALSE(OrbDockGeometry::hitsOrb({0, 0}, QRectF()));
}

TEST(OrbDockGeometry, BandsCoverTheWholeEllipseInFewRectangles)
{
    for (const QRect square : {QRect(10, 20, 228, 228), QRect(0, 0, 229, 229), QRect(-3, 5, 40, 60),
                               QRect(7, 7, 5, 5)}) {
        SCOPED_TRACE(square.width());
        const QRegion ellipse(square, QRegion::Ellipse);
        for (int bands : {1, 11, 400}) {
            const QRegion covered = OrbDockGeometry::ellipseInBands(square, bands);
            EXPECT_TRUE((ellipse - covered).isEmpty()) << bands;
            EXPECT_TRUE((covered - square).isEmpty()) << bands;
            EXPECT_LE(covered.rectCount(), std::min(bands, square.height())) << bands;
        }
        // Eleven bands: the square's corners stay out, and little of the square besides.
        const QRegion eleven = OrbDockGeometry::ellipseInBands(square, 11);
        if (square.width() < 30)
            continue;
        EXPECT_FALSE(eleven.contains(square.topLeft()));
        EXPECT_FALSE(eleven.contains(square.bottomRight()));
        const auto area = [](const QRegion& r) {
            long a = 0;
            for (const QRect& x : r)
                a += long(x.width()) * x.height();
            return a;
        };
        if (square.width() > 100)
            EXPECT_LT(area(eleven), area(ellipse) * 1.12);
    }
    EXPECT_TRUE(OrbDockGeometry::ellipseInBands(QRect(), 11).isEmpty());
}

TEST(OrbOverlay, AttachesWhenTheAnchorIsShownOrMovesWindow)
{
    UiHarness ui(ThemeColors::dark(), {1280, 800});
    auto* anchor = new QWidget(ui.root.get());
    auto* dock = new ScanOrbDock(
        RunPhase::idle().display("Ready when you are", 0), OrbMetrics::desktop, [] {}, nullptr,
        &ui.driver);
    auto* host = new OrbOverlayHost(anchor, dock);
    EXPECT_EQ(host->attachedWindow(), nullptr); // nothing retried before it is shown
    ui.root->show();
    ASSERT_EQ(host->attachedWindow(), ui.root.get());
    EXPECT_EQ(dock->parentWidget(), ui.root.get());
    const int ring = static_cast<int>(OrbDockGeometry::ringRoom);
    // The dock ends at the window's bottom edge; the orb's bezel stands the ring's room above it.
    EXPECT_EQ(dock->geometry(), QRect(296, 800 - ring - 160, 688, 160 + ring));
    const QRectF bezel = dock->orb()->orbRect().translated(dock->orb()->pos());
    EXPECT_DOUBLE_EQ(bezel.bottom(), 160);
    EXPECT_EQ(host->lift(), ring);
    EXPECT_EQ(host->reach(), 160 + ring);

    ui.root->resize(1600, 900);
    EXPECT_EQ(dock->geometry().width(), 880);

    host->setVisible(false);
    EXPECT_TRUE(dock->isHidden());
    host->setVisible(true);
    EXPECT_FALSE(dock->isHidden());

    QWidget other;
    other.resize(900, 600);
    other.show();
    anchor->setParent(&other);
    anchor->show();
    EXPECT_EQ(host->attachedWindow(), &other);
    EXPECT_EQ(dock->parentWidget(), &other);
    delete anchor; // the host and its dock go with the anchor
}

// A maximised or full-screen window's bottom edge is the screen's: there the orb stands its
// halo's room above the edge, its whole halo inside the window; in a normal window it stands
// only its ring's room above the edge. In every state the orb's frame and the dock end inside
// the window, as a reader's extents say too.
TEST(OrbOverlay, TheOrbsWholeFrameLiesInsideTheWindowInEveryState)
{
    UiHarness ui(ThemeColors::dark(), {1280, 800});
    auto* anchor = new QWidget(ui.root.get());
    auto* dock = new ScanOrbDock(
        RunPhase::idle().display({}, 0), OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
    auto* host = new OrbOverlayHost(anchor, dock);
    std::vector<int> lifts;
    QObject::connect(host, &OrbOverlayHost::liftChanged, [&](int lift) { lifts.push_back(lift); });
    ui.root->show();
    ASSERT_EQ(host->attachedWindow(), ui.root.get());
    const auto bezelBottom = [&] {
        const QRectF bezel = dock->orb()->orbRect().translated(dock->orb()->pos());
        return dock->mapTo(ui.root.get(), bezel.bottomLeft()).y();
    };
    const auto extents = [](QWidget* widget) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        return a ? a->rect() : QRect();
    };
    for (const Qt::WindowState state :
         {Qt::WindowNoState, Qt::WindowMaximized, Qt::WindowNoState, Qt::WindowFullScreen}) {
        SCOPED_TRACE(static_cast<int>(state));
        ui.root->setWindowState(state);
        const int lift = static_cast<int>(state == Qt::WindowNoState ? OrbDockGeometry::ringRoom
                                                                     : OrbDockGeometry::haloRoom);
        EXPECT_TRUE(test::spinUntil(
            [&] { return host->lift() == lift && bezelBottom() == ui.root->height() - lift; },
            20000))
            << bezelBottom() << " in a window " << ui.root->height() << " high";
        const QRect window = ui.root->rect();
        const QRect orbFrame(dock->orb()->mapTo(ui.root.get(), QPoint(0, 0)), dock->orb()->size());
        EXPECT_TRUE(window.contains(orbFrame)) << orbFrame.bottom() << " of " << window.bottom();
        EXPECT_TRUE(window.contains(dock->geometry())) << dock->geometry().bottom();
        const QRect windowExtents = extents(ui.root.get());
        ASSERT_FALSE(windowExtents.isEmpty());
        EXPECT_TRUE(windowExtents.contains(extents(dock->orb())))
            << extents(dock->orb()).bottom() << " of " << windowExtents.bottom();
        EXPECT_TRUE(windowExtents.contains(extents(dock)));
    }
    EXPECT_EQ(lifts, (std::vector<int>{8, 24, 8, 24}));
}

// Beside a sidebar the orb stands on the middle of the page column, not of the window, and
// never wider than that column; a caption of three lines raises the dock's top so that every
// line stands inside it, and the host says how far it now reaches above the window's edge.
TEST(OrbOverlay, StandsOnThePageColumnWithItsWholeCaption)
{
    UiHarness ui(ThemeColors::dark(), {1000, 680});
    auto* sidebar = new QWidget(ui.root.get());
    sidebar->setGeometry(0, 0, 272, 680);
    auto* column = new QWidget(ui.root.get());
    column->setGeometry(272, 0, 728, 680);
    auto* dock = new ScanOrbDock(
        RunPhase::idle().display({}, 0), OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
    auto* host = new OrbOverlayHost(column, dock);
    host->setColumn(column);
    std::vector<int> reaches;
    QObject::connect(host, &OrbOverlayHost::reachChanged,
                     [&](int reach) { reaches.push_back(reach); });
    ui.root->show();
    ASSERT_EQ(host->attachedWindow(), ui.root.get());
    const auto orbCentre = [&] {
        return dock->mapTo(ui.root.get(), dock->orb()->geometry().center()).x();
    };
    EXPECT_NEAR(orbCentre(), 272 + 728 / 2, 1);
    EXPECT_LE(dock->width(), 728);
    EXPECT_GE(dock->geometry().left(), 272);
    const int oneLine = host->reach();

    // The column moves and narrows (as a sidebar would widen): the orb follows it.
    column->setGeometry(400, 0, 600, 680);
    EXPECT_NEAR(orbCentre(), 400 + 600 / 2, 1);
    EXPECT_LE(dock->width(), 600);

    dock->setDisplay(RunPhase::idle().display(
        QStringLiteral("Three checks are ready to run: storage, speed and the network, each one "
                       "on its own, whenever you want them, and more words to make a third line"),
        0));
    ASSERT_GE(dock->captionHeight(dock->width()), 3 * 12);
    EXPECT_GE(dock->captionRect().top(), 0);
    EXPECT_GT(host->reach(), oneLine);
    EXPECT_EQ(reaches.back(), host->reach());
    EXPECT_EQ(ui.root->height() - dock->geometry().top(), host->reach());
}

TEST(OrbOverlay, ClicksBesideTheOrbReachThePageBelow)
{
    UiHarness ui(ThemeColors::dark(), {1280, 800});
    auto* page = new QWidget(ui.root.get());
    page->setGeometry(0, 0, 1280, 800);
    auto* dock = new ScanOrbDock(
        RunPhase::idle().display({}, 0), OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
    new OrbOverlayHost(page, dock);
    ui.root->show();
    const QRect g = dock->geometry();
    EXPECT_EQ(ui.root->childAt(g.left() + 20, g.bottom() - 60), page);
    const QPoint orbCentre =
        dock->mapTo(ui.root.get(),
                    dock->orb()->geometry().topLeft() + dock->orb()->orbRect().center().toPoint());
    EXPECT_EQ(ui.root->childAt(orbCentre), dock->orb());
    // Beside the orb's circle, at the corner of its square, clicks reach the page too.
    const QPoint corner = dock->mapTo(ui.root.get(), dock->orb()->geometry().topLeft());
    EXPECT_EQ(ui.root->childAt(corner + QPoint(2, 2)), page);
}

// A backdrop that paints every pixel of its window, as the real window's does: Qt then takes
// the window's own repaints beneath it as needless.
class OpaqueBackdrop : public QWidget {
public:
    explicit OpaqueBackdrop(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(parent->rect());
        lower();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), ThemeColors::dark().bg);
    }
};

// A caption that empties or loses lines leaves nothing drawn where it was: what the window
// shows of the dock's old area is what a dock that always had the new caption shows, over a
// backdrop that paints the whole window as the real one does. (The screen's grab reads the
// window's backing store: what was last painted, not a fresh rendering.)
TEST(OrbOverlay, ACaptionThatEmptiesLeavesNothingBehind)
{
    struct Window {
        UiHarness ui{ThemeColors::dark(), {1280, 800}};
        ScanOrbDock* dock = nullptr;
        explicit Window(const QString& caption)
        {
            new OpaqueBackdrop(ui.root.get());
            auto* page = new QWidget(ui.root.get());
            page->setGeometry(0, 0, 1280, 800);
            dock = new ScanOrbDock(
                display(caption), OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
            new OrbOverlayHost(page, dock);
            ui.root->show();
        }
        static OrbDisplay display(const QString& caption)
        {
            return OrbIntent::make(Section::tools, OrbVerb::run, caption, true, true,
                                   QStringLiteral("Empty Trash"))
                .display();
        }
        QImage seen() const
        {
            return ui.root->screen()
                ->grabWindow(ui.root->winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        }
    };
    const QString longCaption = QStringLiteral(
        "Permanently delete everything in the Trash, in every place it is kept on this computer, "
        "and every folder of it on each disk that is plugged in now or was plugged in before");
    const struct {
        const char* name;
        QString before, after;
    } cases[] = {
        {"emptied", QStringLiteral("Permanently delete everything in the Trash"), {}},
        {"from three lines to one", longCaption, QStringLiteral("Clean safe items")},
        {"from three lines to none", longCaption, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window changed(c.before);
        Window fresh(c.after);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(changed.ui.root.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.ui.root.get()));
        const QRect before = changed.dock->geometry();
        const QRect caption =
            changed.dock->captionRect().toAlignedRect().translated(changed.dock->pos());
        ASSERT_GT(caption.width(), 300);
        ASSERT_TRUE(test::spinUntil([&] {
            return changed.seen().copy(caption) != fresh.seen().copy(caption);
        })) << "the first caption is drawn";

        changed.dock->setDisplay(Window::display(c.after));
        ASSERT_EQ(changed.dock->geometry(), fresh.dock->geometry());
        // The dock's old area, the orb's square aside (its own animation may differ).
        const QRect orb = changed.dock->orb()->geometry().translated(changed.dock->pos());
        const auto area = [&](const QImage& image) {
            QImage out = image.copy(before);
            QPainter painter(&out);
            painter.fillRect(orb.translated(-before.topLeft()), Qt::black);
            return out;
        };
        EXPECT_TRUE(
            test::spinUntil([&] { return area(changed.seen()) == area(fresh.seen()); }, 5000))
            << "the old caption is still drawn";
    }
}

} // namespace
} // namespace varnelle
