#include "features/performance/PerformanceListView.h"

#include "core/process/ProcessPriority.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/sectionscan/InstalledAppIcon.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/layout/NestedScroll.h"
#include "ui/surfaces/PaintKit.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"
#include "ui/theme/ThemedWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

namespace varnelle {

using namespace PerformanceText;
using Row = PerformanceListModel::Row;
using Control = PerformanceRowLayout::Control;

namespace {

constexpr double pickSize = 16;
constexpr double stopWidth = 60;
constexpr double throttleWidth = 76;
constexpr double buttonHeight = 28;
constexpr double minimumNameWidth = 128;

QString percentText(double percent)
{
    // Whole percents of one core, as the cards show them.
    return QString::number(finiteOrZero(percent), 'f', 0) + QStringLiteral("%");
}

QString countText(const AppProcessGroup& group)
{
    return QString::number(group.totalProcessCount) + (group.totalProcessCount == 1
                                                           ? QStringLiteral(" process")
                                                           : QStringLiteral(" processes"));
}

QString throttleWord(const RunningProcess& process)
{
    return process.priority == ProcessPriority::low ? QStringLiteral("Restore")
                                                    : QStringLiteral("Throttle");
}

QString processTitle(const Row& row)
{
    QString title = qs(row.process.name);
    if (row.indented && row.process.role != ProcessRole::other)
        title += QStringLiteral(" · ") + qs(std::string(label(row.process.role)));
    return title;
}

QString elided(const QString& text, const QFont& font, double width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

void paintButton(QPainter& p, const QRectF& box, const QString& text, bool secondary, bool enabled,
                 bool hovered, const ThemeColors& c)
{
    const double radius = 8;
    if (secondary) {
        p.fillPath(PaintKit::continuousRoundedRect(box, radius),
                   hovered && enabled ? c.surfaceHover : c.surface);
        PaintKit::strokeInside(p, box, radius, 1, hovered && enabled ? c.borderStrong : c.border);
    } else if (hovered && enabled) {
        p.fillPath(PaintKit::continuousRoundedRect(box, radius),
                   PaintKit::withOpacity(c.accentSoft, 0.5));
    }
    p.setFont(AppFont::subhead());
    p.setPen(!enabled ? c.faint : secondary ? c.fg : c.accentText);
    p.drawText(box, Qt::AlignCenter, elided(text, AppFont::subhead(), box.width() - 8));
}

} // namespace

// --- Layout -----------------------------------------------------------------------------

PerformanceRowLayout PerformanceRowLayout::of(const QRect& rect, const Row& row)
{
    PerformanceRowLayout l;
    const QRectF r = QRectF(rect).adjusted(4, 1, -4, -1);
    const QRectF band(r.left(), r.top(), r.width(), rowHeight - 2);
    const double cy = band.center().y();
    const auto column = [&](double& right, double width) {
        const QRectF box(right - width, band.top(), width, band.height());
        right -= width + 10;
        return box;
    };
    double x = band.left() + 4;
    double right = band.right() - 4;
    if (row.kind == Row::Kind::note) {
        l.name = QRectF(x + 28, band.top(), right - x - 28, band.height());
        return l;
    }
    if (row.kind == Row::Kind::process && row.indented)
        x += 48;
    l.pick = QRectF(x, cy - pickSize / 2, pickSize, pickSize);
    x += pickSize + 8;
    if (row.kind == Row::Kind::app) {
        l.expander = QRectF(x - 2, band.top() + 4, 24, band.height() - 8);
        x += 24;
        l.icon = QRectF(x, cy - 9, 18, 18);
        x += 18 + 10;
        const QRectF actions = column(right, actionsWidth);
        l.quit =
            QRectF(actions.right() - quitWidth, cy - buttonHeight / 2, quitWidth, buttonHeight);
    } else {
        const QRectF actions = column(right, actionsWidth);
        l.stop =
            QRectF(actions.right() - stopWidth, cy - buttonHeight / 2, stopWidth, buttonHeight);
        l.throttle =
            QRectF(l.stop.left() - 4 - throttleWidth, l.stop.top(), throttleWidth, buttonHeight);
    }
    if (row.networkColumn)
        l.network = column(right, networkWidth);
    l.memory = column(right, memoryWidth);
    l.cpu = column(right, cpuWidth);
    const QFontMetricsF caption(AppFont::caption());
    const double countWidth =
        row.kind == Row::Kind::app
            ? caption.horizontalAdvance(countText(row.group)) + 1
            : caption.horizontalAdvance(QStringLiteral("pid ") + QString::number(row.process.pid)) +
                  1 +
                  (row.process.priority == ProcessPriority::low
                       ? caption.horizontalAdvance(QStringLiteral("Throttled")) + 11
                       : 0);
    // In a narrow window the process count (or the pid) goes under the name, which keeps room
    // for itself.
    if (right - countWidth - 10 - x < minimumNameWidth) {
        l.name = QRectF(x, band.top() + 3, std::max(0.0, right - x), 20);
        const QRectF second(x, band.top() + 22, std::max(0.0, right - x), 16);
        if (row.kind == Row::Kind::app) {
            l.count = second;
        } else {
            const double pidWidth = caption.horizontalAdvance(QStringLiteral("pid ") +
                                                              QString::number(row.process.pid)) +
                                    1;
            l.pid = QRectF(second.left(), second.top(), pidWidth, second.height());
            if (row.process.priority == ProcessPriority::low)
                l.throttled = QRectF(l.pid.right() + 10, second.top(),
                                     caption.horizontalAdvance(QStringLiteral("Throttled")) + 1,
                                     second.height());
        }
    } else {
        if (row.kind == Row::Kind::app) {
            l.count = column(right, countWidth);
        } else {
            l.pid = column(right, caption.horizontalAdvance(QStringLiteral("pid ") +
                                                            QString::number(row.process.pid)) +
                                      1);
            if (row.process.priority == ProcessPriority::low)
                l.throttled =
                    column(right, caption.horizontalAdvance(QStringLiteral("Throttled")) + 1);
        }
        l.name = QRectF(x, band.top(), std::max(0.0, right - x), band.height());
    }
    if (row.result)
        l.result = QRectF(x, band.bottom(), r.right() - 4 - x, resultHeight);
    return l;
}

Control PerformanceRowLayout::controlAt(const QPointF& at, const Row& row) const
{
    if (row.kind == Row::Kind::note)
        return Control::none;
    // The pick box takes a little room around it: a small target is easy to miss.
    if (row.selectionID && pick.adjusted(-6, -8, 6, 8).contains(at))
        return Control::pick;
    if (row.kind == Row::Kind::app) {
        if (!row.group.processes.empty() && expander.contains(at))
            return Control::expander;
        if (quit.contains(at))
            return Control::quit;
        return Control::none;
    }
    if (throttle.contains(at))
        return Control::throttle;
    if (stop.contains(at))
        return Control::stop;
    return Control::none;
}

// --- Delegate ---------------------------------------------------------------------------

PerformanceRowDelegate::PerformanceRowDelegate(const PerformanceListModel& rows,
                                               const PerformanceEntryIcons& icons, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_icons(icons)
{
}

QString PerformanceRowDelegate::toolTip(const Row& row, Control control)
{
    const QString name = row.kind == Row::Kind::app ? qs(row.group.appName) : qs(row.process.name);
    QString tip;
    switch (control) {
    case Control::none:
        break;
    case Control::pick:
        tip = (row.picked ? QStringLiteral("Unpick ") : QStringLiteral("Pick ")) + name;
        break;
    case Control::expander:
        tip = (row.expanded ? QStringLiteral("Hide the processes of ")
                            : QStringLiteral("Show the processes of ")) +
              name;
        break;
    case Control::quit:
        tip = QStringLiteral("Quit ") + name;
        break;
    case Control::throttle:
        tip = row.process.priority == ProcessPriority::low
                  ? QStringLiteral("Restore ") + name + QStringLiteral(" to normal priority")
                  : QStringLiteral("Throttle ") + name +
                        QStringLiteral(" — it keeps running but yields CPU to everything else");
        break;
    case Control::stop:
        tip = QStringLiteral("Stop ") + name;
        break;
    }
    // Over an action this run refuses, the reason it does nothing.
    if (row.refusal &&
        (control == Control::quit || control == Control::throttle || control == Control::stop))
        tip = qs(*row.refusal);
    if (tip.isEmpty() && row.result)
        tip = qs(*row.result);
    return tip.isEmpty() ? QString() : literalRichText(tip);
}

bool PerformanceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                       const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* row = m_rows.row(index.row());
    if (!row || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto control = PerformanceRowLayout::of(option.rect, *row).controlAt(event->pos(), *row);
    const QString tip = toolTip(*row, control);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view->viewport());
    return true;
}

QSize PerformanceRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const auto* row = m_rows.row(index.row());
    const int height = PerformanceRowLayout::rowHeight +
                       (row && row->result ? PerformanceRowLayout::resultHeight : 0);
    return {view ? view->viewport()->width() : option.rect.width(), height};
}

void PerformanceRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const auto* row = m_rows.row(index.row());
    if (!row)
        return;
    const auto& c = themeColors(option.widget);
    const auto l = PerformanceRowLayout::of(option.rect, *row);
    const QRectF whole = QRectF(option.rect).adjusted(2, 1, -2, -1);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const QPointF pointer = view && view->underMouse()
                                ? QPointF(view->viewport()->mapFromGlobal(QCursor::pos()))
                                : QPointF(-1, -1);
    const bool hoveredRow = whole.contains(pointer);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (row->picked)
        p->fillPath(PaintKit::continuousRoundedRect(whole, 8), c.accentSoft);
    else if (hoveredRow && row->kind != Row::Kind::note)
        p->fillPath(PaintKit::continuousRoundedRect(whole, 8), c.surfaceHover);
    if (option.state.testFlag(QStyle::State_HasFocus) && view &&
        view->property("varnelleKeyboardFocus").toBool())
        PaintKit::drawFocusRing(*p, whole, 8, c.accentText);

    if (row->kind == Row::Kind::note) {
        p->setFont(AppFont::caption());
        p->setPen(c.faint);
        p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    elided(qs(row->group.note.value_or("")), AppFont::caption(), l.name.width()));
        p->restore();
        return;
    }

    // The pick box: filled and ticked when picked, faint when the row cannot be picked.
    p->setOpacity(row->selectionID ? 1.0 : 0.35);
    if (row->picked) {
        p->fillPath(PaintKit::continuousRoundedRect(l.pick, 4), c.accent);
        QPen tick(c.onAccent, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p->setPen(tick);
        const QRectF b = l.pick;
        p->drawPolyline(
            QPolygonF({QPointF(b.left() + 4, b.center().y()), QPointF(b.left() + 7, b.bottom() - 4),
                       QPointF(b.right() - 4, b.top() + 4)}));
    } else {
        p->fillPath(PaintKit::continuousRoundedRect(l.pick, 4), c.surface);
        PaintKit::strokeInside(*p, l.pick, 4, 1.2, c.borderStrong);
    }
    p->setOpacity(1);

    const bool enabled = row->canEnd();
    if (row->kind == Row::Kind::app) {
        const auto& g = row->group;
        if (!g.processes.empty()) {
            p->setFont(AppFont::body());
            p->setPen(l.expander.contains(pointer) ? c.fg : c.muted);
            p->drawText(l.expander, Qt::AlignCenter,
                        row->expanded ? QStringLiteral("▾") : QStringLiteral("▸"));
        }
        QIcon icon;
        if (g.appBundlePath)
            if (const auto found = m_icons.find(*g.appBundlePath); found != m_icons.end())
                icon = found->second;
        if (!icon.isNull())
            icon.paint(p, l.icon.toRect());
        else
            SymbolCatalog::paint(*p, l.icon.adjusted(1.5, 1.5, -1.5, -1.5), g.iconSymbol,
                                 c.accentText);
        p->setFont(AppFont::body());
        p->setPen(c.fg);
        p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    elided(qs(g.appName), AppFont::body(), l.name.width()));
        p->setFont(AppFont::caption());
        p->setPen(c.muted);
        p->drawText(l.count, Qt::AlignLeft | Qt::AlignVCenter, countText(g));
        p->setFont(AppFont::mono());
        p->setPen(c.fg);
        p->drawText(l.cpu, Qt::AlignLeft | Qt::AlignVCenter, percentText(g.cpuPercent));
        p->drawText(l.memory, Qt::AlignLeft | Qt::AlignVCenter, bytes(g.memoryBytes));
        if (row->network) {
            p->setPen(c.muted);
            p->drawText(l.network, Qt::AlignLeft | Qt::AlignVCenter, qs(*row->network));
        }
        paintButton(*p, l.quit, row->ending ? QStringLiteral("Quitting…") : QStringLiteral("Quit"),
                    true, enabled, l.quit.contains(pointer), c);
    } else {
        const auto& proc = row->process;
        p->setFont(AppFont::body());
        p->setPen(c.fg);
        p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    elided(processTitle(*row), AppFont::body(), l.name.width()));
        p->setFont(AppFont::caption());
        if (!l.throttled.isEmpty()) {
            p->setPen(c.warn);
            p->drawText(l.throttled, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Throttled"));
        }
        p->setPen(c.muted);
        p->drawText(l.pid, Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("pid ") + QString::number(proc.pid));
        p->setFont(AppFont::mono());
        p->drawText(l.cpu, Qt::AlignLeft | Qt::AlignVCenter, percentText(proc.cpuPercent));
        p->drawText(l.memory, Qt::AlignLeft | Qt::AlignVCenter, bytes(proc.memoryBytes));
        paintButton(*p, l.throttle, throttleWord(proc), false, row->canThrottle(),
                    l.throttle.contains(pointer), c);
        paintButton(*p, l.stop, row->ending ? QStringLiteral("Stopping…") : QStringLiteral("Stop"),
                    false, enabled, l.stop.contains(pointer), c);
    }
    if (row->result) {
        // What the last action on this row came to, right where it was asked for.
        p->setFont(AppFont::caption());
        p->setPen(c.fg);
        p->drawText(l.result, Qt::AlignLeft | Qt::AlignTop,
                    elided(qs(*row->result), AppFont::caption(), l.result.width()));
    }
    p->setPen(QPen(PaintKit::withOpacity(c.border, 0.5), 1));
    p->drawLine(QPointF(whole.left() + 8, whole.bottom() + 0.5),
                QPointF(whole.right() - 8, whole.bottom() + 0.5));
    p->restore();
}

// --- View -------------------------------------------------------------------------------

PerformanceListView::PerformanceListView(PerformanceModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_rows(new PerformanceListModel(this)),
      m_ring(new FocusRing(this))
{
    setObjectName(QStringLiteral("varnelle.performance.list"));
    setAccessibleName(QStringLiteral("Apps and processes"));
    setAccessibleDescription(PerformanceListModel::listDescription(std::nullopt));
    setModel(m_rows);
    setItemDelegate(new PerformanceRowDelegate(*m_rows, m_entryIcons, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_syncing)
            writeSelection();
    });
    connect(m_rows, &PerformanceListModel::pickToggleRequested, this, [this](const QString& id) {
        if (m_model)
            m_model->toggleSelected(id.toStdString());
    });
    refresh();
}

void PerformanceListView::refresh()
{
    if (!m_model)
        return;
    // The row at the top of what is shown stays where it is while rows come and go above it,
    // so nothing moves under the pointer.
    std::optional<std::pair<std::string, int>> top;
    if (const auto first = indexAt(QPoint(1, 1));
        first.isValid() && verticalScrollBar()->value() > 0)
        top.emplace(first.data(PerformanceListModel::KeyRole).toString().toStdString(),
                    visualRect(first).top());
    m_syncing = true;
    m_rows->refresh(*m_model);
    m_syncing = false;
    if (const auto said = PerformanceListModel::listDescription(m_model->endRefusal());
        accessibleDescription() != said)
        setAccessibleDescription(said);
    readEntryIcons();
    if (top) {
        executeDelayedItemsLayout();
        if (const auto row = m_rows->rowOfKey(top->first)) {
            const int moved = visualRect(m_rows->index(*row)).top() - top->second;
            if (moved != 0)
                verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
        }
    }
    syncSelection();
    int extra = 0;
    for (const auto& row : m_rows->rows())
        if (row.result)
            extra += PerformanceRowLayout::resultHeight;
    const int height =
        PerformanceListModel::listHeight(m_rows->rows().size(), m_model->showAllApps()) + extra;
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
    viewport()->update();
}

void PerformanceListView::readEntryIcons()
{
    // Once per refresh, not per paint: an entry removed since (the application was
    // uninstalled) gets the symbol from the next refresh on.
    PerformanceEntryIcons icons;
    for (const auto& row : m_rows->rows())
        if (row.kind == Row::Kind::app && row.group.appBundlePath)
            icons.try_emplace(*row.group.appBundlePath,
                              desktopEntryIconWhileInstalled(*row.group.appBundlePath));
    m_entryIcons = std::move(icons);
}

void PerformanceListView::syncSelection()
{
    if (!m_model)
        return;
    QItemSelection wanted;
    for (const int row : m_rows->rowsPicked(m_model->selection()))
        wanted.select(m_rows->index(row), m_rows->index(row));
    const auto now = selectionModel()->selection();
    QModelIndexList a = wanted.indexes(), b = now.indexes();
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a == b)
        return;
    m_syncing = true;
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void PerformanceListView::writeSelection()
{
    if (!m_model)
        return;
    std::set<std::string> next;
    for (const auto& index : selectionModel()->selectedIndexes())
        if (const auto* row = m_rows->row(index.row()); row && row->selectionID)
            next.insert(*row->selectionID);
    if (!m_commandClears) {
        // Picks the list does not show (a shortened list, the stale card's) stay picked when
        // one row is added or removed.
        std::set<std::string> carried;
        for (const auto& row : m_rows->rows())
            if (row.selectionID)
                carried.insert(*row.selectionID);
        for (const auto& id : m_model->selection())
            if (!carried.contains(id))
                next.insert(id);
    }
    m_model->setSelection(std::move(next));
}

QItemSelectionModel::SelectionFlags PerformanceListView::selectionCommand(const QModelIndex& index,
                                                                          const QEvent* event) const
{
    const auto flags = QListView::selectionCommand(index, event);
    m_commandClears = flags.testFlag(QItemSelectionModel::Clear);
    return flags;
}

QRect PerformanceListView::rectOfKey(const std::string& key) const
{
    const auto row = m_rows->rowOfKey(key);
    return row ? visualRect(m_rows->index(*row)) : QRect();
}

void PerformanceListView::activate(int index, Control control)
{
    const auto* found = m_rows->row(index);
    if (!found || !m_model)
        return;
    // A copy: acting changes the model, and the rows with it.
    const Row row = *found;
    switch (control) {
    case Control::none:
        break;
    case Control::pick:
        if (row.selectionID)
            m_model->toggleSelected(*row.selectionID);
        break;
    case Control::expander:
        if (row.kind == Row::Kind::app)
            m_model->toggleExpanded(row.group);
        break;
    case Control::quit:
        if (row.kind == Row::Kind::app && row.canEnd())
            emit quitRequested(row.group);
        break;
    case Control::throttle:
        if (row.canThrottle())
            m_model->setPriority(row.process.priority == ProcessPriority::low
                                     ? ProcessPriority::normal
                                     : ProcessPriority::low,
                                 row.process);
        break;
    case Control::stop:
        if (row.kind == Row::Kind::process && row.canEnd())
            emit stopRequested(row.process);
        break;
    }
}

void PerformanceListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const auto index = indexAt(at);
    const auto* row = m_rows->row(index.row());
    if (!row) {
        QListView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (row->selectionID && !event->modifiers().testFlag(Qt::ShiftModifier))
            m_anchorKey = row->key;
        const auto control = PerformanceRowLayout::of(visualRect(index), *row).controlAt(at, *row);
        if (control != Control::none) {
            setFocus(Qt::MouseFocusReason);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            activate(index.row(), control);
            event->accept();
            return;
        }
    }
    setFocus(Qt::MouseFocusReason);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    event->accept();
    // A row that cannot be picked, or a right click, only becomes the current row: it never
    // replaces the picks.
    if (!row->selectionID || event->button() != Qt::LeftButton || !m_model)
        return;
    pickByClick(index.row(), event->modifiers());
}

void PerformanceListView::pickByClick(int index, Qt::KeyboardModifiers modifiers)
{
    const auto* row = m_rows->row(index);
    if (!row || !row->selectionID || !m_model)
        return;
    const std::string id = *row->selectionID;
    const auto anchor = m_anchorKey ? m_rows->rowOfKey(*m_anchorKey) : std::nullopt;
    if (modifiers.testFlag(Qt::ShiftModifier) && anchor) {
        // The range from the anchor to this row, both as they stand now: the anchor is
        // remembered by what it shows, not where it was.
        const int from = std::min(*anchor, index);
        const int to = std::max(*anchor, index);
        std::set<std::string> next;
        if (modifiers.testFlag(Qt::ControlModifier))
            next = m_model->selection();
        for (int i = from; i <= to; ++i)
            if (const auto* r = m_rows->row(i); r && r->selectionID)
                next.insert(*r->selectionID);
        m_model->setSelection(std::move(next));
        return;
    }
    m_anchorKey = row->key;
    if (modifiers.testFlag(Qt::ControlModifier))
        m_model->toggleSelected(id);
    else
        m_model->setSelection({id});
}

void PerformanceListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Presses on rows did all there is to do; the list's own release would select again.
    if (indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void PerformanceListView::mouseMoveEvent(QMouseEvent* event)
{
    // No drag selection: moving with the button down picks nothing more.
    if (event->buttons() == Qt::NoButton)
        QListView::mouseMoveEvent(event);
    viewport()->update();
}

void PerformanceListView::keyPressEvent(QKeyEvent* event)
{
    if (!m_model) {
        QListView::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_model->selectAllProcesses();
        event->accept();
        return;
    }
    const auto current = currentIndex();
    const auto* row = m_rows->row(current.row());
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Only with something to clear: otherwise Escape means what it means around the list.
        if (plain && !m_model->selection().empty()) {
            m_model->clearSelection();
            event->accept();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Space:
        if (row && row->selectionID) {
            activate(current.row(), Control::pick);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        if (row && row->kind == Row::Kind::app && !row->expanded && !row->group.processes.empty()) {
            activate(current.row(), Control::expander);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        if (row && row->kind == Row::Kind::app && row->expanded) {
            activate(current.row(), Control::expander);
            event->accept();
            return;
        }
        if (row && row->kind != Row::Kind::app && row->indented) {
            // To the application the process belongs to.
            for (int i = current.row() - 1; i >= 0; --i)
                if (m_rows->row(i)->kind == Row::Kind::app) {
                    selectionModel()->setCurrentIndex(m_rows->index(i),
                                                      QItemSelectionModel::NoUpdate);
                    scrollTo(m_rows->index(i));
                    break;
                }
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
        if (row && row->kind != Row::Kind::note) {
            activate(current.row(), row->kind == Row::Kind::app ? Control::quit : Control::stop);
            event->accept();
            return;
        }
        break;
    case Qt::Key_F10:
        if (event->modifiers() == Qt::ShiftModifier && row) {
            showMenu(current.row(), viewport()->mapToGlobal(visualRect(current).center()));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void PerformanceListView::contextMenuEvent(QContextMenuEvent* event)
{
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    const auto index =
        byMouse ? indexAt(viewport()->mapFromGlobal(event->globalPos())) : currentIndex();
    if (!index.isValid())
        return;
    showMenu(index.row(),
             byMouse ? event->globalPos() : viewport()->mapToGlobal(visualRect(index).center()));
    event->accept();
}

QMenu* PerformanceListView::makeMenu(int index)
{
    const auto* found = m_rows->row(index);
    if (!found || found->kind == Row::Kind::note)
        return nullptr;
    const Row row = *found;
    const QString name = row.kind == Row::Kind::app ? qs(row.group.appName) : qs(row.process.name);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(name);
    // The name in the items' words, where it would otherwise make a shortcut or a column.
    const QString named = actionText(name);
    QPointer<PerformanceListView> self(this);
    const std::string key = row.key;
    // Each action finds its row again by identity: the list may have moved meanwhile.
    const auto add = [&](const QString& text, Control control, bool enabled) {
        auto* action = menu->addAction(text);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [self, key, control] {
            if (!self)
                return;
            if (const auto at = self->m_rows->rowOfKey(key))
                self->activate(*at, control);
        });
    };
    if (row.selectionID)
        add((row.picked ? QStringLiteral("Unpick ") : QStringLiteral("Pick ")) + named,
            Control::pick, true);
    if (row.kind == Row::Kind::app) {
        if (!row.group.processes.empty())
            add((row.expanded ? QStringLiteral("Hide the processes of ")
                              : QStringLiteral("Show the processes of ")) +
                    named,
                Control::expander, true);
        add((row.ending ? QStringLiteral("Quitting ") : QStringLiteral("Quit ")) + named +
                QStringLiteral("…"),
            Control::quit, row.canEnd());
    } else {
        add(throttleWord(row.process) + QStringLiteral(" ") + named, Control::throttle,
            row.canThrottle());
        add((row.ending ? QStringLiteral("Stopping ") : QStringLiteral("Stop ")) + named +
                QStringLiteral("…"),
            Control::stop, row.canEnd());
    }
    if (row.refusal) {
        menu->addSeparator();
        auto* why = menu->addAction(actionText(qs(*row.refusal)));
        why->setEnabled(false);
    }
    return menu;
}

void PerformanceListView::showMenu(int index, const QPoint& globalAt)
{
    auto* menu = makeMenu(index);
    if (!menu)
        return;
    // However the menu closes (Escape, a click elsewhere, an action), the keyboard comes back to
    // the row it was opened on, wherever the list has moved that row meanwhile, and a reader
    // hears the row again rather than the list as a whole.
    const std::string key = m_rows->rows()[static_cast<std::size_t>(index)].key;
    connect(menu, &QMenu::aboutToHide, this,
            [this, key] { QTimer::singleShot(0, this, [this, key] { returnToRow(key); }); });
    menu->popup(globalAt);
}

void PerformanceListView::returnToRow(const std::string& key)
{
    const auto at = m_rows->rowOfKey(key);
    if (!at || !isVisible())
        return;
    // An action of the menu may have opened a sheet: the keyboard stays with it.
    if (auto* modal = QApplication::activeModalWidget(); modal && modal != window())
        return;
    selectionModel()->setCurrentIndex(m_rows->index(*at), QItemSelectionModel::NoUpdate);
    setFocus(Qt::PopupFocusReason);
    sendAccessibleFocus(this, *at);
}

void PerformanceListView::enterEvent(QEnterEvent* event)
{
    // The rows hold still while the pointer is over them (see PerformanceModel::setListHeld).
    if (m_model)
        m_model->setListHeld(true);
    QListView::enterEvent(event);
}

void PerformanceListView::leaveEvent(QEvent* event)
{
    if (m_model)
        m_model->setListHeld(false);
    viewport()->update();
    QListView::leaveEvent(event);
}

void PerformanceListView::hideEvent(QHideEvent* event)
{
    if (m_model)
        m_model->setListHeld(false);
    QListView::hideEvent(event);
}

bool PerformanceListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        emit rowsWidthChanged(viewport()->width());
    return QListView::viewportEvent(event);
}

void PerformanceListView::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    QListView::wheelEvent(event);
    const QPoint delta = event->angleDelta().isNull() ? event->pixelDelta() : event->angleDelta();
    const bool vertical = std::abs(delta.y()) > std::abs(delta.x());
    // At the list's end, or with nothing to scroll, the page scrolls on under the pointer.
    if (vertical && bar->value() == before)
        event->setAccepted(NestedScroll::passOutward(this, *event));
}

void PerformanceListView::paintEvent(QPaintEvent* event)
{
    // The delegate rings the current row only when the keyboard brought focus here.
    setProperty("varnelleKeyboardFocus", m_ring->isShown());
    QListView::paintEvent(event);
}

} // namespace varnelle
