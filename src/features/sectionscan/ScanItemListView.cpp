// The advanced layer's list of found items and the painting of its rows.

#include "features/sectionscan/ScanItemListView.h"

#include "features/sectionscan/SectionResults.h"

#include "core/scan/ScanEventCopy.h"
#include "core/text/QtStrings.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "features/sectionscan/ScanSectionPageModel.h"
#include "features/sectionscan/WideCard.h"
#include "monitor/RunningAppsModel.h"
#include "shell/InstalledAppIcon.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemedWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace varnelle {

// --- The list ---

ScanItemListView::ScanItemListView(QWidget* parent) : QListView(parent), m_ring(new FocusRing(this))
{
    // App rows draw the generic icon until their own is read.
    onAppIconsArrived(this, [this] { viewport()->update(); });
}

// The delegate's paint asks this to decide whether the current row gets a ring, so the ring
// object's state is the one source for both.
bool ScanItemListView::showsCurrentRow() const
{
    return m_ring->isShown();
}

// The limit is kept, not just applied, because a later change of width has to fit the height
// again.
void ScanItemListView::setVisibleRows(int rows)
{
    m_visibleRows = rows;
    fitHeight();
}

// Adds up the delegate's heights for the first rows, so the model and the delegate have to be set
// before this gives a useful result; without a model the height stays as it was. Twelve one-line
// rows give 4 + 12 * 46 = 556, and a list of three gives 4 + 3 * 46 = 142.
void ScanItemListView::fitHeight()
{
    if (!model())
        return;
    const int shown = std::min(model()->rowCount(), m_visibleRows);
    int height = 4;
    for (int row = 0; row < shown; ++row)
        height += std::max(sizeHintForIndex(model()->index(row, 0)).height(), 0);
    // Setting a fixed height can bring another resize event, so it is left alone when nothing
    // changes. The minimum is compared too, because a layout may have given the list this height
    // without its being fixed.
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
}

// Only a change of width matters here. The resize that fitHeight itself causes changes the height
// alone, so it ends at the comparison and does not start another round.
void ScanItemListView::resizeEvent(QResizeEvent* event)
{
    const int before = event->oldSize().width();
    QListView::resizeEvent(event);
    // A wrapped description takes more or fewer lines at another width.
    if (before != event->size().width()) {
        // The view lays its rows out again later, while fitHeight asks the delegate at once and
        // need not wait for that.
        scheduleDelayedItemsLayout();
        fitHeight();
    }
}

// The row under the pointer at release is the one that counts, wherever the press was. The point
// is handed on in viewport coordinates, the same ones visualRect uses, so the handler can compare
// it with the delegate's rectangles.
void ScanItemListView::mouseReleaseEvent(QMouseEvent* event)
{
    const auto index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton && onClick)
        onClick(index.row(), event->modifiers(), event->position().toPoint());
    QListView::mouseReleaseEvent(event);
}

void ScanItemListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        if (currentIndex().isValid() && onClick) {
            // keyPoint stands in for a pointer position, which lets the handler tell a key from a
            // click. The event ends here; passed on, the base class could act on the same key as
            // well.
            onClick(currentIndex().row(), event->modifiers(), keyPoint);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ScanItemListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // The whole viewport is redrawn, because the ring has to leave the previous row as well as
    // appear on the current one.
    viewport()->update(); // the ring moves with the current row
}

// --- Rows of the advanced list ---

ScanItemDelegate::ScanItemDelegate(const ScanItemListModel& rows, const ScanSectionPageModel& page,
                                   QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_page(page)
{
}

// Columns are measured from the right edge, inside the 8-point inset. In a row 600 wide starting
// at 0 the inset edge is 592, so the control begins at 592 - 64 - 96 - 170 = 262 and ends at 432,
// where the size column starts. Both paint and the click handler use this rectangle, so a change
// here moves the two together.
QRectF ScanItemDelegate::runningControlRect(const QRect& row)
{
    const QRectF r = QRectF(row).adjusted(8, 0, -8, 0);
    return {r.right() - switchColumn - sizeColumn - runningColumn, r.top(), runningColumn,
            r.height()};
}

// Spans the size and switch columns on the header's second line. In a row 600 wide starting at 0
// it runs from 432 to 592, and it is 16 high from 24 below the top.
QRectF ScanItemDelegate::selectLinkRect(const QRect& row)
{
    const QRectF r = QRectF(row).adjusted(8, 0, -8, 0);
    return {r.right() - sizeColumn - switchColumn, r.top() + 24, sizeColumn + switchColumn, 16};
}

// Takes the full row width and removes both insets (16), the icon's column (32), the trailing
// columns and a gap of 12. A row of 600 leaves 380, or 210 when running; from a text start of 40
// that ends at 420 or 250, in each case 12 short of the next column. A very narrow row gives 0,
// not a negative width.
double ScanItemDelegate::textWidth(double rowWidth, bool running)
{
    return std::max(0.0, rowWidth - 16 - 32 - sizeColumn - switchColumn - 12 -
                             (running ? runningColumn : 0));
}

double ScanItemDelegate::groupTextWidth(double rowWidth)
{
    // From the group's symbol to the size column, a gap short of it.
    return std::max(1.0, rowWidth - 30 - sizeColumn - switchColumn - 12);
}

// Only the height beyond one line of 16 is added to the standard row: text that wraps to a height
// of 32 gives 46 + 16 = 62. Text that may not wrap, fits on one line or has no width to stand in
// keeps 46. The font has to be the one paint uses for the second line, or the measured and drawn
// lines would differ.
int ScanItemDelegate::itemHeight(const QString& second, bool wraps, double textWidth)
{
    if (!wraps || textWidth <= 0)
        return rowHeight;
    const QFontMetricsF metrics(AppFont::caption());
    if (metrics.horizontalAdvance(second) <= textWidth)
        return rowHeight;
    // The rectangle's great height leaves only the width to limit the text, so the result is the
    // full wrapped height.
    const double wrapped =
        metrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, second).height();
    return rowHeight + std::max(0, static_cast<int>(std::ceil(wrapped - 16)));
}

QSize ScanItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows span the list's whole width, whatever width the view asked about.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    const auto* category = m_rows.category(index.row());
    const auto* item = m_rows.item(index.row());
    if (category && !item && category->subtitle)
        // A group's sentence wraps at whole words beside its size, never cut.
        return {width, itemHeight(QString::fromStdString(*category->subtitle), true,
                                  groupTextWidth(width))};
    if (!category || !item)
        return {width, rowHeight};
    // The quit control takes 170 from the text, so the same description can need more lines while
    // its application is running. The height therefore depends on the running state as well as on
    // the width.
    const bool running =
        item->kind == ItemKind::application && m_page.runningApps().isRunning(*item);
    return {width, itemHeight(ScanItemListModel::secondLine(*category, item),
                              ScanItemListModel::secondLineElision(*item) == Qt::ElideRight,
                              textWidth(width, running))};
}

// Draws either an item or a header by hand, from the right-hand columns and the static rectangles
// above. Pen, font, brush and opacity carry over from one step to the next, so each step sets what
// it needs, and every way out has to restore the painter before the view draws the next row.
void ScanItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const auto& colors = themeColors(option.widget);
    const QRectF r = QRectF(option.rect).adjusted(8, 0, -8, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const int row = index.row();
    const auto* category = m_rows.category(row);
    if (!category) {
        p->restore();
        return;
    }
    auto elided = [&](const QString& s, const QFont& font, double width) {
        return QFontMetricsF(font).elidedText(s, Qt::ElideMiddle, width);
    };
    if (const auto* item = m_rows.item(row)) {
        const auto& scan = m_page.scan();
        const bool removable = item->isRemovable;
        const bool isApp = item->kind == ItemKind::application;
        const bool running = isApp && m_page.runningApps().isRunning(*item);
        // An application that cannot be removed is drawn at half strength; other items that cannot
        // be removed stay at full strength and merely lack a switch.
        p->setOpacity(removable || !isApp ? 1.0 : 0.5);
        // Other kinds keep a null icon and fall through to their kind's symbol, as does an
        // application whose icon is null.
        const QIcon appIcon = isApp ? installedAppIcon(item->path, option.widget) : QIcon();
        if (!appIcon.isNull())
            appIcon.paint(p, QRect(static_cast<int>(r.left()) - 4,
                                   static_cast<int>(r.center().y()) - 14, 28, 28));
        else
            SymbolCatalog::paint(*p, QRectF(r.left(), r.center().y() - 9, 18, 18),
                                 isApp ? appFallbackSymbol : symbolName(item->kind),
                                 colors.accentText);
        const double textLeft = r.left() + 32;
        // The whole row's width goes in, not that of r, because textWidth takes off the insets
        // itself.
        const double textWidth = ScanItemDelegate::textWidth(option.rect.width(), running);
        p->setFont(AppFont::body());
        p->setPen(colors.fg);
        p->drawText(QRectF(textLeft, r.top() + 6, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    elided(QString::fromStdString(item->displayName), AppFont::body(), textWidth));
        p->setFont(AppFont::caption());
        p->setPen(colors.muted);
        // A description is a sentence: it wraps whole under the name. A path keeps one line,
        // shortened in its middle.
        const QString second = ScanItemListModel::secondLine(*category, item);
        const auto elision = ScanItemListModel::secondLineElision(*item);
        // The space from the second line's top to 6 above the row's bottom: a row of 62 leaves 32,
        // exactly the wrapped height that made it 62.
        const double secondHeight = r.height() - 24 - 6;
        // Puts the question that set the row's height: did the sentence need more than one line?
        // If not, it takes the single-line path below, like a path.
        if (elision == Qt::ElideRight &&
            itemHeight(second, true, textWidth) > ScanItemDelegate::rowHeight)
            p->drawText(QRectF(textLeft, r.top() + 24, textWidth, secondHeight),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, second);
        else
            p->drawText(QRectF(textLeft, r.top() + 24, textWidth, 16),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetricsF(AppFont::caption()).elidedText(second, elision, textWidth));
        p->setFont(AppFont::mono());
        p->setPen(item->isSizeMeasured ? colors.muted : colors.faint);
        if (SectionResults::isSized(*item))
            p->drawText(
                QRectF(r.right() - switchColumn - sizeColumn, r.top(), sizeColumn, r.height()),
                Qt::AlignRight | Qt::AlignVCenter,
                item->isSizeMeasured ? bytes(item->bytes) : qs(ScanEventCopy::calculating));
        if (running) {
            // An open application cannot go to the Trash: its row offers the quit, and its
            // switch cannot be turned until then.
            const QRectF control = runningControlRect(option.rect);
            p->setFont(AppFont::caption());
            if (m_page.canQuitHere()) {
                // A refused quit dims the control just as one under way does, but only the
                // application that is quitting changes its words.
                const bool quitting = m_page.runningApps().quitting().contains(item->id) ||
                                      m_page.quitRefusal().has_value();
                const QString words =
                    m_page.runningApps().quitting().contains(item->id)
                        ? QStringLiteral("Quitting\u2026")
                        : QStringLiteral("Quit ") + QString::fromStdString(item->displayName);
                // In a row 46 high the pill is 24 high and 170 - 8 = 162 wide, with round ends of
                // radius 12. The words get 162 - 16 = 146 and are shortened in the middle beyond
                // that.
                const QRectF pill = control.adjusted(8, 11, 0, -11);
                p->setPen(QPen(quitting ? colors.border : colors.accentRing, 1));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
                p->setPen(quitting ? colors.faint : colors.accentText);
                p->drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                            elided(words, AppFont::caption(), pill.width() - 16));
            } else {
                p->setPen(colors.warn);
                p->drawText(control.adjusted(8, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                            QStringLiteral("Running \u2014 quit it first"));
            }
        }
        if (removable) {
            const bool on = scan.selection().contains(item->id);
            // The track is 36 by 20 against the right inset, and its knob of 16 keeps 2 from the
            // edge on either side: it starts 18 before the right end when on, 2 after the left end
            // when off.
            const QRectF track(r.right() - 36, r.center().y() - 10, 36, 20);
            p->setPen(Qt::NoPen);
            if (running)
                p->setOpacity(0.4);
            p->setBrush(on ? colors.accent : colors.border);
            p->drawRoundedRect(track, 10, 10);
            p->setBrush(Qt::white);
            p->drawEllipse(
                QRectF(on ? track.right() - 18 : track.left() + 2, track.top() + 2, 16, 16));
        }
        // Undoes the dimming of an application or its switch, so that the dividing line looks the
        // same under every row.
        p->setOpacity(1);
        p->setPen(QPen(colors.border, 1));
        p->drawLine(QPointF(textLeft, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
    } else {
        SymbolCatalog::paint(*p, QRectF(r.left(), r.center().y() - 10, 20, 20), category->iconName,
                             colors.accentText);
        p->setFont(AppFont::subhead());
        p->setPen(colors.fg);
        const double left = r.left() + 30;
        const double textWidth = groupTextWidth(r.width());
        p->drawText(QRectF(left, r.top() + 4, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    elided(QString::fromStdString(category->title), AppFont::subhead(), textWidth));
        // Without a subtitle the second line stays empty and the title does not move.
        if (category->subtitle) {
            p->setFont(AppFont::caption());
            p->setPen(colors.muted);
            p->drawText(QRectF(left, r.top() + 24, textWidth, r.height() - 24),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                        QString::fromStdString(*category->subtitle));
        }
        p->setFont(AppFont::mono());
        p->setPen(colors.muted);
        // An item whose size another already counts (a second launcher of one package)
        // shows its size but adds nothing here.
        const std::int64_t total = category->measuredBytes();
        // The size stands in the items' size column on the title's line; the select link
        // sits under it, on the subtitle's line, so the two never cross.
        if (SectionResults::listsSizes({*category}))
            p->drawText(QRectF(r.right() - switchColumn - sizeColumn, r.top() + 4, sizeColumn, 20),
                        Qt::AlignRight | Qt::AlignVCenter, bytes(total));
        // One removable item is enough for the link to be drawn. A partly selected category still
        // reads "Select all"; the words turn only when it is fully selected.
        const bool anyRemovable = std::any_of(category->items.begin(), category->items.end(),
                                              [](const ScanItem& i) { return i.isRemovable; });
        if (anyRemovable) {
            p->setFont(AppFont::caption());
            p->setPen(colors.accentText);
            p->drawText(selectLinkRect(option.rect), Qt::AlignRight | Qt::AlignVCenter,
                        m_page.scan().isFullySelected(*category) ? QStringLiteral("Select none")
                                                                 : QStringLiteral("Select all"));
        }
        p->setPen(QPen(colors.border, 1));
        p->drawLine(QPointF(r.left(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
    }
    // ScanItemListView declares no Q_OBJECT, which qobject_cast would need. The ring comes last so
    // that nothing in the row covers it, and a widget of another class simply gets none.
    const auto* view = dynamic_cast<const ScanItemListView*>(option.widget);
    if (view && view->showsCurrentRow() && view->currentIndex() == index)
        PaintKit::drawFocusRing(*p, QRectF(option.rect).adjusted(2, 2, -2, -2), 8,
                                colors.accentText);
    p->restore();
}

} // namespace varnelle
