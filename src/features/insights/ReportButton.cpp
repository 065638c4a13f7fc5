/*
 * Paints a flag and a caption as a flat button, leaving clicks, keys and the pressed state to
 * QAbstractButton.
 */
#include "features/insights/ReportButton.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

ReportButton::ReportButton(QWidget* parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Report"));
    setAccessibleName(QStringLiteral("Report this answer"));
    setObjectName(QStringLiteral("askVarnelle.report"));
    setCursor(Qt::PointingHandCursor);
}

QSize ReportButton::sizeHint() const
{
    const QFontMetricsF m(AppFont::caption());
    // The 12 and 4 put the text at x 16, where paintEvent() draws it. The taller of flag and text
    // line sets the height, so a 15-pixel line gives 19.
    return {int(std::ceil(12 + 4 + m.horizontalAdvance(text()))) + 2,
            int(std::ceil(std::max(12.0, m.height()))) + 4};
}

void ReportButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = themeColors(this);
    QColor color = c.muted;
    // Pressing scales the colour's own opacity to 60%, so a translucent colour fades in
    // proportion.
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.6);
    const double h = height();
    SymbolCatalog::paint(p, QRectF(0, (h - 11) / 2, 11, 11), "flag", color);
    p.setFont(AppFont::caption());
    p.setPen(color);
    p.drawText(QRectF(16, 0, width() - 16, h), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace varnelle
