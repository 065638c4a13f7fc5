/*
 * Draws a one-pixel line that stretches with its layout and takes the palette's border colour at
 * paint time.
 */
#include "ui/surfaces/Divider.h"

#include <QPainter>

namespace varnelle {

Divider::Divider(QWidget* parent) : ThemedWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), colors().border);
}

} // namespace varnelle
