/*
 * Checks a history chart from its data to its pixels and its spoken name, and the small picker
 * that chooses its time window. Runs of time and value pairs become a HistorySeries, the scale
 * functions turn series into a peak, ticks and polylines, and the widget tests paint a chart and
 * probe single pixels. For that the fixture gives the chart a fixed place and size, and a test
 * sets the data before it renders. Times are plain seconds with `now` passed in, so the tests
 * choose the present moment.
 */
#include "ui/charts/HistoryChart.h"

#include "UiTestSupport.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace varnelle {
namespace {

using test::colorDistance;
using test::pixel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Both the colour the series is drawn in and the one redNear looks for, so the two cannot drift
// apart.
const QColor kLine(255, 0, 0);

HistorySeries series(const std::vector<HistorySeries::Run>& runs, std::string id = "cpu")
{
    return HistorySeries(std::move(id), QStringLiteral("CPU"), kLine, runs);
}

TEST(HistorySeriesTest, FlattensRunsAndEmptyRunsStillTakeAnIndex)
{
    // The empty run in the middle keeps index 1, so the point at time 5 belongs to run 2. Skipping
    // empty runs would make it run 1.
    const HistorySeries s = series({{{1, 10}, {2, 20}}, {}, {{5, 50}}});
    ASSERT_EQ(s.points.size(), 3u);
    EXPECT_EQ(s.points[2], (HistorySeries::Point{2, 5, 50, 2}));
    EXPECT_TRUE(s.hasLine());
    EXPECT_FALSE(series({{{1, 1}}}).hasLine());
}

TEST(HistoryChartScaleTest, PeakCountsOnePointSeriesAndLeavesNaNOut)
{
    struct Case {
        std::vector<HistorySeries> series;
        double peak;
    };
    // The NaN case has one at each end because comparisons with NaN are false: a plain running
    // maximum that starts from the first value would stay NaN.
    const Case cases[] = {
        {{}, HistoryChartScale::minimumPeak},
        {{series({{{0, 0}, {1, 0}}})}, HistoryChartScale::minimumPeak},
        {{series({{{0, 100}, {1, 40}}})}, 100},
        {{series({{{0, 1}, {1, 2}}}), series({{{0, 7}}}, "lone")}, 7},
        {{series({{{0, kNaN}, {1, 3}, {2, kNaN}}})}, 3},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(HistoryChartScale::peak(c.series), c.peak);
}

TEST(HistoryChartScaleTest, TicksAreRoundAndStayInsideTheAxis)
{
    // 115 is the axis top for a peak of 100. Steps of 50 give 0, 50 and 100; the next, 150, would
    // lie beyond the axis.
    EXPECT_EQ(HistoryChartScale::ticks(115), (std::vector<double>{0, 50, 100}));
    EXPECT_EQ(HistoryChartScale::ticks(1.15), (std::vector<double>{0, 0.5, 1}));
    // The same digits at a millionth of the size. Bounds are checked instead of exact values,
    // since such small steps need not be exact in binary.
    const auto tiny = HistoryChartScale::ticks(0.00000115);
    ASSERT_GE(tiny.size(), 2u);
    EXPECT_LE(tiny.back(), 0.00000115);
    EXPECT_EQ(HistoryChartScale::ticks(kNaN), std::vector<double>{0});
}

TEST(HistoryChartScaleTest, RunsAndNaNValuesBreakTheLine)
{
    // Sixty pixels for sixty seconds ending at 60 makes x equal to the time, and an axis top of 2
    // puts the value 1 halfway down, at y 50.
    const QRectF plot(0, 0, 60, 100);
    const auto lines = HistoryChartScale::lines(
        series({{{40, 1}, {41, 1}, {42, kNaN}, {43, 1}, {44, 1}}, {{50, 1}, {51, 1}}}), plot, 60,
        60, 2);
    // The NaN at 42 splits the first run into 40 to 41 and 43 to 44; the second run adds 50 to 51.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 2);
    EXPECT_EQ(lines[0][0], QPointF(40, 50)); // x from now-60 … now, y from 0 at the bottom
    EXPECT_EQ(lines[2][1], QPointF(51, 50));
}

struct ChartFixture {
    ChartFixture()
    {
        // The root widget is the parent and deletes the chart, so the fixture keeps a plain
        // pointer.
        chart = new HistoryChart(ui.root.get());
        chart->setPlotHeight(200);
        chart->setFormat([](double v) { return QString::number(v); });
        // At the root's origin, points from plotRect serve as image positions without an offset.
        // The size hint is asked for after the plot height and format are set.
        chart->setGeometry(0, 0, 600, chart->sizeHint().height());
        ui.root->show();
    }
    QImage render() { return ui.render(QColor(0, 0, 0)); }
    // Looks at a square around the point, 25 pixels at radius 2 and 9 at radius 1. The colour
    // tolerance lets a line pixel blended with the background still count.
    bool redNear(const QImage& image, QPointF at, int radius = 2)
    {
        for (int dx = -radius; dx <= radius; ++dx)
            for (int dy = -radius; dy <= radius; ++dy)
                if (colorDistance(pixel(image, at.x() + dx, at.y() + dy), kLine) < 150)
                    return true;
        return false;
    }
    test::UiHarness ui{ThemeColors::dark(), {600, 260}};
    HistoryChart* chart;
};

// Pixel probes: the line reaches the peak at 1/1.15 of the plot height, a gap between runs is
// left empty, and a NaN sample breaks the line without dragging it down to 0.
TEST(HistoryChartTest, DrawsThePeakTheGapsAndTheNaNBreaks)
{
    ChartFixture f;
    const double now = 1000;
    // The window runs from 940 to 1000. It holds a line up to 955, a gap until 965, a NaN at 970
    // and a last line from 975 to 980.
    f.chart->setData({series({{{940, 100}, {950, 100}, {955, 100}},
                              {{965, 100}, {970, kNaN}, {975, 100}, {980, 100}}})},
                     60, now);
    EXPECT_DOUBLE_EQ(f.chart->valueAxisTop(), 115);
    const QImage image = f.render();
    const QRectF plot = f.chart->plotRect(QRectF(f.chart->rect()));
    // Maps a sample to its expected pixel: time 970 lands at half the width, value 100 at 100/115
    // of the height above the bottom.
    auto at = [&](double t, double v) {
        return QPointF(plot.left() + (t - (now - 60)) / 60 * plot.width(),
                       plot.bottom() - v / 115 * plot.height());
    };
    EXPECT_TRUE(f.redNear(image, at(945, 100)));     // inside the first run, at the peak
    EXPECT_FALSE(f.redNear(image, at(945, 90)));     // and not below it
    EXPECT_FALSE(f.redNear(image, at(960, 100)));    // the gap between runs
    EXPECT_TRUE(f.redNear(image, at(977, 100)));     // the second run after the NaN
    EXPECT_FALSE(f.redNear(image, at(970, 100), 1)); // the NaN sample breaks the line
    for (double v = 0; v < 95; v += 5)
        EXPECT_FALSE(f.redNear(image, at(970, v), 1)) << v; // and is not drawn as 0
    EXPECT_FALSE(f.redNear(image, at(990, 100)));           // nothing after the last sample
}

TEST(HistoryChartTest, WithoutALineItSaysMeasuringAndSpeaksThat)
{
    ChartFixture f;
    f.chart->setAccessibilitySummary(QStringLiteral("CPU at 12 %"));
    // Three ways to have no line: no series, a single point, and an empty run beside a one-point
    // series.
    for (const auto& data : std::vector<std::vector<HistorySeries>>{
             {}, {series({{{1, 1}}})}, {series({{}}), series({{{2, 3}}}, "b")}}) {
        f.chart->setData(data, 60, 10);
        EXPECT_FALSE(f.chart->hasData());
        EXPECT_EQ(f.chart->accessibleName(), QStringLiteral("History is still being measured."));
    }
    // The summary set at the start was kept while there was no line, and is spoken now without
    // being set again.
    f.chart->setData({series({{{1, 1}, {2, 2}}})}, 60, 10);
    EXPECT_EQ(f.chart->accessibleName(), QStringLiteral("CPU at 12 %"));
}

TEST(HistoryChartTest, FiveMinutesWidenTheWindowAndTheCaption)
{
    ChartFixture f;
    const double now = 1000;
    const auto data = std::vector<HistorySeries>{series({{{now - 200, 50}, {now - 190, 50}}})};
    f.chart->setData(data, 60, now);
    EXPECT_EQ(f.chart->captionStart(), QStringLiteral("1 min ago"));
    const QImage oneMinute = f.render();
    f.chart->setData(data, 300, now);
    EXPECT_EQ(f.chart->captionStart(), QStringLiteral("5 min ago"));
    const QImage fiveMinutes = f.render();
    const QRectF plot = f.chart->plotRect(QRectF(f.chart->rect()));
    // Halfway between the two samples, 195 seconds ago, is 105 seconds into a window of 300. The
    // axis top is 50 × 1.15 = 57.5.
    const QPointF sample(plot.left() + 105.0 / 300 * plot.width(),
                         plot.bottom() - 50 / 57.5 * plot.height());
    EXPECT_FALSE(f.redNear(oneMinute, sample)); // older than the window: not drawn
    EXPECT_TRUE(f.redNear(fiveMinutes, sample));
}

TEST(HistoryRangePickerTest, ClicksAndArrowsPickASegment)
{
    test::UiHarness ui;
    // Declared after the harness, the picker is destroyed first and leaves its parent, so the root
    // never deletes an object on the stack.
    HistoryRangePicker picker({QStringLiteral("1 min"), QStringLiteral("5 min")}, 0, ui.root.get());
    picker.resize(picker.sizeHint());
    ui.root->show();
    EXPECT_LE(picker.width(), 140);
    QSignalSpy spy(&picker, &HistoryRangePicker::currentIndexChanged);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center().toPoint());
    EXPECT_EQ(picker.currentIndex(), 1);
    QTest::keyClick(&picker, Qt::Key_Right); // already at the end
    QTest::keyClick(&picker, Qt::Key_Left);
    EXPECT_EQ(picker.currentIndex(), 0);
    // One signal for the click and one for the Left key; the Right key at the last segment changed
    // nothing and must stay silent.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("History range"));
}

// A reader hears the picker as a choice with its picked window, not as an empty panel.
TEST(HistoryRangePickerTest, SpeaksAsAChoiceWithThePickedWindow)
{
    test::UiHarness ui;
    HistoryRangePicker picker({QStringLiteral("1 min"), QStringLiteral("5 min")}, 0, ui.root.get());
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::ComboBox);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("History range"));
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("1 min"));
    // The interface obtained earlier must read the picker's present value when asked, not the one
    // it had when queried.
    picker.setCurrentIndex(1);
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("5 min"));
}

} // namespace
} // namespace varnelle
