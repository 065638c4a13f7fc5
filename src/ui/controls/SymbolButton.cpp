/*
 * Draws one catalogue symbol as a button: the constructor fixes the size and has the artwork read
 * ahead, and each paint asks the colour role for its colour in the theme of that moment.
 */
#include "ui/controls/SymbolButton.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ThemeHost.h"

#include <QPainter>

namespace varnelle {

SymbolButton::SymbolButton(std::string symbol, double size, ThemedText::ColorRole color,
                           const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_size(size), m_color(std::move(color)),
      m_symbolAhead(SymbolCatalog::readAhead({m_symbol}))
{
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // A size of 16 gives a 20 by 20 button, leaving the two pixels a side that paintEvent offsets
    // the symbol by.
    setFixedSize(int(size) + 4, int(size) + 4);
    FocusIndicator::setRingRadius(this, (size + 4) / 2); // a round ring around the symbol
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4);
    SymbolCatalog::paint(p, QRectF(2, 2, m_size, m_size), m_symbol, m_color(themeColors(this)));
}

} // namespace varnelle
