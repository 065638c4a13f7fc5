#include "features/halvorn/PearlMark.h"

#include "shell/ScanRunModel.h"
#include "ui/BrandLogo.h"
#include "ui/PaintKit.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRadialGradient>
#include <QTest>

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
    waitMs(120);
    EXPECT_GT(mark.glowLevel(), PearlMark::dimGlow + 0.05);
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
// is what drawing them afresh would show.
TEST(PearlMark, LayeredDrawingMatchesTheMarkDrawnAfresh)
{
    UiHarness harness(ThemeColors::light(), {240, 240});
    PearlMark mark(160, 190, QColor(236, 72, 153), 0.35, 3.4, false, harness.root.get());
    mark.setGeometry(40, 40, 160, 160);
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
        const QPointF centre(80, 80);
        QRadialGradient glow(centre, 95);
        glow.setColorAt(0, PaintKit::withOpacity(QColor(236, 72, 153), 0.35));
        glow.setColorAt(0.5, PaintKit::withOpacity(QColor(236, 72, 153), 0.35 * 0.35));
        glow.setColorAt(1, PaintKit::withOpacity(QColor(236, 72, 153), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 95, 95);
        if (!PearlMark::pearlImage() && !PearlMark::ballImage())
            BrandLogo::paint(p, QRectF(0, 0, 160, 160), ThemeColors::light().fg);
    }
    ASSERT_EQ(drawn.size(), reference.size());
    double total = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            total += colorDistance(pixel(drawn, x, y), pixel(reference, x, y));
    EXPECT_LT(total / (drawn.width() * drawn.height()), 3.0);
    for (const QPoint at : {QPoint(80, 80), QPoint(20, 80), QPoint(80, 150), QPoint(3, 3)})
        EXPECT_LT(colorDistance(pixel(drawn, at.x(), at.y()), pixel(reference, at.x(), at.y())), 12)
            << at.x() << "," << at.y();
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
    // The fastest second of the breath crosses about nine fortieths of the glow's strength.
    EXPECT_GE(paints, 2);
    EXPECT_LE(paints, 12);
}

} // namespace
} // namespace varnelle
