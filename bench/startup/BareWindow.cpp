// The floor of the start-up benchmark (bench/startup/StartupBench.sh), a bare QWidget window
// started the way Varnelle starts:
//   varnelle-bare-window               ends itself once its first painted frame has been handed
//                                      to the display server, without tearing its window down,
//                                      as Varnelle does for the benchmark;
//   varnelle-bare-window --repaint FPS repaints a 200-point square FPS times a second until it
//                                      is ended: the floor of the idle window, whose motions
//                                      repaint about as much (the orb's breath, the mark), each
//                                      frame copying that square of a backdrop image kept
//                                      whole and laying one glow image, drawn once, over it
//                                      at an opacity that changes frame by frame: the least a
//                                      plain program does to show a glow breathing over a
//                                      backdrop.
#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
class FirstFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_done) {
            m_done = true;
            // Queued: the painted frame is flushed to the display server first.
            QTimer::singleShot(0, qApp, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            });
        }
    }

private:
    bool m_done = false;
};

class Repainting : public QWidget {
public:
    explicit Repainting(double framesPerSecond)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A precise timer: a coarse one may fire up to a twentieth late, and the floor would
        // draw fewer frames a second than the window it stands for.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(static_cast<int>(1000 / framesPerSecond));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % 16;
            update(square());
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const qreal dpr = devicePixelRatioF();
        // Both pictures are drawn once: the backdrop for the whole window, the glow at its
        // size; a frame only copies the one and lays the other over it.
        if (m_backdrop.size() != size() * dpr) {
            m_backdrop = QImage(size() * dpr, QImage::Format_RGB32);
            m_backdrop.setDevicePixelRatio(dpr);
            QPainter p(&m_backdrop);
            QLinearGradient gradient(0, 0, width(), height());
            gradient.setColorAt(0, QColor(0x1b, 0x1f, 0x3a));
            gradient.setColorAt(1, QColor(0x10, 0x12, 0x24));
            p.fillRect(rect(), gradient);
        }
        if (m_glow.isNull() || m_glow.devicePixelRatio() != dpr) {
            const int side = static_cast<int>(square().width() * dpr);
            m_glow = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            m_glow.setDevicePixelRatio(dpr);
            m_glow.fill(Qt::transparent);
            QPainter p(&m_glow);
            const QRectF whole(QPointF(0, 0), QSizeF(square().size()));
            QRadialGradient light(whole.center(), whole.width() / 2);
            light.setColorAt(0, QColor(120, 160, 255, 150));
            light.setColorAt(1, QColor(120, 160, 255, 0));
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(light);
            p.drawEllipse(whole);
        }
        QPainter p(this);
        // The glow breathes by its opacity alone.
        const double opacity = 0.6 + 0.4 * std::abs(m_phase - 8) / 8.0;
        // In bands of rows, each under its own clip, as the window paints: Qt's raster engine
        // hands a copy of more than about 60 rows to its thread pool, which wakes its threads
        // for each frame. A plain program painting this square once a frame would not need
        // them either.
        constexpr int band = 60;
        for (const QRect& r : event->region())
            for (int top = r.top(); top <= r.bottom(); top += band) {
                const QRect part(r.left(), top, r.width(), std::min(band, r.bottom() + 1 - top));
                p.setClipRect(part);
                p.setOpacity(1);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(part, m_backdrop,
                            QRectF(part.x() * dpr, part.y() * dpr, part.width() * dpr,
                                   part.height() * dpr));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.setOpacity(opacity);
                p.drawImage(square().topLeft(), m_glow);
            }
    }

private:
    QRect square() const { return QRect(width() / 2 - 100, height() - 220, 200, 200); }

    QTimer m_timer;
    QImage m_backdrop;
    QImage m_glow;
    int m_phase = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool repaints = argc > 2 && std::strcmp(argv[1], "--repaint") == 0;
    const double framesPerSecond = repaints ? std::atof(argv[2]) : 0;
    if (repaints && !(framesPerSecond > 0 && framesPerSecond <= 240))
        return 2;
    QWidget* window =
        repaints ? static_cast<QWidget*>(new Repainting(framesPerSecond)) : new FirstFrame;
    window->resize(1280, 780);
    window->show();
    const int status = QApplication::exec();
    delete window;
    return status;
}
