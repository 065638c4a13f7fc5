/*
 * Paints the rows of the network lists and sizes the list to hold all of them without scrolling.
 * The delegates read rows straight from their models, and the view passes clicks and keys on
 * through `onClick` and `onKey`. Model changes only mark rows for measuring; `fitToRows` then
 * measures them, fixes the height and lays the rows out. The app delegate records what each
 * painted row shows, so that its `changedArea` can name the places a later change must redraw. The
 * same geometry helpers serve painting, hit testing and that comparison, so a change to one has to
 * suit the others.
 */
#include "features/network/NetworkListViews.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkListModels.h"
#include "features/network/NetworkRows.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/KeptTextLayout.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemedWidget.h"

#include <QAccessible>
#include <QDateTime>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varnelle {

namespace {

int lineHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

// The main line of an app row: the name over its subtitle.
int appLineHeight()
{
    // The floor of 26 is the side of the icon that `paint` centres on this line, so small fonts
    // can't make the row too low for it. With a body height of 12 and a caption height of 10, the
    // texts need 23 and the line stays 26.
    return std::max(26, lineHeight(AppFont::body()) + 1 + lineHeight(AppFont::caption()));
}

// Whether anything drawn in `rect` can show: a paint event that asked for part of a row
// throws away what is drawn elsewhere, so that need not be drawn at all. A little past the
// rectangle counts, for antialiased edges and glyphs that reach beyond their box.
bool shows(QPainter& p, const QRectF& rect)
{
    // The engine's system clip is in device coordinates, so the rectangle goes through
    // `deviceTransform` before the two are compared. An empty region is taken to mean that no clip
    // is known, and then everything is drawn.
    const auto* engine = p.paintEngine();
    const QRegion asked = engine ? engine->systemClip() : QRegion();
    return asked.isEmpty() ||
           asked.intersects(
               p.deviceTransform().mapRect(rect.adjusted(-4, -4, 4, 4)).toAlignedRect());
}

// With `kept`, the shaped text is held between paints, so the caller has to pass the same slot for
// the same text of the same row each time. Without it the text is measured and shaped anew.
// Vertical centring is added to whatever alignment is passed.
void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
              KeptTextLayout* kept = nullptr)
{
    if (!shows(p, rect))
        return;
    p.setFont(font);
    p.setPen(color);
    // The width is cut to whole pixels, so a rectangle measured to the exact width of its text
    // could get that text elided. Callers that size a box to its text need to leave a little room.
    const int width = static_cast<int>(rect.width());
    const int flags = static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine;
    if (!kept) {
        p.drawText(rect, flags, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
        return;
    }
    // Text that fits is drawn whole, as elidedText would leave it; measuring it shapes the words
    // the draw then uses, and words drawn the last time are not shaped again.
    const auto advance = kept->lineAdvance(font, p.layoutDirection(), text, true);
    // When no advance can be had from the kept layout, the text takes the eliding path, which
    // gives the right result for text that fits as well.
    kept->draw(p, rect, flags,
               advance && *advance <= width
                   ? text
                   : QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
}

// The stop control: its symbol in `live`, or a turning arc while the stop runs.
void drawStop(QPainter& p, const QRectF& column, const char* symbol, bool busy,
              const ThemeColors& colors)
{
    // A box of 22 by 22 against the column's right edge, centred on its height. `drawStopOff` uses
    // the same box, so the symbol keeps its place whichever of them draws it.
    const QRectF box(column.right() - 22, column.center().y() - 11, 22, 22);
    if (!busy) {
        SymbolCatalog::paint(p, box.adjusted(3, 3, -3, -3), symbol, colors.live);
        return;
    }
    // The angle comes from the clock, one turn a second, so a late or skipped repaint doesn't slow
    // the arc. Qt counts arcs in sixteenths of a degree, and negative angles run clockwise: 250 ms
    // into a second gives -1440, a quarter turn clockwise. The arc itself spans 270 degrees. It
    // moves only while something repaints the row, which is what `setAnimating` is for.
    const double turn = std::fmod(QDateTime::currentMSecsSinceEpoch() / 1000.0, 1.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors.accent, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box.adjusted(5, 5, -5, -5), static_cast<int>(-turn * 360 * 16), 270 * 16);
    p.restore();
}

// The stop control of a run that stops nothing: drawn, but faint.
void drawStopOff(QPainter& p, const QRectF& column, const char* symbol, const ThemeColors& colors)
{
    const QRectF box(column.right() - 22, column.center().y() - 11, 22, 22);
    SymbolCatalog::paint(p, box.adjusted(3, 3, -3, -3), symbol, colors.faint);
}

// Draws the hover fill, the divider and the focus ring, in that order, before the row's content.
// The divider lies just below the row's own rectangle: for a row at 0 with a height of 50 it is
// drawn at 50.5, in the first pixel line of the next row. `NetworkListView::dataChanged` allows
// for that when it repaints part of a row.
void drawRowChrome(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const ThemeColors& colors, double dividerOpacity)
{
    const QRectF r(option.rect);
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = colors.surfaceHover;
        p.fillRect(r, hover);
    }
    p.save();
    p.setOpacity(dividerOpacity);
    p.setPen(QPen(colors.border, 1));
    p.drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    p.restore();
    // The ring needs a `NetworkListView` as the option's widget; under another widget the cast
    // gives null and the row is drawn without one.
    const auto* view = qobject_cast<const NetworkListView*>(option.widget);
    if (view && view->showsCurrentRow() && view->currentIndex() == index)
        PaintKit::drawFocusRing(p, r.adjusted(1, 1, -1, -1), 6, colors.accentText);
}

// An app's share of the busiest app's bytes, which its usage bar shows.
double usageShare(const NetworkAppUsage& app, std::int64_t maxTotal)
{
    // A maximum below 1 gives 0 rather than a division by zero. An app with 250 bytes against a
    // maximum of 1000 gets 0.25.
    return maxTotal >= 1 ? static_cast<double>(app.totalBytes()) / static_cast<double>(maxTotal)
                         : 0;
}

// Where an app row of `rect` draws its texts, by place: name, subtitle, down, up, total and
// the note under its usage bar.
std::array<QRectF, 6> appTextPlaces(const QRectF& rect, bool canStop)
{
    const double lineTop = rect.top() + 8;
    const double lineH = appLineHeight();
    // Counted from the right edge: the stop column, then the total (84), up (76) and down (76),
    // with gaps of 12 before and between them. The down column so starts 272 left of the stop
    // column, and each later column starts 88 after the one before it. `paint` places a process
    // row's total by the same numbers, to keep it under the app's.
    const double valuesLeft =
        rect.right() + 1 - NetworkAppDelegate::stopWidth - 12 - 84 - 12 - 76 - 12 - 76;
    // The same steps `paint` takes for the symbols before the name: the check column and its gap
    // when stops are offered, then disclosure 12, gap 8, icon 26, gap 8. If one side changes
    // alone, the name runs into the icon or leaves a hole.
    const double x =
        rect.left() + (canStop ? NetworkAppDelegate::checkWidth + 12 : 0) + 12 + 8 + 26 + 8;
    // A row too narrow for its columns gets names of no width, not of a negative one.
    const double namesWidth = std::max(0.0, valuesLeft - 12 - 8 - x);
    const double nameH = lineHeight(AppFont::body());
    const double captionH = lineHeight(AppFont::caption());
    // Centres the two texts, with 1 between them, on the main line. Heights of 12 and 10 on a line
    // of 26 start 1.5 below its top; when the texts themselves set the line height, they start at
    // its top.
    const double textTop = lineTop + (lineH - nameH - 1 - captionH) / 2;
    const QRectF down(valuesLeft, lineTop, 76, lineH);
    // The same top as `usageBarRect` gives; the note starts 4 below the bar's height of 3.
    const double barTop = rect.top() + 8 + lineH + 4;
    // The position in this array is also the index into the texts of a `DrawnRow` and into the
    // kept layouts, so a new place has to go in at the same index in all three.
    return {
        QRectF(x, textTop, namesWidth, nameH),
        QRectF(x, textTop + nameH + 1, namesWidth, captionH),
        down,
        down.translated(76 + 12, 0),
        QRectF(down.left() + 2 * (76 + 12), lineTop, 84, lineH),
        QRectF(x, barTop + 3 + 4, rect.right() + 1 - NetworkAppDelegate::stopWidth - x, captionH)};
}

} // namespace

// --- The list ---

NetworkListView::NetworkListView(QWidget* parent)
    : QListView(parent), m_ring(new FocusRing(this)), m_spin(new QTimer(this))
{
    // Picks live in the model's rows, not in Qt's selection. The view still has a current row,
    // which the keyboard and the focus ring use.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars are needed: `fitToRows` makes the widget as tall as its rows, and the fixed
    // vertical size policy below keeps a layout from changing that.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setFocusPolicy(Qt::StrongFocus);
    setResizeMode(QListView::Adjust);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spin->setInterval(60);
    // Each tick repaints the whole viewport, which is what turns the arcs of busy stops.
    connect(m_spin, &QTimer::timeout, viewport(), [this] { viewport()->update(); });
}

bool NetworkListView::showsCurrentRow() const
{
    return m_ring->isShown();
}

// May be called on every refresh: a running timer is left alone, since starting it again would
// restart its interval, and calls closer together than 60 ms would then hold the arc still.
void NetworkListView::setAnimating(bool animating)
{
    if (animating && !m_spin->isActive())
        m_spin->start();
    else if (!animating)
        m_spin->stop();
}

// The old model's connections go first, so its signals can no longer mark this list. A null model
// is allowed: it leaves nothing watched, and `fitToRows` then counts no rows.
void NetworkListView::setModel(QAbstractItemModel* model)
{
    for (const auto& connection : m_modelWatch)
        disconnect(connection);
    m_modelWatch.clear();
    QListView::setModel(model);
    m_measureAll = true;
    if (!model)
        return;
    const auto measureAll = [this] { m_measureAll = true; };
    // These changes can shift which row has which height, so recorded heights and changed row
    // numbers can no longer be matched to rows. The slots only set a flag; the measuring waits for
    // `fitToRows`. Changes within a row come through `dataChanged` instead.
    m_modelWatch = {connect(model, &QAbstractItemModel::rowsInserted, this, measureAll),
                    connect(model, &QAbstractItemModel::rowsRemoved, this, measureAll),
                    connect(model, &QAbstractItemModel::rowsMoved, this, measureAll),
                    connect(model, &QAbstractItemModel::modelReset, this, measureAll),
                    connect(model, &QAbstractItemModel::layoutChanged, this, measureAll)};
}

void NetworkListView::changeEvent(QEvent* event)
{
    // The rows' heights follow the fonts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_measureAll = true;
    QListView::changeEvent(event);
}

// To be called once the model has taken its changes. It measures every row when the rows or fonts
// have changed, only the recorded rows when just their data has, and returns at once when there is
// nothing to measure.
void NetworkListView::fitToRows()
{
    const int count = model() ? model()->rowCount() : 0;
    std::vector<int> heights;
    // The size check also guards the indexing below: recorded heights are reused only when there
    // is one for each row the model has now.
    if (m_measureAll || !m_rowHeights || m_rowHeights->size() != std::size_t(count)) {
        for (int row = 0; row < count; ++row)
            heights.push_back(sizeHintForRow(row));
    } else {
        if (m_changedRows.empty())
            return;
        heights = *m_rowHeights;
        // Recorded row numbers may repeat, which costs a second measuring and nothing else.
        // Numbers outside the list are skipped.
        for (const int row : m_changedRows)
            if (row >= 0 && row < count)
                heights[std::size_t(row)] = sizeHintForRow(row);
    }
    // Cleared before the comparison, so that a pass that finds the same heights has used up its
    // marks too.
    m_measureAll = false;
    m_changedRows.clear();
    // Rows added, removed or moved are laid out by the list itself; only a row whose height
    // changed (a note under it came or went) needs the rows placed again. Placing them repaints
    // every row, which a refresh that changed numbers alone need not do.
    if (heights == m_rowHeights)
        return;
    // Rows of 55, 55 and 28 make a list 138 high. The first pass gets here even with no rows,
    // because heights that were never recorded compare unequal to an empty list.
    setFixedHeight(std::accumulate(heights.begin(), heights.end(), 0));
    m_rowHeights = std::move(heights);
    doItemsLayout();
}

// Repaints only the area that `changedArea` names for each row in view. Without that callback,
// with an invalid index or while hidden, Qt's base handling is used. On both paths the rows are
// recorded for `fitToRows`, as a change of data may change a height.
void NetworkListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QList<int>& roles)
{
    // The list's own handling lays every row out again and so draws them all, on every refresh.
    if (!changedArea || !topLeft.isValid() || !bottomRight.isValid() || !isVisible()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    } else {
        // A figure that moved draws its own place again, not its row and the card under it.
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            const QRect rect = visualRect(model()->index(row, 0, rootIndex()));
            if (!rect.intersects(viewport()->rect()))
                continue;
            QRegion area = changedArea(row, rect);
            // A row's divider lies on the first line of the row under it: drawing that line
            // again takes the row above too, or the divider would be lost.
            const QRect topLine(rect.left(), rect.top(), rect.width(), 1);
            if (area.intersects(topLine))
                area += topLine.translated(0, -1);
            viewport()->update(area);
        }
        // The base class sends this event from its own `dataChanged`, which this path doesn't
        // call. Without it a screen reader would not be told of the new values.
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent changed(this,
                                                     QAccessibleTableModelChangeEvent::DataChanged);
            changed.setFirstRow(topLeft.row());
            changed.setFirstColumn(topLeft.column());
            changed.setLastRow(bottomRight.row());
            changed.setLastColumn(bottomRight.column());
            QAccessible::updateAccessibility(&changed);
        }
    }
    // When everything is due for measuring anyway, single rows need no record.
    if (!m_measureAll && topLeft.isValid() && bottomRight.isValid())
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            m_changedRows.push_back(row);
}

// The top of a row counted from the top of the list, summed from fresh size hints, so it is right
// even before `fitToRows` has laid the rows out. The cost grows with the row number.
int NetworkListView::rowTop(int row) const
{
    int top = 0;
    for (int i = 0; i < row; ++i)
        top += sizeHintForRow(i);
    return top;
}

void NetworkListView::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
}

// The release after each press calls `onClick`, so a double click arrives there as two clicks.
// Qt's own double click signals are not sent.
void NetworkListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Two clicks are two presses of whatever is under the pointer, nothing more.
    mousePressEvent(event);
}

// The row is looked up before the base handler runs, because that emits signals whose receivers
// may change the rows. The row under the release point is the one reported; a release on empty
// space or with another button reports nothing.
void NetworkListView::mouseReleaseEvent(QMouseEvent* event)
{
    const auto index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (index.isValid() && event->button() == Qt::LeftButton && onClick)
        onClick(index.row(), event->modifiers(), event->position().toPoint());
}

// Offers the list's keys to `onKey` before Qt sees them. Select all and Escape are offered with no
// current row too, as row -1; the others need one. A key that `onKey` doesn't take goes on to the
// base class, except Escape, which is left to the parent widgets.
void NetworkListView::keyPressEvent(QKeyEvent* event)
{
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (event->matches(QKeySequence::SelectAll) || event->key() == Qt::Key_Escape ||
        (row >= 0 && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                      event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select ||
                      event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace))) {
        // Select all is matched as the platform's shortcut and handed on as plain `Key_A`, so the
        // receiver needn't know the shortcut.
        const int key = event->matches(QKeySequence::SelectAll) ? int(Qt::Key_A) : event->key();
        if (onKey && onKey(row, key, event->modifiers())) {
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            event->ignore(); // a sheet or the page may want it
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// `NoUpdate` makes the row current without selecting it. An empty list gets no current row. The
// repaint at the end lets the focus ring appear on a row that was current already.
void NetworkListView::focusInEvent(QFocusEvent* event)
{
    // The keyboard arrives on a row: the first, unless one is current already.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
    viewport()->update();
}

void NetworkListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    viewport()->update(); // the ring moves with the current row
}

// Tool tips are handled here in full, and returning true keeps the base class from asking the
// delegate for its own. An empty text hides a tip still shown from another place.
bool NetworkListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

// Help for the exact place under the pointer comes first, then the row's own tip from the model.
// With a delegate other than `NetworkAppDelegate` the cast gives null and only the model is asked.
QString NetworkListView::toolTipAt(QPoint at) const
{
    const auto index = indexAt(at);
    auto* delegate = dynamic_cast<NetworkAppDelegate*>(itemDelegate());
    if (!index.isValid())
        return {};
    QString help = delegate ? delegate->helpAt(index.row(), visualRect(index), at) : QString();
    if (help.isEmpty())
        help = index.data(Qt::ToolTipRole).toString();
    // An empty text is returned as it is, since `viewportEvent` tells by its emptiness that the
    // tip should be hidden.
    return help.isEmpty() ? help : literalRichText(help);
}

// No refusal clears the description. Comparing first means that a refresh with the same refusal
// sets nothing.
void NetworkListView::setRefusal(const std::optional<std::string>& refusal)
{
    const QString said = refusal ? qs(*refusal) : QString();
    if (accessibleDescription() != said)
        setAccessibleDescription(said);
}

void NetworkListView::wheelEvent(QWheelEvent* event)
{
    // The list is as tall as its rows: the page scrolls.
    event->ignore();
}

// --- By App rows ---

NetworkAppDelegate::NetworkAppDelegate(const NetworkAppListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows)
{
}

// Texts are kept by row key, not by position, so a row that moves keeps its shaped words. The
// returned reference lasts only until a later call prunes the map, so it should be used within one
// row's painting and not stored.
std::array<KeptTextLayout, 6>& NetworkAppDelegate::keptTexts(const std::string& key) const
{
    // Rows that left the list leave their texts behind until the kept ones outnumber the rows
    // well: then only the rows listed now keep theirs.
    if (!m_texts.contains(key) &&
        m_texts.size() >= 2 * static_cast<std::size_t>(m_rows.rowCount()) + 8) {
        // With 10 rows listed, this runs when a new key arrives while 28 or more are kept. Layouts
        // of listed rows are moved over, not shaped again, and the rest go with the old map.
        std::unordered_map<std::string, std::array<KeptTextLayout, 6>> listed;
        for (const auto& row : m_rows.rows())
            if (const auto it = m_texts.find(row.key); it != m_texts.end())
                listed.emplace(row.key, std::move(it->second));
        m_texts = std::move(listed);
    }
    return m_texts[key];
}

// Covers the main line only, leaving out the usage bar and the note. `paint` centres the check
// symbol in the same rectangle that `helpAt` tests.
QRectF NetworkAppDelegate::checkRect(const QRect& rect)
{
    return {double(rect.left()), double(rect.top()) + 8, double(checkWidth),
            double(appLineHeight())};
}

// A fraction of 0.25 in a row 400 wide gives 100, and a fraction of 0 still gives 2. `changedArea`
// passes 1.0 to get the whole track.
QRectF NetworkAppDelegate::usageBarRect(const QRect& rect, double fraction)
{
    return {double(rect.left()), double(rect.top()) + 8 + appLineHeight() + 4,
            std::max(2.0, fraction * rect.width()), 3};
}

// The full height of the row, so the note's part of the column counts as well, though an app row
// draws its symbol on the main line. `QRect::right()` is the last pixel inside, hence the + 1: a
// row 400 wide from 0 ends at 400.
QRectF NetworkAppDelegate::stopRect(const QRect& rect)
{
    return {double(rect.right() + 1 - stopWidth), double(rect.top()), double(stopWidth),
            double(rect.height())};
}

// Answers only where a pick or a stop is on offer; elsewhere the empty text lets `toolTipAt` fall
// back to the model's tip. For an app the stop names its top process, not the app.
QString NetworkAppDelegate::helpAt(int row, const QRect& rect, QPoint at) const
{
    if (row < 0 || row >= m_rows.rowCount())
        return {};
    const auto& r = m_rows.row(row);
    const bool canStop = m_rows.state().canStop;
    if (!r.isProcess && canStop && r.app.isTerminable && checkRect(rect).contains(at))
        return (r.isSelected ? QStringLiteral("Unpick ") : QStringLiteral("Pick ")) +
               qs(r.app.appName);
    if (canStop && stopRect(rect).contains(at)) {
        if (r.isProcess && r.process && r.process->isTerminable)
            return QStringLiteral("Stop ") + qs(r.process->name);
        if (!r.isProcess && r.app.isTerminable)
            return QStringLiteral("Stop ") + qs(r.app.topProcessName);
    }
    return {};
}

// Gathers what a row shows in a form that can be compared. `chrome` holds what calls for a full
// repaint when it changes, while the texts, the subtitle's colour and the bar's fraction can be
// redrawn place by place. The row has to be in range: callers check it first.
NetworkAppDelegate::DrawnRow NetworkAppDelegate::drawnRowOf(int row, const QRect& rect) const
{
    const auto& r = m_rows.row(row);
    const auto& state = m_rows.state();
    DrawnRow drawn;
    drawn.key = r.key;
    drawn.rect = rect;
    auto& chrome = drawn.chrome;
    chrome.isProcess = r.isProcess;
    chrome.canStop = state.canStop;
    chrome.refused = state.refusal.has_value();
    chrome.selected = r.isSelected;
    chrome.expanded = r.isExpanded;
    chrome.busy = r.isBusy;
    chrome.hasNote = r.note.has_value();
    if (r.isProcess) {
        if (r.process) {
            chrome.terminable = r.process->isTerminable;
            drawn.texts = {qs(r.process->name), QString::number(r.process->pid),
                           bytes(r.process->totalBytes())};
        }
        return drawn;
    }
    const auto& app = r.app;
    chrome.terminable = app.isTerminable;
    // The same limit `paint` uses to choose between a dot and a chevron.
    chrome.disclosure = app.processes.size() >= 2;
    chrome.icon = app.iconSymbol;
    drawn.texts = {qs(app.appName),          NetworkAppListModel::subtitle(app),
                   bytes(app.downloadBytes), bytes(app.uploadBytes),
                   bytes(app.totalBytes()),  r.note ? qs(*r.note) : QString()};
    drawn.liveSubtitle = NetworkAppListModel::subtitleIsLive(app);
    // Depends on the busiest app too: 500 bytes against 1000 is 0.5, and against 2000 it is 0.25,
    // with the app's own figures unchanged.
    drawn.fraction = usageShare(app, state.maxTotal);
    return drawn;
}

// Compares the model's row with what was last painted at that position. The record is left as it
// is until `paint` runs, so several changes between two paints are all measured against what is on
// screen. An empty region means nothing visible changed.
QRegion NetworkAppDelegate::changedArea(int row, const QRect& rect) const
{
    if (row < 0 || row >= m_rows.rowCount())
        return rect;
    const auto was = m_drawn.find(row);
    const auto now = drawnRowOf(row, rect);
    // The whole row is redrawn when it was never painted, is a process row, now holds another key,
    // has moved or been resized, or differs in its `chrome`. Comparing place by place only makes
    // sense when the layout is the same.
    if (was == m_drawn.end() || now.chrome.isProcess || was->second.key != now.key ||
        was->second.rect != rect || !(was->second.chrome == now.chrome))
        return rect;
    const auto& before = was->second;
    // A little past each place: antialiased glyph edges may reach beyond it.
    const auto around = [](const QRectF& place) {
        return place.adjusted(-2, -1, 2, 1).toAlignedRect();
    };
    const auto places = appTextPlaces(QRectF(rect), now.chrome.canStop);
    QRegion area;
    // A new download figure alone gives an area about 80 wide, its column of 76 and 2 on each
    // side. The subtitle is also redrawn when only its colour changes.
    for (std::size_t i = 0; i < places.size(); ++i)
        if (before.texts[i] != now.texts[i] || (i == 1 && before.liveSubtitle != now.liveSubtitle))
            area += around(places[i]);
    // The full track, not just the new bar: a bar that shrank has to be cleared where it used to
    // reach.
    if (before.fraction != now.fraction)
        area += around(usageBarRect(rect, 1.0));
    return area & rect;
}

// These sums have to match `appTextPlaces` and `usageBarRect`, or the texts overrun the row. With
// a main line of 32 and a caption of 14, an app row is 55 high, and 73 with a note. In a process
// row the 22 leaves room for the stop control's box.
QSize NetworkAppDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const int width = option.rect.width();
    if (!index.isValid() || index.row() >= m_rows.rowCount())
        return {width, 0};
    const auto& r = m_rows.row(index.row());
    if (r.isProcess)
        return {width, 3 + std::max(22, lineHeight(AppFont::caption())) + 3};
    int height = 8 + appLineHeight() + 4 + 3 + 8;
    if (r.note)
        height += lineHeight(AppFont::caption()) + 4;
    return {width, height};
}

// Process rows take the first branch and return; app rows go on below. Both read the row from the
// model, not through the index's roles.
void NetworkAppDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.rowCount())
        return;
    const auto& colors = themeColors(option.widget);
    const auto& r = m_rows.row(index.row());
    const bool canStop = m_rows.state().canStop;
    const QRectF rect(option.rect);
    auto& texts = keptTexts(r.key);
    // Has to be stored on every paint, for this is what `changedArea` compares with. If it were
    // skipped, later changes would be judged against values no longer on screen.
    m_drawn[index.row()] = drawnRowOf(index.row(), option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // An opacity of 0 leaves process rows without a divider, so they read as one group with their
    // app.
    drawRowChrome(*p, option, index, colors, r.isProcess ? 0.0 : 0.5);

    if (r.isProcess && r.process) {
        const auto& process = *r.process;
        double x = rect.left() + 24 + (canStop ? checkWidth + 12 : 0);
        // The end of the name and pid; the total starts 12 further on, in the same column as the
        // app's total above.
        const double right = rect.right() + 1 - stopWidth - 12 - 84 - 12;
        const QFont& caption = AppFont::caption();
        const QString pid = QStringLiteral("pid ") + QString::number(process.pid);
        // The spare 2 makes up for `drawText` cutting widths to whole pixels: a pid 41.6 wide
        // would otherwise be held against 41 and elided.
        const double pidWidth = QFontMetricsF(caption).horizontalAdvance(pid) + 2;
        drawText(*p, QRectF(x, rect.top(), right - pidWidth - 12 - x, rect.height()),
                 qs(process.name), caption, colors.muted, Qt::AlignLeft, &texts[0]);
        drawText(*p, QRectF(right - pidWidth, rect.top(), pidWidth, rect.height()), pid, caption,
                 colors.faint, Qt::AlignLeft, &texts[1]);
        drawText(*p, QRectF(right + 12, rect.top(), 84, rect.height()), bytes(process.totalBytes()),
                 AppFont::mono(), colors.muted, Qt::AlignRight, &texts[2]);
        // With neither a stop on offer nor a refusal, the column stays empty.
        if (canStop && process.isTerminable)
            drawStop(*p, stopRect(option.rect), "stop.circle", r.isBusy, colors);
        else if (m_rows.state().refusal)
            drawStopOff(*p, stopRect(option.rect), "stop.circle", colors);
        p->restore();
        return;
    }

    const auto& app = r.app;
    const double lineTop = rect.top() + 8;
    const double lineH = appLineHeight();
    const auto places = appTextPlaces(rect, canStop);
    double x = rect.left();
    if (canStop) {
        const QRectF box = checkRect(option.rect);
        const QRectF glyph(box.center().x() - 8, box.center().y() - 8, 16, 16);
        // Saved and restored around the check box, so that the fainter look of an app that can't
        // be stopped doesn't carry over to the rest of the row.
        p->save();
        if (!app.isTerminable)
            p->setOpacity(0.4);
        if (r.isSelected) {
            SymbolCatalog::paint(*p, glyph, "checkmark.square.fill", colors.accentText);
        } else {
            // An empty box: an outline the size of the checked symbol.
            PaintKit::strokeSmallRoundedRect(*p, glyph.adjusted(1.5, 1.5, -1.5, -1.5), 3,
                                             QPen(colors.faint, 1.5));
        }
        p->restore();
        x += checkWidth + 12;
    }
    // Disclosure: a dot for a single process, else a chevron.
    const QRectF disclosure(x, lineTop, 12, lineH);
    if (app.processes.size() < 2) {
        p->setPen(Qt::NoPen);
        p->setBrush(colors.faint);
        p->drawEllipse(disclosure.center(), 2.5, 2.5);
    } else {
        SymbolCatalog::paint(
            *p, QRectF(disclosure.center().x() - 5.5, disclosure.center().y() - 5.5, 11, 11),
            r.isExpanded ? "chevron.down" : "chevron.right", colors.faint);
    }
    x += 12 + 8;
    const QRectF icon(x, lineTop + (lineH - 26) / 2, 26, 26);
    p->setPen(Qt::NoPen);
    p->setBrush(colors.accentSoft);
    p->drawRoundedRect(icon, 8, 8);
    SymbolCatalog::paint(*p, icon.adjusted(6, 6, -6, -6), iconOf(app.iconSymbol),
                         colors.accentText);
    // Each string drawn here has its twin in `drawnRowOf`. One changed here alone would let
    // `changedArea` miss a change and leave the old text on screen.
    drawText(*p, places[0], qs(app.appName), AppFont::body(), colors.fg, Qt::AlignLeft, &texts[0]);
    drawText(*p, places[1], NetworkAppListModel::subtitle(app), AppFont::caption(),
             NetworkAppListModel::subtitleIsLive(app) ? colors.live : colors.muted, Qt::AlignLeft,
             &texts[1]);
    drawText(*p, places[2], bytes(app.downloadBytes), AppFont::mono(), colors.muted, Qt::AlignRight,
             &texts[2]);
    drawText(*p, places[3], bytes(app.uploadBytes), AppFont::mono(), colors.muted, Qt::AlignRight,
             &texts[3]);
    drawText(*p, places[4], bytes(app.totalBytes()), AppFont::mono(), colors.fg, Qt::AlignRight,
             &texts[4]);
    if (canStop && app.isTerminable)
        drawStop(*p, QRectF(rect.right() + 1 - stopWidth, lineTop, stopWidth, lineH),
                 "stop.circle.fill", r.isBusy, colors);
    else if (m_rows.state().refusal)
        drawStopOff(*p, QRectF(rect.right() + 1 - stopWidth, lineTop, stopWidth, lineH),
                    "stop.circle.fill", colors);

    // The usage bar: a share of the busiest app, never thinner than a stub.
    const QRectF bar = usageBarRect(option.rect, usageShare(app, m_rows.state().maxTotal));
    // The gradient runs to the row's right edge, not the bar's, so colours line up from row to
    // row: a bar a quarter as wide as the row shows only the first quarter of the blend.
    QLinearGradient fill(bar.topLeft(), QPointF(rect.right(), bar.top()));
    fill.setColorAt(0, colors.accent);
    fill.setColorAt(1, colors.accent2);
    p->save();
    p->setOpacity(0.5);
    // The fill alone: the pen the texts left would outline it in their colour.
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(bar, 2, 2);
    p->restore();

    // Under the name, as wide as the row allows before the stop column.
    if (r.note)
        drawText(*p, places[5], qs(*r.note), AppFont::caption(), colors.warn, Qt::AlignLeft,
                 &texts[5]);
    p->restore();
}

// --- Processes rows ---

NetworkProcessDelegate::NetworkProcessDelegate(const NetworkProcessListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows)
{
}

QRectF NetworkProcessDelegate::stopRect(const QRect& rect)
{
    return {double(rect.right() + 1 - stopWidth), double(rect.top()), double(stopWidth),
            double(rect.height())};
}

// Independent of the row, so all rows of this list are equally high: body 17 and caption 14 give
// 48. `paint` uses the same offsets of 8 and 1.
QSize NetworkProcessDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(),
            8 + lineHeight(AppFont::body()) + 1 + lineHeight(AppFont::caption()) + 8};
}

// Texts are drawn without kept layouts here, so they are shaped on each paint.
void NetworkProcessDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.rowCount())
        return;
    const auto& colors = themeColors(option.widget);
    const auto& r = m_rows.row(index.row());
    const auto& process = r.process;
    const QRectF rect(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    drawRowChrome(*p, option, index, colors, 0.5);
    const double ratesLeft = rect.right() + 1 - stopWidth - 12 - ratesWidth;
    const double nameWidth = std::max(0.0, ratesLeft - 8 - rect.left());
    const double nameH = lineHeight(AppFont::body());
    const double capH = lineHeight(AppFont::caption());
    const double top = rect.top() + 8;
    drawText(*p, QRectF(rect.left(), top, nameWidth, nameH), qs(process.name), AppFont::body(),
             colors.fg);
    // The detail line: pid and connections in `faint`, the rate (while data moves) in `live`.
    QString quiet = QStringLiteral("pid ") + QString::number(process.pid);
    if (process.connectionCount >= 1)
        quiet += QStringLiteral(" · ") + QString::number(process.connectionCount) +
                 QStringLiteral(" conn");
    const QRectF detail(rect.left(), top + nameH + 1, nameWidth, capH);
    drawText(*p, detail, quiet, AppFont::caption(), colors.faint);
    if (process.throughput.isActive()) {
        // Measured with a space after the quiet part, so the rate follows it as if both were one
        // line, though they differ in colour.
        const double used = QFontMetricsF(AppFont::caption()).horizontalAdvance(quiet + ' ');
        drawText(*p, detail.adjusted(used, 0, 0, 0),
                 QStringLiteral("· ") + qs(formattedRate(process.throughput.totalBytesPerSec())),
                 AppFont::caption(), colors.live);
    }
    const QRectF downLine(ratesLeft, top, ratesWidth, nameH);
    drawText(*p, downLine.adjusted(0, 0, 0, 0), bytes(process.downloadBytes), AppFont::mono(),
             colors.muted, Qt::AlignRight);
    // The figure is right aligned, so its width tells where it begins. With the right edge at 400
    // and a text 60 wide, the arrow runs from 326 to 336, leaving 4 before the text at 340. The up
    // arrow below keeps the same gap of 4 with its side of 9.
    const double downWidth =
        QFontMetricsF(AppFont::mono()).horizontalAdvance(bytes(process.downloadBytes));
    SymbolCatalog::paint(
        *p, QRectF(downLine.right() - downWidth - 14, downLine.center().y() - 5, 10, 10),
        "arrow.down", colors.muted);
    const QRectF upLine(ratesLeft, top + nameH + 1, ratesWidth, capH);
    drawText(*p, upLine, bytes(process.uploadBytes), AppFont::caption(), colors.faint,
             Qt::AlignRight);
    const double upWidth =
        QFontMetricsF(AppFont::caption()).horizontalAdvance(bytes(process.uploadBytes));
    SymbolCatalog::paint(*p, QRectF(upLine.right() - upWidth - 13, upLine.center().y() - 4.5, 9, 9),
                         "arrow.up", colors.faint);
    // The same choice as in the app list: a live control, a faint one when there is a refusal, or
    // nothing.
    if (m_rows.canStop() && process.isTerminable)
        drawStop(*p, stopRect(option.rect), "stop.circle.fill", r.isBusy, colors);
    else if (m_rows.refusal())
        drawStopOff(*p, stopRect(option.rect), "stop.circle.fill", colors);
    p->restore();
}

} // namespace varnelle
