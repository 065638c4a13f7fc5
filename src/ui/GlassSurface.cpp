/*
 * Paints the translucent look shared by cards, pills and chips. paintFill() lays the base coat,
 * and the other three build on it, except that a switched-on pill uses an accent fill instead.
 * Those three save the painter, turn on antialiasing, fill, draw the border last so that the fill
 * cannot cover it, and restore the painter.
 */
#include "ui/GlassSurface.h"

#include "ui/DesignTokens.h"
#include "ui/PaintKit.h"

#include <QPainter>

namespace varnelle::GlassSurface {

using PaintKit::continuousRoundedRect;
using PaintKit::withOpacity;

// Changes no painter state, so smooth edges depend on the caller having set antialiasing already.
void paintFill(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency)
{
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    if (reduceTransparency) {
        painter.fillPath(shape, colors.panel);
        return;
    }
    // Widgets cannot sample and blur what lies behind them, so the thin material is a veil of
    // the page's own background colour; the panel tint goes on top as designed.
    painter.fillPath(shape, withOpacity(colors.bg, colors.isDark ? 0.45 : 0.55));
    // The two coats add up. With opaque colours, dark lets 0.55 × 0.45, about 25 %, of the
    // backdrop through, and light 0.45 × 0.75, about 34 %.
    painter.fillPath(shape, withOpacity(colors.panel, colors.isDark ? 0.55 : 0.25));
}

void paintCard(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    paintFill(painter, rect, radius, colors, reduceTransparency);

    const QColor white(255, 255, 255);
    // A sheen that is strongest at the top edge and gone at 45 % of the height, so on a card 200
    // px high it ends at 90 px. The last stop keeps the rest clear.
    painter.fillPath(shape, PaintKit::linearGradient(
                                rect, {0.5, 0}, {0.5, 1},
                                {{0.0, withOpacity(white, colors.isDark ? 0.18 : 0.55)},
                                 {0.45, withOpacity(white, 0.0)},
                                 {1.0, withOpacity(white, 0.0)}}));

    PaintKit::strokeInside(painter, rect, radius, Hairline::hairline,
                           PaintKit::linearGradient(rect, {0.5, 0}, {0.5, 1},
                                                    {{0.0, withOpacity(white, 0.22)},
                                                     {1.0, withOpacity(colors.border, 0.65)}}));
    painter.restore();
}

void paintPill(QPainter& painter, const QRectF& rect, bool isOn, const ThemeColors& colors,
               bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = Radius::pill;
    // The accent fill replaces the glass, so reduceTransparency makes no difference to a pill that
    // is on.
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

void paintChip(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
               bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Same fill and border as a pill that is off, so the two match side by side.
    paintFill(painter, rect, Radius::pill, colors, reduceTransparency);
    PaintKit::strokeInside(painter, rect, Radius::pill, Hairline::hairline,
                           withOpacity(colors.border, 0.6));
    painter.restore();
}

} // namespace varnelle::GlassSurface
