#pragma once

#include "ui/theme/ThemeColors.h"

#include <QRectF>
#include <QSize>

class QPainter;
class QRegion;

namespace varnelle {

// The frosted-glass look of cards, pills and chips, as painting functions. With Reduce
// Transparency the translucent fill becomes the opaque panel colour.
namespace GlassSurface {

// The fill alone: opaque `panel`, or the thin material with `panel` laid over it.
void paintFill(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency);

// A card: the fill, a top highlight fading out at 45 % of the height and a hairline border
// running from white into the palette's border colour. Its two soft shadows fall outside the
// widget and are cast by installCardShadows() (GlassCard.h).
void paintCard(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency);

// The card where it meets `region` (in the painter's coordinates): the same pixels as
// paintCard() there, at the cost of the region rather than of the whole card.
void paintCard(QPainter& painter, const QRectF& rect, double radius, const ThemeColors& colors,
               bool reduceTransparency, const QRegion& region);

// A card filling a widget of `size` at the painter's origin, where it meets `region`: copied
// from an image of the card drawn once for each size and look and shared by every card that
// looks the same (see PaintKit::keepsSurfaceImage), or drawn directly where no image is kept.
// For cards that repaint often: a card that moves repaints whole, and its layers filled in one
// go are rows enough for Qt's raster engine to split them over its thread pool, waking its
// threads for a blend that takes less time than the hand-off.
void paintKeptCard(QPainter& painter, QSize size, qreal devicePixelRatio, double radius,
                   const ThemeColors& colors, bool reduceTransparency, const QRegion& region);

// A pill: "on" is accentSoft with an accentRing border and no material; "off" is glass with a
// faint hairline border. Corner radius Radius::pill.
void paintPill(QPainter& painter, const QRectF& rect, bool isOn, const ThemeColors& colors,
               bool reduceTransparency);

// A pill filling a widget of `size` at the painter's origin, where it meets `region`: copied
// from an image drawn once for each size and look and shared by every pill that looks the same,
// or drawn directly where no image is kept. Drawn afresh, a pill's rounded fills and border are
// enough antialiased spans for Qt's raster engine to wake its thread pool for each; a window
// repainted whole (the backdrop's drift) repaints every pill on it.
void paintKeptPill(QPainter& painter, QSize size, qreal devicePixelRatio, bool isOn,
                   const ThemeColors& colors, bool reduceTransparency, const QRegion& region);

// A chip: glass with a faint hairline border; no on state.
void paintChip(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
               bool reduceTransparency);

// The padding the pill and the chip put around their content.
inline constexpr double pillHorizontalPadding = 12;
inline constexpr double pillVerticalPadding = 8;

} // namespace GlassSurface

} // namespace varnelle
