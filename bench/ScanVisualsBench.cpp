// Paint cost of the scan visuals: one scan orb frame at its largest size and one verdict card,
// each reported as a share of one frame at 60 Hz (16.7 ms), the budget they must leave room in.
// Runs offscreen.

#include "ui/motion/AnimationDriver.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/ScanOrb.h"
#include "ui/scan/SectionEmblemTile.h"
#include "ui/theme/ThemeHost.h"

#include "OffscreenApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

namespace {

using namespace varnelle;

constexpr double kFrameAt60HzNs = 1e9 / 60;

// A themed root with a hand-driven animation clock; each frame advances it by 1/60 s.
struct FrameBench {
    explicit FrameBench(const ThemeColors& colors)
    {
        driver.setClock([this] { return now; });
        ThemeHost::install(&root, colors);
    }

    // Renders `widget` once per iteration and reports the share of a 60 Hz frame.
    void run(benchmark::State& state, QWidget& widget)
    {
        root.resize(widget.size());
        root.show();
        QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer timer;
        timer.start();
        for (auto _ : state) {
            now += 1.0 / 60;
            driver.tick();
            frame.fill(Qt::transparent);
            widget.render(&frame);
            benchmark::DoNotOptimize(frame.constBits());
        }
        const double perFrame =
            static_cast<double>(timer.nsecsElapsed()) /
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["share_of_60Hz_frame"] = perFrame / kFrameAt60HzNs;
    }

    QApplication& app = bench::offscreenApp(); // before any widget
    double now = 0;
    AnimationDriver driver;
    QWidget root;
};

const ThemeColors& paletteOf(const benchmark::State& state)
{
    return state.range(0) ? ThemeColors::dark() : ThemeColors::light();
}

void BM_ScanOrbFrame(benchmark::State& state)
{
    FrameBench bench(paletteOf(state));
    // Busy: halo pulse, progress ring, label and percentage all drawn.
    auto* orb = new ScanOrb(
        RunPhase::scanning(0.42).display("Scanning caches", 0), OrbMetrics::desktop, [] {},
        &bench.root, &bench.driver);
    bench.run(state, *orb);
    state.SetLabel(state.range(0) ? "desktop orb, dark" : "desktop orb, light");
}
BENCHMARK(BM_ScanOrbFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_VerdictCardFrame(benchmark::State& state)
{
    const ThemeColors& c = paletteOf(state);
    FrameBench bench(c);
    auto* card = new VerdictCard(
        "5.0 GB can be cleaned safely",
        "Mostly app caches and old logs. Everything goes to the Trash first.",
        VerdictAction{"Review and clean", true, false, [] {}}, PageLayer::advancedRouteTitle, [] {},
        new VerdictDonut({{"caches", "Caches", 3.2, c.accent},
                          {"logs", "Logs", 1.1, c.info},
                          {"trash", "Trash", 0.7, c.success}},
                         PageLayer::visualLarge, "5.0 GB", "ready to clean"),
        &bench.root);
    card->resize(860, card->heightForWidth(860));
    bench.run(state, *card);
    state.SetLabel(state.range(0) ? "verdict card, dark" : "verdict card, light");
}
BENCHMARK(BM_VerdictCardFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_SectionEmblemFrame(benchmark::State& state)
{
    FrameBench bench(ThemeColors::dark());
    auto* visual =
        new SectionEmblemTile(Section::cleanup, SectionCheckStatus::active(),
                              ThemeColors::dark().success, 176, &bench.root, &bench.driver);
    bench.run(state, *visual);
    state.SetLabel("live emblem, 176");
}
BENCHMARK(BM_SectionEmblemFrame)->Unit(benchmark::kMicrosecond);

} // namespace
