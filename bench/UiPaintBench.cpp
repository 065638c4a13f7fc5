// Paint cost of the design system's heaviest surfaces, and the idle wake-ups of a window that
// shows them with Reduce Motion on. Runs offscreen. For the 2x figures run it again with
// QT_SCALE_FACTOR=2; VARNELLE_BENCH_IDLE_SECONDS sets how long the idle window is watched.

#include "ui/charts/ScoreRing.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/StatTile.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/scan/ScanOrb.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/OrbGlass.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"

#include "OffscreenApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace varnelle;

QApplication& app()
{
    return bench::offscreenApp();
}

void BM_AuroraFrame(benchmark::State& state)
{
    app();
    QImage frame(1280, 780, QImage::Format_ARGB32_Premultiplied);
    const ThemeColors& colors = state.range(0) ? ThemeColors::dark() : ThemeColors::light();
    double drift = 0;
    for (auto _ : state) {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        AuroraBackground::paint(p, QRectF(frame.rect()), colors, false, drift);
        p.end();
        drift = drift >= 1 ? 0 : drift + 1.0 / 540; // one 9 s leg at 60 frames a second
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel(state.range(0) ? "dark" : "light");
}
BENCHMARK(BM_AuroraFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The orb as the materials lay it out: contact shadow, bezel ring, face, rim and shade.
void paintOrb(QPainter& p, QPointF centre, const ThemeColors& c, bool ready)
{
    const double bezelD = 132, faceD = 108;
    const QRectF bezel(centre.x() - bezelD / 2, centre.y() - bezelD / 2, bezelD, bezelD);
    const QRectF face(centre.x() - faceD / 2, centre.y() - faceD / 2, faceD, faceD);
    QPainterPath contact;
    contact.addEllipse(QRectF(centre.x() - 50, centre.y() + 52, 100, 18));
    PaintKit::drawShadow(p, contact, OrbGlass::contactShadow(), 10);
    QPainterPath ring;
    ring.addEllipse(bezel);
    ring.addEllipse(bezel.adjusted(12, 12, -12, -12));
    p.fillPath(ring, (ready ? OrbGlass::bezelReady(c) : OrbGlass::bezel(c)).in(bezel));
    QPainterPath disc;
    disc.addEllipse(face);
    p.fillPath(disc, OrbGlass::fill(c, faceD).in(face));
    p.setPen(QPen(OrbGlass::innerTopRim(), 1.5));
    p.drawArc(face.adjusted(2, 2, -2, -2), 30 * 16, 120 * 16);
    p.setPen(QPen(OrbGlass::innerBottomShade(), 3));
    p.drawArc(face.adjusted(2, 2, -2, -2), 210 * 16, 120 * 16);
}

void BM_OrbMaterialsFrame(benchmark::State& state)
{
    app();
    QImage frame(200, 200, QImage::Format_ARGB32_Premultiplied);
    bool ready = false;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        paintOrb(p, QPointF(100, 95), ThemeColors::dark(), ready);
        p.end();
        ready = !ready;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_OrbMaterialsFrame)->Unit(benchmark::kMicrosecond);

// Counts every timer event the application delivers while a window stands idle.
class TimerCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

void BM_IdleWakeups(benchmark::State& state)
{
    QApplication& application = app();
    const bool reduceMotion = state.range(0) != 0;
    AccessibilityPreferences prefs;
    prefs.setReduceMotionOverride(reduceMotion);

    auto window = std::make_unique<QWidget>();
    window->resize(900, 600);
    ThemeHost::install(window.get())->setAccessibility(&prefs);
    auto* aurora = new AuroraBackground(window.get());
    aurora->setGeometry(window->rect());
    auto* column = new QWidget(window.get());
    column->setGeometry(24, 24, 400, 550);
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(new SidebarItem(Section::halvorn, true, true));
    layout->addWidget(new SkeletonList(3, QString("Analyzing your device…")));
    layout->addWidget(new ScoreRing(72, HealthStatus::attention, 150, std::nullopt));
    window->show();
    QApplication::processEvents();

    TimerCounter counter;
    application.installEventFilter(&counter);
    const int ticksBefore = AnimationDriver::ofApplication()->tickCount();
    double seconds = 0;
    int ownTimers = 0;
    for (auto _ : state) {
        // Sleep in the event loop for a quarter second; the one timer that ends the wait is
        // ours and is not counted.
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
        ++ownTimers;
        seconds += t.elapsed() / 1000.0;
    }
    application.removeEventFilter(&counter);
    state.counters["timer_wakeups_per_s"] = (counter.count - ownTimers) / seconds;
    state.counters["frames_per_s"] =
        (AnimationDriver::ofApplication()->tickCount() - ticksBefore) / seconds;
    state.SetLabel(reduceMotion ? "Reduce Motion on" : "Reduce Motion off");
}
BENCHMARK(BM_IdleWakeups)->Arg(1)->Arg(0)->Iterations(4)->Unit(benchmark::kMillisecond);

// ---- An idle page over the drifting backdrop: processor use ----

// The backdrop as it used to be drawn: the whole picture painted again on every frame tick
// while the glows drift. The peer the cached backdrop is measured against, in the same run.
class RepaintEveryFrameBackdrop : public ThemedWidget {
public:
    explicit RepaintEveryFrameBackdrop(QWidget* parent)
        : ThemedWidget(parent), m_drift(new AnimatedValue(this, 0.0))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void appeared() override
    {
        if (!m_drift->isAnimating())
            m_drift->animateTo(1.0, Animation::easeInOut(9).repeatForever(true));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AuroraBackground::paint(p, QRectF(rect()), colors(), false, m_drift->value());
    }

private:
    AnimatedValue* m_drift;
};

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the paint events every widget of a window receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A page that shows results and is not doing anything: a header, tiles, a list card and an
// empty state, over the backdrop.
void buildIdlePage(QWidget* window)
{
    auto* page = new QWidget(window);
    page->setGeometry(window->rect().adjusted(280, 24, -24, -24));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->addWidget(new SectionHeader(Section::cleanup));
    auto* tiles = new QWidget;
    auto* tileLayout = new QHBoxLayout(tiles);
    for (const char* name : {"CPU", "Memory", "Swap", "Download"})
        tileLayout->addWidget(new StatTile(name, "12.3 GB", QString("steady"), std::nullopt));
    layout->addWidget(tiles);
    auto* card = new GlassCard(14, 16);
    for (int i = 0; i < 5; ++i)
        card->addContent(
            new ActionRow({"doc.text", QString("Item %1").arg(i), QString("Caches"),
                           1'234'567 * (i + 1), std::nullopt, true, i % 2 == 0, false}));
    layout->addWidget(card);
    layout->addWidget(new EmptyState({EmptyStateContent::Kind::clean, "Nothing to clean",
                                      QString("Your caches are already tidy."), std::nullopt}));
}

// 0: the peer, a backdrop repainting every frame; 1: Varnelle's backdrop under the page;
// 2: the same with the window's idle scan orb breathing over it; 3: that under Reduce Motion.
void BM_IdlePageOverDriftingBackdrop(benchmark::State& state)
{
    app();
    const int variant = static_cast<int>(state.range(0));
    const bool cached = variant != 0;
    const bool withOrb = variant >= 2;
    AccessibilityPreferences prefs; // Reduce Motion off: the glows drift
    if (variant == 3)
        prefs.setReduceMotionOverride(true);
    auto window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    ThemeHost::install(window.get())->setAccessibility(&prefs);
    if (cached)
        AuroraBackground::putBehind(window.get());
    else
        (new RepaintEveryFrameBackdrop(window.get()))->setGeometry(window->rect());
    buildIdlePage(window.get());
    if (withOrb) {
        auto* orb = new ScanOrb(
            RunPhase::idle().display({}, 0), OrbMetrics::desktop, [] {}, window.get());
        orb->move((window->width() - orb->width()) / 2, window->height() - orb->height());
    }
    window->show();
    PaintCounter paints;
    for (QWidget* w : window->findChildren<QWidget*>())
        w->installEventFilter(&paints);
    // Settle: the first paints and the layers' first render are not what idling costs.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    paints.count = 0;

    const double watched = std::max(1.0, std::atof(std::getenv("VARNELLE_BENCH_IDLE_SECONDS")
                                                       ? std::getenv("VARNELLE_BENCH_IDLE_SECONDS")
                                                       : "10"));
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const double before = processSeconds();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(watched * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        cpu += processSeconds() - before;
        wall += t.elapsed() / 1000.0;
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["paint_events_per_s"] = paints.count / wall;
    const char* labels[] = {"peer: repaint every frame", "varnelle: cached backdrop",
                            "varnelle: cached backdrop, breathing orb",
                            "varnelle: cached backdrop, orb, Reduce Motion"};
    state.SetLabel(QStringLiteral("%1, %2x")
                       .arg(labels[variant])
                       .arg(window->devicePixelRatioF())
                       .toStdString());
}
BENCHMARK(BM_IdlePageOverDriftingBackdrop)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Single frames against the 16.7 ms of a frame at 60 Hz ----

constexpr double kFrameAt60Hz = 1.0 / 60.0;

void BM_ScoreRingAnimationFrame(benchmark::State& state)
{
    app();
    const double dpr = static_cast<double>(state.range(0));
    auto host = std::make_unique<QWidget>();
    ThemeHost::install(host.get());
    auto* ring = new ScoreRing(10, HealthStatus::attention, 150, std::nullopt, host.get());
    ring->resize(ring->sizeHint());
    QImage frame(ring->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    int score = 10;
    for (auto _ : state) {
        // Every frame of an easing score draws a different arc.
        score = score >= 95 ? 10 : score + 1;
        ring->setScore(score, HealthStatus::attention);
        frame.fill(Qt::transparent);
        ring->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["share_of_a_60Hz_frame"] = benchmark::Counter(
        kFrameAt60Hz, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(QStringLiteral("%1x").arg(dpr).toStdString());
}
BENCHMARK(BM_ScoreRingAnimationFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_CardShadow(benchmark::State& state)
{
    app();
    const double dpr = static_cast<double>(state.range(0));
    QImage frame(QSize(360, 180) * dpr, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    const std::vector<PaintKit::Shadow> card{{QColor(0, 0, 0, 26), 1.5, {0, 1}},
                                             {QColor(0, 0, 0, 13), 5, {0, 3}}};
    for (auto _ : state) {
        QPainter p(&frame);
        PaintKit::drawShadowsOutside(p, QRectF(20, 20, 320, 120), 12, card, QRectF(0, 0, 360, 180));
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["share_of_a_60Hz_frame"] = benchmark::Counter(
        kFrameAt60Hz, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(QStringLiteral("%1x").arg(dpr).toStdString());
}
BENCHMARK(BM_CardShadow)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
