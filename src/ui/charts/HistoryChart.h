#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <QColor>
#include <QPolygonF>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

// One line of a live history chart. Sample times are seconds on the monotonic clock (the
// samplers' clock), so a wall-clock change never bends the chart. A run is an unbroken stretch
// of sampling; the caller cuts a new run wherever sampling paused, and each run is its own line.
struct HistorySeries {
    struct Point {
        int id = 0;    // position in `points`, across all runs
        double at = 0; // monotonic seconds
        double value = 0;
        int run = 0; // which run it came from
        bool operator==(const Point&) const = default;
    };
    using Run = std::vector<std::pair<double, double>>; // (at, value)

    std::string id;
    QString name;
    QColor color;
    std::vector<Point> points;

    // Flattens the runs in order; an empty run adds nothing but still takes a run index.
    HistorySeries(std::string id, QString name, QColor color, const std::vector<Run>& runs);
    bool hasLine() const { return points.size() > 1; }
};

// The chart's arithmetic, apart from any widget.
namespace HistoryChartScale {
inline constexpr double minimumPeak = 0.000001;
inline constexpr double headroom = 1.15;
// At least one series has more than one point.
bool hasData(const std::vector<HistorySeries>& series);
// The largest finite value of every point of every series (one-point series too); a value
// that is not a number is left out. At least minimumPeak.
double peak(const std::vector<HistorySeries>& series);
// About `desired` round values from 0 up to `top`.
std::vector<double> ticks(double top, int desired = 3);
// Each run of the series as polylines in `plot`: x spans [now - window, now], y spans
// [0, top] bottom to top. A value that is not finite breaks the line there.
std::vector<QPolygonF> lines(const HistorySeries& series, const QRectF& plot, double now,
                             double windowSeconds, double top);
} // namespace HistoryChartScale

// A line chart of a short live history ending at "now": one line per run of each series over
// the last minute or five, a value axis from 0 to 115 % of the peak with about three labelled
// grid lines, and "1 min ago … now" under it. Without data it says "Measuring…".
class HistoryChart : public ThemedWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;

    explicit HistoryChart(QWidget* parent = nullptr);

    void setData(std::vector<HistorySeries> series, double windowSeconds, double now);
    void setFormat(Format format);
    void setAccessibilitySummary(const QString& summary);
    void setPlotHeight(double height);

    const std::vector<HistorySeries>& series() const { return m_series; }
    double windowSeconds() const { return m_window; }
    bool hasData() const { return HistoryChartScale::hasData(m_series); }
    double valueAxisTop() const;
    QString captionStart() const;
    // The plot's rectangle inside a chart drawn into `rect`.
    QRectF plotRect(const QRectF& rect) const;
    QString spokenLabel() const;

    // Draws the chart into any rectangle (the widget, an image in a benchmark).
    void paint(QPainter& painter, const QRectF& rect) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double labelGutter() const;

    std::vector<HistorySeries> m_series;
    double m_window = 60;
    double m_now = 0;
    Format m_format;
    QString m_summary;
    double m_plotHeight = 120;
};

// The segmented control that picks the chart's window ("1 min", "5 min"). The caller keeps
// the range; the picker reports the index the person picks. A reader hears it as a choice
// named "History range" whose value is the picked window.
class HistoryRangePicker : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    HistoryRangePicker(QStringList labels, int current, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;
    AccessibleInfo accessibleInfo() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList m_labels;
    int m_current;
};

} // namespace varnelle
