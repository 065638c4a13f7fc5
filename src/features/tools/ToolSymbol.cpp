/*
 * Paints one catalog symbol, asking for its colour at each paint, so a repaint after a theme
 * change uses the new colours.
 */
#include "features/tools/ToolSymbol.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/ThemeHost.h"

#include <QPainter>

namespace varnelle {

ToolSymbol::ToolSymbol(std::string name, double size,
                       std::function<QColor(const ThemeColors&)> color, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_color(std::move(color))
{
    // A size of 18 gives a widget of 20 by 20.
    setFixedSize(qRound(size) + 2, qRound(size) + 2);
}

void ToolSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SymbolCatalog::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), m_name,
                         m_color(themeColors(this)));
}

} // namespace varnelle
