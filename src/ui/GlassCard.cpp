#include "ui/GlassCard.h"

#include "ui/GlassSurface.h"
#include "ui/ShadowCaster.h"

#include <QPainter>
#include <QVBoxLayout>

namespace varnelle {

ShadowCaster* installCardShadows(QWidget* widget, double cornerRadius)
{
    return ShadowCaster::install(widget, cornerRadius,
                                 {{QColor(0, 0, 0, qRound(255 * 0.10)), 1.5, {0, 1}},
                                  {QColor(0, 0, 0, qRound(255 * 0.05)), 5, {0, 3}}});
}

GlassCard::GlassCard(double cornerRadius, double padding, QWidget* parent)
    : ThemedWidget(parent), m_cornerRadius(cornerRadius), m_padding(padding),
      m_layout(new QVBoxLayout(this))
{
    const int p = qRound(padding);
    m_layout->setContentsMargins(p, p, p, p);
    m_layout->setSpacing(8);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    installCardShadows(this, cornerRadius);
}

void GlassCard::addContent(QWidget* widget)
{
    m_layout->addWidget(widget, 0, Qt::AlignLeft);
}

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    GlassSurface::paintCard(p, QRectF(rect()), m_cornerRadius, colors(), reduceTransparency());
}

} // namespace varnelle
