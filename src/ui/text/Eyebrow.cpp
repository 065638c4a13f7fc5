#include "ui/text/Eyebrow.h"

#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>

#include <cmath>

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
    // The faint colour drawn a little toward the foreground: a page's eyebrow sits on the
    // backdrop where its accent glow is strongest, on which plain faint reads under 4.5:1.
    const double toward = colors.isDark ? 0.3 : 0.2;
    const auto channel = [&](int from, int to) {
        return static_cast<int>(std::lround(from + (to - from) * toward));
    };
    return QColor(channel(colors.faint.red(), colors.fg.red()),
                  channel(colors.faint.green(), colors.fg.green()),
                  channel(colors.faint.blue(), colors.fg.blue()));
}

void draw(QPainter& painter, QPointF baseline, const QString& label, const ThemeColors& colors,
          double width)
{
    const QFont f = font();
    const QString shown = QFontMetricsF(f).elidedText(text(label), Qt::ElideRight, width);
    PaintKit::drawTextLine(painter, baseline, shown, f, color(colors));
}

ThemedText* widget(const QString& label, QWidget* parent)
{
    return new ThemedText(text(label), font(), &color, parent, ThemedText::Wrap::singleLine);
}

} // namespace varnelle::Eyebrow
