#include "features/halvorn/PearlMark.h"

#include "shell/ScanRunModel.h"
#include "ui/AppFont.h"
#include "ui/BrandLogo.h"
#include "ui/PaintKit.h"
#include "ui/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace varnelle {

namespace {

// The ball's visual centre, slightly off its square's centre.
constexpr QPointF kBallAnchor{0.5009, 0.4974};
constexpr int kFrameMs = 33;

std::optional<QImage> load(const char* name)
{
    QImage image(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
    if (image.isNull())
        return std::nullopt;
    return image;
}

void drawFitted(QPainter& p, const QImage& image, const QRectF& frame)
{
    QSizeF size = image.size();
    size.scale(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
    p.drawImage(target, image);
}

} // namespace

PearlMark::PearlMark(double size, double glowDiameter, QColor tint, double glowOpacity,
                     double breatheSeconds, bool isAnimated, QWidget* parent)
    : ThemedWidget(parent), m_size(size), m_glowDiameter(glowDiameter), m_tint(tint),
      m_glowOpacity(glowOpacity), m_breatheSeconds(breatheSeconds), m_animated(isAnimated)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const std::optional<QImage>& PearlMark::ballImage()
{
    static const std::optional<QImage> image = load("LogoBall");
    return image;
}

const std::optional<QImage>& PearlMark::ensoImage()
{
    static const std::optional<QImage> image = load("LogoEnso");
    return image;
}

const std::optional<QImage>& PearlMark::pearlImage()
{
    static const std::optional<QImage> image = load("LogoBallPearl");
    return image;
}

QSize PearlMark::sizeHint() const
{
    const int side = PaintKit::pixelExtent(m_size);
    return {side, side};
}

void PearlMark::setAnimated(bool animated)
{
    m_animated = animated;
    start();
}

void PearlMark::setMarkSize(double size, double glowDiameter)
{
    if (size == m_size && glowDiameter == m_glowDiameter)
        return;
    m_size = size;
    m_glowDiameter = glowDiameter;
    updateGeometry();
    update();
}

void PearlMark::appeared()
{
    start();
}

void PearlMark::hideEvent(QHideEvent* event)
{
    m_frames.stop();
    ThemedWidget::hideEvent(event);
}

void PearlMark::start()
{
    // Each start begins from a dim glow and 0°; the resting state is full glow and 0°.
    m_clock.restart();
    if (m_animated && isVisible())
        m_frames.start();
    else
        m_frames.stop();
    update();
}

double PearlMark::glowLevel() const
{
    if (!m_animated || !m_clock.isValid() || m_breatheSeconds <= 0)
        return 1.0;
    // Ease in and out from dim to lit over one half-cycle, then back.
    const double t = m_clock.elapsed() / 1000.0 / m_breatheSeconds;
    const double phase = std::fmod(t, 2.0);
    const double linear = phase <= 1.0 ? phase : 2.0 - phase;
    const double eased = (1 - std::cos(linear * std::numbers::pi)) / 2;
    return dimGlow + (1.0 - dimGlow) * eased;
}

double PearlMark::spinDegrees() const
{
    if (!m_animated || !m_clock.isValid())
        return 0;
    return std::fmod(m_clock.elapsed() / 1000.0 / spinSeconds * 360.0, 360.0);
}

void PearlMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    const QPointF centre = square.center();

    // The glow: drawn past the square when it is wider (the parent does not clip it away
    // entirely, but the layout keeps the square's size).
    const double radius = m_glowDiameter / 2;
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, PaintKit::withOpacity(m_tint, m_glowOpacity));
    glow.setColorAt(0.5, PaintKit::withOpacity(m_tint, m_glowOpacity * 0.35));
    glow.setColorAt(1, PaintKit::withOpacity(m_tint, 0));
    p.save();
    p.setOpacity(glowLevel());
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
    p.restore();

    const auto& ball = ballImage();
    if (ball && ensoImage()) {
        const QPointF pivot(square.left() + square.width() * kBallAnchor.x(),
                            square.top() + square.height() * kBallAnchor.y());
        p.save();
        p.translate(pivot);
        p.rotate(spinDegrees());
        p.translate(-pivot);
        drawFitted(p, *ball, square);
        p.restore();
        drawFitted(p, *ensoImage(), square);
    } else if (const auto& pearl = pearlImage()) {
        drawFitted(p, *pearl, square);
    } else {
        BrandLogo::paint(p, square, colors().fg);
    }
}

LiveScanPathLine::LiveScanPathLine(ScanPathModel* path, QWidget* parent)
    : ThemedWidget(parent), m_path(path)
{
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(path, &ScanPathModel::pathChanged, this, &LiveScanPathLine::sync);
    sync();
}

void LiveScanPathLine::sync()
{
    setVisible(m_path->path().has_value());
    update();
}

namespace {
QFont pathFont()
{
    return AppFont::monospaced(12, QFont::Normal);
}
} // namespace

QString LiveScanPathLine::displayedText() const
{
    const QString path = m_path->path().value_or(QString());
    return QFontMetricsF(pathFont()).elidedText(path, Qt::ElideMiddle, std::max(1, width() - 16));
}

QSize LiveScanPathLine::sizeHint() const
{
    const QFontMetricsF metrics(pathFont());
    const double width = metrics.horizontalAdvance(m_path->path().value_or(QString())) + 16;
    return {PaintKit::pixelExtent(std::min(width, 640.0)),
            PaintKit::pixelExtent(metrics.height() + 8)};
}

QSize LiveScanPathLine::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void LiveScanPathLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(pathFont());
    const QString shown = displayedText();
    // The pill hugs the text, centred in the line.
    const double pillWidth = std::min<double>(width(), metrics.horizontalAdvance(shown) + 16);
    const QRectF pill((width() - pillWidth) / 2, 0, pillWidth, height());
    p.fillPath(PaintKit::continuousRoundedRect(pill, 8), colors().panel);
    p.setFont(pathFont());
    p.setPen(colors().muted);
    p.drawText(pill.adjusted(8, 4, -8, -4), Qt::AlignCenter, shown);
}

} // namespace varnelle
