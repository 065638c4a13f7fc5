#include "features/halvorn/PearlMark.h"

#include "shell/ScanRunModel.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/surfaces/BrandLogo.h"
#include "ui/surfaces/KeptBackdrop.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"

#include <QBackingStore>
#include <QFile>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnelle {

namespace {

// The ball's visual centre, slightly off its square's centre.
constexpr QPointF kBallAnchor{0.5009, 0.4974};
// The glow is drawn in thirtieths of its strength (at the overview's opacity no pixel changes by
// more than three levels of 255 from one step to the next, as with the backdrop's drift) and the
// ball turned by whole device pixels at its rim: finer steps than these look the same and would
// only cost frames.
constexpr double kGlowSteps = 30;

std::optional<QImage> load(const char* name)
{
    // Looked for first and read with its format named: a reader that fails, or has to guess,
    // loads every image-format plugin to ask each (in the window's first frame).
    const QString path = QStringLiteral(":/images/%1.png").arg(QLatin1String(name));
    if (!QFile::exists(path))
        return std::nullopt;
    QImage image(path, "PNG");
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

// The smallest rectangle of the image's pixels holding every pixel that is not fully
// transparent; empty when there is none.
QRect opaqueBounds(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0)
        return {};
    return {QPoint(left, top), QPoint(right, bottom)};
}

bool hasTurningArt()
{
    return PearlMark::ballImage() && PearlMark::ensoImage();
}

} // namespace

PearlMark::PearlMark(double size, double glowDiameter, QColor tint, double glowOpacity,
                     double breatheSeconds, bool isAnimated, QWidget* parent,
                     AnimationDriver* driver)
    : PearlMark(
          size, glowDiameter, [tint](const ThemeColors&) { return tint; }, glowOpacity,
          breatheSeconds, isAnimated, parent, driver)
{
}

PearlMark::PearlMark(double size, double glowDiameter, Tint tint, double glowOpacity,
                     double breatheSeconds, bool isAnimated, QWidget* parent,
                     AnimationDriver* driver)
    : ThemedWidget(parent), m_size(size), m_glowDiameter(glowDiameter), m_tint(std::move(tint)),
      m_glowOpacity(glowOpacity), m_breatheSeconds(breatheSeconds), m_animated(isAnimated),
      m_phase(new AnimatedValue(this, 0, driver)), m_spin(new AnimatedValue(this, 0, driver)),
      m_backdrop(new KeptBackdrop(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each repaints only when the step it shows moves on.
    m_phase->setSteps([this](double phase) { return glowStep(phase); }, [this] { glowStepped(); });
    m_spin->setSteps([this](double degrees) { return spinStep(degrees); }, [this] { update(); });
    m_phase->setPausedWhileAway(true);
    m_spin->setPausedWhileAway(true);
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

int PearlMark::glowMargin() const
{
    return PaintKit::pixelExtent(std::max(0.0, (m_glowDiameter - m_size) / 2));
}

QColor PearlMark::tint() const
{
    return m_tint(colors());
}

std::optional<QColor> PearlMark::drawnTint() const
{
    if (!m_layers.key)
        return std::nullopt;
    return QColor::fromRgba(std::get<2>(*m_layers.key));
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
    m_spin->resetSteps(); // a step is a pixel at the rim of the new size
    updateGeometry();
    repaintWhole();
}

void PearlMark::appeared()
{
    start();
}

void PearlMark::hideEvent(QHideEvent* event)
{
    // Hidden values stop ticking by themselves; at rest until shown again.
    m_phase->set(0);
    m_spin->set(0);
    ThemedWidget::hideEvent(event);
}

void PearlMark::start()
{
    // Each start begins from a dim glow and 0°; the resting state is full glow and 0°.
    m_phase->set(0);
    m_spin->set(0);
    if (m_animated && isVisible()) {
        if (m_breatheSeconds > 0)
            m_phase->animateTo(2, Animation::linear(2 * m_breatheSeconds).repeatForever(false));
        m_spin->animateTo(360, Animation::linear(spinSeconds).repeatForever(false));
    }
    repaintWhole();
}

void PearlMark::repaintWhole()
{
    update();
    m_glowOnScreen = drawnGlowStep();
}

void PearlMark::glowStepped()
{
    // Every pixel on screen shows the step noted last (a repaint under way draws the newest),
    // except under see-through widgets above, which are followed tile by tile; what lies
    // outside the area of the move is the same at both steps.
    const long step = drawnGlowStep();
    const std::optional<long> shown = std::exchange(m_glowOnScreen, step);
    if (!shown) {
        update();
        return;
    }
    QRegion area = glowStepArea(*shown, step);
    // A repaint that touches a see-through widget above the mark repaints everything beneath it
    // too: such tiles wait until what they show is more than a level off.
    if (!hasTurningArt() && m_backdrop->current()) {
        const Above& above = tilesAbove();
        m_covered.tiles = above.area;
        // A tile no longer covered is repainted as the rest of the mark, and what it shows is
        // not followed there: should a widget come over it again, it is repainted once first.
        m_covered.known &= above.area;
        if (!above.tiles.empty()) {
            area -= above.area;
            area += coveredTilesToRepaint(above.tiles, step);
        }
    }
    update(area);
}

const PearlMark::Above& PearlMark::tilesAbove()
{
    if (!m_above.covered) {
        for (const QPointer<QWidget>& w : m_above.watched)
            if (w)
                w->removeEventFilter(this);
        m_above.watched.clear();
        const auto watch = [&](QWidget* w) {
            w->installEventFilter(this);
            m_above.watched.emplace_back(w);
        };
        for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) {
            QWidget* parent = w->parentWidget();
            if (!parent)
                break;
            watch(w);
            watch(parent);
            const QObjectList& siblings = parent->children();
            for (auto i = siblings.indexOf(w) + 1; i < siblings.size(); ++i)
                if (auto* sibling = qobject_cast<QWidget*>(siblings.at(i)))
                    watch(sibling);
        }
        m_above.covered = coveredAbove();
        m_above.tilesFor.reset();
    }
    const Layers& drawn = layers();
    if (m_above.tilesFor != drawn.key) {
        m_above.tiles.clear();
        m_above.area = QRegion();
        for (const Tile& tile : drawn.tiles)
            if (m_above.covered->intersects(tile.area)) {
                m_above.tiles.push_back(tile);
                m_above.area += tile.area;
            }
        m_above.tilesFor = drawn.key;
    }
    return m_above;
}

bool PearlMark::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        m_above.covered.reset();
        break;
    default:
        break;
    }
    return ThemedWidget::eventFilter(watched, event);
}

QRegion PearlMark::coveredAbove() const
{
    // As Qt decides what to paint again: the widgets after the mark and after each of its
    // ancestors among their siblings are stacked above it.
    QRegion covered;
    for (const QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent)
            break;
        const QPoint offset = mapFrom(parent, QPoint(0, 0));
        const QObjectList& siblings = parent->children();
        for (auto i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings.at(i));
            if (!sibling || sibling->isWindow() || !sibling->isVisible() ||
                sibling->testAttribute(Qt::WA_OpaquePaintEvent))
                continue;
            const QRegion mask = sibling->mask();
            QRegion area = mask.isEmpty() ? QRegion(sibling->rect()) : mask;
            covered += area.translated(sibling->pos() + offset) & rect();
        }
    }
    return covered;
}

void PearlMark::drawOver(QImage& target, const QImage& beneath, const QRegion& clip,
                         double level) const
{
    const Layers& drawn = layers();
    QPainter p(&target);
    p.setClipRegion(clip);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), beneath);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(level);
    p.drawImage(QPointF(0, 0), drawn.glow);
    p.setOpacity(1);
    if (!drawn.art.isNull())
        p.drawImage(drawn.artAt, drawn.art);
}

QRegion PearlMark::coveredTilesToRepaint(const std::vector<Tile>& covered, long step)
{
    const QImage* beneath = m_backdrop->current();
    QRegion repaint, compared;
    for (const Tile& tile : covered) {
        if (m_covered.shown.size() != beneath->size() ||
            !(QRegion(tile.area) - m_covered.known).isEmpty())
            repaint += tile.area; // not drawn whole since the last change of size
        else
            compared += tile.area;
    }
    if (compared.isEmpty())
        return repaint;
    QImage& fresh = m_covered.fresh;
    if (fresh.size() != beneath->size()) {
        fresh = QImage(beneath->size(), QImage::Format_ARGB32_Premultiplied);
        fresh.setDevicePixelRatio(beneath->devicePixelRatio());
    }
    drawOver(fresh, *beneath, compared, static_cast<double>(step) / kGlowSteps);
    for (const Tile& tile : covered) {
        if (!compared.intersects(tile.area))
            continue;
        int worst = 0;
        for (int y = tile.pixels.top(); y <= tile.pixels.bottom() && worst <= 1; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(m_covered.shown.constScanLine(y));
            for (int x = tile.pixels.left(); x <= tile.pixels.right(); ++x)
                worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])),
                                  std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x]))});
        }
        if (worst > 1)
            repaint += tile.area;
    }
    return repaint;
}

long PearlMark::drawnGlowStep() const
{
    return std::lround(glowLevel() * kGlowSteps);
}

QRegion PearlMark::glowStepArea(long from, long to) const
{
    if (from == to)
        return {};
    const Layers& drawn = layers();
    const auto key = std::minmax(from, to);
    if (const auto it = drawn.stepAreas.find(key); it != drawn.stepAreas.end())
        return it->second;
    // The glow alone at each strength, laid as a frame lays it: where the two agree, the
    // frame's pixel is the same whatever lies under the glow and over it.
    const auto at = [&](long step) {
        QImage image(drawn.glow.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(drawn.glow.devicePixelRatio());
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setOpacity(static_cast<double>(step) / kGlowSteps);
        p.drawImage(QPointF(0, 0), drawn.glow);
        return image;
    };
    const QImage one = at(key.first);
    const QImage other = at(key.second);
    QRegion area;
    for (const Tile& tile : tiles()) {
        bool differs = false;
        for (int y = tile.pixels.top(); y <= tile.pixels.bottom() && !differs; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(one.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(other.constScanLine(y));
            differs = !std::equal(a + tile.pixels.left(), a + tile.pixels.right() + 1,
                                  b + tile.pixels.left());
        }
        if (differs)
            area += tile.area;
    }
    m_layers.stepAreas.emplace(key, area); // drawn is m_layers
    return area;
}

double PearlMark::glowAt(double phase)
{
    // Ease in and out from dim to lit over one half-cycle, then back.
    const double p = std::fmod(std::max(phase, 0.0), 2.0);
    const double linear = p <= 1.0 ? p : 2.0 - p;
    const double eased = (1 - std::cos(linear * std::numbers::pi)) / 2;
    return dimGlow + (1.0 - dimGlow) * eased;
}

double PearlMark::glowLevel() const
{
    if (!m_animated || m_breatheSeconds <= 0 || !m_phase->isAnimating())
        return 1.0;
    return static_cast<double>(m_phase->shownStep()) / kGlowSteps;
}

double PearlMark::spinDegrees() const
{
    if (!m_animated || !m_spin->isAnimating())
        return 0;
    if (!hasTurningArt())
        return std::fmod(m_spin->value(), 360.0); // drawn nowhere: never stepped
    if (m_size <= 0)
        return 0;
    // The angle whose rim has travelled the whole device pixels shown.
    const double rim = static_cast<double>(m_spin->shownStep()) / devicePixelRatioF();
    return std::fmod(rim / (std::numbers::pi * m_size) * 360.0, 360.0);
}

long PearlMark::glowStep(double phase) const
{
    return std::lround(glowAt(phase) * kGlowSteps);
}

long PearlMark::spinStep(double degrees) const
{
    // Without the ball's artwork nothing is drawn turning: the angle never asks for a frame.
    if (!hasTurningArt())
        return 0;
    const double rim = std::fmod(degrees, 360.0) / 360.0 * std::numbers::pi * m_size;
    return std::lround(std::clamp(rim * devicePixelRatioF(), 0.0, 1e6));
}

const PearlMark::Layers& PearlMark::layers() const
{
    const qreal dpr = devicePixelRatioF();
    const QColor tint = this->tint();
    const LayerKey key{m_size, m_glowDiameter, tint.rgba(), colors().fg.rgba(), dpr, size()};
    if (m_layers.key == key)
        return m_layers;
    const auto blank = [&] {
        QImage image(PaintKit::pixelExtent(width() * dpr), PaintKit::pixelExtent(height() * dpr),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    m_layers = Layers{key, blank(), QImage(), QPointF(), {}, {}};
    {
        const QSize pixels = m_layers.glow.size();
        constexpr int tile = 16; // device pixels
        for (int top = 0; top < pixels.height(); top += tile)
            for (int left = 0; left < pixels.width(); left += tile) {
                const QRect device(left, top, std::min(tile, pixels.width() - left),
                                   std::min(tile, pixels.height() - top));
                m_layers.tiles.push_back({QRectF(device.x() / dpr, device.y() / dpr,
                                                 device.width() / dpr, device.height() / dpr)
                                              .toAlignedRect(),
                                          device});
            }
    }
    {
        QPainter p(&m_layers.glow);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // The glow fades out inside the widget: one cut at the widget's edge would show as a
        // faint square. Where the widget has less room than the glow asks, the glow is smaller.
        const double radius = std::min(m_glowDiameter, std::min<double>(width(), height())) / 2;
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, PaintKit::withOpacity(tint, m_glowOpacity));
        glow.setColorAt(0.5, PaintKit::withOpacity(tint, m_glowOpacity * 0.35));
        glow.setColorAt(1, PaintKit::withOpacity(tint, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, radius, radius);
    }
    // The mark itself never moves unless the ball turns: drawn once.
    if (!hasTurningArt()) {
        QImage art = blank();
        {
            QPainter p(&art);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
            if (const auto& pearl = pearlImage())
                drawFitted(p, *pearl, square);
            else
                BrandLogo::paint(p, square, colors().fg);
        }
        const QRect covered = opaqueBounds(art);
        if (!covered.isEmpty()) {
            m_layers.art = art.copy(covered);
            m_layers.art.setDevicePixelRatio(dpr);
            m_layers.artAt = QPointF(covered.topLeft()) / dpr;
        }
    }
    return m_layers;
}

void PearlMark::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    const Layers& drawn = layers();
    const double level = glowLevel();
    const double degrees = spinDegrees();
    PaintKit::paintInBands(p, event->rect(), devicePixelRatioF(), [&] {
        m_backdrop->paint(p, event->rect());
        p.setOpacity(level);
        p.drawImage(QPointF(0, 0), drawn.glow);
        p.setOpacity(1);
        if (!hasTurningArt()) {
            if (!drawn.art.isNull())
                p.drawImage(drawn.artAt, drawn.art);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF pivot(square.left() + square.width() * kBallAnchor.x(),
                            square.top() + square.height() * kBallAnchor.y());
        p.save();
        p.translate(pivot);
        p.rotate(degrees);
        p.translate(-pivot);
        drawFitted(p, *ballImage(), square);
        p.restore();
        drawFitted(p, *ensoImage(), square);
    });
    // What went on screen under see-through widgets above, for the frames that decide whether
    // to repaint there (a render into a picture of its own puts nothing on screen).
    QBackingStore* store = window()->backingStore();
    const bool onScreen =
        store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice();
    const QImage* beneath = hasTurningArt() || !onScreen ? nullptr : m_backdrop->current();
    // Whole tiles, as the last step found them: a frame leaves or repaints a tile under those
    // widgets as one (a tile they reach later is not known here, and is repainted then).
    const QRegion covered = beneath ? m_covered.tiles & event->region() : QRegion();
    if (covered.isEmpty())
        return;
    if (m_covered.shown.size() != beneath->size()) {
        m_covered.shown = QImage(beneath->size(), QImage::Format_ARGB32_Premultiplied);
        m_covered.shown.setDevicePixelRatio(beneath->devicePixelRatio());
        m_covered.known = QRegion();
    }
    drawOver(m_covered.shown, *beneath, covered, level);
    m_covered.known += covered;
}

void PearlMarkItem::setGeometry(const QRect& rect)
{
    if (isEmpty())
        return;
    const QSize side = m_mark->sizeHint().boundedTo(rect.size());
    const Qt::Alignment align = alignment();
    int x = rect.x();
    int y = rect.y();
    if (align & Qt::AlignHCenter)
        x += (rect.width() - side.width()) / 2;
    else if (align & Qt::AlignRight)
        x += rect.width() - side.width();
    if (align & Qt::AlignVCenter)
        y += (rect.height() - side.height()) / 2;
    else if (align & Qt::AlignBottom)
        y += rect.height() - side.height();
    m_square = QRect(QPoint(x, y), side);
    int margin = m_mark->glowMargin();
    if (const QWidget* parent = m_mark->parentWidget()) {
        const QRect room = parent->rect();
        margin = std::min({margin, m_square.left() - room.left(), room.right() - m_square.right(),
                           m_square.top() - room.top(), room.bottom() - m_square.bottom()});
    }
    margin = std::max(margin, 0);
    m_mark->setGeometry(m_square.adjusted(-margin, -margin, margin, margin));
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
