#pragma once

#include <QColor>
#include <QConicalGradient>
#include <QFont>
#include <QGradientStops>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace varnelle {

// Drawing helpers every component shares.
namespace PaintKit {

// The largest widget extent, in pixels, a size is allowed to ask for. A size from arithmetic
// (NaN, infinity, 1e12) is brought into 0 … kMaxExtent before any conversion to int.
inline constexpr int kMaxExtent = 1 << 16;
int pixelExtent(double logical);

// Runs `paint` once for each band of `area` (widget coordinates) at most about sixty device
// rows tall, with the painter clipped to the band. Qt's raster engine hands any blend taller
// than about a hundred rows to its thread pool; for the small area of an animation frame the
// hand-off costs more than the blend. Larger areas are painted in one go.
void paintInBands(QPainter& painter, const QRect& area, qreal devicePixelRatio,
                  const std::function<void()>& paint);

// Qt's raster engine also hands an antialiased shape to its thread pool once one fill covers
// about a hundred spans, which a rounded rectangle some twenty rows tall already does: every
// repaint of a button or a row would wake pool threads and wait for them. `paint`, drawing a
// shape that lies within `bounds` (the painter's coordinates), is run once for each band of at
// most sixteen device rows, with the painter clipped to the band; each row is drawn as it would
// be whole. Under a rotation or a fractional device pixel ratio it is run once, unclipped. Not
// for a pen a device pixel wide or thinner: Qt's thin-line stroker ends its lines at a band's
// edge, which changes pixels there.
void paintShapeInBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& paint);
// QPainter::fillPath in bands (above).
void fillShape(QPainter& painter, const QPainterPath& shape, const QBrush& brush);

// The keyboard-focus ring: a two-pixel outline just inside `rect` (accentRing unless the
// surface is itself the accent, where the caller passes a colour that stands out on it).
void drawFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

// A rounded rectangle with continuous (curvature-smooth) corners. Where the corners cannot
// fit their smooth run the shape eases to plain circular corners, and a radius of half the
// short side or more gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// A surface that repaints often but rarely changes its look (a card, its shadows) is drawn
// once into an image and copied from it: a copy at the device's own resolution is a plain
// blend, where drawing the surface's layers again fills, traces and blurs. Only for whole
// device-pixel ratios (a copy at 1.5 would be resampled) and surfaces up to about a screen's
// size (the image holds four bytes a device pixel).
bool keepsSurfaceImage(QSize size, qreal devicePixelRatio);
// The image `paint` draws on a transparent surface of `size` device-independent pixels.
QImage surfaceImage(QSize size, qreal devicePixelRatio,
                    const std::function<void(QPainter&)>& paint);
// Copies the parts of `image` under `region` to the same place on the painter's device.
void drawSurfaceImage(QPainter& painter, const QImage& image, const QRegion& region);

// Runs `draw` clipped to bands of `area`'s rows (`area` in the painter's coordinates), each of
// fewer rows than Qt's raster engine hands to its thread pool: a fill of more row spans is split
// across the pool while the painting thread sleeps until the pool is done, which on a busy
// processor costs more than the fill itself. It helps fills of one span a row (a rectangle with
// a gradient, an image drawn unscaled), not antialiased shapes, whose edges make many spans a
// row. Every pixel is painted once, as it would be in one go. `draw` must only narrow the
// painter's clip, never replace it. Under a rotation, or at a fractional pixel ratio, it is
// drawn in one go.
void paintInRowBands(QPainter& painter, const QRectF& area,
                     const std::function<void(QPainter&)>& draw);

// Where a point falls on the painter's device, for a small picture kept as an image and copied:
// drawn into its image at the point's place within a device pixel, the copy put on that whole
// pixel matches the picture drawn in place. Absent unless the painter maps points to device
// pixels by one whole-number scale and a translation (a copy elsewhere would be resampled).
struct PixelPlace {
    qreal ratio = 1; // device pixels a point
    QPointF pixel;   // the device pixel the point falls in
    QPointF within;  // the point's place within that pixel, in points
};
std::optional<PixelPlace> pixelPlace(const QPainter& painter, QPointF point);
// Copies `image` at its own size with its corner on the place's device pixel.
void drawAtPixel(QPainter& painter, const QImage& image, const PixelPlace& place);

// The surface images of the looks drawn last, shared by every widget that draws one of them
// (cards of one size and palette share one image), up to `LargestBytes` in all. `Look` says
// everything the image shows, its size and pixel ratio included, and compares whole. Used on
// the interface thread only.
template <typename Look, qsizetype LargestBytes = 24 * 1024 * 1024> class SurfaceImageCache {
public:
    QImage image(const Look& look, QSize size, qreal devicePixelRatio,
                 const std::function<void(QPainter&)>& paint)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->first == look) {
                std::rotate(m_entries.begin(), it, it + 1);
                return m_entries.front().second;
            }
        QImage made = surfaceImage(size, devicePixelRatio, paint);
        m_entries.insert(m_entries.begin(), {look, made});
        qsizetype bytes = 0;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            bytes += it->second.sizeInBytes();
            if (it != m_entries.begin() && bytes > LargestBytes) {
                m_entries.erase(it, m_entries.end());
                break;
            }
        }
        return made;
    }

private:
    std::vector<std::pair<Look, QImage>> m_entries; // the most recently used first
};

// The whole pixels of a continuous rounded rectangle that lie surely inside it, at least
// `inset` in from its straight edges and clear of the corners' bends.
QRegion roundedInterior(const QRectF& rect, double radius, double inset = 0);

// Strokes a small rounded rectangle (a pick box) with `pen`, antialiased, as drawRoundedRect
// would, to the pixel. The antialiased edges of even a 16-pixel outline make more spans than
// Qt's raster engine blends on one thread: stroked in place, every repaint would hand them to
// its thread pool and wait, which costs many times the outline. So the outline is drawn once
// into an image for each pen, radius, size, opacity, pixel ratio and place within a device
// pixel, and copied. Drawn in place where a copy could not match (a rotation or a fractional
// scale, another composition mode, a large shape). Interface thread only.
void strokeSmallRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QPen& pen);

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
struct Shadow {
    QColor color;
    double radius = 0; // the blur's reach, as for drawShadow()
    QPointF offset;
    bool operator==(const Shadow&) const = default;
};
// The shadows of a rounded surface, drawn only outside the surface and inside `area` (a
// half-transparent surface must not show its own shadow through).
void drawShadowsOutside(QPainter& painter, const QRectF& surface, double cornerRadius,
                        const std::vector<Shadow>& shadows, const QRectF& area);
// The blurred, tinted mask drawn by drawBlurred*: a Gaussian of standard deviation `sigma`.
// Drawn at its device-independent size with its corner at the shape's bounds' corner less
// `*margin` on both axes. From the same cache.
QImage blurredImage(const QPainterPath& shape, const QColor& color, double sigma, qreal dpr,
                    double* margin);
// blurredImage() of continuousRoundedRect(rect, cornerRadius), the same pixels from the same
// cache, made without blurring the surface's whole area.
QImage blurredRoundedRect(const QRectF& rect, double cornerRadius, const QColor& color,
                          double sigma, qreal dpr, double* margin);
// Empties the blur cache (tests and palette switches need not call it).
void clearShadowCache();
int shadowCacheCount();

// A font with letter tracking (extra space between letters, in pixels).
QFont tracked(QFont font, double tracking);

struct FittedText {
    QFont font;
    QString text;
    // The advance of `text` in `font` where fitting measured it (the words fit whole), else -1.
    double advance = -1;
};
// Shrinks the font step by step down to `minScale` of its size until `text` fits `width`;
// if it still does not fit, elides it at the smallest size.
FittedText fitText(const QString& text, const QFont& font, double width, double minScale);
// As fitText, but a text still too wide at `minScale` goes on shrinking until it fits whole: for
// figures, which a cut would turn into a different number.
FittedText fitTextWhole(const QString& text, const QFont& font, double width, double minScale);

// Text wrapped to `width` at word boundaries, and inside a word only when the word alone is
// wider than the line (a long path or address is broken, never clipped). The height it takes,
// and drawing it with its lines aligned by `alignment` (left, centre or right) in `rect`.
double wrappedTextHeight(const QString& text, const QFont& font, double width);
void drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color, Qt::Alignment alignment);

// wrappedTextHeight and drawWrappedText for words a widget draws again and again (its own
// title, a message): the lines are laid out once and kept until the text, the font or the width
// changes, so a repaint draws the shaped lines it drew before instead of shaping them again.
// The same pixels as drawWrappedText.
class KeptWrappedText {
public:
    KeptWrappedText();
    ~KeptWrappedText();
    KeptWrappedText(const KeptWrappedText&) = delete;
    KeptWrappedText& operator=(const KeptWrappedText&) = delete;

    double height(const QString& text, const QFont& font, double width);
    // Where each wrapped line lies, top and bottom, from the text's top.
    std::vector<std::pair<double, double>> lineSpans(const QString& text, const QFont& font,
                                                     double width);
    void draw(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment alignment);

private:
    const QTextLayout& laidOut(const QString& text, const QFont& font, double width);

    std::unique_ptr<QTextLayout> m_layout;
    QString m_text;
    QFont m_font;
    double m_width = 0;
    double m_height = 0;
};

// The text cut to what `maxLines` wrapped lines of `width` hold, its last line ending in an
// ellipsis when anything was cut; unchanged when it fits.
QString limitLines(const QString& text, const QFont& font, double width, int maxLines);

// Draws one line of plain text with its baseline's left end at `baseline`.
void drawTextLine(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
                  const QColor& color);

} // namespace PaintKit

} // namespace varnelle
