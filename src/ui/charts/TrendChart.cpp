/*
 * Draws dated values either as one bar per day or as a smooth line with an optional filled area,
 * with value labels at the left and dates below. Points are sorted by date once, on construction,
 * and the curve code relies on that order. Marks, grid lines and date labels go through the same
 * time span and value scale, so they line up. Scales and positions are worked out afresh from the
 * points when asked for, so no cached geometry has to be kept in step.
 */
#include "ui/charts/TrendChart.h"

#include "core/text/DateSkeleton.h"

#include "ui/charts/HistoryChart.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

constexpr double kTrendGap = 6;
constexpr double kCornerRadius = 4;
constexpr double kLineWidth = 2;
constexpr double kMaxBarWidth = 24;
// A fixed 24 hours, not a calendar day, which can be an hour shorter or longer when clocks change.
constexpr auto kDay = std::chrono::hours(24);

double seconds(Date date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// "Mar 9": the axis labels.
QString shortDate(Date date)
{
    return QString::fromStdString(formatDateSkeleton(date, "MMMd"));
}

} // namespace

// The result has a positive length in each case. Day bars get one extra day, so bars dated Mar 3
// to Mar 9 span to Mar 10 and the last has a full slot. A single moment on a line chart gets half
// a day on each side, which centres it. Without points it is the 24 hours up to now.
std::pair<Date, Date> TrendChartScale::timeSpan(const std::vector<Date>& times, bool dayBars)
{
    if (times.empty()) {
        const Date now = std::chrono::system_clock::now();
        return {now - kDay, now};
    }
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    if (dayBars)
        return {*low, *high + kDay};
    if (*low == *high)
        return {*low - kDay / 2, *high + kDay / 2};
    return {*low, *high};
}

// Joins the points with cubic curves that do not overshoot them, so the line shows no peak or dip
// the data lacks. The points must come in order of x.
QPainterPath TrendChartScale::monotonePath(const std::vector<QPointF>& pts)
{
    QPainterPath path;
    if (pts.empty())
        return path;
    path.moveTo(pts[0]);
    const std::size_t n = pts.size();
    if (n == 1)
        return path;
    // Fritsch–Carlson tangents.
    std::vector<double> slope(n - 1), tangent(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double dx = pts[i + 1].x() - pts[i].x();
        // Two points at the same x get slope 0 rather than a division by zero.
        slope[i] = dx != 0 ? (pts[i + 1].y() - pts[i].y()) / dx : 0;
    }
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    // An inner point takes the mean of its neighbouring slopes, but 0 where they change sign or
    // one is flat: slopes 2 and 4 give 3, while 2 and -1 give 0 and make a level turning point.
    for (std::size_t i = 1; i + 1 < n; ++i)
        tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // A flat segment needs level tangents at both ends to stay flat, and skipping on also
        // avoids dividing by its slope.
        if (slope[i] == 0) {
            tangent[i] = tangent[i + 1] = 0;
            continue;
        }
        const double a = tangent[i] / slope[i];
        const double b = tangent[i + 1] / slope[i];
        const double h = std::hypot(a, b);
        // Tangents too steep for the segment would make the curve overshoot, so both shrink by one
        // factor. With a slope of 1 and tangents 1 and 5.5, h is about 5.59 and they become about
        // 0.54 and 2.95. The next segment then starts from the reduced value.
        if (h > 3) {
            tangent[i] = 3 / h * a * slope[i];
            tangent[i + 1] = 3 / h * b * slope[i];
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Control points sit a third of the way in from each end, along the tangents: for a
        // segment 30 wide with a start tangent of 2, the first is 10 across and 20 further in y.
        const double dx = (pts[i + 1].x() - pts[i].x()) / 3;
        path.cubicTo(QPointF(pts[i].x() + dx, pts[i].y() + tangent[i] * dx),
                     QPointF(pts[i + 1].x() - dx, pts[i + 1].y() - tangent[i + 1] * dx),
                     pts[i + 1]);
    }
    return path;
}

TrendChart::TrendChart(Mark mark, std::vector<Point> points, double height, QWidget* parent)
    : ThemedWidget(parent), m_mark(mark), m_points(std::move(points)), m_height(height),
      m_format([](double v) { return QString::number(v, 'f', 0); }),
      m_bottom([](const ThemeColors& c) { return c.accent; })
{
    // The sort is stable, so points with equal dates keep the caller's order.
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const Point& a, const Point& b) { return a.at < b.at; });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrendChart::setFixedScale(double low, double high)
{
    // This setter and the two below store without asking for a repaint, so call update() after
    // changing a chart already on screen.
    m_fixed = {low, high};
}

void TrendChart::setTicks(std::vector<double> ticks)
{
    m_ticks = std::move(ticks);
}

void TrendChart::setTint(Tint bottom, Tint top)
{
    m_bottom = std::move(bottom);
    // An empty `top` makes paint() use the bottom colour throughout, but `bottom` must be
    // callable.
    m_top = std::move(top);
}

// The high end always exceeds the low end, which yFor() needs for its division. A fixed scale that
// is empty or reversed is passed over for the automatic one, and data without a positive finite
// value gets 0 to 1.
std::pair<double, double> TrendChart::valueScale() const
{
    if (m_fixed && m_fixed->second > m_fixed->first)
        return *m_fixed;
    double peak = 0;
    for (const Point& p : m_points)
        if (std::isfinite(p.value))
            peak = std::max(peak, p.value);
    if (!(peak > 0))
        return {0, 1};
    std::vector<double> round = HistoryChartScale::ticks(peak, m_tickCount);
    // The top is rounded up to a whole step. If m_tickCount were 3, a peak of 87 would give a step
    // of 50 and a top of 100. The small subtraction keeps a peak already on a step from gaining
    // another, and the outer max keeps the top from falling below the peak.
    double step = round.size() > 1 ? round[1] - round[0] : peak;
    if (m_whole)
        step = std::max(step, 1.0);
    return {0, std::max(peak, std::ceil(peak / step - 1e-9) * step)};
}

std::vector<double> TrendChart::ticks() const
{
    if (m_ticks)
        return *m_ticks;
    const auto [low, high] = valueScale();
    // A scale that does not start at 0 is labelled just at its two ends, because the round values
    // are counted from 0.
    if (low != 0)
        return {low, high};
    std::vector<double> values = HistoryChartScale::ticks(high, m_tickCount);
    // Fractional steps are replaced by steps of 1, so 0, 0.5, 1 becomes 0, 1.
    if (m_whole && values.size() > 1 && values[1] - values[0] < 1) {
        values.clear();
        for (double v = 0; v <= high + 1e-9; v += 1)
            values.push_back(v);
    }
    return values;
}

double TrendChart::gutter() const
{
    const QFontMetricsF fm(AppFont::caption());
    double widest = 0;
    for (double t : ticks())
        widest = std::max(widest, fm.horizontalAdvance(m_format(t)));
    return std::ceil(widest) + kTrendGap;
}

QRectF TrendChart::plotRect(const QRectF& rect) const
{
    const QFontMetricsF cap(AppFont::caption());
    // The height covers the date row too: with 140 in total and a caption 14 high, the plot gets
    // 140 - 7 - 14 - 6 = 113.
    const double half = cap.height() / 2;
    const double g = gutter();
    return QRectF(rect.left() + g, rect.top() + half, std::max(1.0, rect.width() - g - 4),
                  std::max(1.0, m_height - half - cap.height() - kTrendGap));
}

double TrendChart::xFor(Date at, const QRectF& plot) const
{
    std::vector<Date> times;
    for (const Point& p : m_points)
        times.push_back(p.at);
    // Must match the span paint() uses for the dates, or the labels would drift from their marks.
    const auto [from, to] = TrendChartScale::timeSpan(times, m_mark == Mark::dayBars);
    const double span = std::max(1.0, seconds(to) - seconds(from));
    return plot.left() + (seconds(at) - seconds(from)) / span * plot.width();
}

double TrendChart::yFor(double value, const QRectF& plot) const
{
    const auto [low, high] = valueScale();
    // Values beyond the scale are pinned to its edge, and non-finite ones are drawn at the low
    // end.
    const double v = std::clamp(std::isfinite(value) ? value : low, low, high);
    return plot.bottom() - (v - low) / (high - low) * plot.height();
}

std::vector<QRectF> TrendChart::barRects(const QRectF& rect) const
{
    std::vector<QRectF> bars;
    if (m_mark != Mark::dayBars)
        return bars;
    const QRectF plot = plotRect(rect);
    for (const Point& p : m_points) {
        const double left = xFor(p.at, plot);
        const double right = xFor(p.at + kDay, plot);
        // A bar takes 70 % of its day's slot, from 2 to 24 wide, and is centred in it. A slot of
        // 40 would give 28, so the bar is 24 wide with 8 free on each side.
        const double width = std::clamp((right - left) * 0.7, 2.0, kMaxBarWidth);
        const double x = left + ((right - left) - width) / 2;
        const double y = yFor(p.value, plot);
        bars.emplace_back(x, y, width, plot.bottom() - y);
    }
    return bars;
}

std::vector<QPointF> TrendChart::linePoints(const QRectF& rect) const
{
    std::vector<QPointF> out;
    const QRectF plot = plotRect(rect);
    for (const Point& p : m_points)
        out.emplace_back(xFor(p.at, plot), yFor(p.value, plot));
    return out;
}

void TrendChart::paint(QPainter& p, const QRectF& rect) const
{
    const ThemeColors& c = colors();
    const QFontMetricsF cap(AppFont::caption());
    const QRectF plot = plotRect(rect);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(AppFont::caption());
    for (double t : ticks()) {
        const double y = yFor(t, plot);
        p.setPen(QPen(PaintKit::withOpacity(c.border, 0.4), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(c.faint);
        p.drawText(QRectF(rect.left(), y - cap.height() / 2, plot.left() - rect.left() - kTrendGap,
                          cap.height()),
                   Qt::AlignRight | Qt::AlignVCenter, m_format(t));
    }

    // The tints are resolved at each paint, so they follow the current theme colours.
    const QColor bottom = m_bottom(c);
    const QColor top = m_top ? m_top(c) : bottom;
    if (m_mark == Mark::dayBars) {
        p.setPen(Qt::NoPen);
        for (const QRectF& bar : barRects(rect)) {
            // The gradient spans the whole plot, not the bar, so equal heights have equal colours
            // and a short bar stays near the bottom tint.
            QLinearGradient fill(QPointF(0, plot.bottom()), QPointF(0, plot.top()));
            fill.setColorAt(0, bottom);
            fill.setColorAt(1, top);
            p.setBrush(fill);
            // Half the bar's size limits the rounding: a bar 3 high gets a radius of 1.5.
            const double radius = std::min({kCornerRadius, bar.width() / 2, bar.height() / 2});
            p.drawRoundedRect(bar, radius, radius);
        }
    } else {
        const std::vector<QPointF> points = linePoints(rect);
        const QPainterPath line = TrendChartScale::monotonePath(points);
        if (m_area && points.size() > 1) {
            // The area is the curve itself, closed along the plot's bottom edge, so its upper edge
            // matches the line drawn over it.
            QPainterPath area = line;
            area.lineTo(points.back().x(), plot.bottom());
            area.lineTo(points.front().x(), plot.bottom());
            area.closeSubpath();
            QLinearGradient fill(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
            fill.setColorAt(0, PaintKit::withOpacity(bottom, 0.3));
            fill.setColorAt(1, PaintKit::withOpacity(bottom, 0.0));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(area);
        }
        // Without this the area's gradient would also fill the line's path.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(bottom, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(line);
    }

    // About four dates along the bottom, evenly spread, each said once.
    std::vector<Date> times;
    for (const Point& point : m_points)
        times.push_back(point.at);
    const auto [from, to] = TrendChartScale::timeSpan(times, m_mark == Mark::dayBars);
    const double labelTop = plot.bottom() + kTrendGap;
    p.setPen(c.faint);
    constexpr int count = 4;
    std::vector<std::pair<Date, double>> labels; // the date and where its label centres
    if (m_mark == Mark::dayBars) {
        // Under the middle of evenly spread days, each day once.
        const int days = std::max(1, int(std::lround((to - from) / kDay)));
        int previous = -1;
        for (int i = 0; i < count; ++i) {
            // Spreads four picks from the first day to the last: 7 days give 0, 2, 4 and 6. With 2
            // days the picks are 0, 0, 1, 1, and the repeats are skipped.
            const int day = int(std::lround(double(i) * (days - 1) / (count - 1)));
            if (day == previous)
                continue;
            previous = day;
            // Midday, so an hour's shift of a daylight-saving day never names its neighbour.
            const Date midday = from + kDay * day + kDay / 2;
            labels.emplace_back(midday, xFor(midday, plot));
        }
    } else {
        QString previous;
        for (int i = 0; i < count; ++i) {
            const Date at = from + (to - from) * i / (count - 1);
            // Compares the printed text, as different moments on a short span can share one date.
            if (shortDate(at) == previous)
                continue;
            previous = shortDate(at);
            labels.emplace_back(at, plot.left() + plot.width() * i / (count - 1));
        }
    }
    for (const auto& [at, x] : labels) {
        const QString text = shortDate(at);
        const double w = cap.horizontalAdvance(text);
        // Shifts the outer labels inward so that they stay within the plot's width.
        const double left = std::clamp(x - w / 2, plot.left(), plot.right() - w);
        p.drawText(QRectF(left, labelTop, w + 1, cap.height()), Qt::AlignLeft, text);
    }
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
}

QSize TrendChart::sizeHint() const
{
    // m_height already includes the date row, so nothing is added for it.
    return {320, int(std::ceil(m_height))};
}

QSize TrendChart::minimumSizeHint() const
{
    return {160, int(std::ceil(m_height))};
}

} // namespace varnelle
