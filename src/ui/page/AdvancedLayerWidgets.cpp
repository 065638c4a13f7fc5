/*
 * Builds a chip row for filters and sorts, a monospaced column header and a collapsible note card,
 * and scrolls to named chapters. The chip row stores no chosen value: a press goes out through a
 * binding's set, and refresh() reads get to light the matching chip. Column spans are worked out
 * from a width on demand, so painting and outside callers share one geometry. The scroll functions
 * wait on timers and look the chapter up afresh on each turn, because the layout may have changed
 * meanwhile.
 */
#include "ui/page/AdvancedLayerWidgets.h"

#include "ui/controls/GlassChip.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

QFont columnFont()
{
    return PaintKit::tracked(AppFont::monospaced(9.5, QFont::Normal), 0.6);
}

// A plain painted text in one palette colour (the "Sort" label).
class SmallLabel : public ThemedWidget {
public:
    SmallLabel(QString text, QWidget* parent) : ThemedWidget(parent), m_text(std::move(text))
    {
        const QFontMetricsF fm(columnFont());
        setFixedSize(static_cast<int>(std::ceil(fm.horizontalAdvance(m_text))) + 1,
                     static_cast<int>(std::ceil(fm.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(columnFont());
        p.setPen(colors().faint);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

class Divider : public ThemedWidget {
public:
    explicit Divider(QWidget* parent) : ThemedWidget(parent) { setFixedSize(1, 18); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors().border); }
};

} // namespace

namespace {

// True when both lists hold the same ids in the same order. Titles and counts don't matter here: a
// count going from 3 to 5 still matches, while a, b against b, a or against a longer list doesn't.
bool sameChoices(const std::vector<AdvancedFilter>& a, const std::vector<AdvancedFilter>& b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const AdvancedFilter& x, const AdvancedFilter& y) { return x.id == y.id; });
}

} // namespace

bool AdvancedFilterRow::updateChoices(std::vector<AdvancedFilter> filters,
                                      std::vector<AdvancedFilter> sorts)
{
    if (!sameChoices(filters, m_filters) || !sameChoices(sorts, m_sorts))
        return false;
    m_filters = std::move(filters);
    m_sorts = std::move(sorts);
    // The ids kept their order, so chip i still belongs to filter i and the id held by its click
    // handler stays right. Comparing first spares the chips whose words didn't change.
    for (std::size_t i = 0; i < m_filters.size(); ++i)
        if (m_filterChips[i]->text() != m_filters[i].chipTitle())
            m_filterChips[i]->setText(m_filters[i].chipTitle());
    for (std::size_t i = 0; i < m_sorts.size(); ++i)
        if (m_sortChips[i]->text() != m_sorts[i].title)
            m_sortChips[i]->setText(m_sorts[i].title);
    refresh();
    return true;
}

AdvancedFilterRow::AdvancedFilterRow(std::vector<AdvancedFilter> filters, ChoiceBinding selection,
                                     std::vector<AdvancedFilter> sorts, ChoiceBinding sort,
                                     QWidget* parent)
    : QScrollArea(parent), m_filters(std::move(filters)), m_sorts(std::move(sorts)),
      m_selection(std::move(selection)), m_sort(std::move(sort))
{
    setFocusPolicy(Qt::ClickFocus); // the chips are the stops; the row only holds them
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the content grow to the viewport, so the stretch at the row's end takes the spare width
    // and the chips stay together.
    setWidgetResizable(true);
    setAccessibleName(QStringLiteral("Filter and sort"));
    // The row lies on the page's backdrop: neither the frame nor the viewport paints.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setPalette(clear);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    for (const AdvancedFilter& f : m_filters) {
        // The handler holds its own copy of the id, since updateChoices() replaces m_filters.
        auto* chip = new GlassChip(f.chipTitle(), std::nullopt, false, [this, id = f.id] {
            // The page may rebuild its layer, this row included, in answer to the choice.
            QPointer<AdvancedFilterRow> self(this);
            if (m_selection.set)
                m_selection.set(id);
            if (self)
                refresh();
        });
        m_filterChips.push_back(chip);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    if (!m_sorts.empty()) {
        row->addWidget(new Divider(content), 0, Qt::AlignVCenter);
        row->addWidget(new SmallLabel(QStringLiteral("SORT"), content), 0, Qt::AlignVCenter);
        for (const AdvancedFilter& s : m_sorts) {
            auto* chip = new GlassChip(s.title, std::nullopt, false, [this, id = s.id] {
                QPointer<AdvancedFilterRow> self(this);
                if (m_sort.set)
                    m_sort.set(id);
                if (self)
                    refresh();
            });
            m_sortChips.push_back(chip);
            row->addWidget(chip, 0, Qt::AlignVCenter);
        }
    }
    row->addStretch(1);
    setWidget(content);
    // setWidget() switches the content's background fill on, so it has to be switched off again
    // after that call.
    content->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(content->sizeHint().height());
    refresh();
}

// Lights each chip whose id equals the bound value and turns the others off, so a value that no
// chip carries leaves its group unlit. It relies on chips and choices sharing one index.
void AdvancedFilterRow::refresh()
{
    const QString selected = m_selection.get ? m_selection.get() : QString();
    for (std::size_t i = 0; i < m_filterChips.size(); ++i)
        m_filterChips[i]->setOn(m_filters[i].id == selected);
    const QString sorted = m_sort.get ? m_sort.get() : QString();
    for (std::size_t i = 0; i < m_sortChips.size(); ++i)
        m_sortChips[i]->setOn(m_sorts[i].id == sorted);
}

QSize AdvancedFilterRow::sizeHint() const
{
    const QSize content = widget()->sizeHint();
    return {std::min(content.width(), 900), content.height()};
}

// The title doubles as the id. Members are initialised in declaration order, so id copies t before
// title takes it; with title declared first, id would read a moved-from string.
MonoColumn::MonoColumn(QString t, std::optional<double> w, Qt::Alignment a)
    : id(t), title(std::move(t)), width(w), alignment(a)
{
}

MonoColumnHeader::MonoColumnHeader(std::vector<MonoColumn> columns, QWidget* parent)
    : ThemedWidget(parent), m_columns(std::move(columns))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(sizeHint().height());
}

MonoColumnHeader::MonoColumnHeader(const QStringList& titles, QWidget* parent)
    : MonoColumnHeader(
          [&] {
              std::vector<MonoColumn> columns;
              for (const QString& t : titles)
                  columns.emplace_back(t);
              return columns;
          }(),
          parent)
{
}

// Sums the fixed widths first, then splits what is left among the flexible columns. At width 400
// with one column of 100 and two flexible ones, the gaps take 24 and each share is 138, giving (0,
// 100), (112, 138) and (262, 138). If the fixed columns need more than the width, the share is 0
// and the spans run past the edge.
std::vector<std::pair<double, double>> MonoColumnHeader::columnSpans(double width) const
{
    double fixed = 0;
    int flexible = 0;
    for (const MonoColumn& c : m_columns) {
        if (c.width)
            fixed += *c.width;
        else
            ++flexible;
    }
    // size() is unsigned, so without the check an empty list would wrap to a huge gap total.
    const double gaps = 12.0 * (m_columns.empty() ? 0 : m_columns.size() - 1);
    const double share = flexible ? std::max(0.0, width - fixed - gaps) / flexible : 0;
    std::vector<std::pair<double, double>> spans;
    double x = 0;
    for (const MonoColumn& c : m_columns) {
        const double w = c.width ? *c.width : share;
        spans.emplace_back(x, w);
        x += w + 12;
    }
    return spans;
}

QSize MonoColumnHeader::sizeHint() const
{
    const QFontMetricsF fm(columnFont());
    return {400, static_cast<int>(std::ceil(fm.height() + 4))};
}

void MonoColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = columnFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(colors().faint);
    const auto spans = columnSpans(width());
    // Laid out from the right: a right-aligned title wider than its column takes room to its
    // left, and the titles left of it make way, so no title is cut in a word. Only what does
    // not fit the whole header is elided.
    double limit = width();
    // For example, take spans 0 to 100 and 112 to 162 in a width of 162, with a right-aligned
    // second title 70 wide. It ends at 162 and starts at 92 instead of 112, so limit becomes 80,
    // and the first title is elided only if it is wider than 80 rather than 100.
    for (std::size_t i = m_columns.size(); i-- > 0;) {
        const auto [x, w] = spans[i];
        const QString title = m_columns[i].title.toUpper();
        const bool right = m_columns[i].alignment & Qt::AlignRight;
        double end = std::min(x + w, limit);
        double start = right ? std::min(x, end - fm.horizontalAdvance(title)) : x;
        start = std::max(start, 0.0);
        const double room = std::max(0.0, end - start);
        const QString text = fm.elidedText(title, Qt::ElideRight, room);
        p.drawText(QRectF(start, 0, room, fm.height()),
                   (m_columns[i].alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, text);
        // The next title to the left must end 12 before this one's drawn start. Text elided to
        // nothing reserves no space, and min() keeps the limit from moving back to the right.
        if (!text.isEmpty())
            limit = std::min(limit, (right ? end - fm.horizontalAdvance(text) : start) - 12);
    }
}

const QString PlatformNoteCard::countingTitle = QStringLiteral("How these numbers are counted");

namespace {

class NoteHeader : public QAbstractButton {
public:
    NoteHeader(PlatformNoteCard* card, QString title) : QAbstractButton(card), m_card(card)
    {
        setText(std::move(title));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(AppFont::caption());
        // Must match paintEvent(): 15 for the symbol and a gap of 12 put the title at 27, and a
        // gap of 12 plus the chevron's 11 make the 23 kept free on the right.
        return {static_cast<int>(15 + 12 + fm.horizontalAdvance(text()) + 12 + 11),
                static_cast<int>(std::ceil(std::max(18.0, fm.height())))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = themeColors(this);
        const double cy = height() / 2.0;
        SymbolCatalog::paint(p, QRectF(0, cy - 7.5, 15, 15), "info.circle", c.muted);
        p.setFont(AppFont::caption());
        p.setPen(c.muted);
        p.drawText(QRectF(27, 0, width() - 27 - 23, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
        SymbolCatalog::paint(p, QRectF(width() - 11, cy - 5.5, 11, 11), m_card->chevron(), c.faint);
    }

private:
    PlatformNoteCard* m_card;
};

} // namespace

PlatformNoteCard::PlatformNoteCard(QString title, QStringList notes, QWidget* parent)
    : ThemedWidget(parent), m_title(std::move(title))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_header = new NoteHeader(this, m_title);
    m_header->setAccessibleDescription(QStringLiteral("Show the details"));
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_header);

    m_noteBox = new QWidget(this);
    auto* list = new QVBoxLayout(m_noteBox);
    // The same 27 at which NoteHeader starts its title, so the notes are indented to it.
    list->setContentsMargins(27, 0, 0, 0);
    list->setSpacing(8);
    for (const QString& note : notes) {
        auto* text = new ThemedText(
            note, AppFont::caption(), [](const ThemeColors& c) { return c.muted; }, m_noteBox,
            ThemedText::Wrap::paragraph);
        m_notes.push_back(text);
        list->addWidget(text);
    }
    // Hidden explicitly, so showing the card doesn't bring the notes up with it. A hidden box
    // takes neither height nor spacing in the column.
    m_noteBox->setVisible(false);
    column->addWidget(m_noteBox);
}

PlatformNoteCard::PlatformNoteCard(QString title, const QString& note, QWidget* parent)
    : PlatformNoteCard(std::move(title), QStringList{note}, parent)
{
}

std::string_view PlatformNoteCard::chevron() const
{
    return m_expanded ? "chevron.up" : "chevron.down";
}

void PlatformNoteCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_noteBox->setVisible(expanded);
    m_header->setAccessibleDescription(expanded ? QStringLiteral("Hide the details")
                                                : QStringLiteral("Show the details"));
    // The header asks the card for its chevron while painting, so it must be repainted when the
    // state changes.
    m_header->update();
    // The card's height hint has changed with the note box, and the layout around it has to be
    // told.
    updateGeometry();
}

void PlatformNoteCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(PaintKit::continuousRoundedRect(r, 12), colors().surface);
    PaintKit::strokeInside(p, r, 12, 0.5, colors().border);
}

namespace {

// The chapter of that name in the scroll area's content, when it is shown there.
QWidget* shownChapter(const QString& chapterId, QScrollArea* area)
{
    QWidget* content = area->widget();
    auto* chapter = content ? content->findChild<QWidget*>(chapterId) : nullptr;
    // Asked relative to the content, so a chapter in a window that isn't on screen yet still
    // counts as shown.
    return chapter && chapter->isVisibleTo(content) ? chapter : nullptr;
}

} // namespace

void scrollToChapter(const QString& chapterId, QScrollArea* area, bool reduceMotion)
{
    QPointer<QScrollArea> guard(area);
    // After the current event, so a layer switched in the same event is laid out first.
    QTimer::singleShot(0, area, [guard, chapterId, reduceMotion] {
        if (!guard || !guard->widget())
            return;
        // A hidden chapter keeps the place it had when shown; there is nothing there to show.
        auto* chapter = shownChapter(chapterId, guard);
        if (!chapter)
            return;
        QScrollBar* bar = guard->verticalScrollBar();
        // A chapter's y in the content is the scroll value that puts it at the top. Near the end
        // the range is shorter: with y at 900 and a maximum of 700, the bar stops at 700 and the
        // chapter sits 200 below the top.
        const int target = std::clamp(chapter->mapTo(guard->widget(), QPoint(0, 0)).y(),
                                      bar->minimum(), bar->maximum());
        if (reduceMotion) {
            bar->setValue(target);
            return;
        }
        // No start value is set, so it runs from wherever the bar then stands. The bar owns it,
        // and it deletes itself when it stops.
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(350);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

namespace {

// Checks once in a coming turn, then up to 20 more times 16 ms apart, each through a new timer so
// that layout can run in between. After some 320 ms it scrolls anyway, and scrollToChapter()
// clamps to the range there is.
void scrollWhenLaidOut(const QString& chapterId, QScrollArea* area, int tries)
{
    constexpr int maxTries = 20;
    QPointer<QScrollArea> guard(area);
    QTimer::singleShot(tries == 0 ? 0 : 16, area, [guard, chapterId, tries] {
        if (!guard || !guard->widget())
            return;
        QWidget* chapter = shownChapter(chapterId, guard);
        if (!chapter)
            return;
        const int top = chapter->mapTo(guard->widget(), QPoint(0, 0)).y();
        // A short last chapter may never pass this test: with content 1000 high, a viewport of 600
        // and the chapter at 800, the maximum stays 400, so it takes the full wait.
        if (top > guard->verticalScrollBar()->maximum() && tries < maxTries) {
            scrollWhenLaidOut(chapterId, guard, tries + 1);
            return;
        }
        scrollToChapter(chapterId, guard, accessibility(guard).reduceMotion());
    });
}

} // namespace

void scrollToChapterWhenLaidOut(const QString& chapterId, QScrollArea* area)
{
    scrollWhenLaidOut(chapterId, area, 0);
}

} // namespace varnelle
