#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

namespace varnelle {

// Draws text exactly as QPainter::drawText(box, flags, text) does, but keeps the shaped lines
// between paints. Shaping the words is most of what drawing a line of text costs, and a
// widget is mostly repainted with the text it had: a figure's neighbours, a card that moved.
// The lines are laid out again only when the text, the font, the writing direction, the flags
// or (for wrapped text) the box's size changed.
class KeptTextLayout {
public:
    // `flags` as drawText takes them: alignment, Qt::TextSingleLine or Qt::TextWordWrap.
    void draw(QPainter& painter, const QRectF& box, int flags, const QString& text);
    // The height of `text` in `font` wrapped at `width`, as QFontMetricsF::boundingRect
    // measures it with Qt::TextWordWrap. The lines are kept for the next draw: a paragraph
    // measured at the width it is then drawn at (new words in a widget of the same size) is
    // laid out once for both.
    // `lines`, when given, is set to the number of lines, or to 0 where the text is measured
    // without being laid out here (where draw would hand it to drawText).
    double wrappedHeight(const QFont& font, Qt::LayoutDirection direction, double width,
                         const QString& text, int* lines = nullptr);

    // The lines of `text` in `font` wrapped at `width`, as they are drawn there: the kept ones,
    // or laid out now (the same words keep their shaped glyphs, so only their lines are broken
    // again). Null for text written right to left or that drawText lays out itself. What a
    // widget compares new words against to draw again only the lines they change.
    const QTextLayout* wrappedLines(const QFont& font, Qt::LayoutDirection direction,
                                    double width, const QString& text);

    // The advance of `text` in `font` on one line, as QFontMetricsF::horizontalAdvance measures
    // it, for words it measures alike: no line break, tab, carriage return or length variants,
    // no space at either end, written left to right (nullopt otherwise: measure them there).
    // The shaped words are kept for the next measure or draw of the same words, on one line
    // (`singleLine`) or wrapped.
    std::optional<double> lineAdvance(const QFont& font, Qt::LayoutDirection direction,
                                      const QString& text, bool singleLine);

private:
    // What the lines depend on; the alignment only places them when drawn.
    struct Key {
        QString text;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool singleLine = false;
        double lineWidth = 0;
        double boxHeight = 0;

        bool operator==(const Key&) const = default;
    };

    // Whether the kept lines are those drawText would lay out for `key`: the same key, or every
    // line of the same text at the same width, all within a box at least as tall.
    bool keeps(const Key& key) const;
    // Whether two keys shape the same glyphs (they may still break them into other lines).
    static bool sameWords(const Key& a, const Key& b);
    void layOut(const Key& key);

    Key m_key;
    std::unique_ptr<QTextLayout> m_layout;
    double m_height = 0;     // of all lines, as drawText measures it
    double m_width = 0;      // of the widest line
    bool m_complete = false; // every line was laid out, none left past the box
};

} // namespace varnelle
