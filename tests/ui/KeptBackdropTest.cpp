// The orb over the window's backdrop, as the main window lays them out: drawn opaque over its own
// copy of the backdrop, its frames repaint the orb alone, and what the window shows there is what
// the orb drawn see-through over the backdrop shows, whatever the backdrop does.

#include "ui/surfaces/KeptBackdrop.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/ScanOrb.h"
#include "ui/surfaces/AuroraBackground.h"

#include "common/TestSupport.h"
#include "ui/OnScreen.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <functional>

namespace varnelle {
namespace {

using test::UiHarness;
using test::worstDifference;

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// The backdrop behind a page, and the orb's dock over both at the window's bottom edge, in a
// shown, active window. The backdrop drifts on `backdropDriver`, the orb breathes on the
// harness's clock.
struct OrbOverBackdrop {
    OrbOverBackdrop(AnimationDriver* backdropDriver, const QString& caption)
        : ui(ThemeColors::dark(), {1000, 640})
    {
        aurora = AuroraBackground::putBehind(ui.root.get(),
                                             backdropDriver ? backdropDriver : &ui.driver);
        page = new QWidget(ui.root.get());
        page->setGeometry(ui.root->rect());
        dock = new ScanOrbDock(
            RunPhase::idle().display(caption, 0), OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
        new OrbOverlayHost(page, dock);
        ui.root->show();
        ui.root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        // The backdrop's layers follow its first frame.
        EXPECT_TRUE(test::spinUntil([&] { return aurora->renderCount() == 1; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(orb()->isBreathing());
    }
    ScanOrb* orb() const { return dock->orb(); }
    QRect orbArea() const
    {
        return orb()->rect().translated(orb()->mapTo(ui.root.get(), QPoint(0, 0)));
    }
    QImage seen() const { return test::onScreen(*ui.root); }
    QImage seeThrough() const { return test::withSeeThrough(*ui.root, *orb()); }
    // Runs the orb's clock on until it has painted one more frame.
    bool nextOrbFrame(const PaintCount& orbPaints)
    {
        const int before = orbPaints.paints;
        for (int tick = 0; tick < 500 && orbPaints.paints == before; ++tick) {
            ui.advance(ui.driver.frameIntervalMs() / 1000.0);
            QCoreApplication::processEvents();
        }
        return orbPaints.paints > before;
    }

    UiHarness ui;
    AuroraBackground* aurora = nullptr;
    QWidget* page = nullptr;
    ScanOrbDock* dock = nullptr;
};

// Each frame of the idle orb's breathing repaints the orb alone. Drawn see-through, as before it
// kept a copy, every frame repainted the backdrop under it too.
TEST(KeptBackdrop, AnOrbFrameRepaintsNeitherTheBackdropNorThePageBeneath)
{
    constexpr int frames = 8;
    for (const bool seeThrough : {false, true}) {
        SCOPED_TRACE(seeThrough ? "see-through" : "over its copy");
        // The backdrop stands still: only the orb's frames could repaint it.
        AnimationDriver still;
        still.setClock([] { return 0.0; });
        OrbOverBackdrop w(&still, {});
        ASSERT_EQ(w.orb()->keptBackdrop().backdrop(), w.aurora);
        ASSERT_TRUE(w.orb()->testAttribute(Qt::WA_OpaquePaintEvent));
        if (seeThrough)
            w.orb()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        PaintCount orbPaints, backdropPaints, pagePaints;
        w.orb()->installEventFilter(&orbPaints);
        w.aurora->installEventFilter(&backdropPaints);
        w.page->installEventFilter(&pagePaints);
        ASSERT_TRUE(w.nextOrbFrame(orbPaints));
        const int refreshes = w.orb()->keptBackdrop().refreshCount();
        for (int frame = 1; frame < frames; ++frame)
            ASSERT_TRUE(w.nextOrbFrame(orbPaints)) << "frame " << frame;
        if (seeThrough) {
            EXPECT_GE(backdropPaints.paints, frames);
            EXPECT_GE(pagePaints.paints, frames);
        } else {
            EXPECT_EQ(backdropPaints.paints, 0);
            EXPECT_EQ(pagePaints.paints, 0);
            // The backdrop did not change: its copy is not taken again either.
            EXPECT_EQ(w.orb()->keptBackdrop().refreshCount(), refreshes);
        }
    }
}

// What the window shows under and around the orb is, after each change of the backdrop or of the
// orb's place, what the orb drawn see-through over the backdrop shows: its copy follows a step of
// the drift, a new size, the other palette, Reduce Transparency and a move of the orb. The
// caption reaching into the orb's square is part of what the orb is drawn over.
TEST(KeptBackdrop, TheOrbsCopyFollowsTheBackdropUnderIt)
{
    OrbOverBackdrop w(nullptr, QStringLiteral("Ready when you are"));
    struct Change {
        const char* name;
        std::function<void()> make;
        bool changesTheBackdrop = true;
    };
    const Change changes[] = {
        {"first frame", [] {}, false},
        {"drift steps",
         [&] {
             // Two steps of the drift, the orb breathing meanwhile.
             for (int step = 0; step < 2; ++step) {
                 const double drift = w.aurora->drawnDrift();
                 ASSERT_TRUE(test::spinUntil([&] {
                     w.ui.advance(w.ui.driver.frameIntervalMs() / 1000.0);
                     return w.aurora->drawnDrift() != drift;
                 }));
             }
         }},
        {"resized", [&] { w.ui.root->resize(1180, 720); }},
        {"light palette", [&] { w.ui.host->setColors(ThemeColors::light()); }},
        {"reduce transparency", [&] { w.ui.prefs.setReduceTransparencyOverride(true); }},
        {"orb moved", [&] { w.dock->setBottomPadding(w.dock->bottomPadding() + 6); }, false},
    };
    QImage backdropBefore;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        QImage expected;
        int worst = 255;
        // Waits for the window to show the change.
        const bool shown = test::spinUntil(
            [&] {
                expected = w.seeThrough();
                worst = worstDifference(w.seen(), expected, w.orbArea());
                return worst <= 1;
            },
            10000);
        EXPECT_TRUE(shown) << "differs by up to " << worst << " levels";
        // The backdrop under the orb did change: a copy kept from before would show.
        const QImage backdrop = w.aurora->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (change.changesTheBackdrop)
            EXPECT_GT(worstDifference(backdropBefore, backdrop, w.orbArea()), 1);
        backdropBefore = backdrop;
    }
}

// The copy under a widget may share the pixels of a frame the backdrop keeps: what the widget's
// parent draws beneath it goes into the widget's own copy, never into the backdrop.
TEST(KeptBackdrop, WhatIsDrawnBeneathAWidgetLeavesTheBackdropAsItWas)
{
    OrbOverBackdrop w(nullptr, QStringLiteral("Ready when you are"));
    const auto backdrop = [&] {
        return w.aurora->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(w.orbArea());
    };
    const QImage before = backdrop();
    KeptBackdrop& kept = w.orb()->keptBackdrop();
    kept.setBeneath([](QPainter& p) { p.fillRect(QRect(0, 0, 4000, 4000), QColor(255, 0, 0)); });
    const QImage* copy = kept.current();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pixelColor(copy->width() / 2, copy->height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(backdrop(), before);
}

// A widget with no backdrop behind it, or with two that could be, is drawn see-through.
TEST(KeptBackdrop, OnlyAWidgetOverOneBackdropIsDrawnOpaque)
{
    UiHarness ui(ThemeColors::dark(), {400, 300});
    auto* page = new QWidget(ui.root.get());
    page->setGeometry(ui.root->rect());
    auto* widget = new QWidget(page);
    auto* kept = new KeptBackdrop(widget);
    ui.root->show();
    EXPECT_EQ(kept->backdrop(), nullptr);
    EXPECT_FALSE(widget->testAttribute(Qt::WA_OpaquePaintEvent));

    auto* aurora = AuroraBackground::putBehind(ui.root.get(), &ui.driver);
    aurora->show();
    widget->hide();
    widget->show();
    EXPECT_EQ(kept->backdrop(), aurora);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_OpaquePaintEvent));

    // A second backdrop at the same level: which one lies beneath is not known.
    AuroraBackground::putBehind(page, &ui.driver)->show();
    AuroraBackground::putBehind(page, &ui.driver)->show();
    widget->hide();
    widget->show();
    EXPECT_EQ(kept->backdrop(), nullptr);
    EXPECT_FALSE(widget->testAttribute(Qt::WA_OpaquePaintEvent));
}

} // namespace
} // namespace varnelle
