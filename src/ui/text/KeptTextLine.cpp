#include "ui/text/KeptTextLine.h"

#include <QFontMetricsF>
#include <QPainter>

namespace varnelle {

namespace {
// Room enough for any line: the kept layout then never clips or wraps it.
constexpr double kRoomForAnyLine = 1 << 24;
} // namespace

bool KeptTextLine::keepsFit(const QString& text, const QFont& font, double width, double minScale,
                            bool elideOnly) const
{
    // Widths compare exactly: a NaN never matches and is worked out anew, as fitText takes it.
    return m_hasFit && m_fit.elideOnly == elideOnly && m_fit.width == width &&
           m_fit.minScale == minScale && m_fit.text == text && m_fit.font == font;
}

const PaintKit::FittedText& KeptTextLine::fitted(const QString& text, const QFont& font,
                                                 double width, double minScale)
{
    if (!keepsFit(text, font, width, minScale, false)) {
        m_fit = {text,     font,  width,
                 minScale, false, PaintKit::fitText(text, font, width, minScale)};
        m_fit.advance = QFontMetricsF(m_fit.result.font).horizontalAdvance(m_fit.result.text);
        m_hasFit = true;
    }
    return m_fit.result;
}

const QString& KeptTextLine::elided(const QString& text, const QFont& font, double width)
{
    if (!keepsFit(text, font, width, 1, true)) {
        m_fit = {text, font, width,
                 1,    true, {font, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)}};
        m_fit.advance = QFontMetricsF(font).horizontalAdvance(m_fit.result.text);
        m_hasFit = true;
    }
    return m_fit.result.text;
}

void KeptTextLine::draw(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
                        const QColor& color)
{
    if (painter.layoutDirection() != Qt::LeftToRight) {
        // The kept layout would align a right-to-left line to the box's right edge.
        PaintKit::drawTextLine(painter, baseline, text, font, color);
        return;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // The line's top is its baseline less the font's ascent; the kept layout puts the baseline
    // back there.
    const QRectF box(baseline.x(), baseline.y() - QFontMetricsF(font).ascent(), kRoomForAnyLine,
                     kRoomForAnyLine);
    m_layout.draw(painter, box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace varnelle
