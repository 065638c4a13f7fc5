#include "ui/GlassCard.h"

#include "ui/GlassSurface.h"
#include "ui/PaintKit.h"
#include "ui/ShadowCaster.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace varnelle {

namespace {

// Lays its content out from the top at the height the content needs for the width it has, so a
// card taller than its content keeps the content together at the top, while wrapped text still
// gets every line it needs. Content that asks to grow (a stretch, an expanding widget) gets the
// whole height, as in any column.
class TopColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect& rect) override
    {
        QRect used = rect;
        if (!(expandingDirections() & Qt::Vertical)) {
            const int needed =
                hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
            used.setHeight(std::min(rect.height(), needed));
        }
        QVBoxLayout::setGeometry(used);
    }
};

} // namespace

ShadowCaster* installCardShadows(QWidget* widget, double cornerRadius)
{
    return ShadowCaster::install(widget, cornerRadius,
                                 {{QColor(0, 0, 0, qRound(255 * 0.10)), 1.5, {0, 1}},
                                  {QColor(0, 0, 0, qRound(255 * 0.05)), 5, {0, 3}}});
}

GlassCard::GlassCard(double cornerRadius, double padding, QWidget* parent)
    : ThemedWidget(parent), m_cornerRadius(cornerRadius), m_padding(padding),
      m_layout(new TopColumn(this))
{
    const int p = qRound(padding);
    m_layout->setContentsMargins(p, p, p, p);
    m_layout->setSpacing(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    installCardShadows(this, cornerRadius);
}

void GlassCard::addContent(QWidget* widget)
{
    // Text that wraps takes the full width (at a narrower one it would need more lines than the
    // row was given); anything else keeps its natural width at the leading edge.
    m_layout->addWidget(widget, 0, widget->hasHeightForWidth() ? Qt::Alignment() : Qt::AlignLeft);
}

void GlassCard::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    const SurfaceLook look{size(), ratio, m_cornerRadius, colors(), reduceTransparency()};
    if (!PaintKit::keepsSurfaceImage(size(), ratio)) {
        // A changed figure on the card repaints only its own rectangle: the card is drawn
        // there alone, not traced whole.
        GlassSurface::paintCard(p, QRectF(rect()), m_cornerRadius, look.colors,
                                look.reduceTransparency, event->region());
        return;
    }
    // A card that moves or appears is repainted whole, and its layers filled in one go are a
    // card's height of rows that Qt's raster engine splits over its thread pool, waking its
    // threads for a blend that takes less time than the hand-off. The surface is drawn once
    // for each size and look and copied from then on, whole or in part.
    static PaintKit::SurfaceImageCache<SurfaceLook> surfaces;
    const QImage surface = surfaces.image(look, size(), ratio, [&](QPainter& painter) {
        GlassSurface::paintCard(painter, QRectF(rect()), m_cornerRadius, look.colors,
                                look.reduceTransparency);
    });
    PaintKit::drawSurfaceImage(p, surface, event->region());
}

} // namespace varnelle
