/*
 * Draws one catalog symbol in a widget of fixed size, asking for its artwork at construction and
 * picking its tint from the palette at each paint.
 */
#include "ui/surfaces/SymbolView.h"

#include "ui/surfaces/SymbolCatalog.h"

#include <QPainter>

#include <cmath>

namespace varnelle {

// m_name must stay declared before m_symbolAhead, which is initialised from it once `name` has
// been moved from.
SymbolView::SymbolView(std::string name, double size, ThemedText::ColorRole color, QWidget* parent,
                       QSize frame)
    : ThemedWidget(parent), m_name(std::move(name)), m_size(size), m_color(std::move(color)),
      m_symbolAhead(SymbolCatalog::readAhead({m_name}))
{
    // Rounded up so the symbol fits: 14.5 gives a 15 by 15 widget.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(frame.isValid() ? frame : QSize(side, side));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    SymbolCatalog::paint(p, square, m_name, m_color(colors()));
}

} // namespace varnelle
