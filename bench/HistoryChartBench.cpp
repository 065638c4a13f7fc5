// Paint cost of the live history chart with an hour of samples at 2 s (1,800 points), next to
// its floor: the same points drawn as one bare antialiased polyline. A frame at 60 Hz has
// 16.7 ms; the chart should take a small fraction of that.

#include "ui/charts/HistoryChart.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/theme/ThemeHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

using namespace varnelle;

void ensureApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "varnelle-bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    AnimationDriver::install(*new QApplication(argc, argv));
}

constexpr int kSamples = 1800;
constexpr double kStep = 2;
constexpr double kNow = 10'000;
constexpr double kWindow = kSamples * kStep;

// One run with a pause in the middle (two runs) and a sample that could not be read.
HistorySeries hourOfSamples(const QColor& color)
{
    HistorySeries::Run first, second;
    for (int i = 0; i < kSamples; ++i) {
        const double t = kNow - kWindow + i * kStep;
        double v = 50 + 30 * std::sin(i / 25.0) + 10 * std::sin(i / 3.0);
        if (i == 1200)
            v = std::numeric_limits<double>::quiet_NaN();
        (i < 900 ? first : second).push_back({t, v});
    }
    return HistorySeries("cpu", QStringLiteral("CPU"), color, {first, second});
}

void BM_HistoryChartFrame(benchmark::State& state)
{
    ensureApp();
    QWidget root;
    ThemeHost::install(&root, ThemeColors::dark());
    auto* chart = new HistoryChart(&root);
    chart->setPlotHeight(150);
    chart->setFormat([](double v) { return QString::number(v) + QStringLiteral(" %"); });
    chart->setData({hourOfSamples(ThemeColors::dark().accent)}, kWindow, kNow);
    const QSize size(640, chart->sizeHint().height());
    chart->resize(size);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        chart->paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel("1800 samples, 640 px");
}
BENCHMARK(BM_HistoryChartFrame)->Unit(benchmark::kMicrosecond);

// The floor: the same points, already in plot coordinates, as one antialiased polyline.
void BM_BarePolylineFrame(benchmark::State& state)
{
    ensureApp();
    QPolygonF line;
    const HistorySeries s = hourOfSamples(Qt::red);
    for (const auto& p : s.points)
        if (std::isfinite(p.value))
            line.append(
                QPointF((p.at - (kNow - kWindow)) / kWindow * 600 + 40, 150 - p.value / 115 * 140));
    QImage frame(640, 170, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::red, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel("1800 points, 640 px");
}
BENCHMARK(BM_BarePolylineFrame)->Unit(benchmark::kMicrosecond);

} // namespace
