#include "features/halvorn/PearlMark.h"

#include "common/TestSupport.h"
#include "shell/ScanRunModel.h"
#include "ui/OnScreen.h"
#include "ui/UiTestSupport.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/BrandLogo.h"
#include "ui/surfaces/KeptBackdrop.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTest>
#include <QVBoxLayout>

namespace varnelle {
namespace {

using namespace test;

void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(LiveScanPathLine, ShowsOnlyAPresentPathAndKeepsBothEnds)
{
    UiHarness harness;
    ScanPathModel path;
    LiveScanPathLine line(&path, harness.root.get());
    line.resize(220, 24);
    harness.root->show();
    EXPECT_FALSE(line.isVisible());

    // An empty path still draws the pill; only absence hides it.
    path.setPath(QString());
    EXPECT_TRUE(line.isVisible());

    const QString longPath =
        QStringLiteral("/home/person/.cache/google-chrome/Default/Cache/Cache_Data/f0123456789");
    path.setPath(longPath);
    const QString shown = line.displayedText();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("789")));

    path.setPath(std::nullopt);
    EXPECT_FALSE(line.isVisible());
}

TEST(PearlMark, RestsAtFullGlowAndBreathesOnlyWhenAnimated)
{
    UiHarness harness;
    PearlMark mark(120, 140, Qt::magenta, 0.35, 0.2, false, harness.root.get());
    harness.root->show();
    waitMs(60);
    EXPECT_EQ(mark.glowLevel(), 1.0);
    EXPECT_EQ(mark.spinDegrees(), 0.0);

    // Turned on: it starts dim and at 0°, then moves.
    mark.setAnimated(true);
    EXPECT_NEAR(mark.glowLevel(), PearlMark::dimGlow, 0.05);
    // Drawn at the steps the frames show, which come on the application's timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mark.glowLevel() > PearlMark::dimGlow + 0.05; }));
    EXPECT_GT(mark.spinDegrees(), 0.0);

    // Turned off: back at rest at once.
    mark.setAnimated(false);
    EXPECT_EQ(mark.glowLevel(), 1.0);
    EXPECT_EQ(mark.spinDegrees(), 0.0);
    // The glow may be wider than the mark; the mark's square keeps its size.
    EXPECT_EQ(mark.sizeHint(), QSize(120, 120));
    EXPECT_TRUE(mark.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The glow and the mark are drawn once into layers and put together at each frame: what shows
// is what drawing them afresh would show. The widget has room for the whole glow around the
// mark's square, as the mark's layout item gives it.
TEST(PearlMark, LayeredDrawingMatchesTheMarkDrawnAfresh)
{
    UiHarness harness(ThemeColors::light(), {240, 240});
    PearlMark mark(160, 190, QColor(236, 72, 153), 0.35, 3.4, false, harness.root.get());
    mark.setGeometry(25, 25, 190, 190);
    harness.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.root.get()));

    const QImage drawn = mark.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage reference(mark.size(), QImage::Format_ARGB32_Premultiplied);
    // Over what the grab puts behind the widget (its corner lies outside the glow).
    reference.fill(drawn.pixelColor(0, 0));
    {
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre(95, 95);
        QRadialGradient glow(centre, 95);
        glow.setColorAt(0, PaintKit::withOpacity(QColor(236, 72, 153), 0.35));
        glow.setColorAt(0.5, PaintKit::withOpacity(QColor(236, 72, 153), 0.35 * 0.35));
        glow.setColorAt(1, PaintKit::withOpacity(QColor(236, 72, 153), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 95, 95);
        if (!PearlMark::pearlImage() && !PearlMark::ballImage())
            BrandLogo::paint(p, QRectF(15, 15, 160, 160), ThemeColors::light().fg);
    }
    ASSERT_EQ(drawn.size(), reference.size());
    double total = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            total += colorDistance(pixel(drawn, x, y), pixel(reference, x, y));
    EXPECT_LT(total / (drawn.width() * drawn.height()), 3.0);
    for (const QPoint at : {QPoint(95, 95), QPoint(35, 95), QPoint(95, 165), QPoint(3, 3)})
        EXPECT_LT(colorDistance(pixel(drawn, at.x(), at.y()), pixel(reference, at.x(), at.y())), 12)
            << at.x() << "," << at.y();
}

// The glow's colour is the palette's: a theme change redraws the cached glow in the new colour,
// as a mark drawn afresh in that palette shows it.
TEST(PearlMark, AThemeChangeRebuildsTheGlowInTheNewColour)
{
    const auto accent2 = [](const ThemeColors& c) { return c.accent2; };
    // A glow pixel above the mark's square, over a black backdrop.
    const auto glowAt = [](UiHarness& harness) {
        return pixel(harness.render(Qt::black), 50 + 70, 50 + 30);
    };
    UiHarness harness(ThemeColors::dark(), {240, 240});
    PearlMark mark(60, 140, accent2, 1.0, 3.4, false, harness.root.get());
    mark.setGeometry(50, 50, 140, 140);
    harness.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.root.get()));
    const QColor darkGlow = glowAt(harness);
    ASSERT_EQ(mark.drawnTint(), ThemeColors::dark().accent2);

    harness.host->setColors(ThemeColors::light());
    const QColor lightGlow = glowAt(harness);
    EXPECT_EQ(mark.drawnTint(), ThemeColors::light().accent2);

    UiHarness fresh(ThemeColors::light(), {240, 240});
    PearlMark freshMark(60, 140, accent2, 1.0, 3.4, false, fresh.root.get());
    freshMark.setGeometry(50, 50, 140, 140);
    fresh.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.root.get()));
    EXPECT_LT(colorDistance(lightGlow, glowAt(fresh)), 2);
    EXPECT_GT(colorDistance(lightGlow, darkGlow), 10);
}

// Laid out by its square, the mark gets room for its glow around it, as far as its parent
// reaches; the glow fades out before the widget's edge, so no edge of it shows.
TEST(PearlMark, TheGlowHasRoomAroundTheSquareAndFadesOutBeforeTheEdge)
{
    struct Case {
        const char* name;
        QSize parent;
        int expectedMargin; // on each side
    };
    // Square 200, glow 240: 20 on each side when the parent has room; squeezed by a parent
    // only 10 taller than the square (5 above and below).
    for (const Case& c : {Case{"room", {400, 400}, 20}, Case{"tight", {400, 210}, 5}}) {
        SCOPED_TRACE(c.name);
        UiHarness harness(ThemeColors::dark(), c.parent);
        PearlMark mark(200, 240, QColor(236, 72, 153), 1.0, 3.4, false, harness.root.get());
        auto* layout = new QVBoxLayout(harness.root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* item = new PearlMarkItem(&mark);
        item->setAlignment(Qt::AlignCenter);
        layout->addItem(item);
        harness.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.root.get()));
        QCoreApplication::processEvents();

        // The layout sees the square; the widget is the square grown on every side alike.
        EXPECT_EQ(item->geometry().size(), QSize(200, 200));
        EXPECT_EQ(mark.geometry(), item->geometry().adjusted(-c.expectedMargin, -c.expectedMargin,
                                                             c.expectedMargin, c.expectedMargin));
        EXPECT_TRUE(harness.root->rect().contains(mark.geometry()));

        // Nothing of the glow is left at the widget's edges, where a cut would show.
        const QImage image = harness.render(Qt::black);
        const QRect r = mark.geometry();
        for (const QPoint at :
             {QPoint(r.center().x(), r.top()), QPoint(r.center().x(), r.bottom()),
              QPoint(r.left(), r.center().y()), QPoint(r.right(), r.center().y())})
            EXPECT_LT(colorDistance(pixel(image, at.x(), at.y()), Qt::black), 3)
                << at.x() << "," << at.y();
        // Inside, beside the square, the glow shows.
        EXPECT_GT(
            colorDistance(pixel(image, r.center().x(), item->geometry().top() + 4), Qt::black), 10);
    }
}

// The glow breathes over seconds: a frame is drawn only when its strength has moved by a step
// the eye could see (a few a second), not at a fixed frame rate; and it still moves.
TEST(PearlMark, BreathingRepaintsOnlyAtVisibleSteps)
{
    UiHarness harness;
    PearlMark mark(120, 140, Qt::magenta, 0.35, 3.4, true, harness.root.get());
    mark.resize(mark.sizeHint());
    harness.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.root.get()));
    waitMs(50);
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            *paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter(&paints);
    mark.installEventFilter(&counter);
    const double before = mark.glowLevel();
    waitMs(1000);
    EXPECT_NE(mark.glowLevel(), before);
    // The fastest second of the breath crosses about seven thirtieths of the glow's strength.
    EXPECT_GE(paints, 2);
    EXPECT_LE(paints, 12);
}

// The overview's mark at its size, breathing in a shown and active window of its own.
struct BreathingMark {
    explicit BreathingMark(const ThemeColors& colors)
        : harness(colors, {240, 240}), mark(
                                           160, 186, [](const ThemeColors& c) { return c.accent2; },
                                           0.35, 3.4, true, harness.root.get(), &harness.driver)
    {
        mark.setGeometry(27, 27, 186, 186);
        harness.root->show();
        harness.root->activateWindow();
    }
    bool active()
    {
        const bool active = QTest::qWaitForWindowActive(harness.root.get());
        QCoreApplication::processEvents();
        return active;
    }
    UiHarness harness;
    PearlMark mark;
};

// A breathing frame is drawn only for a change a person could see, and never for one larger
// than the backdrop's drift makes: from one painted frame to the next no pixel of the glow, at
// the overview's opacity, moves by more than three levels of 255, in either palette.
TEST(PearlMark, NoBreathingFrameChangesAPixelByMoreThanThreeLevels)
{
    for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        BreathingMark breathing(colors);
        ASSERT_TRUE(breathing.active());
        UiHarness& harness = breathing.harness;
        QImage shown = harness.render(colors.bg);
        int frames = 0, worst = 0;
        for (int tick = 0; tick < 400 && frames < 60; ++tick) { // past one breath, 6.8 s
            harness.advance(harness.driver.frameIntervalMs() / 1000.0);
            QCoreApplication::processEvents();
            const QImage next = harness.render(colors.bg);
            if (next == shown)
                continue;
            ++frames;
            for (int y = 0; y < next.height(); ++y)
                for (int x = 0; x < next.width(); ++x) {
                    const QRgb a = shown.pixel(x, y), b = next.pixel(x, y);
                    worst =
                        std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                }
            shown = next;
        }
        EXPECT_GE(frames, 10) << "it breathes";
        EXPECT_LE(worst, 3) << "over " << frames << " frames";
    }
}

// A breathing frame repaints only where the glow's step changes a pixel: the widget's corners
// past the glow's circle, and what lies under and over them, are left alone, and what the
// window shows after each frame is what painting the whole mark afresh at that step shows, in
// either palette.
TEST(PearlMark, ABreathingFrameRepaintsOnlyThePixelsItsStepChanges)
{
    for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        BreathingMark breathing(colors);
        ASSERT_TRUE(breathing.active());
        UiHarness& harness = breathing.harness;
        PearlMark& mark = breathing.mark;

        // The areas the window repaints, not those a render of the whole asks for.
        struct Painted : QObject {
            QRegion area;
            bool rendering = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && !rendering)
                    area += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } painted;
        mark.installEventFilter(&painted);
        const auto render = [&] {
            painted.rendering = true;
            QImage image = harness.render(colors.bg);
            painted.rendering = false;
            return image;
        };
        // Whatever the window still owes from being shown is painted before the count starts.
        harness.root->repaint();
        QImage shown = render();
        painted.area = QRegion();
        int frames = 0, missed = 0, largest = 0, cornersPainted = 0;
        for (int tick = 0; tick < 400 && frames < 60; ++tick) { // past one breath, 6.8 s
            harness.advance(harness.driver.frameIntervalMs() / 1000.0);
            QCoreApplication::processEvents();
            const QImage next = render();
            if (next == shown)
                continue;
            ++frames;
            const QRegion area = painted.area.translated(mark.pos());
            for (int y = 0; y < next.height(); ++y)
                for (int x = 0; x < next.width(); ++x)
                    missed += next.pixel(x, y) != shown.pixel(x, y) && !area.contains(QPoint(x, y));
            int pixels = 0;
            for (const QRect& r : area)
                pixels += r.width() * r.height();
            // The first frame after the window has settled may still carry a whole repaint.
            if (frames > 1) {
                largest = std::max(largest, pixels);
                // Outside the glow's circle nothing changes.
                const QRect r = mark.geometry().adjusted(2, 2, -2, -2);
                for (const QPoint corner :
                     {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                    cornersPainted += area.contains(corner);
            }
            shown = next;
            painted.area = QRegion();
        }
        EXPECT_GE(frames, 10) << "it breathes";
        EXPECT_EQ(missed, 0) << "pixels changed outside the repainted areas";
        EXPECT_EQ(cornersPainted, 0);
        EXPECT_LT(largest, mark.width() * mark.height() * 9 / 10);
        EXPECT_GT(largest, 0);
    }
}

// The breathing glow is decoration: in a window the person is not looking at it rests, waking
// nothing and repainting nothing, and it carries on from the same phase when the window is
// active again.
TEST(PearlMark, TheBreathingRestsWhileItsWindowIsAway)
{
    UiHarness harness;
    PearlMark mark(120, 140, Qt::magenta, 0.35, 3.4, true, harness.root.get(), &harness.driver);
    mark.resize(mark.sizeHint());
    harness.root->show();
    harness.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.root.get()));
    harness.advance(0.8);
    const double level = mark.glowLevel();
    ASSERT_GT(level, PearlMark::dimGlow);

    QWidget other;
    other.resize(80, 80);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.driver.isTicking(); }, 10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            *paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter(&paints);
    mark.installEventFilter(&counter);
    for (int frame = 0; frame < 20; ++frame)
        harness.advance(0.1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(harness.driver.isTicking());
    EXPECT_EQ(paints, 0);
    EXPECT_DOUBLE_EQ(mark.glowLevel(), level);

    harness.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.driver.isTicking(); }, 10000));
    EXPECT_DOUBLE_EQ(mark.glowLevel(), level);
    harness.advance(0.3);
    EXPECT_GT(mark.glowLevel(), level);
}

// The overview's mark over the window's backdrop, its heading under it reaching into the glow's
// faint rim, laid out as the overview lays them, in a shown and active window. The mark breathes
// on the harness's clock; the backdrop drifts on `backdropDriver`, or on that clock too.
// Paints of the window, not of the renders a test takes.
struct Painted : QObject {
    QRegion area;
    int paints = 0;
    bool rendering = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !rendering) {
            area += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

struct MarkOverBackdrop {
    MarkOverBackdrop(const ThemeColors& colors, AnimationDriver* backdropDriver)
        : ui(colors, {720, 560})
    {
        aurora = AuroraBackground::putBehind(ui.root.get(),
                                             backdropDriver ? backdropDriver : &ui.driver);
        page = new QWidget(ui.root.get());
        page->setGeometry(ui.root->rect());
        mark = new PearlMark(
            300, 300 * 115.0 / 99.0, [](const ThemeColors& c) { return c.accent2; }, 0.35, 3.4,
            true, page, &ui.driver);
        auto* column = new QVBoxLayout(page);
        column->setSpacing(8);
        column->setContentsMargins(0, 8, 0, 8);
        column->addStretch();
        auto* item = new PearlMarkItem(mark);
        item->setAlignment(Qt::AlignHCenter);
        column->addItem(item);
        heading = new ThemedText(QStringLiteral("Ready when you are"),
                                 PaintKit::tracked(AppFont::system(31, QFont::Bold), -0.7),
                                 &ThemeColors::fg, page, ThemedText::Wrap::wrap, Qt::AlignHCenter);
        column->addWidget(heading);
        column->addStretch();
        ui.root->show();
        ui.root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        // The backdrop's layers follow its first frame.
        EXPECT_TRUE(test::spinUntil([&] { return aurora->renderCount() == 1; }));
        QCoreApplication::processEvents();
    }
    // The heading's part of the mark, in the mark's coordinates.
    QRect headingOverMark() const
    {
        return heading->geometry().translated(-mark->pos()) & mark->rect();
    }
    UiHarness ui;
    AuroraBackground* aurora = nullptr;
    QWidget* page = nullptr;
    PearlMark* mark = nullptr;
    ThemedText* heading = nullptr;
};

// Over the backdrop the mark is drawn opaque on a copy of it: a breathing frame repaints the
// mark alone, neither the backdrop nor the page beneath, except where the heading above reaches
// into the glow's rim, whose tiles are repainted (through everything beneath) only once what they
// show would be more than a level off. Over a whole breath, in both palettes, with the backdrop
// still and drifting, the window as Qt leaves it stays within one level of 255 of the window
// drawn afresh with the mark see-through.
TEST(PearlMark, OverTheBackdropAFrameRepaintsTheMarkAloneAndStaysWithinALevel)
{
    for (const bool drifting : {false, true})
        for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
            SCOPED_TRACE(testing::Message() << (colors.isDark ? "dark, " : "light, ")
                                            << (drifting ? "drifting" : "still"));
            AnimationDriver still;
            still.setClock([] { return 0.0; });
            MarkOverBackdrop w(colors, drifting ? nullptr : &still);
            ASSERT_EQ(w.mark->keptBackdrop().backdrop(), w.aurora);
            ASSERT_TRUE(w.mark->testAttribute(Qt::WA_OpaquePaintEvent));
            const QRect heading = w.headingOverMark();
            ASSERT_FALSE(heading.isEmpty()) << "the heading reaches into the glow";
            Painted markPaints, backdropPaints, pagePaints;
            w.mark->installEventFilter(&markPaints);
            w.aurora->installEventFilter(&backdropPaints);
            w.page->installEventFilter(&pagePaints);
            const auto fresh = [&] {
                markPaints.rendering = backdropPaints.rendering = pagePaints.rendering = true;
                QImage image = test::withSeeThrough(*w.ui.root, *w.mark);
                markPaints.rendering = backdropPaints.rendering = pagePaints.rendering = false;
                return image;
            };
            int frames = 0, alone = 0, worst = 0;
            const double start = w.ui.now;
            while (w.ui.now < start + 7.2) { // past one breath, 6.8 s
                markPaints.area = QRegion();
                markPaints.paints = backdropPaints.paints = pagePaints.paints = 0;
                w.ui.advance(w.ui.driver.frameIntervalMs() / 1000.0);
                QCoreApplication::processEvents();
                if (markPaints.paints == 0 && backdropPaints.paints == 0)
                    continue;
                ++frames;
                worst = std::max(worst, test::worstDifference(test::onScreen(*w.ui.root), fresh(),
                                                              w.ui.root->rect()));
                if (drifting)
                    continue;
                const bool parents = backdropPaints.paints > 0 || pagePaints.paints > 0;
                alone += !parents;
                if (!markPaints.area.intersects(heading))
                    EXPECT_FALSE(parents)
                        << "a frame away from the heading at " << w.mark->glowLevel();
            }
            EXPECT_GE(frames, 20) << "it breathes";
            EXPECT_LE(worst, 1) << "over " << frames << " frames";
            if (!drifting) // most frames leave the heading's tiles as they are
                EXPECT_GE(alone * 2, frames) << alone << " of " << frames;
        }
}

// Which widgets stand above the mark is found once and kept until one of them, the mark or an
// ancestor moves, changes size, shows, hides or gains a sibling. After each such change a breath
// must still repaint every tile its steps change that nothing see-through covers now, hold back
// the tiles under what covers it now (the page beneath repainted in at most half the frames),
// and leave the window within a level of a fresh paint.
TEST(PearlMark, TheWidgetsAboveItAreFoundAgainWhenTheyChange)
{
    AnimationDriver still;
    still.setClock([] { return 0.0; });
    MarkOverBackdrop w(ThemeColors::dark(), &still);
    Painted markPaints, pagePaints;
    w.mark->installEventFilter(&markPaints);
    w.page->installEventFilter(&pagePaints);
    QWidget* label = nullptr; // a see-through widget added above the mark later
    const auto coveredNow = [&] {
        QRegion covered;
        for (const QWidget* above : {static_cast<QWidget*>(w.heading), label})
            if (above && above->isVisible())
                covered += above->geometry().translated(-w.mark->pos()) & w.mark->rect();
        return covered;
    };
    const auto breathe = [&] {
        QCoreApplication::processEvents(); // what the change itself repaints
        QRegion underAbove; // the glow's 16-pixel tiles that what covers the mark reaches into
        for (int y = 0; y < w.mark->height(); y += 16)
            for (int x = 0; x < w.mark->width(); x += 16)
                if (const QRect tile = QRect(x, y, 16, 16) & w.mark->rect();
                    coveredNow().intersects(tile))
                    underAbove += tile;
        EXPECT_EQ(w.mark->tilesUnderWidgetsAbove(), underAbove);
        int frames = 0, alone = 0, worst = 0;
        const double start = w.ui.now;
        while (w.ui.now < start + 7.2) { // past one breath, 6.8 s
            const long before = w.mark->drawnGlowStep();
            markPaints.area = QRegion();
            markPaints.paints = pagePaints.paints = 0;
            w.ui.advance(w.ui.driver.frameIntervalMs() / 1000.0);
            QCoreApplication::processEvents();
            if (markPaints.paints == 0)
                continue;
            ++frames;
            alone += pagePaints.paints == 0;
            const QRegion covered = coveredNow();
            QRegion open;
            for (const QRect& tile : w.mark->glowStepArea(before, w.mark->drawnGlowStep()))
                if (!covered.intersects(tile))
                    open += tile;
            EXPECT_TRUE((open - markPaints.area).isEmpty())
                << "a changed tile left out at " << w.mark->glowLevel();
            if (!markPaints.area.intersects(covered))
                EXPECT_EQ(pagePaints.paints, 0) << "a frame away from what covers the mark";
            markPaints.rendering = pagePaints.rendering = true;
            const QImage fresh = test::withSeeThrough(*w.ui.root, *w.mark);
            markPaints.rendering = pagePaints.rendering = false;
            worst = std::max(
                worst, test::worstDifference(test::onScreen(*w.ui.root), fresh, w.ui.root->rect()));
        }
        EXPECT_GE(frames, 20) << "it breathes";
        EXPECT_GE(alone * 2, frames) << alone << " of " << frames << " repaint the mark alone";
        EXPECT_LE(worst, 1) << "over " << frames << " frames";
    };
    {
        SCOPED_TRACE("the heading over the rim");
        breathe();
    }
    {
        SCOPED_TRACE("the heading hidden");
        w.heading->hide();
        breathe();
    }
    {
        SCOPED_TRACE("the heading shown again");
        w.heading->show();
        breathe();
    }
    {
        SCOPED_TRACE("the heading moved up over more of the glow");
        w.heading->move(w.heading->pos() - QPoint(0, 24));
        breathe();
    }
    {
        SCOPED_TRACE("a widget added over the other side of the rim");
        label = new ThemedText(QStringLiteral("Over the rim"), AppFont::system(13, QFont::Normal),
                               &ThemeColors::fg, w.page);
        const QRect mark = w.mark->geometry();
        label->setGeometry(mark.left() + mark.width() / 2 - 60, mark.top() + 4, 120, 20);
        label->show();
        breathe();
    }
    {
        SCOPED_TRACE("that widget hidden");
        label->hide();
        breathe();
    }
    {
        SCOPED_TRACE("that widget shown again");
        label->show();
        breathe();
    }
    {
        SCOPED_TRACE("that widget gone");
        delete label;
        label = nullptr;
        breathe();
    }
}

} // namespace
} // namespace varnelle
