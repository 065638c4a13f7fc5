#include "ui/surfaces/AuroraBackground.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/theme/PaintKit.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace varnelle {

namespace {
// The step of the drift a phase is drawn at.
long driftStepOf(double drift);
// The drift's steps are about two seconds apart, the longest wait between two (at a turn) is
// under three.
constexpr int kDriftLookMs = 3000;
} // namespace

AuroraBackground::AuroraBackground(QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_drift(new AnimatedValue(this, 0.0, driver))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The drift is drawn in steps, and each wakes the window only when it falls due; a step
    // may be shown a little early or late, to share a frame with another motion's.
    m_drift->setSteps(
        driftStepOf, [this] { onFrame(); }, kDriftLookMs);
    // The drift is there for looks: it rests while the window is not the active one.
    m_drift->setPausedWhileAway(true);
}

AuroraBackground* AuroraBackground::putBehind(QWidget* content, AnimationDriver* driver)
{
    auto* aurora = new AuroraBackground(content, driver);
    aurora->setAttribute(Qt::WA_TransparentForMouseEvents);
    aurora->setGeometry(content->rect());
    aurora->lower();
    content->installEventFilter(aurora);
    return aurora;
}

bool AuroraBackground::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return ThemedWidget::eventFilter(watched, event);
}

AuroraBackground::Glows AuroraBackground::glows(QSizeF size, double drift)
{
    Glows g;
    const double w = size.width();
    const double h = size.height();
    g.diameter = 0.9 * std::min(w, h);
    const double d = g.diameter;
    const double p = std::isfinite(drift) ? std::clamp(drift, 0.0, 1.0) : 0.0;
    g.centerOne = QPointF(-0.35 * d + 18 * p + d / 2, -0.35 * d - 14 * p + d / 2);
    g.centerTwo = QPointF(w - 0.65 * d - 16 * p + d / 2, h - 0.65 * d + 12 * p + d / 2);
    return g;
}

double AuroraBackground::drift() const
{
    return m_drift->value();
}

bool AuroraBackground::isDrifting() const
{
    return m_drift->isAnimating();
}

void AuroraBackground::paint(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
                             bool reduceTransparency, double drift)
{
    painter.save();
    const QBrush gradient = PaintKit::linearGradient(
        rect, {0, 0}, {1, 1},
        {{0.0, colors.bgGradientTop}, {0.5, colors.bgGradientMid}, {1.0, colors.bgGradientBot}});
    PaintKit::paintInRowBands(painter, rect,
                              [&](QPainter& band) { band.fillRect(rect, gradient); });
    if (!reduceTransparency) {
        painter.setClipRect(rect);
        const Glows g = glows(rect.size(), drift);
        const double d = g.diameter;
        const QPointF o = rect.topLeft();
        const auto circle = [&](QPointF c) {
            return QRectF(o.x() + c.x() - d / 2, o.y() + c.y() - d / 2, d, d);
        };
        PaintKit::drawBlurredEllipse(
            painter, circle(g.centerOne),
            PaintKit::withOpacity(colors.accent, colors.isDark ? 0.35 : 0.22), 90);
        PaintKit::drawBlurredEllipse(
            painter, circle(g.centerTwo),
            PaintKit::withOpacity(colors.accent2, colors.isDark ? 0.3 : 0.18), 100);
    }
    painter.restore();
}

namespace {
QColor glowOneColor(const ThemeColors& c)
{
    return PaintKit::withOpacity(c.accent, c.isDark ? 0.35 : 0.22);
}
QColor glowTwoColor(const ThemeColors& c)
{
    return PaintKit::withOpacity(c.accent2, c.isDark ? 0.3 : 0.18);
}
constexpr double kSigmaOne = 90;
constexpr double kSigmaTwo = 100;
constexpr double kDriftReach = 20; // the glows travel at most 18 px across and 14 down
// The longest way a glow travels in one direction: glow one's 18 across and 14 up.
const double kLongestPath = std::hypot(18.0, 14.0);
// How far a glow moves between two frames. Blurred over a hundred pixels, a glow moved by one
// pixel already changes some pixels of the backdrop by two levels of 255 (the blur is computed
// at a reduced resolution), and moved by six pixels still by no more than three, while every
// frame repaints the whole window and all that is drawn over it. So a frame is due every six
// pixels of travel (four or five frames each way): changes no one tells from those of a drift
// painted pixel by pixel, at a sixth of its frames.
constexpr double kTravelPerFrame = 6;
// The drift goes back and forth between a few steps. Each step's frame is kept once composed,
// while all of them together fit in this many bytes (a window of 1280 × 780 at one device
// pixel a point takes 20 MB): a step then composes nothing, it shows a frame again. A larger
// backdrop composes each step's changed area again in its one frame.
constexpr qint64 kKeptFramesBudget = 24ll * 1024 * 1024;

// The drift is drawn at steps of its phase; each frame is the backdrop as the smooth motion
// has it at that step. In points, not device pixels: at twice the pixel ratio the blur spans
// twice the pixels, so a level changes at the same distance in points.
int driftSteps()
{
    return std::max(1, static_cast<int>(std::ceil(kLongestPath / kTravelPerFrame)));
}

double stepped(double drift, int steps)
{
    const double p = std::isfinite(drift) ? std::clamp(drift, 0.0, 1.0) : 0.0;
    return std::round(p * steps) / steps;
}

long driftStepOf(double drift)
{
    const int steps = driftSteps();
    return std::lround(stepped(drift, steps) * steps);
}

// For each row of a premultiplied image, the columns [first, last) between its first and its
// last pixel that is not wholly clear; {0, 0} for a clear row.
std::vector<std::pair<int, int>> coloredColumns(const QImage& image)
{
    std::vector<std::pair<int, int>> rows(static_cast<size_t>(std::max(0, image.height())));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && line[first] == 0)
            ++first;
        int last = image.width();
        while (last > first && line[last - 1] == 0)
            --last;
        rows[static_cast<size_t>(y)] = first < last ? std::pair{first, last} : std::pair{0, 0};
    }
    return rows;
}

QPainterPath circleAt(QPointF centre, double d)
{
    QPainterPath path;
    path.addEllipse(QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d));
    return path;
}
} // namespace

void AuroraBackground::ensureLayers()
{
    const qreal dpr = devicePixelRatioF();
    const ThemeColors& c = colors();
    const bool rt = reduceTransparency();
    if (m_layers.size == size() && m_layers.dpr == dpr && m_layers.colors == c &&
        m_layers.reduceTransparency == rt && !m_layers.gradient.isNull())
        return;
    ++m_renders;
    ++m_shownSerial;
    m_layers = Layers{size(), dpr, c, rt, {}, {}, {}, {}, {}, {}, {}};
    const QSize device(PaintKit::pixelExtent(width() * dpr), PaintKit::pixelExtent(height() * dpr));
    m_layers.gradient = QImage(device.expandedTo({1, 1}), QImage::Format_RGB32);
    m_layers.gradient.setDevicePixelRatio(dpr);
    {
        QPainter p(&m_layers.gradient);
        paint(p, QRectF(rect()), c, true, 0); // the gradient alone
    }
    if (!rt) {
        // The glows' shapes do not change with the drift, only their places. The blur is
        // computed at a reduced resolution; scale it up once here, not at every paint.
        const Glows g = glows(QSizeF(size()), 0);
        const auto [originOne, originTwo] = glowOrigins(0);
        const auto cut = [&](const QImage& blurred, QPoint origin, QPoint* offset) {
            const QRect full(origin, (blurred.deviceIndependentSize() * dpr).toSize());
            const int slack = PaintKit::pixelExtent(kDriftReach * dpr);
            const QRect visible =
                full & QRect(QPoint(0, 0), device).adjusted(-slack, -slack, slack, slack);
            if (visible.isEmpty())
                return QImage();
            QImage out(visible.size(), QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            {
                QPainter p(&out);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(full.translated(-visible.topLeft())), blurred);
            }
            out.setDevicePixelRatio(dpr);
            *offset = visible.topLeft() - origin;
            return out;
        };
        double margin = 0;
        m_layers.one = cut(PaintKit::blurredImage(circleAt(g.centerOne, g.diameter),
                                                  glowOneColor(c), kSigmaOne, dpr, &margin),
                           originOne, &m_layers.offsetOne);
        m_layers.two = cut(PaintKit::blurredImage(circleAt(g.centerTwo, g.diameter),
                                                  glowTwoColor(c), kSigmaTwo, dpr, &margin),
                           originTwo, &m_layers.offsetTwo);
        m_layers.coloredOne = coloredColumns(m_layers.one);
        m_layers.coloredTwo = coloredColumns(m_layers.two);
    }
}

std::pair<QPoint, QPoint> AuroraBackground::glowOrigins(double drift) const
{
    const qreal dpr = devicePixelRatioF();
    const Glows g = glows(QSizeF(size()), drift);
    const auto origin = [&](QPointF centre, double margin) {
        const QPointF logical(centre.x() - g.diameter / 2 - margin,
                              centre.y() - g.diameter / 2 - margin);
        return QPoint(static_cast<int>(std::lround(std::clamp(logical.x() * dpr, -1e9, 1e9))),
                      static_cast<int>(std::lround(std::clamp(logical.y() * dpr, -1e9, 1e9))));
    };
    const double m1 = std::ceil(3.0 * kSigmaOne) + 1.0;
    const double m2 = std::ceil(3.0 * kSigmaTwo) + 1.0;
    return {origin(g.centerOne, m1), origin(g.centerTwo, m2)};
}

double AuroraBackground::drawnDrift() const
{
    return reduceMotion() ? 0.0 : static_cast<double>(m_drift->shownStep()) / driftSteps();
}

bool AuroraBackground::isPaused() const
{
    return m_drift->isPaused();
}

void AuroraBackground::onFrame()
{
    // Without the glows nothing moves.
    if (reduceTransparency())
        return;
    ensureLayers();
    const auto origins = glowOrigins(drawnDrift());
    if (m_composed.renders != m_renders || m_composed.frame.isNull()) {
        update(); // nothing composed for these layers yet: the first paint draws it all
        return;
    }
    if (origins == m_composed.origins)
        return;
    const auto from = m_composed.origins;
    keep(m_composed);
    const auto known = std::find_if(m_stepAreas.begin(), m_stepAreas.end(), [&](const StepArea& s) {
        return (s.one == from && s.other == origins) || (s.one == origins && s.other == from);
    });
    // The area a step to the frame `to` changes: known from a step between the same two
    // frames before, or found by comparing them and remembered.
    const auto areaTo = [&](const QImage& to) {
        if (known != m_stepAreas.end())
            return known->area;
        const QRegion area = changedArea(m_composed.frame, to);
        m_stepAreas.push_back({from, origins, area});
        return area;
    };
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&](const Composed& c) { return c.origins == origins; });
    // Where the frames are kept, what a step repaints is settled below from the frames alone.
    if (kept != m_kept.end()) {
        // A step to a frame composed before: nothing is composed, the frame is shown again.
        m_composed = *kept;
    } else if (known != m_stepAreas.end() && !keepsFrames()) {
        // A step taken before: only its area changes, composed again in place.
        m_lastStepArea = known->area;
        composeInto(m_composed.frame, origins, m_lastStepArea);
        m_composed.origins = origins;
    } else {
        QImage next = compose(origins);
        m_lastStepArea = keepsFrames() ? QRegion() : areaTo(next);
        m_composed = {std::move(next), origins, m_renders};
    }
    if (keepsFrames()) {
        // What the window shows moves on only where the step changes a pixel by more than a level.
        keep(m_composed);
        const auto shown = std::find_if(m_kept.begin(), m_kept.end(), [&](const Composed& c) {
            return c.origins == m_composed.origins;
        });
        m_shownStep = static_cast<int>(shown - m_kept.begin());
    } else {
        m_shownStep = -1;
    }
    if (m_shownStep >= 0 && m_shownStep < 32) {
        m_lastShownArea = settle(m_shownStep);
    } else {
        m_shownStep = -1;
        m_tileSteps.clear();
        m_lastShownArea = keepsFrames() ? QRegion(rect()) : m_lastStepArea;
    }
    if (m_lastShownArea.isEmpty())
        return;
    ++m_shownSerial;
    update(m_lastShownArea);
    emit shownChanged(m_lastShownArea);
}

int AuroraBackground::tilePixels() const
{
    return std::max(1, static_cast<int>(std::lround(32 * m_layers.dpr)));
}

int AuroraBackground::tileColumns() const
{
    return (m_composed.frame.width() + tilePixels() - 1) / tilePixels();
}

QRect AuroraBackground::tileArea(int index) const
{
    const int tile = tilePixels();
    const QRectF device(index % tileColumns() * tile, index / tileColumns() * tile, tile, tile);
    const qreal dpr = m_layers.dpr;
    return QRectF(device.topLeft() / dpr, device.size() / dpr).toAlignedRect() & rect();
}

const std::vector<uchar>& AuroraBackground::tileDifferences(int one, int other)
{
    const auto key = std::minmax(one, other);
    auto found = m_tileDifferences.find(key);
    if (found != m_tileDifferences.end())
        return found->second;
    // Worked out once for each pair of kept frames: the drift takes the same few steps again.
    const QImage& a = m_kept[static_cast<size_t>(one)].frame;
    const QImage& b = m_kept[static_cast<size_t>(other)].frame;
    const int tile = tilePixels(), columns = tileColumns();
    const int rows = (a.height() + tile - 1) / tile;
    std::vector<uchar> worst(static_cast<size_t>(columns * rows), 0);
    for (int y = 0; y < a.height(); ++y) {
        const uchar* lineA = a.constScanLine(y);
        const uchar* lineB = b.constScanLine(y);
        for (int column = 0; column < columns; ++column) {
            const int from = column * tile * 4, to = std::min(a.width(), (column + 1) * tile) * 4;
            uchar most = 0;
            for (int i = from; i < to; ++i) {
                const uchar x = lineA[i], z = lineB[i];
                const uchar d = x > z ? x - z : z - x;
                most = d > most ? d : most;
            }
            uchar& cell = worst[static_cast<size_t>(y / tile * columns + column)];
            cell = std::max(cell, most);
        }
    }
    return m_tileDifferences.emplace(key, std::move(worst)).first->second;
}

QRegion AuroraBackground::settle(int target)
{
    const int tile = tilePixels(), columns = tileColumns();
    const int rows = (m_composed.frame.height() + tile - 1) / tile;
    const quint32 targetBit = 1u << target;
    if (m_tileSteps.size() != static_cast<size_t>(columns * rows)) {
        m_tileSteps.assign(static_cast<size_t>(columns * rows), targetBit);
        return QRegion(rect());
    }
    QRegion changed;
    for (int row = 0; row < rows; ++row) {
        int runStart = -1;
        const auto close = [&](int end) {
            if (runStart >= 0)
                changed += tileArea(row * columns + runStart) | tileArea(row * columns + end - 1);
            runStart = -1;
        };
        for (int column = 0; column < columns; ++column) {
            const auto index = static_cast<size_t>(row * columns + column);
            bool farOff = false;
            for (quint32 others = m_tileSteps[index] & ~targetBit; others && !farOff;
                 others &= others - 1)
                farOff = tileDifferences(std::countr_zero(others), target)[index] > 1;
            if (!farOff) {
                close(column);
                continue;
            }
            m_tileSteps[index] = targetBit; // repainted whole
            if (runStart < 0)
                runStart = column;
        }
        close(columns);
    }
    return changed;
}

void AuroraBackground::noteShown(const QRegion& area)
{
    if (m_tileSteps.empty() || m_shownStep < 0)
        return;
    const int tile = tilePixels(), columns = tileColumns();
    const int rows = static_cast<int>(m_tileSteps.size()) / columns;
    const qreal dpr = m_layers.dpr;
    const quint32 bit = 1u << m_shownStep;
    for (const QRect& r : area) {
        const int left = std::max(0, static_cast<int>(r.left() * dpr) / tile);
        const int right = std::min(columns - 1, static_cast<int>((r.right() + 1) * dpr - 1) / tile);
        const int top = std::max(0, static_cast<int>(r.top() * dpr) / tile);
        const int bottom = std::min(rows - 1, static_cast<int>((r.bottom() + 1) * dpr - 1) / tile);
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
                m_tileSteps[static_cast<size_t>(row * columns + column)] |= bit;
    }
}

bool AuroraBackground::keepsFrames() const
{
    const qint64 frameBytes = m_composed.frame.sizeInBytes();
    return frameBytes > 0 && frameBytes * (driftSteps() + 1) <= kKeptFramesBudget;
}

void AuroraBackground::keep(const Composed& frame)
{
    if (frame.frame.isNull() || frame.renders != m_renders || !keepsFrames())
        return;
    const bool known = std::any_of(m_kept.begin(), m_kept.end(),
                                   [&](const Composed& c) { return c.origins == frame.origins; });
    if (!known)
        m_kept.push_back(frame); // shares the pixels: the frame is never drawn into again
}

void AuroraBackground::appeared()
{
    if (reduceMotion()) {
        m_drift->set(0.0);
        return;
    }
    if (!m_drift->isAnimating())
        m_drift->animateTo(1.0, Animation::easeInOut(9).repeatForever(true));
}

void AuroraBackground::reduceMotionChanged(bool reduceMotion)
{
    if (reduceMotion)
        m_drift->set(0.0);
    m_composed.renders = -1; // composed again at the drift's place now
    update();
}

void AuroraBackground::paintEvent(QPaintEvent* event)
{
    ++m_paints;
    if (m_renders == 0) {
        paintFirstFrame(event->region());
        return;
    }
    ensureLayers();
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const QImage& frame = shownFrame();
    // Most repaints are the small areas under animations drawn above the backdrop: an opaque
    // copy of the composed frame, which never blends the large glows again. Two animations far
    // apart repaint in one frame; each of their areas is banded on its own.
    for (const QRect& r : event->region()) {
        // Clipped to its own rectangle each part is copied row by row. Under the whole
        // region left as the clip (the orb's bands, the mark beside it) Qt would blend the
        // copy span by span, several times slower.
        p.setClipRect(r);
        const QRectF source(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
        PaintKit::paintInBands(p, r, dpr, [&] { p.drawImage(QRectF(r), frame, source); });
    }
    noteShown(event->region());
}

void AuroraBackground::paintFirstFrame(const QRegion& region)
{
    // The window's first frame waits for the backdrop: drawn straight from the blurred glows
    // it costs a third of rendering the layers, composing a frame and copying it. The layers
    // follow once the frame is on the screen, and the backdrop is drawn from them again then,
    // so what stays on the screen is the composed frame every later step is measured against.
    {
        QPainter p(this);
        p.setClipRegion(region);
        paint(p, QRectF(rect()), colors(), reduceTransparency(), drawnDrift());
    }
    if (m_layersPending)
        return;
    m_layersPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layersPending = false;
        if (m_renders != 0)
            return; // a frame of the drift has rendered them meanwhile
        ensureLayers();
        update();
    });
}

const QImage& AuroraBackground::shownFrame()
{
    if (m_layers.reduceTransparency)
        return m_layers.gradient;
    if (m_composed.renders != m_renders || m_composed.frame.isNull()) {
        // New layers (a new size, palette or pixel ratio) repaint the whole window.
        const auto origins = glowOrigins(drawnDrift());
        m_composed = {compose(origins), origins, m_renders};
        m_stepAreas.clear();
        m_kept.clear();
        m_tileSteps.clear();
        m_tileDifferences.clear();
        keep(m_composed);
        m_shownStep = m_kept.empty() ? -1 : 0;
        if (m_shownStep == 0) {
            const int rows = (m_composed.frame.height() + tilePixels() - 1) / tilePixels();
            m_tileSteps.assign(static_cast<size_t>(rows * tileColumns()), 1u);
        }
        ++m_shownSerial;
        emit shownChanged(QRegion(rect()));
    }
    return m_composed.frame;
}

AuroraBackground* AuroraBackground::behind(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QWidget* window = widget->window();
    for (QWidget* ancestor = widget->parentWidget(); ancestor;
         ancestor = ancestor->parentWidget()) {
        // Two backdrops at one level (a page's own over the window's): which one lies beneath
        // is not known here, and the widget is drawn see-through over whatever does.
        AuroraBackground* found = nullptr;
        int count = 0;
        for (AuroraBackground* candidate : ancestor->findChildren<AuroraBackground*>()) {
            if (candidate->window() != window || candidate->isHidden() ||
                candidate->isAncestorOf(widget))
                continue;
            found = candidate;
            ++count;
        }
        if (count > 0)
            return count == 1 ? found : nullptr;
        if (ancestor == window)
            break;
    }
    return nullptr;
}

quint64 AuroraBackground::shownSerial()
{
    // Before the layers exist the backdrop is drawn straight from the glows; the layers follow
    // at once and change the serial.
    if (m_renders == 0)
        return 0;
    ensureLayers();
    (void)shownFrame();
    return m_shownSerial;
}

QImage AuroraBackground::shownArea(const QRect& area)
{
    const qreal dpr = devicePixelRatioF();
    const QSize device(PaintKit::pixelExtent(area.width() * dpr),
                       PaintKit::pixelExtent(area.height() * dpr));
    if (m_renders == 0) {
        // As the window's first frame draws it: straight from the glows, without waiting for
        // the layers.
        QImage out(device.expandedTo({1, 1}), QImage::Format_RGB32);
        out.setDevicePixelRatio(dpr);
        QPainter p(&out);
        p.translate(-QPointF(area.topLeft()));
        paint(p, QRectF(rect()), colors(), reduceTransparency(), drawnDrift());
        return out;
    }
    ensureLayers();
    const QImage& frame = shownFrame();
    const QPoint corner(static_cast<int>(std::lround(area.x() * dpr)),
                        static_cast<int>(std::lround(area.y() * dpr)));
    noteShown(area); // the copy goes on the screen
    const QRect pixels(corner, device);
    const bool kept = std::any_of(m_kept.begin(), m_kept.end(), [&](const Composed& c) {
        return c.frame.cacheKey() == frame.cacheKey();
    });
    // (Qt copies a picture over another's pixels to give it a pixel ratio other than 1.)
    if (!kept || !frame.rect().contains(pixels) || frame.depth() != 32 || dpr != 1.0) {
        QImage out = frame.copy(pixels);
        out.setDevicePixelRatio(dpr);
        return out;
    }
    // A kept frame is never drawn into again: the area is read where it lies, and the frame's
    // pixels live as long as the picture does. Whoever draws into the picture gets a copy.
    auto* holder = new QImage(frame);
    QImage out(
        holder->constBits() + static_cast<qsizetype>(pixels.y()) * holder->bytesPerLine() +
            static_cast<qsizetype>(pixels.x()) * 4,
        pixels.width(), pixels.height(), holder->bytesPerLine(), holder->format(),
        [](void* held) { delete static_cast<QImage*>(held); }, holder);
    out.setDevicePixelRatio(dpr);
    return out;
}

QImage AuroraBackground::compose(const std::pair<QPoint, QPoint>& origins) const
{
    QImage frame = m_layers.gradient.copy();
    frame.setDevicePixelRatio(m_layers.dpr);
    composeInto(frame, origins, QRegion());
    return frame;
}

void AuroraBackground::composeInto(QImage& frame, const std::pair<QPoint, QPoint>& origins,
                                   const QRegion& area) const
{
    // The gradient with both glows at this step of the drift, in whole device pixels, one
    // image pixel to one screen pixel. Within `area` the gradient is laid down again first;
    // an empty area means the frame holds the bare gradient everywhere. The glows are drawn one
    // rectangle at a time: under a clip of one rectangle Qt copies and blends the images on
    // this thread, where a clip of many hands each tall blend to its thread pool.
    const qreal dpr = m_layers.dpr;
    // At a whole pixel ratio the gradient is laid down again row by row, a plain copy of the
    // same pixels the painter would copy at several times the cost; the frame is the
    // gradient's size and format.
    const bool copiesRows = !area.isEmpty() && dpr == std::round(dpr) &&
                            frame.size() == m_layers.gradient.size() &&
                            frame.format() == m_layers.gradient.format() && frame.depth() == 32;
    if (copiesRows) {
        const int ratio = static_cast<int>(dpr);
        const QRect bounds = frame.rect();
        for (const QRect& r : area) {
            const QRect device =
                QRect(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio) & bounds;
            if (device.isEmpty())
                continue;
            const auto bytes = static_cast<size_t>(device.width()) * 4;
            for (int y = device.top(); y <= device.bottom(); ++y)
                std::memcpy(frame.scanLine(y) + device.left() * 4,
                            m_layers.gradient.constScanLine(y) + device.left() * 4, bytes);
        }
    }
    QPainter p(&frame);
    const auto glows = [&] {
        if (!m_layers.one.isNull())
            p.drawImage(QPointF(origins.first + m_layers.offsetOne) / dpr, m_layers.one);
        if (!m_layers.two.isNull())
            p.drawImage(QPointF(origins.second + m_layers.offsetTwo) / dpr, m_layers.two);
    };
    if (area.isEmpty()) {
        glows();
        return;
    }
    // Each glow is blended only over the part of the rectangle where it holds any colour: most
    // of a glow's square image is clear (its corners, and all of it far from its circle), and a
    // clear pixel blended leaves the pixel under it as it was.
    const auto glowWithin = [&](const QRect& r, const QImage& image, QPoint corner,
                                const std::vector<std::pair<int, int>>& colored) {
        if (image.isNull())
            return;
        // The rectangle in the image's device pixels.
        const QRect device = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr)
                                 .toAlignedRect()
                                 .translated(-corner) &
                             image.rect();
        int left = image.width(), right = 0, top = -1, bottom = -1;
        for (int y = device.top(); y <= device.bottom(); ++y) {
            const auto [first, last] = colored[static_cast<size_t>(y)];
            if (first >= last || last <= device.left() || first > device.right())
                continue;
            left = std::min(left, first);
            right = std::max(right, last);
            if (top < 0)
                top = y;
            bottom = y;
        }
        if (top < 0)
            return;
        // Back in widget coordinates, widened to whole points (more clear pixels only).
        const QRectF part(QPointF(left + corner.x(), top + corner.y()) / dpr,
                          QPointF(right + corner.x(), bottom + 1 + corner.y()) / dpr);
        p.setClipRect(part.toAlignedRect() & r);
        p.drawImage(QPointF(corner) / dpr, image);
    };
    for (const QRect& r : area) {
        if (!copiesRows) {
            p.setClipRect(r);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPointF(0, 0), m_layers.gradient);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        glowWithin(r, m_layers.one, origins.first + m_layers.offsetOne, m_layers.coloredOne);
        glowWithin(r, m_layers.two, origins.second + m_layers.offsetTwo, m_layers.coloredTwo);
    }
}

QRegion AuroraBackground::changedArea(const QImage& before, const QImage& after) const
{
    if (before.size() != after.size() || before.format() != after.format())
        return QRegion(rect());
    // Compared in tiles of 32 points; changed tiles side by side are one rectangle.
    const qreal dpr = m_layers.dpr;
    const int tile = std::max(1, static_cast<int>(std::lround(32 * dpr)));
    const int bytesPerPixel = before.depth() / 8;
    QRegion area;
    for (int top = 0; top < after.height(); top += tile) {
        const int bottom = std::min(after.height(), top + tile);
        int runStart = -1;
        const auto close = [&](int end) {
            if (runStart < 0)
                return;
            // Device pixels to widget coordinates, widened to whole points.
            const QRectF device(runStart, top, end - runStart, bottom - top);
            const QRectF logical(device.topLeft() / dpr, device.size() / dpr);
            area += logical.toAlignedRect() & rect();
            runStart = -1;
        };
        for (int left = 0; left < after.width(); left += tile) {
            const int width = std::min(after.width(), left + tile) - left;
            bool same = true;
            for (int y = top; y < bottom && same; ++y)
                same = std::memcmp(before.constScanLine(y) + left * bytesPerPixel,
                                   after.constScanLine(y) + left * bytesPerPixel,
                                   static_cast<size_t>(width * bytesPerPixel)) == 0;
            if (!same && runStart < 0)
                runStart = left;
            else if (same)
                close(left);
        }
        close(after.width());
    }
    return area;
}

} // namespace varnelle
