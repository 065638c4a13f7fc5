#pragma once

#include "core/settings/JsonDates.h"
#include "ui/theme/ThemedWidget.h"

#include <QColor>
#include <QPainterPath>

#include <functional>
#include <optional>
#include <vector>

namespace varnelle {

// The arithmetic of a trend chart, apart from any widget.
namespace TrendChartScale {
// The horizontal span: from the first to the last point, widened by a day for day bars so
// each bar has its day's width; a single instant gets a day around it.
std::pair<Date, Date> timeSpan(const std::vector<Date>& times, bool dayBars);
// A smooth path through the points that never overshoots between two of them (monotone
// cubic interpolation); points must be in ascending x.
QPainterPath monotonePath(const std::vector<QPointF>& points);
} // namespace TrendChartScale

// A chart of values over calendar time, drawn with QPainter: bars one day wide, or a line
// (optionally with a filled area under it). Grid lines and value labels on the leading edge,
// about four date labels along the bottom.
class TrendChart : public ThemedWidget {
    Q_OBJECT
public:
    enum class Mark { dayBars, line };
    struct Point {
        Date at;
        double value = 0;
    };
    using Format = std::function<QString(double)>;
    using Tint = std::function<QColor(const ThemeColors&)>;

    TrendChart(Mark mark, std::vector<Point> points, double height, QWidget* parent = nullptr);

    // The value axis: from 0 to a round top above the data (the default), or fixed bounds.
    void setFixedScale(double low, double high);
    // The values that get a grid line and a label; by default about `count` round values.
    void setTicks(std::vector<double> ticks);
    void setTickCount(int count) { m_tickCount = count; }
    // Counts: grid lines only at whole numbers.
    void setWholeNumbers(bool whole) { m_whole = whole; }
    void setFormat(Format format) { m_format = std::move(format); }
    // Bars: filled from the bottom colour to the top colour. Lines: the line's colour.
    void setTint(Tint bottom, Tint top = {});
    // A line with an area under it, from the tint at 30 % at the top to clear at the bottom.
    void setArea(bool area) { m_area = area; }

    const std::vector<Point>& points() const { return m_points; }
    std::pair<double, double> valueScale() const;
    std::vector<double> ticks() const;
    QRectF plotRect(const QRectF& rect) const;
    // Where each bar (or each line point) lands inside a chart drawn into `rect`.
    std::vector<QRectF> barRects(const QRectF& rect) const;
    std::vector<QPointF> linePoints(const QRectF& rect) const;

    void paint(QPainter& painter, const QRectF& rect) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double gutter() const;
    double xFor(Date at, const QRectF& plot) const;
    double yFor(double value, const QRectF& plot) const;

    Mark m_mark;
    std::vector<Point> m_points;
    double m_height;
    std::optional<std::pair<double, double>> m_fixed;
    std::optional<std::vector<double>> m_ticks;
    int m_tickCount = 3;
    Format m_format;
    Tint m_bottom;
    Tint m_top;
    bool m_area = false;
    bool m_whole = false;
};

} // namespace varnelle
