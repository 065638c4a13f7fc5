#pragma once

#include <QColor>
#include <QConicalGradient>
#include <QFont>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace varnelle {

// Drawing helpers every component shares.
namespace PaintKit {

// A rounded rectangle with continuous (curvature-smooth) corners. Where the corners cannot
// fit their smooth run the shape eases to plain circular corners, and a radius of half the
// short side or more gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// Strokes the outline wholly inside the shape's edge: the shape is inset by half the width.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width,
                  const QBrush& brush);

// An angular gradient whose location 0 lies at `startDegrees`, measured clockwise on screen
// from the positive x axis, with locations running clockwise once around `center`.
QConicalGradient angularGradient(QPointF center, double startDegrees, const QGradientStops& stops);

// A linear gradient between two unit points of `rect` (0,0 top-leading; 1,1 bottom-trailing).
QLinearGradient linearGradient(const QRectF& rect, QPointF unitStart, QPointF unitEnd,
                               const QGradientStops& stops);

// A colour at an opacity multiplied into its own alpha.
QColor withOpacity(QColor color, double opacity);

// A soft shadow or glow of `shape`: the shape filled with `color`, blurred by `radius` (the
// blur's spread, in pixels) and drawn offset. Blurred masks are cached, so a shape drawn
// again at the same size costs one image draw.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                QPointF offset = {});
// A filled ellipse under a Gaussian blur whose standard deviation is `radius` (glows); the
// same cache.
void drawBlurredEllipse(QPainter& painter, const QRectF& rect, const QColor& color, double radius);
// Empties the blur cache (tests and palette switches need not call it).
void clearShadowCache();
int shadowCacheCount();

// A font with letter tracking (extra space between letters, in pixels).
QFont tracked(QFont font, double tracking);

struct FittedText {
    QFont font;
    QString text;
};
// Shrinks the font step by step down to `minScale` of its size until `text` fits `width`;
// if it still does not fit, elides it at the smallest size.
FittedText fitText(const QString& text, const QFont& font, double width, double minScale);

// Draws one line of plain text with its baseline's left end at `baseline`.
void drawTextLine(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
                  const QColor& color);

} // namespace PaintKit

} // namespace varnelle
