#include "ui/text/WrappedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnelle {

namespace {
constexpr int kFlags = Qt::TextWordWrap | Qt::AlignTop;

// Words whose lines can be compared line by line: nothing that reads right to left (which may
// reorder characters on other lines) and no combining marks (which may stack far past a
// line's height).
bool comparable(const QString& text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return false;
        default:
            break;
        }
        if (c.isMark())
            return false;
    }
    return true;
}

// One laid-out line: its characters, its rows, and where the changed characters begin and
// end on it (when they do).
struct PlacedLine {
    int start = 0;
    int length = 0;
    double top = 0;
    double bottom = 0;
    double advance = 0;
    std::optional<double> changeFrom;
    std::optional<double> changeTo;
};

std::vector<PlacedLine> placedLines(const QTextLayout& layout, int changeFrom, int changeTo)
{
    std::vector<PlacedLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        PlacedLine placed{line.textStart(),
                          line.textLength(),
                          line.y(),
                          line.y() + line.height(),
                          line.horizontalAdvance(),
                          {},
                          {}};
        const int end = placed.start + placed.length;
        // A change that began on an earlier line reaches this one from its start.
        if (changeFrom <= end && changeTo >= placed.start)
            placed.changeFrom = line.cursorToX(std::max(changeFrom, placed.start));
        if (changeTo >= placed.start && changeTo <= end)
            placed.changeTo = line.cursorToX(changeTo);
        lines.push_back(placed);
    }
    return lines;
}

// Which characters new words change: those from `from` to `wasEnd` of the old words, to
// `nowEnd` of the new ones.
struct TextChange {
    int from = 0;
    int wasEnd = 0;
    int nowEnd = 0;
};

TextChange textChange(const QString& was, const QString& now)
{
    const int shorter = static_cast<int>(std::min(was.size(), now.size()));
    int prefix = 0;
    while (prefix < shorter && was[prefix] == now[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix &&
           was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    // A glyph's shape and place may depend on its neighbours (kerning, contextual forms): the
    // characters either side of the change count as changed.
    constexpr int context = 2;
    prefix = std::max(0, prefix - context);
    suffix = std::max(0, suffix - context);
    return {prefix, static_cast<int>(was.size()) - suffix, static_cast<int>(now.size()) - suffix};
}

// What new words change of a paragraph drawn at `width` from the top, given its lines before
// and after: the rows of the lines that differ, and on a line that keeps its words before and
// after the change, only the stretch between them.
QRegion changedArea(const std::vector<PlacedLine>& old, const std::vector<PlacedLine>& fresh,
                    const TextChange& change, int width, bool leftAligned)
{
    const int shift = change.nowEnd - change.wasEnd;
    QRegion area;
    const auto rows = [&](const PlacedLine& line, double left, double right) {
        // A glyph's ink reaches a little past its advance and its line's rows.
        const double reachX = std::ceil((line.bottom - line.top) / 2);
        constexpr double reachY = 2;
        area += QRectF(QPointF(left - reachX, line.top - reachY),
                       QPointF(right + reachX, line.bottom + reachY))
                    .toAlignedRect();
    };
    for (std::size_t i = 0; i < std::max(old.size(), fresh.size()); ++i) {
        const PlacedLine* o = i < old.size() ? &old[i] : nullptr;
        const PlacedLine* n = i < fresh.size() ? &fresh[i] : nullptr;
        if (o && n && o->top == n->top && o->bottom == n->bottom) {
            const bool sameWords = o->length == n->length && o->advance == n->advance;
            // Before the change, or after it with the same words.
            if (sameWords && o->start == n->start && o->start + o->length <= change.from)
                continue;
            if (sameWords && o->start >= change.wasEnd && n->start == o->start + shift)
                continue;
            // The change within one line whose words before it stay where they were; the
            // words after it too when they end the line at the same place.
            if (leftAligned && o->start == n->start && o->changeFrom && n->changeFrom &&
                *o->changeFrom == *n->changeFrom) {
                const bool sameEnd =
                    o->changeTo && n->changeTo && *o->changeTo == *n->changeTo &&
                    o->start + o->length - change.wasEnd == n->start + n->length - change.nowEnd;
                rows(*o, *o->changeFrom, sameEnd ? *o->changeTo : double(width));
                continue;
            }
        }
        if (o)
            rows(*o, 0, width);
        if (n)
            rows(*n, 0, width);
    }
    return area;
}
} // namespace

WrappedText::WrappedText(QString text, QFont font, ColorRole color, QWidget* parent,
                         Qt::Alignment alignment)
    : ThemedWidget(parent), m_text(std::move(text)), m_font(std::move(font)),
      m_color(std::move(color)), m_alignment(alignment)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

void WrappedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    const auto before = TextRemeasure::shape(this);
    // A figure in a paragraph draws again only the lines it changes, and on its own line only
    // its stretch when the words around it stay put: compared with the lines drawn now.
    const bool comparing = isVisible() && comparable(m_text) && comparable(text);
    const TextChange change = textChange(m_text, text);
    std::optional<std::vector<PlacedLine>> old;
    // The kept words may have been measured on one line since they were drawn: they are
    // broken into the drawn lines again.
    if (comparing)
        if (const QTextLayout* lines =
                m_layout.wrappedLines(m_font, layoutDirection(), width(), m_text))
            old = placedLines(*lines, change.from, change.wasEnd);
    m_text = text;
    setAccessibleName(m_text);
    m_remeasure.changed(this, before);
    if (!old) {
        update();
        return;
    }
    const QTextLayout* fresh = m_layout.wrappedLines(m_font, layoutDirection(), width(), m_text);
    if (!fresh) {
        update();
        return;
    }
    const bool leftAligned =
        QStyle::visualAlignment(layoutDirection(), m_alignment) & Qt::AlignLeft;
    update(changedArea(*old, placedLines(*fresh, change.from, change.nowEnd), change, width(),
                       leftAligned) &
           rect());
}

void WrappedText::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    m_remeasure.resized(this, event);
}

void WrappedText::refreshMeasures() const
{
    if (m_measures.taken && m_measures.text == m_text)
        return;
    m_measures = Measures{};
    m_measures.text = m_text;
    m_measures.taken = true;
}

double WrappedText::advance() const
{
    refreshMeasures();
    if (!m_measures.advance) {
        // From the words shaped for measuring and drawing them, where it can be.
        const auto advance = m_layout.lineAdvance(m_font, layoutDirection(), m_text, false);
        m_measures.advance = advance ? *advance : QFontMetricsF(m_font).horizontalAdvance(m_text);
    }
    return *m_measures.advance;
}

WrappedText::Wrapped WrappedText::wrapped(int width) const
{
    refreshMeasures();
    // Two widths are asked for again and again: the natural one and the one given.
    auto& heights = m_measures.heights;
    for (const auto& known : heights)
        if (known.width == width)
            return known;
    int lines = 0;
    const double height =
        m_layout.wrappedHeight(m_font, layoutDirection(), std::max(width, 1), m_text, &lines);
    heights[1] = heights[0];
    heights[0] = {width, static_cast<int>(std::ceil(height)), lines};
    return heights[0];
}

int WrappedText::heightForWidth(int width) const
{
    return wrapped(width).height;
}

QSize WrappedText::sizeHint() const
{
    constexpr int widest = 480;
    // Words that wrap twice at the widest natural width take more than that on one line: the
    // width is known without measuring the whole line (a line of its own, which costs as much
    // as laying the paragraph out). A line break of the text's own says nothing of the kind.
    const auto atWidest = wrapped(widest);
    if (atWidest.lines >= 3 && !m_text.contains(u'\n') && !m_text.contains(QChar::LineSeparator) &&
        !m_text.contains(QChar::ParagraphSeparator))
        return {widest, atWidest.height};
    const int w = static_cast<int>(std::ceil(std::min(advance(), double(widest))));
    return {w, heightForWidth(w)};
}

QSize WrappedText::minimumSizeHint() const
{
    const QFontMetricsF fm(m_font);
    return {static_cast<int>(std::ceil(fm.averageCharWidth() * 8)),
            static_cast<int>(std::ceil(fm.height()))};
}

void WrappedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color(colors()));
    m_layout.draw(p, QRectF(rect()), kFlags | static_cast<int>(m_alignment), m_text);
}

AccessibleInfo WrappedText::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::StaticText;
    info.name = accessibleName().isEmpty() ? m_text : accessibleName();
    return info;
}

} // namespace varnelle
