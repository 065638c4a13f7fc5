#include "ui/surfaces/GlassSurface.h"

#include "ui/theme/DesignTokens.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>
#include <QRegion>

#include <vector>

namespace varnelle::GlassSurface {

using PaintKit::continuousRoundedRect;
using PaintKit::withOpacity;

namespace {

// The thin material's two layers (or the opaque panel), bottom first.
std::vector<QColor> fillLayers(const ThemeColors& colors, bool reduceTransparency)
{
    if (reduceTransparency)
        return {colors.panel};
    // Widgets cannot sample and blur what lies behind them, so the thin material is a veil of
    // the page's own background colour; the panel tint goes on top as designed.
    return {withOpacity(colors.bg, colors.isDark ? 0.45 : 0.55),
            withOpacity(colors.panel, colors.isDark ? 0.55 : 0.25)};
}

// The card's top highlight, fading out at 45 % of its height.
QLinearGradient highlight(const QRectF& rect, const ThemeColors& colors)
{
    const QColor white(255, 255, 255);
    return PaintKit::linearGradient(rect, {0.5, 0}, {0.5, 1},
                                    {{0.0, withOpacity(white, colors.isDark ? 0.18 : 0.55)},
                                     {0.45, withOpacity(white, 0.0)},
                                     {1.0, withOpacity(white, 0.0)}});
}

} // namespace

void paintFill(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency)
{
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    for (const QColor& layer : fillLayers(colors, reduceTransparency))
        painter.fillPath(shape, layer);
}

void paintCard(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    paintFill(painter, rect, radius, colors, reduceTransparency);
    painter.fillPath(shape, highlight(rect, colors));

    const QColor white(255, 255, 255);
    PaintKit::strokeInside(painter, rect, radius, Hairline::hairline,
                           PaintKit::linearGradient(rect, {0.5, 0}, {0.5, 1},
                                                    {{0.0, withOpacity(white, 0.22)},
                                                     {1.0, withOpacity(colors.border, 0.65)}}));
    painter.restore();
}

void paintCard(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency, const QRegion& region)
{
    // Clear of the corners and a pixel past the hairline every layer covers whole pixels, so
    // laying them as rectangles draws the same pixels as filling the shape, without tracing
    // the whole outline for a few rows. A whole card goes the same way: filled in one go, a
    // card's height of rows is handed to Qt's raster thread pool, waking its threads for a
    // blend that takes less time than the hand-off.
    const QRegion plain = region & PaintKit::roundedInterior(rect, radius, Hairline::hairline + 1);
    const auto layers = fillLayers(colors, reduceTransparency);
    const QLinearGradient shine = highlight(rect, colors);
    for (const QRect& part : plain) {
        for (const QColor& layer : layers)
            painter.fillRect(part, layer);
        painter.fillRect(part, shine);
    }
    const QRegion edges = region - plain;
    if (edges.isEmpty())
        return;
    painter.save();
    painter.setClipRegion(edges, Qt::IntersectClip);
    paintCard(painter, rect, radius, colors, reduceTransparency);
    painter.restore();
}

namespace {

// Everything an image of a card shows.
struct CardLook {
    QSize size;
    qreal devicePixelRatio = 1;
    double radius = 0;
    ThemeColors colors;
    bool reduceTransparency = false;
    bool operator==(const CardLook&) const = default;
};

} // namespace

void paintKeptCard(QPainter& painter, QSize size, qreal devicePixelRatio, double radius,
                   const ThemeColors& colors, bool reduceTransparency, const QRegion& region)
{
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    if (!PaintKit::keepsSurfaceImage(size, devicePixelRatio)) {
        paintCard(painter, rect, radius, colors, reduceTransparency, region);
        return;
    }
    static PaintKit::SurfaceImageCache<CardLook> cards;
    const CardLook look{size, devicePixelRatio, radius, colors, reduceTransparency};
    const QImage image = cards.image(look, size, devicePixelRatio, [&](QPainter& p) {
        paintCard(p, rect, radius, colors, reduceTransparency);
    });
    PaintKit::drawSurfaceImage(painter, image, region);
}

void paintPill(QPainter& painter, const QRectF& rect, bool isOn, const ThemeColors& colors,
               bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = Radius::pill;
    if (isOn) {
        painter.fillPath(continuousRoundedRect(rect, r), colors.accentSoft);
        PaintKit::strokeInside(painter, rect, r, 1.0, colors.accentRing);
    } else {
        paintFill(painter, rect, r, colors, reduceTransparency);
        PaintKit::strokeInside(painter, rect, r, Hairline::hairline,
                               withOpacity(colors.border, 0.6));
    }
    painter.restore();
}

namespace {

// Everything an image of a pill shows.
struct PillLook {
    QSize size;
    qreal devicePixelRatio = 1;
    bool isOn = false;
    ThemeColors colors;
    bool reduceTransparency = false;
    bool operator==(const PillLook&) const = default;
};

} // namespace

void paintKeptPill(QPainter& painter, QSize size, qreal devicePixelRatio, bool isOn,
                   const ThemeColors& colors, bool reduceTransparency, const QRegion& region)
{
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    if (!PaintKit::keepsSurfaceImage(size, devicePixelRatio)) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        paintPill(painter, rect, isOn, colors, reduceTransparency);
        painter.restore();
        return;
    }
    static PaintKit::SurfaceImageCache<PillLook> pills;
    const PillLook look{size, devicePixelRatio, isOn, colors, reduceTransparency};
    const QImage image = pills.image(look, size, devicePixelRatio, [&](QPainter& p) {
        paintPill(p, rect, isOn, colors, reduceTransparency);
    });
    PaintKit::drawSurfaceImage(painter, image, region);
}

void paintChip(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
               bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintFill(painter, rect, Radius::pill, colors, reduceTransparency);
    PaintKit::strokeInside(painter, rect, Radius::pill, Hairline::hairline,
                           withOpacity(colors.border, 0.6));
    painter.restore();
}

} // namespace varnelle::GlassSurface
