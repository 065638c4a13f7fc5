#include "ui/theme/PaintKit.h"

#include <QCache>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace varnelle::PaintKit {

namespace {

// The corner of a continuous rounded rectangle runs 1.52866 r along each edge, in three cubic
// pieces (the curvature grows smoothly from the straight edge instead of jumping).
constexpr double kSmoothRun = 1.52866483;

void addContinuousRect(QPainterPath& path, const QRectF& r, double radius)
{
    const double l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    const double k = radius;
    const auto P = [](double x, double y) { return QPointF(x, y); };

    path.moveTo(P(l + kSmoothRun * k, t));
    // top edge → top-right corner
    path.lineTo(P(rt - kSmoothRun * k, t));
    path.cubicTo(P(rt - 1.08849323 * k, t), P(rt - 0.86840689 * k, t),
                 P(rt - 0.63149399 * k, t + 0.07491100 * k));
    path.cubicTo(P(rt - 0.37282392 * k, t + 0.16905899 * k),
                 P(rt - 0.16905899 * k, t + 0.37282392 * k),
                 P(rt - 0.07491100 * k, t + 0.63149399 * k));
    path.cubicTo(P(rt, t + 0.86840689 * k), P(rt, t + 1.08849323 * k), P(rt, t + kSmoothRun * k));
    // right edge → bottom-right corner
    path.lineTo(P(rt, b - kSmoothRun * k));
    path.cubicTo(P(rt, b - 1.08849323 * k), P(rt, b - 0.86840689 * k),
                 P(rt - 0.07491100 * k, b - 0.63149399 * k));
    path.cubicTo(P(rt - 0.16905899 * k, b - 0.37282392 * k),
                 P(rt - 0.37282392 * k, b - 0.16905899 * k),
                 P(rt - 0.63149399 * k, b - 0.07491100 * k));
    path.cubicTo(P(rt - 0.86840689 * k, b), P(rt - 1.08849323 * k, b), P(rt - kSmoothRun * k, b));
    // bottom edge → bottom-left corner
    path.lineTo(P(l + kSmoothRun * k, b));
    path.cubicTo(P(l + 1.08849323 * k, b), P(l + 0.86840689 * k, b),
                 P(l + 0.63149399 * k, b - 0.07491100 * k));
    path.cubicTo(P(l + 0.37282392 * k, b - 0.16905899 * k),
                 P(l + 0.16905899 * k, b - 0.37282392 * k),
                 P(l + 0.07491100 * k, b - 0.63149399 * k));
    path.cubicTo(P(l, b - 0.86840689 * k), P(l, b - 1.08849323 * k), P(l, b - kSmoothRun * k));
    // left edge → top-left corner
    path.lineTo(P(l, t + kSmoothRun * k));
    path.cubicTo(P(l, t + 1.08849323 * k), P(l, t + 0.86840689 * k),
                 P(l + 0.07491100 * k, t + 0.63149399 * k));
    path.cubicTo(P(l + 0.16905899 * k, t + 0.37282392 * k),
                 P(l + 0.37282392 * k, t + 0.16905899 * k),
                 P(l + 0.63149399 * k, t + 0.07491100 * k));
    path.cubicTo(P(l + 0.86840689 * k, t), P(l + 1.08849323 * k, t), P(l + kSmoothRun * k, t));
    path.closeSubpath();
}

double finite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

void paintInBands(QPainter& painter, const QRect& area, qreal devicePixelRatio,
                  const std::function<void()>& paint)
{
    const qreal dpr =
        std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
    const int band = std::max(8, static_cast<int>(60 / dpr));
    // Beyond a few hundred rows the thread pool pays off, and the frames that large are rare.
    if (area.height() <= band || area.height() * dpr > 480) {
        paint();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += band) {
        painter.save();
        painter.setClipRect(
            QRect(area.left(), top, area.width(), std::min(band, area.bottom() + 1 - top)),
            Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void paintShapeInBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& paint)
{
    // Sixteen rows of a rounded shape make at most about eighty spans: below the hand-off.
    constexpr int kBandRows = 16;
    const QPaintDevice* device = painter.device();
    const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
    const QTransform world = painter.worldTransform();
    const QRectF area = world.mapRect(bounds);
    const int step = static_cast<int>(kBandRows / std::max<qreal>(dpr, 1.0));
    // Bands on whole device rows: a whole pixel ratio, and no rotation or shear.
    if (world.type() > QTransform::TxScale || dpr != std::floor(dpr) || step < 1 ||
        !area.isValid() || area.height() <= step || area.height() > kMaxExtent ||
        area.width() > kMaxExtent) {
        paint();
        return;
    }
    const int left = static_cast<int>(std::floor(area.left())) - 1;
    const int right = static_cast<int>(std::ceil(area.right())) + 1;
    const int bottom = static_cast<int>(std::ceil(area.bottom()));
    for (int top = static_cast<int>(std::floor(area.top())); top < bottom; top += step) {
        painter.save();
        // The clip is set without the world transform, in the widget's own coordinates, where
        // the band's rows are whole device rows.
        painter.setWorldTransform(QTransform());
        painter.setClipRect(QRect(left, top, right - left, step), Qt::IntersectClip);
        painter.setWorldTransform(world);
        paint();
        painter.restore();
    }
}

void fillShape(QPainter& painter, const QPainterPath& shape, const QBrush& brush)
{
    paintShapeInBands(painter, shape.controlPointRect(), [&] { painter.fillPath(shape, brush); });
}

int pixelExtent(double logical)
{
    if (!(logical > 0)) // NaN and negatives
        return 0;
    return static_cast<int>(std::ceil(std::min(logical, static_cast<double>(kMaxExtent))));
}

void drawFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, rect, radius, 2.0, color);
    painter.restore();
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const double half = std::min(r.width(), r.height()) / 2.0;
    radius = std::max(0.0, finite(radius));
    if (radius <= 0.0) {
        path.addRect(r);
    } else if (radius >= half) {
        path.addRoundedRect(r, half, half);
    } else if (radius * kSmoothRun <= half) {
        addContinuousRect(path, r, radius);
    } else {
        path.addRoundedRect(r, radius, radius);
    }
    return path;
}

bool keepsSurfaceImage(QSize size, qreal devicePixelRatio)
{
    constexpr qint64 kLargestImagePixels = 2048LL * 2048LL;
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio < 1 ||
        devicePixelRatio != std::round(devicePixelRatio) || size.isEmpty())
        return false;
    const auto ratio = static_cast<qint64>(devicePixelRatio);
    return size.width() * ratio * size.height() * ratio <= kLargestImagePixels;
}

QImage surfaceImage(QSize size, qreal devicePixelRatio, const std::function<void(QPainter&)>& paint)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

void drawSurfaceImage(QPainter& painter, const QImage& image, const QRegion& region)
{
    const qreal ratio = image.devicePixelRatio();
    // Qt's raster engine copies an image directly only inside a rectangular clip; inside a
    // clip of several rectangles (a partial repaint's region) it blends row spans, and hands
    // a tall blend to its thread pool. Each part is drawn clipped to itself.
    const bool parts = region.rectCount() > 1;
    for (const QRect& part : region) {
        if (parts) {
            painter.save();
            painter.setClipRect(part, Qt::IntersectClip);
        }
        painter.drawImage(part, image,
                          QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio,
                                 part.height() * ratio));
        if (parts)
            painter.restore();
    }
}

void paintInRowBands(QPainter& painter, const QRectF& area,
                     const std::function<void(QPainter&)>& draw)
{
    // Qt hands a run of 96 row spans or more to its pool; a band is at most 64 device rows.
    constexpr int bandPixels = 64;
    const QTransform world = painter.worldTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int wholeRatio = static_cast<int>(std::lround(ratio));
    const QRect rows = world.mapRect(area).toAlignedRect();
    if (world.type() > QTransform::TxScale || painter.combinedTransform() != world ||
        wholeRatio < 1 || ratio != wholeRatio || rows.height() * wholeRatio <= bandPixels) {
        draw(painter);
        return;
    }
    // The bands are set in whole device rows, without the world transform, so that neighbours
    // meet exactly: no row is painted twice, none left out.
    const int bandRows = std::max(1, bandPixels / wholeRatio);
    for (int top = rows.top(); top <= rows.bottom(); top += bandRows) {
        painter.save();
        painter.setWorldMatrixEnabled(false);
        painter.setClipRect(
            QRect(rows.left(), top, rows.width(), std::min(bandRows, rows.bottom() + 1 - top)),
            Qt::IntersectClip);
        painter.setWorldMatrixEnabled(true);
        draw(painter);
        painter.restore();
    }
}

QRegion roundedInterior(const QRectF& rect, double radius, double inset)
{
    // A continuous corner bends over about 1.53 radii of each edge; a pixel further in on
    // either axis is surely covered. Whole pixels only, rounded inwards.
    const QRectF r = rect.normalized();
    const double half = std::min(r.width(), r.height()) / 2.0;
    const double bend = std::min(half, std::ceil(std::max(0.0, finite(radius)) * 1.53) + 1.0);
    const double edge = std::min(half, std::max(0.0, finite(inset)));
    const auto inward = [](const QRectF& area) {
        const int left = static_cast<int>(std::ceil(area.left()));
        const int top = static_cast<int>(std::ceil(area.top()));
        const int right = static_cast<int>(std::floor(area.right()));
        const int bottom = static_cast<int>(std::floor(area.bottom()));
        return right > left && bottom > top ? QRect(left, top, right - left, bottom - top)
                                            : QRect();
    };
    QRegion inside(inward(r.adjusted(bend, edge, -bend, -edge)));
    inside += inward(r.adjusted(edge, bend, -edge, -bend));
    return inside;
}

namespace {

// Which of the kept outlines an image holds.
enum class OutlineShape { roundedRect, continuousInside };

// An outline drawn once into an image and copied, for the outlines whose antialiased edges make
// more spans than Qt's raster engine blends on one thread: stroked in place, each repaint would
// hand them to its thread pool and wait. The copy matches drawing in place only where the
// painter maps points to device pixels by a whole-number scale and a translation, blends over
// what is there, antialiases, and the pen is one plain colour (to the pixel, except that Qt's
// thin-line stroker may round a curve's pixel one level of 255 apart at another place);
// elsewhere, and for an image larger than `largestPixels` device pixels, false is returned and
// nothing is drawn. `stroke` draws the outline of a shape of `rect`'s size with its corner at
// the point it is given.
struct KeptOutline {
    OutlineShape shape = OutlineShape::roundedRect;
    QPen pen;
    double radius = 0;
    QSizeF size;
    double opacity = 1;
    qreal ratio = 1;
    QPointF within;
    bool operator==(const KeptOutline&) const = default;
};

bool drawKeptOutline(QPainter& painter, const QRectF& rect, OutlineShape shape, const QPen& pen,
                     double radius, qint64 largestPixels,
                     const std::function<void(QPainter&, QPointF)>& stroke)
{
    // The image's corner sits on the device pixel a reach of the pen up and left of the
    // outline's corner; the outline keeps its place within that pixel.
    const double reach = std::ceil(pen.widthF() / 2 + 1);
    const auto corner = pixelPlace(painter, rect.topLeft() - QPointF(reach, reach));
    if (!corner || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        !(rect.width() > 0 && rect.height() > 0) ||
        !painter.testRenderHint(QPainter::Antialiasing) || pen.style() != Qt::SolidLine ||
        pen.brush().style() != Qt::SolidPattern || pen.isCosmetic())
        return false;
    const QSize size(pixelExtent(rect.width() + 2 * reach + 1),
                     pixelExtent(rect.height() + 2 * reach + 1));
    const qreal ratio = corner->ratio;
    if (static_cast<qint64>(size.width()) * size.height() * ratio * ratio > largestPixels)
        return false;
    const QPointF within = corner->within;
    const KeptOutline look{shape, pen, radius, rect.size(), painter.opacity(), ratio, within};
    // Outlines are kept for a few dozen cards and buttons; a resized window makes new ones.
    static SurfaceImageCache<KeptOutline, 4 * 1024 * 1024> images;
    const QImage image = images.image(look, size, ratio, [&](QPainter& kept) {
        kept.setRenderHint(QPainter::Antialiasing);
        kept.setOpacity(look.opacity);
        kept.setPen(pen);
        kept.setBrush(Qt::NoBrush);
        stroke(kept, look.within + QPointF(reach, reach));
    });
    // Copied at its own size onto whole device pixels: a plain blend of what the outline's
    // antialiasing gave, with the painter's opacity already in it.
    painter.save();
    painter.setOpacity(1);
    drawAtPixel(painter, image, *corner);
    painter.restore();
    return true;
}

} // namespace

std::optional<PixelPlace> pixelPlace(const QPainter& painter, QPointF point)
{
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    if (device.type() > QTransform::TxScale || device.m22() != ratio ||
        !keepsSurfaceImage(QSize(1, 1), ratio) || !std::isfinite(point.x()) ||
        !std::isfinite(point.y()))
        return std::nullopt;
    const QPointF at = device.map(point);
    const QPointF pixel(std::floor(at.x()), std::floor(at.y()));
    return PixelPlace{ratio, pixel, (at - pixel) / ratio};
}

void drawAtPixel(QPainter& painter, const QImage& image, const PixelPlace& place)
{
    painter.drawImage(painter.deviceTransform().inverted().map(place.pixel), image);
}

void strokeSmallRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QPen& pen)
{
    constexpr double kLargest = 48;
    const bool small = rect.width() <= kLargest && rect.height() <= kLargest;
    if (small &&
        drawKeptOutline(painter, rect, OutlineShape::roundedRect, pen, radius,
                        std::numeric_limits<qint64>::max(), [&](QPainter& kept, QPointF at) {
                            kept.drawRoundedRect(QRectF(at, rect.size()), radius, radius);
                        }))
        return;
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width,
                  const QBrush& brush)
{
    if (width <= 0.0)
        return;
    const double inset = width / 2.0;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    QPen pen(brush, width);
    pen.setJoinStyle(Qt::MiterJoin);
    const double innerRadius = std::max(0.0, radius - inset);
    // A pen a device pixel wide or thinner goes to Qt's thin-line stroker, whose lines end
    // differently at a clip's edge, so it cannot be drawn in bands. The stroker blends a side
    // longer than a small icon's in one call, which Qt hands to its thread pool: such an
    // outline is kept as an image instead, up to the size of a wide button or a small card. The
    // scale is the one Qt decides by.
    const QTransform device = painter.deviceTransform();
    const double scale =
        std::sqrt(std::max(device.m11() * device.m11() + device.m21() * device.m21(),
                           device.m12() * device.m12() + device.m22() * device.m22()));
    constexpr double kLongestInPlace = 48;      // device pixels a side
    constexpr qint64 kLargestKept = 160 * 1024; // device pixels: 640 KB
    if (width * scale <= 1.0 && std::max(rect.width(), rect.height()) * scale > kLongestInPlace &&
        drawKeptOutline(painter, inner, OutlineShape::continuousInside, pen, innerRadius,
                        kLargestKept, [&](QPainter& kept, QPointF at) {
                            kept.drawPath(
                                continuousRoundedRect(QRectF(at, inner.size()), innerRadius));
                        }))
        return;
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPainterPath outline = continuousRoundedRect(inner, innerRadius);
    if (width * scale > 1.0)
        paintShapeInBands(painter, rect, [&] { painter.drawPath(outline); });
    else
        painter.drawPath(outline);
    painter.restore();
}

QConicalGradient angularGradient(QPointF center, double startDegrees, const QGradientStops& stops)
{
    // Qt's conical gradient runs counter-clockwise on screen from its angle; ours runs
    // clockwise. Start at the mirrored angle and lay the stops out in reverse: location l
    // becomes 1 - l.
    QConicalGradient g(center, -finite(startDegrees));
    QGradientStops mirrored;
    mirrored.reserve(stops.size());
    for (auto it = stops.crbegin(); it != stops.crend(); ++it)
        mirrored.push_back({1.0 - it->first, it->second});
    g.setStops(mirrored);
    return g;
}

QLinearGradient linearGradient(const QRectF& rect, QPointF unitStart, QPointF unitEnd,
                               const QGradientStops& stops)
{
    const auto at = [&](QPointF u) {
        return QPointF(rect.left() + u.x() * rect.width(), rect.top() + u.y() * rect.height());
    };
    QLinearGradient g(at(unitStart), at(unitEnd));
    g.setStops(stops);
    return g;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * finite(opacity), 0.0, 1.0)));
    return color;
}

namespace {

// One horizontal then vertical box pass over the alpha channel.
void boxBlurAlpha(std::vector<float>& a, int w, int h, int r)
{
    if (r <= 0)
        return;
    std::vector<float> tmp(a.size());
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const float* row = &a[static_cast<std::size_t>(y) * w];
        float* out = &tmp[static_cast<std::size_t>(y) * w];
        float sum = 0;
        for (int i = 0; i <= r && i < w; ++i)
            sum += row[i];
        for (int x = 0; x < w; ++x) {
            out[x] = sum * scale;
            const int add = x + r + 1;
            const int sub = x - r;
            if (add < w)
                sum += row[add];
            if (sub >= 0)
                sum -= row[sub];
        }
    }
    // The columns are summed a row at a time, each column's sum taking the same steps as
    // down the column alone, so memory is read in order rather than a row's width apart.
    std::vector<float> sums(static_cast<std::size_t>(w), 0.0f);
    const auto rowOf = [&](int y) { return &tmp[static_cast<std::size_t>(y) * w]; };
    for (int i = 0; i <= r && i < h; ++i) {
        const float* row = rowOf(i);
        for (int x = 0; x < w; ++x)
            sums[x] += row[x];
    }
    for (int y = 0; y < h; ++y) {
        float* out = &a[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            out[x] = sums[x] * scale;
        const int add = y + r + 1;
        const int sub = y - r;
        if (add < h) {
            const float* row = rowOf(add);
            for (int x = 0; x < w; ++x)
                sums[x] += row[x];
        }
        if (sub >= 0) {
            const float* row = rowOf(sub);
            for (int x = 0; x < w; ++x)
                sums[x] -= row[x];
        }
    }
}

// What a blurred image depends on, as a small value: the shape's outline relative to its
// own corner (hashed, not spelled out), its size, the blur, the colour and the pixel ratio.
struct BlurKey {
    quint64 shape = 0;
    qint64 width = 0;
    qint64 height = 0;
    qint64 sigma = 0;
    QRgb color = 0;
    qint64 dpr = 0;
    bool operator==(const BlurKey&) const = default;
};

size_t qHash(const BlurKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.shape, k.width, k.height, k.sigma, k.color, k.dpr);
}

// Coordinates in 1/64 pixel: finer than any difference a blur could show.
qint64 fixed(double v)
{
    return static_cast<qint64>(std::llround(std::clamp(finite(v), -1e12, 1e12) * 64.0));
}

BlurKey blurKey(const QPainterPath& path, const QRectF& bounds, double sigma, const QColor& color,
                qreal dpr)
{
    // FNV-1a over the element types and positions.
    quint64 h = 1469598103934665603ull;
    const auto mix = [&h](quint64 v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        mix(static_cast<quint64>(e.type));
        mix(static_cast<quint64>(fixed(e.x - bounds.left())));
        mix(static_cast<quint64>(fixed(e.y - bounds.top())));
    }
    return {h,         fixed(bounds.width()), fixed(bounds.height()), fixed(sigma), color.rgba(),
            fixed(dpr)};
}

struct ShadowCache {
    std::mutex lock;
    QCache<BlurKey, QImage> images{64 * 1024}; // cost in KiB
};

ShadowCache& cache()
{
    static ShadowCache c;
    return c;
}

// Where and how finely a shape's blur is drawn: the margin the blur spreads into, the image's
// pixels per logical unit and its size, and the radius of each of the three box passes.
struct BlurGeometry {
    double margin = 0;
    double scale = 1;
    int width = 0;
    int height = 0;
    int boxRadius = 0;
};

BlurGeometry blurGeometry(const QRectF& bounds, double sigma, qreal dpr)
{
    BlurGeometry g;
    g.margin = std::ceil(3.0 * sigma) + 1.0;
    // Blur at a reduced resolution for large spreads; the result is smooth anyway.
    const double down = std::clamp(std::floor(sigma * dpr / 3.0), 1.0, 8.0);
    g.scale = dpr / down;
    g.width = std::max(1, pixelExtent((bounds.width() + 2 * g.margin) * g.scale));
    g.height = std::max(1, pixelExtent((bounds.height() + 2 * g.margin) * g.scale));
    // Three box passes approximate a Gaussian of the given sigma.
    const double s = sigma * g.scale;
    g.boxRadius = static_cast<int>(std::round((std::sqrt(4.0 * s * s + 1.0) - 1.0) / 2.0));
    return g;
}

// A shape far larger than any screen (a size gone wrong upstream) casts no shadow rather than
// asking for gigabytes.
bool tooLarge(const BlurGeometry& g)
{
    constexpr qint64 kLargestMask = 4096LL * 4096LL;
    return static_cast<qint64>(g.width) * g.height > kLargestMask;
}

// `path` filled, blurred and tinted into an image of `width` × `height` pixels, the path's
// bounds' corner `g.margin` in from the image's.
QImage blurMask(const QPainterPath& path, const BlurGeometry& g, int width, int height,
                const QColor& color)
{
    const int w = width;
    const int h = height;
    const QRectF bounds = path.boundingRect();
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(g.scale, g.scale);
        p.translate(g.margin - bounds.left(), g.margin - bounds.top());
        p.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y) * w + x] = line[x] / 255.0f;
    }
    for (int pass = 0; pass < 3; ++pass)
        boxBlurAlpha(alpha, w, h, g.boxRadius);

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const double ca = color.alphaF();
    const int red = color.red();
    const int green = color.green();
    const int blue = color.blue();
    // Most of a mask is clear or solid, long runs of one value: each run is tinted once.
    float last = -1.0f;
    QRgb tinted = 0;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float value = alpha[static_cast<std::size_t>(y) * w + x];
            if (value != last) {
                last = value;
                const double a = std::clamp(value * ca, 0.0, 1.0);
                tinted =
                    qRgba(qRound(red * a), qRound(green * a), qRound(blue * a), qRound(255 * a));
            }
            line[x] = tinted;
        }
    }
    out.setDevicePixelRatio(g.scale);
    return out;
}

std::optional<QImage> cachedBlur(const BlurKey& key)
{
    std::lock_guard guard(cache().lock);
    if (QImage* hit = cache().images.object(key))
        return *hit;
    return std::nullopt;
}

void keepBlur(const BlurKey& key, const QImage& image)
{
    std::lock_guard guard(cache().lock);
    cache().images.insert(key, new QImage(image),
                          std::max<qsizetype>(1, image.sizeInBytes() / 1024));
}

// `small` widened to `width` × `height` by repeating its middle column and row: its first
// `keepX` columns stay at the left, its last ones move to the right edge, and likewise rows.
QImage widened(const QImage& small, int width, int height, int keepX, int keepY)
{
    const int addX = width - small.width();
    const int addY = height - small.height();
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(small.devicePixelRatio());
    const int rightX = small.width() - keepX - 1; // columns after the repeated one
    const int bottomY = small.height() - keepY - 1;
    for (int y = 0; y < height; ++y) {
        int from = y;
        if (addY > 0)
            from = y < keepY ? y : (y < height - bottomY ? keepY : y - addY);
        const auto* in = reinterpret_cast<const QRgb*>(small.constScanLine(from));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (addX <= 0) {
            std::copy(in, in + width, line);
            continue;
        }
        std::copy(in, in + keepX, line);
        std::fill(line + keepX, line + width - rightX, in[keepX]);
        std::copy(in + keepX + 1, in + small.width(), line + width - rightX);
    }
    return out;
}

// What every blur starts with: the sigma and pixel ratio brought into range, the image's
// geometry (its margin given to the caller), the cache key and what the cache holds for it.
struct BlurJob {
    BlurGeometry geometry;
    BlurKey key;
    std::optional<QImage> cached;
};

BlurJob prepareBlur(const QPainterPath& path, const QColor& color, double sigma, qreal dpr,
                    double* marginOut)
{
    sigma = std::clamp(finite(sigma), 0.0, 1000.0);
    dpr = std::isfinite(dpr) && dpr > 0 ? std::min(dpr, 16.0) : 1.0;
    const QRectF bounds = path.boundingRect();
    BlurJob job{blurGeometry(bounds, sigma, dpr), blurKey(path, bounds, sigma, color, dpr), {}};
    *marginOut = job.geometry.margin;
    job.cached = cachedBlur(job.key);
    return job;
}

} // namespace

// The blurred mask of `path` (moved to the image's origin plus the margin), tinted. The image
// carries its own pixel ratio: drawn at its device-independent size it covers the shape's
// bounds grown by the margin on every side.
QImage blurredImage(const QPainterPath& path, const QColor& color, double sigma, qreal dpr,
                    double* marginOut)
{
    const BlurJob job = prepareBlur(path, color, sigma, dpr, marginOut);
    if (job.cached)
        return *job.cached;
    const BlurGeometry& g = job.geometry;
    const BlurKey& key = job.key;
    if (tooLarge(g))
        return {};
    const QImage out = blurMask(path, g, g.width, g.height, color);
    keepBlur(key, out);
    return out;
}

QImage blurredRoundedRect(const QRectF& rect, double cornerRadius, const QColor& color,
                          double sigma, qreal dpr, double* marginOut)
{
    const QPainterPath path = continuousRoundedRect(rect, cornerRadius);
    const BlurJob job = prepareBlur(path, color, sigma, dpr, marginOut);
    if (job.cached)
        return *job.cached;
    const BlurGeometry& g = job.geometry;
    const BlurKey& key = job.key;
    if (tooLarge(g) || path.isEmpty())
        return {};
    // Away from its corners a rounded rectangle's blur is the same along each edge: a blur of
    // the corners with a one-pixel stretch of edge between them, that pixel repeated, is the
    // blur of the whole surface at a fraction of the work (cards are wide, and each size of
    // card would otherwise blur its whole area once). The rectangle is shortened by whole
    // image pixels, so its far corners fall on the pixel grid as they did.
    const double radius = std::max(0.0, finite(cornerRadius));
    const double run = radius * kSmoothRun; // how far a corner reaches along an edge
    const int reach = 3 * g.boxRadius;      // how far one pixel's value spreads
    const int keepX = static_cast<int>(std::ceil((g.margin + run) * g.scale)) + 1 + reach;
    const int keepY = keepX;
    const int smallW = std::min(g.width, 2 * keepX + 1);
    const int smallH = std::min(g.height, 2 * keepY + 1);
    const QRectF r = rect.normalized();
    const QRectF smallRect(r.left(), r.top(), r.width() - (g.width - smallW) / g.scale,
                           r.height() - (g.height - smallH) / g.scale);
    // Only where the shorter rectangle keeps the corners' shape (not clamped into a pill).
    const bool sameCorners =
        radius <= 0 || run <= std::min(smallRect.width(), smallRect.height()) / 2.0;
    QImage out;
    if ((smallW == g.width && smallH == g.height) || !sameCorners) {
        out = blurMask(path, g, g.width, g.height, color);
    } else {
        const QImage small =
            blurMask(continuousRoundedRect(smallRect, radius), g, smallW, smallH, color);
        out = widened(small, g.width, g.height, keepX, keepY);
    }
    keepBlur(key, out);
    return out;
}

namespace {

void drawBlurredImage(QPainter& painter, const QImage& image, const QRectF& bounds, double margin,
                      QPointF offset)
{
    if (image.isNull())
        return;
    const QSizeF logical = image.deviceIndependentSize();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(
        QRectF(QPointF(bounds.left() - margin + offset.x(), bounds.top() - margin + offset.y()),
               logical),
        image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

qreal ratioOf(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

void drawBlurred(QPainter& painter, const QPainterPath& shape, const QColor& color, double sigma,
                 QPointF offset)
{
    if (shape.isEmpty() || color.alpha() == 0)
        return;
    double margin = 0;
    const QImage image = blurredImage(shape, color, finite(sigma), ratioOf(painter), &margin);
    drawBlurredImage(painter, image, shape.boundingRect(), margin, offset);
}

} // namespace

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                QPointF offset)
{
    // A shadow's radius is its blur's reach: about two standard deviations.
    drawBlurred(painter, shape, color, finite(radius) / 2.0, offset);
}

void drawBlurredEllipse(QPainter& painter, const QRectF& rect, const QColor& color, double radius)
{
    // A blur's radius is the Gaussian's standard deviation.
    QPainterPath path;
    path.addEllipse(rect);
    drawBlurred(painter, path, color, finite(radius), {});
}

void drawShadowsOutside(QPainter& painter, const QRectF& surface, double cornerRadius,
                        const std::vector<Shadow>& shadows, const QRectF& area)
{
    if (shadows.empty() || surface.isEmpty())
        return;
    painter.save();
    const QPainterPath shape = continuousRoundedRect(surface, cornerRadius);
    // The area with the surface cut out by the odd-even rule: the same clip as subtracting
    // the shape, without a path boolean operation on every paint.
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(area.adjusted(-2, -2, 2, 2));
    outside.addPath(shape);
    painter.setClipPath(outside, Qt::IntersectClip);
    const QRectF bounds = shape.boundingRect();
    for (const Shadow& s : shadows) {
        if (s.color.alpha() == 0)
            continue;
        // A shadow's radius is its blur's reach: about two standard deviations.
        double margin = 0;
        const QImage image = blurredRoundedRect(surface, cornerRadius, s.color,
                                                finite(s.radius) / 2.0, ratioOf(painter), &margin);
        drawBlurredImage(painter, image, bounds, margin, s.offset);
    }
    painter.restore();
}

void clearShadowCache()
{
    std::lock_guard guard(cache().lock);
    cache().images.clear();
}

int shadowCacheCount()
{
    std::lock_guard guard(cache().lock);
    return static_cast<int>(cache().images.count());
}

QFont tracked(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, finite(tracking));
    return font;
}

FittedText fitText(const QString& text, const QFont& font, double width, double minScale)
{
    width = std::max(0.0, finite(width));
    minScale = std::clamp(finite(minScale), 0.05, 1.0);
    // A point-sized font is measured at the screen's real resolution, not an assumed 96 dpi.
    const int base =
        font.pixelSize() > 0 ? font.pixelSize() : std::max(1, QFontInfo(font).pixelSize());
    const int smallest = std::max(1, static_cast<int>(std::ceil(base * minScale)));
    QFont f = font;
    for (int size = base; size >= smallest; --size) {
        f.setPixelSize(size);
        if (const double advance = QFontMetricsF(f).horizontalAdvance(text); advance <= width)
            return {f, text, advance};
    }
    f.setPixelSize(smallest);
    return {f, QFontMetricsF(f).elidedText(text, Qt::ElideRight, width)};
}

FittedText fitTextWhole(const QString& text, const QFont& font, double width, double minScale)
{
    FittedText fitted = fitText(text, font, width, minScale);
    if (fitted.text != text)
        fitted = fitText(text, font, width, 0.05);
    return fitted;
}

namespace {
// Lays the text out into lines; returns the total height.
double layoutWrapped(QTextLayout& layout, double width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double leading = QFontMetricsF(layout.font()).leading();
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        y += leading > 0 ? leading : 0;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
} // namespace

double wrappedTextHeight(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    return layoutWrapped(layout, finite(width));
}

namespace {
void drawLines(QPainter& painter, const QTextLayout& layout, const QRectF& rect,
               const QColor& color, Qt::Alignment alignment)
{
    painter.save();
    painter.setPen(color);
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        double x = 0;
        if (alignment & Qt::AlignHCenter)
            x = (rect.width() - line.naturalTextWidth()) / 2.0;
        else if (alignment & Qt::AlignRight)
            x = rect.width() - line.naturalTextWidth();
        line.draw(&painter, rect.topLeft() + QPointF(x - line.x(), 0));
    }
    painter.restore();
}
} // namespace

void drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color, Qt::Alignment alignment)
{
    if (text.isEmpty())
        return;
    QTextLayout layout(text, font);
    layoutWrapped(layout, rect.width());
    drawLines(painter, layout, rect, color, alignment);
}

KeptWrappedText::KeptWrappedText() = default;
KeptWrappedText::~KeptWrappedText() = default;

const QTextLayout& KeptWrappedText::laidOut(const QString& text, const QFont& font, double width)
{
    if (!m_layout || text != m_text || !(font == m_font) || width != m_width) {
        m_layout = std::make_unique<QTextLayout>(text, font);
        m_layout->setCacheEnabled(true); // the shaped words stay for every later draw
        m_height = layoutWrapped(*m_layout, width);
        m_text = text;
        m_font = font;
        m_width = width;
    }
    return *m_layout;
}

double KeptWrappedText::height(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    laidOut(text, font, finite(width));
    return m_height;
}

std::vector<std::pair<double, double>> KeptWrappedText::lineSpans(const QString& text,
                                                                  const QFont& font, double width)
{
    std::vector<std::pair<double, double>> spans;
    if (text.isEmpty())
        return spans;
    const QTextLayout& layout = laidOut(text, font, finite(width));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        spans.emplace_back(line.y(), line.y() + line.height());
    }
    return spans;
}

void KeptWrappedText::draw(QPainter& painter, const QRectF& rect, const QString& text,
                           const QFont& font, const QColor& color, Qt::Alignment alignment)
{
    if (text.isEmpty())
        return;
    drawLines(painter, laidOut(text, font, rect.width()), rect, color, alignment);
}

QString limitLines(const QString& text, const QFont& font, double width, int maxLines)
{
    if (text.isEmpty() || maxLines < 1)
        return {};
    QTextLayout layout(text, font);
    layoutWrapped(layout, finite(width));
    if (layout.lineCount() <= maxLines)
        return text;
    const int lastStart = layout.lineAt(maxLines - 1).textStart();
    const QString last = QFontMetricsF(font).elidedText(text.mid(lastStart).simplified(),
                                                        Qt::ElideRight, std::max(1.0, width));
    return text.left(lastStart) + last;
}

void drawTextLine(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
                  const QColor& color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(baseline, text); // QPainter::drawText never interprets markup
    painter.restore();
}

} // namespace varnelle::PaintKit
