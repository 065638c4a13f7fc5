#include "ui/text/KeptTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <cmath>

namespace varnelle {
namespace {

// The line width drawText gives text that does not wrap: wide enough for any line.
constexpr double kUnbounded = 0x01000000;

bool wraps(int flags)
{
    return (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) != 0;
}

// What drawText handles beyond laying out and aligning lines: tabs it expands, mnemonics,
// justification, text left unclipped, and texts with length variants. Drawn by drawText.
bool keepable(int flags, const QString& text, Qt::LayoutDirection direction)
{
    constexpr int handledElsewhere = Qt::TextExpandTabs | Qt::TextShowMnemonic |
                                     Qt::TextHideMnemonic | Qt::TextJustificationForced |
                                     Qt::TextDontClip | Qt::TextWrapAnywhere |
                                     Qt::TextIncludeTrailingSpaces | Qt::TextDontPrint;
    // Right-to-left lines are aligned with their trailing spaces in mind, which the layout's
    // public interface does not tell.
    return !(flags & handledElsewhere) && !(flags & Qt::AlignJustify) &&
           direction == Qt::LeftToRight && !text.contains(QChar(0x9c));
}

} // namespace

void KeptTextLayout::layOut(const Key& key)
{
    // The same words in the same font at another width or in another box keep their shaped
    // glyphs (the layout caches them): only the lines are broken again, which costs a fraction
    // of shaping the words.
    if (!m_layout || !sameWords(key, m_key)) {
        // As drawText prepares the text: carriage returns read as spaces, and so do line
        // breaks and tabs on a single line; other line breaks end a line.
        QString text = key.text;
        for (auto& c : text) {
            if (c == u'\r' || c == u'\t' || (key.singleLine && c == u'\n'))
                c = u' ';
            else if (c == u'\n')
                c = QChar::LineSeparator;
        }
        m_layout = std::make_unique<QTextLayout>(text, key.font);
        QTextOption option;
        option.setTextDirection(key.direction);
        option.setAlignment(Qt::AlignLeft); // aligned here, line by line, not by the layout
        m_layout->setTextOption(option);
        m_layout->setCacheEnabled(true);
    }
    const qsizetype length = m_layout->text().size();

    const double leading = QFontMetricsF(key.font).leading();
    double height = -leading;
    double width = 0;
    bool complete = true;
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(key.lineWidth);
        height += leading;
        height = std::ceil(height); // lines start on whole pixels
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (height >= key.boxHeight) {
            // Lines past the box would be clipped away: the words after this line, if any.
            complete = line.textStart() + line.textLength() >= length;
            break;
        }
    }
    m_layout->endLayout();
    m_height = height;
    m_width = width;
    m_complete = complete;
    m_key = key;
}

bool KeptTextLayout::sameWords(const Key& a, const Key& b)
{
    return a.text == b.text && a.font == b.font && a.direction == b.direction &&
           a.singleLine == b.singleLine;
}

bool KeptTextLayout::keeps(const Key& key) const
{
    if (!m_layout)
        return false;
    if (key == m_key)
        return true;
    // drawText stops after the line that reaches the bottom of its box; in a box at least as
    // tall as all the lines, that is the last one.
    return m_complete && key.boxHeight >= m_height && sameWords(key, m_key) &&
           key.lineWidth == m_key.lineWidth;
}

double KeptTextLayout::wrappedHeight(const QFont& font, Qt::LayoutDirection direction,
                                     double width, const QString& text, int* lines)
{
    constexpr int flags = Qt::TextWordWrap;
    if (text.isEmpty() || !keepable(flags, text, direction)) {
        if (lines)
            *lines = 0;
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), flags, text).height();
    }
    const Key key{text, font, direction, false, std::max(0.0, width), kUnbounded};
    if (!keeps(key))
        layOut(key);
    if (lines)
        *lines = m_layout->lineCount();
    return m_height;
}

const QTextLayout* KeptTextLayout::wrappedLines(const QFont& font, Qt::LayoutDirection direction,
                                                double width, const QString& text)
{
    wrappedHeight(font, direction, width, text);
    if (!m_layout || m_key.singleLine || m_key.direction != Qt::LeftToRight ||
        m_key.lineWidth != width || m_key.text != text || !(m_key.font == font))
        return nullptr;
    return m_layout.get();
}

std::optional<double> KeptTextLayout::lineAdvance(const QFont& font, Qt::LayoutDirection direction,
                                                  const QString& text, bool singleLine)
{
    if (text.isEmpty() || direction != Qt::LeftToRight || text.front().isSpace() ||
        text.back().isSpace())
        return std::nullopt;
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar(0x9c))
            return std::nullopt;
    const Key key{text, font, direction, singleLine, kUnbounded, kUnbounded};
    if (!keeps(key))
        layOut(key);
    if (m_layout->lineCount() != 1)
        return std::nullopt;
    return m_layout->lineAt(0).horizontalAdvance();
}

void KeptTextLayout::draw(QPainter& painter, const QRectF& box, int flags, const QString& text)
{
    const auto direction = painter.layoutDirection();
    flags = static_cast<int>(QStyle::visualAlignment(direction, Qt::Alignment(flags))) |
            (flags & ~Qt::AlignHorizontal_Mask);
    if (!keepable(flags, text, direction)) {
        m_layout.reset();
        painter.drawText(box, flags, text);
        return;
    }
    if (text.isEmpty())
        return;
    const Key key{text,
                  painter.font(),
                  direction,
                  (flags & Qt::TextSingleLine) != 0,
                  wraps(flags) ? std::max(0.0, box.width()) : kUnbounded,
                  box.height()};
    if (!keeps(key))
        layOut(key);

    double top = 0;
    if (flags & Qt::AlignBottom)
        top = box.height() - m_height;
    else if (flags & Qt::AlignVCenter)
        top = (box.height() - m_height) / 2;
    double left = 0;
    if (flags & Qt::AlignRight)
        left = box.width() - m_width;
    else if (flags & Qt::AlignHCenter)
        left = (box.width() - m_width) / 2;

    const bool clip = !box.contains(QRectF(box.x() + left, box.y() + top, m_width, m_height));
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const double advance = line.horizontalAdvance();
        double x = 0;
        if (flags & Qt::AlignRight)
            x = box.width() - advance;
        else if (flags & Qt::AlignHCenter)
            x = (box.width() - advance) / 2;
        line.draw(&painter, QPointF(box.x() + x, box.y() + top));
    }
    if (clip)
        painter.restore();
}

} // namespace varnelle
