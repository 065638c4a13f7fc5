#include "ui/text/ThemedText.h"

#include "ui/theme/AppFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnelle {

namespace {
// The natural width a paragraph asks for at most: a comfortable line to read.
constexpr int kReadingWidth = 480;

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

ThemedText::ThemedText(const QString& text, const QFont& font, ColorRole color, QWidget* parent,
                       Wrap wrap, Qt::Alignment alignment)
    : ThemedWidget(parent), m_text(text), m_color(std::move(color)), m_wrap(wrap),
      m_alignment(alignment)
{
    // Measured and painted with font(), so a screen's setFont() takes effect.
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred,
                       wrap == Wrap::paragraph ? QSizePolicy::Minimum : QSizePolicy::Preferred);
    policy.setHeightForWidth(wrap != Wrap::singleLine);
    setSizePolicy(policy);
    setAccessibleName(text);
    // Words set in the title or heading style head what follows them.
    if (font == AppFont::title() || font == AppFont::heading())
        m_role = Role::heading;
}

void ThemedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    showText(text);
    if (spokenAsNews())
        m_status.wordsChanged(m_text);
}

void ThemedText::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    if (spokenAsNews() && !event->spontaneous())
        m_status.shown(m_text);
}

void ThemedText::showText(const QString& text)
{
    // Only what the old and the new words take is drawn again, and the page around is
    // measured again only when the size its layout takes changed.
    if (m_wrap != Wrap::singleLine && showFigures(text))
        return;
    const auto before = TextRemeasure::shape(this, m_hintRead);
    if (m_wrap == Wrap::singleLine) {
        const QRect oldSpan = lineSpan(m_text);
        m_text = text;
        setAccessibleName(text);
        m_remeasure.changed(this, before, m_hintRead);
        update(oldSpan.united(lineSpan(m_text)));
        return;
    }
    // A figure in a paragraph draws again only the lines it changes, and on its own line only
    // its stretch when the words around it stay put: compared with the lines drawn now. Lines
    // placed from the bottom or the middle move with the number of them.
    const Qt::Alignment vertical = m_alignment & Qt::AlignVertical_Mask;
    const bool comparing = isVisible() && (vertical == 0 || vertical == Qt::AlignTop) &&
                           comparable(m_text) && comparable(text);
    const TextChange change = textChange(m_text, text);
    const QRectF box = textBox();
    std::optional<std::vector<PlacedLine>> old;
    // The kept words may have been measured on one line since they were drawn: they are
    // broken into the drawn lines again.
    if (comparing)
        if (const QTextLayout* lines =
                m_layout.wrappedLines(font(), layoutDirection(), box.width(), m_text))
            old = placedLines(*lines, change.from, change.wasEnd);
    m_text = text;
    setAccessibleName(m_text);
    m_remeasure.changed(this, before, m_hintRead);
    if (!old) {
        update();
        return;
    }
    const QTextLayout* fresh =
        m_layout.wrappedLines(font(), layoutDirection(), box.width(), m_text);
    if (!fresh) {
        update();
        return;
    }
    const bool leftAligned =
        QStyle::visualAlignment(layoutDirection(), m_alignment) & Qt::AlignLeft;
    const QRegion changed =
        changedArea(*old, placedLines(*fresh, change.from, change.nowEnd), change,
                    static_cast<int>(std::ceil(box.width())), leftAligned);
    update(changed.translated(static_cast<int>(std::floor(box.left())), 0) & rect());
}

bool ThemedText::showFigures(const QString& text)
{
    // Digits that take the place of as many digits, in a stretch as wide as before, leave every
    // word as wide as it was and every place a line may break where it was: the text breaks
    // into the same lines at any width, so nothing around it is measured again, and only the
    // stretch is drawn again. The stretch holds the characters either side of the change, so
    // a glyph whose place depends on its neighbour is measured with it.
    const Qt::Alignment vertical = m_alignment & Qt::AlignVertical_Mask;
    if (text.size() != m_text.size() || !isVisible() ||
        (vertical != 0 && vertical != Qt::AlignTop) || !comparable(m_text))
        return false;
    const TextChange change = textChange(m_text, text);
    if (change.wasEnd <= change.from)
        return false;
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (int i = change.from; i < change.wasEnd; ++i)
        if (m_text[i] != text[i] && !(digit(m_text[i]) && digit(text[i])))
            return false;
    const QFontMetricsF metrics(font());
    const int length = change.wasEnd - change.from;
    if (metrics.horizontalAdvance(m_text.mid(change.from, length)) !=
        metrics.horizontalAdvance(text.mid(change.from, length)))
        return false;
    const QRectF box = textBox();
    const QTextLayout* lines =
        m_layout.wrappedLines(font(), layoutDirection(), box.width(), m_text);
    if (!lines)
        return false;
    const auto placed = placedLines(*lines, change.from, change.wasEnd);
    // The measures taken of the old words hold for the new ones: the same advance, the same
    // heights at the same widths.
    const bool measured =
        m_measures.taken && m_measures.text == m_text && m_measures.font == font();
    m_text = text;
    if (measured)
        m_measures.text = m_text;
    setAccessibleName(m_text);
    const bool leftAligned =
        QStyle::visualAlignment(layoutDirection(), m_alignment) & Qt::AlignLeft;
    const QRegion changed =
        changedArea(placed, placed, change, static_cast<int>(std::ceil(box.width())), leftAligned);
    update(changed.translated(static_cast<int>(std::floor(box.left())), 0) & rect());
    return true;
}

void ThemedText::setRole(Role role)
{
    m_role = role;
    m_status.setNews(role == Role::progress ? ReaderNews::progress : ReaderNews::outcome);
}

AccessibleInfo ThemedText::accessibleInfo() const
{
    AccessibleInfo info;
    switch (m_role) {
    case Role::text:
        info.role = QAccessible::StaticText;
        break;
    case Role::heading:
        info.role = QAccessible::Heading;
        break;
    case Role::status:
    case Role::progress:
        // Its words reach a reader through the window's live region; here they are text.
        info.role = QAccessible::StaticText;
        break;
    }
    info.name = accessibleName().isEmpty() ? m_text : accessibleName();
    return info;
}

void ThemedText::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    m_remeasure.resized(this, event);
}

QRectF ThemedText::textBox() const
{
    const double w = textWidth(width());
    double x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - w) / 2.0;
    else if (m_alignment & Qt::AlignRight)
        x = width() - w;
    return QRectF(x, 0, w, height());
}

QRect ThemedText::lineSpan(const QString& text) const
{
    // The box paintEvent draws in, narrowed to the words' advance where the alignment says
    // where they sit; a couple of pixels either side hold what a glyph draws past its advance.
    const QRectF box = textBox();
    const double w = box.width();
    double x = box.left();
    const double words = text == m_text ? advance() : QFontMetricsF(font()).horizontalAdvance(text);
    const double shown = std::min(words, w);
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    if (horizontal == Qt::AlignHCenter)
        x += (w - shown) / 2.0;
    else if (horizontal == Qt::AlignRight)
        x += w - shown;
    else if (horizontal != Qt::AlignLeft || layoutDirection() == Qt::RightToLeft)
        return rect(); // where the words sit depends on them or on the writing direction
    constexpr int overhang = 2;
    return QRectF(x, 0, shown, height()).toAlignedRect().adjusted(-overhang, 0, overhang, 0) &
           rect();
}

void ThemedText::setMaximumTextWidth(double width)
{
    m_maxWidth = width;
    m_measures.heights = {};
    updateGeometry();
    update();
}

double ThemedText::textWidth(double available) const
{
    return std::max(1.0, std::min(available, m_maxWidth));
}

const ThemedText::Measures& ThemedText::measures() const
{
    if (m_measures.taken && m_measures.text == m_text && m_measures.font == font())
        return m_measures;
    // New words in the same font (a reading that changed) keep the font's own measures.
    if (!m_measures.taken || m_measures.font != font()) {
        const QFontMetricsF fm(font());
        m_measures.ellipsis = fm.horizontalAdvance(QStringLiteral("…"));
        m_measures.lineHeight = fm.height();
        m_measures.averageChar = fm.averageCharWidth();
        m_measures.font = font();
    }
    m_measures.text = m_text;
    m_measures.advance.reset();
    m_measures.heights = {};
    m_measures.taken = true;
    return m_measures;
}

double ThemedText::advance() const
{
    const auto& measured = measures();
    if (!measured.advance) {
        // Taken from the words shaped for drawing them where it can be: shaped once, not once
        // to measure and again to draw.
        const auto advance =
            m_layout.lineAdvance(font(), layoutDirection(), m_text, m_wrap == Wrap::singleLine);
        m_measures.advance = advance ? *advance : QFontMetricsF(font()).horizontalAdvance(m_text);
    }
    return *m_measures.advance;
}

ThemedText::Wrapped ThemedText::wrapped(int width) const
{
    measures();
    auto& heights = m_measures.heights;
    for (const auto& known : heights)
        if (known.width == width)
            return known;
    // Measured with the words kept for drawing: new words are shaped once, whatever the widths
    // they are measured at and drawn at (another width only breaks the same glyphs into lines
    // again).
    int lines = 0;
    const double height =
        m_layout.wrappedHeight(font(), layoutDirection(), textWidth(width), m_text, &lines);
    heights[1] = heights[0];
    heights[0] = {width, static_cast<int>(std::ceil(std::max(height, m_measures.lineHeight))),
                  lines};
    return heights[0];
}

int ThemedText::heightForWidth(int width) const
{
    if (m_wrap == Wrap::singleLine)
        return static_cast<int>(std::ceil(measures().lineHeight));
    return wrapped(width).height;
}

QSize ThemedText::sizeHint() const
{
    if (m_wrap != Wrap::paragraph) {
        const double natural = std::min(advance() + 1, m_maxWidth);
        const int w = static_cast<int>(std::ceil(natural));
        return {w, heightForWidth(w)};
    }
    // Words that wrap twice at the reading width take more than that on one line: the width is
    // known without measuring the whole line (a line of its own, which costs as much as laying
    // the paragraph out). A line break of the text's own says nothing of the kind.
    const int widest = static_cast<int>(std::min<double>(kReadingWidth, m_maxWidth));
    const auto atWidest = wrapped(widest);
    if (atWidest.lines >= 3 && !m_text.contains(u'\n') && !m_text.contains(QChar::LineSeparator) &&
        !m_text.contains(QChar::ParagraphSeparator))
        return {widest, atWidest.height};
    const int w = static_cast<int>(std::ceil(std::min(advance(), double(widest))));
    return {w, heightForWidth(w)};
}

QSize ThemedText::minimumSizeHint() const
{
    const auto& measured = measures();
    const int line = static_cast<int>(std::ceil(measured.lineHeight));
    switch (m_wrap) {
    case Wrap::singleLine:
        return {static_cast<int>(measured.ellipsis + 1), line};
    case Wrap::paragraph:
        // A few words a line.
        return {static_cast<int>(std::ceil(measured.averageChar * 8)), line};
    case Wrap::wrap:
        break;
    }
    return {40, line};
}

void ThemedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(m_color(colors()));
    const QRectF box = textBox();
    const double w = box.width();
    if (m_wrap == Wrap::singleLine) {
        // Words that fit are shown whole, as elidedText would find after shaping them again
        // (unless they hold variants of different lengths, which it chooses among).
        if (m_elided.text != m_text || m_elided.width != w || m_elided.font != font())
            m_elided = {m_text,
                        advance() <= w && !m_text.contains(QChar(0x9c))
                            ? m_text
                            : QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, w),
                        font(), w};
        m_layout.draw(p, box, Qt::TextSingleLine | Qt::AlignVCenter | m_alignment, m_elided.shown);
        return;
    }
    m_layout.draw(p, box, Qt::TextWordWrap | Qt::AlignTop | m_alignment, m_text);
}

} // namespace varnelle
