/*
 * Breaks text into lines once, in the constructor, then draws and hit-tests from the stored lines.
 */
#include "features/insights/WrappedLayout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace varnelle {

// One line separator replaces each line feed, so positions in the layout are also positions in the
// caller's text.
WrappedLayout::WrappedLayout(const QString& text, const QFont& font, double width)
    : m_layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    const double leading = QFontMetricsF(font).leading();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        // Setting the width is what fills the line, so it must come before its height and natural
        // width are read.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, m_height));
        m_height += line.height() + leading;
        m_naturalWidth = std::max(m_naturalWidth, line.naturalTextWidth());
    }
    m_layout.endLayout();
}

void WrappedLayout::draw(QPainter& painter, QPointF at,
                         const QList<QTextLayout::FormatRange>& selections) const
{
    m_layout.draw(&painter, at, QVector<QTextLayout::FormatRange>(selections));
}

int WrappedLayout::positionAt(QPointF p) const
{
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        // Points above the text fall to the first line and points below it to the last, so a drag
        // outside still gives a position.
        if (p.y() < line.rect().bottom() || i == m_layout.lineCount() - 1)
            return line.xToCursor(p.x());
    }
    return 0;
}

} // namespace varnelle
