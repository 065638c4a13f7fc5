#include "features/halvorn/PearlMark.h"

#include "shell/ScanRunModel.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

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

} // namespace
} // namespace varnelle
