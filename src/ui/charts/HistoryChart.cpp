/*
 * Draws a live line chart and the segmented control that chooses among its time ranges. Samples
 * are flattened into points tagged with a run index, scaled against the highest value, and turned
 * into polylines that break between runs. The gutter, the grid lines and the lines share one axis
 * top, so labels and data agree. Painting works from stored data and takes its rectangle as an
 * argument, which lets the same code serve the widget and other paint devices. The picker funnels
 * mouse and keyboard input through one setter that checks the range and reports changes.
 */
#include "ui/charts/HistoryChart.h"

#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {
constexpr double kCaptionGap = 4;
constexpr double kGutterGap = 6;
constexpr double kLineWidth = 1.5;
constexpr double kPickerMaxWidth = 140;
} // namespace

HistorySeries::HistorySeries(std::string seriesId, QString seriesName, QColor seriesColor,
                             const std::vector<Run>& runs)
    : id(std::move(seriesId)), name(std::move(seriesName)), color(std::move(seriesColor))
{
    int run = 0;
    // The id is the size of `points` before the push, so it keeps counting across runs. Runs of 2,
    // 0 and 1 samples give ids 0, 1, 2 and run indexes 0, 0, 2.
    for (const Run& r : runs) {
        for (const auto& [at, value] : r)
            points.push_back({static_cast<int>(points.size()), at, value, run});
        ++run;
    }
}

bool HistoryChartScale::hasData(const std::vector<HistorySeries>& series)
{
    return std::any_of(series.begin(), series.end(),
                       [](const HistorySeries& s) { return s.hasLine(); });
}

double HistoryChartScale::peak(const std::vector<HistorySeries>& series)
{
    // Starting above zero keeps the axis top positive even when all samples are 0 or there are
    // none, so the divisions by `top` in lines() and paint() hold.
    double top = minimumPeak;
    for (const HistorySeries& s : series)
        for (const HistorySeries::Point& p : s.points)
            if (std::isfinite(p.value) && p.value > top)
                top = p.value;
    return top;
}

// With top 115 and 3 desired steps, rough is 38.3 and magnitude 10; 10 and 20 are too small, so
// the step is 50 and the ticks are 0, 50 and 100. The last tick may lie below the top. A top that
// is not positive and finite gives the single tick 0, because its logarithm would be unusable.
std::vector<double> HistoryChartScale::ticks(double top, int desired)
{
    std::vector<double> out;
    if (!(top > 0) || !std::isfinite(top) || desired < 1)
        return {0};
    // A step of 1, 2 or 5 times a power of ten, the first that needs no more than `desired`
    // steps to reach the top.
    const double rough = top / desired;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude * 10;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= rough) {
            step = m * magnitude;
            break;
        }
    // The small tolerance keeps a last tick that rounding lifts just over the top: 3 * 0.1 is
    // slightly more than 0.3 in doubles.
    for (int i = 0; i * step <= top * (1 + 1e-9); ++i)
        out.push_back(i * step);
    return out;
}

// Maps time and value linearly into the plot. With a 60 s window on a plot 300 wide, sx is 5, so a
// sample 15 s old lands 225 from the left edge. Samples older than the window are kept and fall
// left of the plot, so a line can enter from the edge; paint() clips them.
std::vector<QPolygonF> HistoryChartScale::lines(const HistorySeries& series, const QRectF& plot,
                                                double now, double windowSeconds, double top)
{
    std::vector<QPolygonF> out;
    if (!(windowSeconds > 0) || !(top > 0))
        return out;
    const double start = now - windowSeconds;
    const double sx = plot.width() / windowSeconds;
    const double sy = plot.height() / top;
    QPolygonF current;
    int run = -1;
    auto flush = [&] {
        // A lone point between two breaks has no line to draw and is dropped.
        if (current.size() > 1)
            out.push_back(std::move(current));
        // Gives the moved-from polygon a known empty state before the next append, and also
        // discards a lone point.
        current = QPolygonF();
    };
    for (const HistorySeries::Point& p : series.points) {
        if (p.run != run) {
            flush();
            run = p.run;
        }
        // The finished piece is flushed before the skip, so the samples on either side of a gap
        // are not joined.
        if (!std::isfinite(p.value) || !std::isfinite(p.at)) {
            flush();
            continue;
        }
        current.append(QPointF(plot.left() + (p.at - start) * sx, plot.bottom() - p.value * sy));
    }
    flush();
    return out;
}

HistoryChart::HistoryChart(QWidget* parent) : ThemedWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_format = [](double v) { return QString::number(v, 'g', 3); };
    setAccessibleName(spokenLabel());
}

void HistoryChart::setData(std::vector<HistorySeries> series, double windowSeconds, double now)
{
    // The data is stored first because spokenLabel() asks hasData() which sentence applies. `now`
    // must be on the same clock as the sample times, since lines() subtracts one from the other.
    m_series = std::move(series);
    m_window = windowSeconds;
    m_now = now;
    setAccessibleName(spokenLabel());
    update();
}

void HistoryChart::setFormat(Format format)
{
    // The function must hold a callable: labelGutter() and paint() call it for each tick without a
    // check. Longer labels also widen the gutter, hence the repaint.
    m_format = std::move(format);
    update();
}

void HistoryChart::setAccessibilitySummary(const QString& summary)
{
    m_summary = summary;
    setAccessibleName(spokenLabel());
}

void HistoryChart::setPlotHeight(double height)
{
    m_plotHeight = height;
    // sizeHint() is built from the plot height, so the layout has to ask again.
    updateGeometry();
    update();
}

double HistoryChart::valueAxisTop() const
{
    return HistoryChartScale::headroom * HistoryChartScale::peak(m_series);
}

QString HistoryChart::captionStart() const
{
    // Rounds to whole minutes and says at least 1: 300 s gives 5, 90 s gives 2, and 20 s gives 1
    // rather than 0.
    return QString::number(std::max(1L, std::lround(m_window / 60))) + QStringLiteral(" min ago");
}

QString HistoryChart::spokenLabel() const
{
    return hasData() ? m_summary : QStringLiteral("History is still being measured.");
}

double HistoryChart::labelGutter() const
{
    const QFontMetricsF fm(AppFont::caption());
    double widest = 0;
    // Measures the same ticks and format that paint() draws, so the widest label fits the gutter
    // exactly.
    for (double t : HistoryChartScale::ticks(valueAxisTop()))
        widest = std::max(widest, fm.horizontalAdvance(m_format(t)));
    return std::ceil(widest) + kGutterGap;
}

QRectF HistoryChart::plotRect(const QRectF& rect) const
{
    const double gutter = labelGutter();
    // With a plot height of 120 and a caption font 14 high, the grid gets 106, starting 7 below
    // the top.
    const double half = QFontMetricsF(AppFont::caption()).height() / 2;
    // Room above the top grid line and below the bottom one for half a label each, so the
    // value labels stay inside the plot's height and clear of the caption.
    return QRectF(rect.left() + gutter, rect.top() + half, std::max(1.0, rect.width() - gutter),
                  std::max(1.0, m_plotHeight - 2 * half));
}

namespace {

// The raster engine strokes one long antialiased polyline far more slowly than the same line in
// short pieces (its cost grows with the whole path's crossings), so an hour of samples is
// stroked in chunks that share their end points. Bevel joins and flat caps cost a third of
// round ones; at this width the seams do not show.
void drawLine(QPainter& p, const QPolygonF& line)
{
    constexpr qsizetype chunk = 16;
    // Each piece holds up to 17 points but advances by 16, so neighbours share a point. A line of
    // 40 points is drawn as 0–16, 16–32 and 32–39. The `start + 1` test stops before a piece of a
    // single point, as with 33 points.
    for (qsizetype start = 0; start + 1 < line.size(); start += chunk) {
        const qsizetype count = std::min(chunk + 1, line.size() - start);
        p.drawPolyline(line.constData() + start, static_cast<int>(count));
    }
}

} // namespace

void HistoryChart::paint(QPainter& p, const QRectF& rect) const
{
    const ThemeColors& c = colors();
    const QFontMetricsF cap(AppFont::caption());
    p.setRenderHint(QPainter::Antialiasing);
    if (!hasData()) {
        const double h = std::max(m_plotHeight, rect.height());
        p.setFont(AppFont::body());
        p.setPen(c.muted);
        p.drawText(QRectF(rect.left(), rect.top(), rect.width(), h), Qt::AlignCenter,
                   QStringLiteral("Measuring…"));
        return;
    }

    const double top = valueAxisTop();
    const QRectF plot = plotRect(rect);
    p.setFont(AppFont::caption());
    for (double t : HistoryChartScale::ticks(top)) {
        const double y = plot.bottom() - t / top * plot.height();
        p.setPen(QPen(PaintKit::withOpacity(c.border, 0.4), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(c.faint);
        const QString label = m_format(t);
        p.drawText(QRectF(rect.left(), y - cap.height() / 2, plot.left() - rect.left() - kGutterGap,
                          cap.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }

    p.save();
    // Cuts off samples older than the window. The margin leaves room for the stroke's width, so a
    // line lying on the zero or top edge is not shaved.
    p.setClipRect(plot.adjusted(-1, -kLineWidth, 1, kLineWidth));
    p.setBrush(Qt::NoBrush);
    for (const HistorySeries& s : m_series) {
        p.setPen(QPen(s.color, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        for (const QPolygonF& line : HistoryChartScale::lines(s, plot, m_now, m_window, top))
            drawLine(p, line);
    }
    // Lifts the clip, since the captions below lie outside the plot.
    p.restore();

    const double captionTop = rect.top() + m_plotHeight + kCaptionGap;
    p.setPen(c.faint);
    p.drawText(QRectF(rect.left(), captionTop, rect.width(), cap.height()),
               Qt::AlignLeft | Qt::AlignVCenter, captionStart());
    p.drawText(QRectF(rect.left(), captionTop, rect.width(), cap.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
}

void HistoryChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
}

QSize HistoryChart::sizeHint() const
{
    const double caption = QFontMetricsF(AppFont::caption()).height();
    // The caption row is added to the plot height here, matching where paint() puts it.
    return {320, static_cast<int>(std::ceil(m_plotHeight + kCaptionGap + caption))};
}

QSize HistoryChart::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

// The start index is clamped into the list, or is 0 when the list is empty. The clamp reads
// m_labels, so that member must stay declared before m_current.
HistoryRangePicker::HistoryRangePicker(QStringList labels, int current, QWidget* parent)
    : ThemedWidget(parent), m_labels(std::move(labels)),
      m_current(std::clamp(current, 0, std::max(0, static_cast<int>(m_labels.size()) - 1)))
{
    setFocusPolicy(Qt::StrongFocus);
    FocusIndicator::markDrawsOwnRing(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumWidth(static_cast<int>(kPickerMaxWidth));
    setAccessibleName(QStringLiteral("History range"));
    setCursor(Qt::PointingHandCursor);
}

void HistoryRangePicker::setCurrentIndex(int index)
{
    // Refusing indexes outside the list makes the arrow keys stop at the ends, and refusing the
    // current one avoids a signal without a change.
    if (index < 0 || index >= m_labels.size() || index == m_current)
        return;
    m_current = index;
    update();
    notifyAccessibleChange(this, QAccessible::ValueChanged);
    // Emitted last, so a slot already reads the new index. A call from code emits it just as a
    // click does.
    emit currentIndexChanged(index);
}

AccessibleInfo HistoryRangePicker::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::ComboBox;
    info.name = accessibleName();
    if (m_current >= 0 && m_current < m_labels.size())
        info.value = m_labels[m_current];
    return info;
}

QRectF HistoryRangePicker::segmentRect(int index) const
{
    // Equal segments inside a 2-pixel inset: a width of 140 with two labels gives 68 each, at 2
    // and 70. The lower bound of 1 avoids dividing by zero for an empty list.
    const double w = (width() - 4.0) / std::max<qsizetype>(1, m_labels.size());
    return QRectF(2 + index * w, 2, w, height() - 4.0);
}

QSize HistoryRangePicker::sizeHint() const
{
    const QFontMetricsF fm(AppFont::caption());
    double widest = 0;
    for (const QString& l : m_labels)
        widest = std::max(widest, fm.horizontalAdvance(l));
    // All segments take the widest label's width plus 20: two labels up to 30 wide ask for 104,
    // and the total stops at kPickerMaxWidth.
    const double w = std::min(kPickerMaxWidth, (widest + 20) * m_labels.size() + 4);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(fm.height() + 12))};
}

void HistoryRangePicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = colors();
    const QRectF whole = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(PaintKit::continuousRoundedRect(whole, 7), c.surface);
    p.setPen(QPen(c.border, 0.5));
    p.drawPath(PaintKit::continuousRoundedRect(whole, 7));
    p.setFont(AppFont::caption());
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRectF seg = segmentRect(i);
        const bool on = i == m_current;
        if (on) {
            p.fillPath(PaintKit::continuousRoundedRect(seg, 5), c.accentSoft);
            p.setPen(QPen(c.accentRing, 0.5));
            p.drawPath(PaintKit::continuousRoundedRect(seg, 5));
        }
        // Set for each label, because the selected segment leaves its outline pen behind.
        p.setPen(on ? c.fg : c.muted);
        p.drawText(seg, Qt::AlignCenter, m_labels[i]);
    }
    if (hasFocus()) {
        p.setPen(QPen(c.accentText, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(PaintKit::continuousRoundedRect(whole.adjusted(1, 1, -1, -1), 7));
    }
}

void HistoryRangePicker::mouseReleaseEvent(QMouseEvent* event)
{
    // Hit-tests the rectangles paintEvent() draws; a release outside them changes nothing.
    for (int i = 0; i < m_labels.size(); ++i)
        if (segmentRect(i).contains(event->position()))
            setCurrentIndex(i);
}

void HistoryRangePicker::keyPressEvent(QKeyEvent* event)
{
    // At either end the index steps out of range and the setter ignores it, so the choice does not
    // wrap round.
    if (event->key() == Qt::Key_Left)
        setCurrentIndex(m_current - 1);
    else if (event->key() == Qt::Key_Right)
        setCurrentIndex(m_current + 1);
    else
        ThemedWidget::keyPressEvent(event);
}

} // namespace varnelle
