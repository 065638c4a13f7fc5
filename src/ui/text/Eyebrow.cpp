#include "ui/text/Eyebrow.h"

#include "ui/theme/AppFont.h"
#include "ui/surfaces/PaintKit.h"

#include <QFontMetricsF>

namespace varnelle::Eyebrow {

QFont font()
{
    return PaintKit::tracked(AppFont::eyebrow(), 0.8);
}

QString text(const QString& label)
{
    return label.toUpper();
}

QColor color(const ThemeColors& colors)
{
    return colors.faint;
}

void draw(QPainter& painter, QPointF baseline, const QString& label, const ThemeColors& colors,
          double width)
{
    const QFont f = font();
    const QString shown = QFontMetricsF(f).elidedText(text(label), Qt::ElideRight, width);
    PaintKit::drawTextLine(painter, baseline, shown, f, color(colors));
}

} // namespace varnelle::Eyebrow
