/*
 * Checks the chart's geometry and axis as plain numbers, with nothing painted. Points are built at
 * 24-hour steps from one fixed start, then the chart is asked for its scale, ticks, line points or
 * bar rectangles. Those results are compared with exact values or with the chart's own plotRect
 * for the same outer rectangle, so no margin is written into a test.
 */
#include "ui/charts/TrendChart.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

using std::chrono::hours;

const Date start = *parseIsoDate("2026-03-01T00:00:00.000Z");

// Gives value n the time start + 24n hours, so {40, 120} falls on two consecutive days.
std::vector<TrendChart::Point> daily(std::initializer_list<double> values)
{
    std::vector<TrendChart::Point> points;
    int day = 0;
    for (double v : values)
        points.push_back({start + hours(24 * day++), v});
    return points;
}

} // namespace

TEST(TrendChartTest, MonotoneLineNeverOvershootsBetweenPoints)
{
    // A flat stretch after a climb: a plain cubic would bulge above 50 or below 0.
    const std::vector<QPointF> points{{0, 100}, {10, 50}, {20, 50}, {30, 0}, {40, 0}};
    const QPainterPath path = TrendChartScale::monotonePath(points);
    for (int i = 0; i <= 400; ++i) {
        // pointAtPercent goes by length along the path, not by x, so the flat stretch has to be
        // recognised from p.x().
        const QPointF p = path.pointAtPercent(i / 400.0);
        EXPECT_GE(p.y(), -0.01) << i;
        EXPECT_LE(p.y(), 100.01) << i;
        if (p.x() >= 10 && p.x() <= 20)
            EXPECT_NEAR(p.y(), 50, 0.01) << i;
    }
    EXPECT_TRUE(TrendChartScale::monotonePath({}).isEmpty());
}

TEST(TrendChartTest, ValueAxisAndTicks)
{
    struct Case {
        const char* name;
        std::vector<double> values;
        bool whole;
        double top;
        std::vector<double> ticks;
    } cases[] = {
        {"counts keep whole grid lines", {1, 1, 1}, true, 1, {0, 1}},
        {"counts of three", {1, 3, 2}, true, 3, {0, 1, 2, 3}},
        {"bytes round up to a tick", {180e6, 720e6}, false, 1e9, {0, 500e6, 1e9}},
        {"nothing to chart", {0, 0}, false, 1, {0, 0.5, 1}},
    };
    // Whole numbers decide the ticks for small tops: a top of 1 gives {0, 1} with them on, but {0,
    // 0.5, 1} without.
    for (const Case& c : cases) {
        std::vector<TrendChart::Point> points;
        int day = 0;
        for (double v : c.values)
            points.push_back({start + hours(24 * day++), v});
        TrendChart chart(TrendChart::Mark::dayBars, points, 150);
        chart.setWholeNumbers(c.whole);
        EXPECT_EQ(chart.valueScale().second, c.top) << c.name;
        EXPECT_EQ(chart.ticks(), c.ticks) << c.name;
    }
    // Fixed bounds with the marks a caller names.
    TrendChart health(TrendChart::Mark::line, daily({40, 120}), 170);
    health.setFixedScale(0, 100);
    health.setTicks({0, 50, 80, 100});
    EXPECT_EQ(health.valueScale(), std::make_pair(0.0, 100.0));
    EXPECT_EQ(health.ticks(), (std::vector<double>{0, 50, 80, 100}));
    // A value beyond the bounds is drawn at the edge, not outside the plot.
    const QRectF rect(0, 0, 400, 170);
    const auto points = health.linePoints(rect);
    // points[1] is the 120, past the fixed top of 100; y grows downwards, so the upper edge is
    // top().
    EXPECT_DOUBLE_EQ(points[1].y(), health.plotRect(rect).top());
}

TEST(TrendChartTest, BarsSpanTheirDayInTimeOrder)
{
    // Given newest first; a missing day leaves a gap, not a bar.
    std::vector<TrendChart::Point> points{{start + hours(48), 2}, {start, 1}};
    TrendChart chart(TrendChart::Mark::dayBars, points, 150);
    const QRectF rect(0, 0, 400, 150);
    const auto bars = chart.barRects(rect);
    ASSERT_EQ(bars.size(), 2u);
    // The input has the later day first, so bars[0] being the left and shorter one shows the bars
    // come back sorted by time.
    EXPECT_LT(bars[0].right(), bars[1].left());
    EXPECT_GT(bars[1].left() - bars[0].right(), bars[0].width()); // room for the empty day
    EXPECT_GT(bars[1].height(), bars[0].height());
    const QRectF plot = chart.plotRect(rect);
    for (const QRectF& bar : bars) {
        EXPECT_GE(bar.left(), plot.left());
        EXPECT_LE(bar.right(), plot.right() + 0.01);
        EXPECT_NEAR(bar.bottom(), plot.bottom(), 0.01);
    }
}
