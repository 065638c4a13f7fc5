/*
 * Sizes a one-line label from the shared Eyebrow font and text, and paints it through
 * Eyebrow::draw within the widget's current width.
 */
#include "features/insights/EyebrowLabel.h"

#include "ui/text/Eyebrow.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

EyebrowLabel::EyebrowLabel(const QString& label, QWidget* parent)
    : ThemedWidget(parent), m_label(label)
{
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize EyebrowLabel::sizeHint() const
{
    const QFontMetricsF m(Eyebrow::font());
    // Measures what Eyebrow::text() returns, not the raw label, and adds 4 pixels of slack.
    return {int(std::ceil(m.horizontalAdvance(Eyebrow::text(m_label)) + 4)),
            int(std::ceil(m.height()))};
}

void EyebrowLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF m(Eyebrow::font());
    Eyebrow::draw(p, QPointF(0, m.ascent()), m_label, colors(), width());
}

} // namespace varnelle
