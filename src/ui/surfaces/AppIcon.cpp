/*
 * Renders the SVG afresh at each size, so small icons come from the vector, not a shrunken bitmap.
 */
#include "ui/surfaces/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace varnelle::AppIcon {

QIcon windowIcon()
{
    QSvgRenderer artwork(QStringLiteral(":/app/com.brinmoor.varnelle.svg"));
    // Artwork that fails to load yields a null icon.
    if (!artwork.isValid())
        return {};
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        artwork.render(&painter, QRectF(0, 0, size, size));
        // Painting must end before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace varnelle::AppIcon
