// The disk map's costs against a frame at 60 Hz: the squarified layout of 100,000 items, one
// treemap paint at 1280 × 780, and one drill level of /usr from the drill request to the
// painted map, beside `du -d1 /usr` and `gdu` on the same folder in the same run.
//
// The "frames" counter is the time of one iteration as a share of a 60 Hz frame (1.0 = one
// whole frame of 16.7 ms).

#include "engine/LinuxMaintenanceEngine.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/duskmap/TreemapLayout.h"
#include "features/duskmap/TreemapView.h"
#include "shell/AppEnvironment.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include "OffscreenApp.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <random>

namespace {

using namespace varnelle;

void frames(benchmark::State& state)
{
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<ScanItem> items(std::size_t count)
{
    std::mt19937_64 random(42);
    // Sizes spread over many orders of magnitude, like a real folder.
    std::lognormal_distribution<double> size(12, 3);
    std::vector<ScanItem> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({.id = "/data/item" + std::to_string(i),
                       .path = "/data/item" + std::to_string(i),
                       .displayName = "item" + std::to_string(i),
                       .bytes = static_cast<std::int64_t>(size(random)) + 1,
                       .detail = "Folder"});
    return out;
}

void BM_TreemapLayout(benchmark::State& state)
{
    const auto list = items(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TreemapLayout::tiles(list, QSizeF(1280, 780)));
    frames(state);
}
BENCHMARK(BM_TreemapLayout)->Arg(100'000)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_TreemapPaint(benchmark::State& state)
{
    bench::offscreenApp();
    QWidget root;
    ThemeHost::install(&root, ThemeColors::dark());
    auto* view = new TreemapView(
        items(static_cast<std::size_t>(state.range(0))), [](const ScanItem&) { return true; },
        [](const ScanItem&) {}, &root);
    view->setFixedSize(1280, 780);
    QImage frame(1280, 780, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::black);
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    frames(state);
}
BENCHMARK(BM_TreemapPaint)->Arg(16)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The page's whole path for one level: the drill request, the engine's level scan on a worker,
// the new level's treemap laid out and painted.
void BM_DrillUsrToPaintedMap(benchmark::State& state)
{
    bench::offscreenApp();
    AppServices services;
    services.engine = std::make_shared<LinuxMaintenanceEngine>();
    services.defaults = UserDefaults::inMemory();
    AppEnvironment env(services);
    QWidget root;
    ThemeHost::install(&root, ThemeColors::dark());
    QImage frame(1280, 300, QImage::Format_ARGB32_Premultiplied);
    const ScanItem usr{.id = "/usr", .path = "/usr", .displayName = "usr", .detail = "Folder"};
    for (auto _ : state) {
        DuskmapModel model(env);
        model.drill(usr);
        while (model.loadingName())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (model.stack().empty()) {
            state.SkipWithError("the drill failed");
            break;
        }
        std::vector<ScanItem> level;
        for (const auto& c : model.stack().back().categories)
            level.insert(level.end(), c.items.begin(), c.items.end());
        TreemapView view(
            level, [](const ScanItem&) { return true; }, [](const ScanItem&) {}, &root);
        view.setFixedSize(1280, 300);
        view.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_DrillUsrToPaintedMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void runPeer(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(120'000)) {
            state.SkipWithError("the peer did not finish");
            break;
        }
    }
}

void BM_PeerDuUsr(benchmark::State& state)
{
    runPeer(state, QStringLiteral("du"), {QStringLiteral("-d1"), QStringLiteral("/usr")});
}
BENCHMARK(BM_PeerDuUsr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PeerGduUsr(benchmark::State& state)
{
    runPeer(state, QStringLiteral("gdu"),
            {QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("/usr")});
}
BENCHMARK(BM_PeerGduUsr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
