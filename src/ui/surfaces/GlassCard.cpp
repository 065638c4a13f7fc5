#include "ui/surfaces/GlassCard.h"

#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/ShadowCaster.h"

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
    // A changed figure on the card repaints only its own rectangle; a card that moves or
    // appears repaints whole, from the kept image of its look.
    QPainter p(this);
    GlassSurface::paintKeptCard(p, size(), devicePixelRatioF(), m_cornerRadius, colors(),
                                reduceTransparency(), event->region());
}

} // namespace varnelle
