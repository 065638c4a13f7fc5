/*
 * Draws one line of text in a font fitted to the widget: each paint asks fitted() for the words
 * and font afresh, so both follow the present width.
 */
#include "ui/text/FittedLine.h"

#include <QPainter>

namespace varnelle {

FittedLine::FittedLine(const QString& text, const QFont& font, ColorRole color, double minScale,
                       Cut cut, QWidget* parent, Qt::Alignment alignment)
    : ThemedText(text, font, color, parent, Wrap::singleLine, alignment), m_color(color),
      m_minScale(minScale), m_cut(cut), m_alignment(alignment)
{
}

PaintKit::FittedText FittedLine::fitted() const
{
    // Fitting starts from the full-size font() each time, so shrinking does not build up; a width
    // of 0 counts as 1.
    const double available = std::max(1.0, double(width()));
    return m_cut == Cut::never ? PaintKit::fitTextWhole(text(), font(), available, m_minScale)
                               : PaintKit::fitText(text(), font(), available, m_minScale);
}

void FittedLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto shown = fitted();
    p.setFont(shown.font);
    p.setPen(m_color(colors()));
    // Any vertical part of the alignment is dropped, since the line is always centred vertically.
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    p.drawText(QRectF(rect()), int(Qt::TextSingleLine | Qt::AlignVCenter | horizontal), shown.text);
}

} // namespace varnelle
