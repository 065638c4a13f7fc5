// Paint cost of the design system's heaviest surfaces, and the idle wake-ups of a window that
// shows them with Reduce Motion on. Runs offscreen.

#include "ui/AccessibilityPreferences.h"
#include "ui/AnimationDriver.h"
#include "ui/AuroraBackground.h"
#include "ui/OrbGlass.h"
#include "ui/PaintKit.h"
#include "ui/ScoreRing.h"
#include "ui/SidebarItem.h"
#include "ui/SkeletonBlock.h"
#include "ui/ThemeHost.h"

#include "OffscreenApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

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
    const int ticksBefore = AnimationDriver::shared().tickCount();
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
    state.counters["frames_per_s"] = (AnimationDriver::shared().tickCount() - ticksBefore) / seconds;
    state.SetLabel(reduceMotion ? "Reduce Motion on" : "Reduce Motion off");
}
BENCHMARK(BM_IdleWakeups)->Arg(1)->Arg(0)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace
