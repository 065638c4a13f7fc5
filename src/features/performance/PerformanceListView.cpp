#include "features/performance/PerformanceListView.h"

#include "core/process/ProcessPriority.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/sectionscan/InstalledAppIcon.h"
#include "ui/accessibility/AccessibleViewFactory.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/layout/NestedScroll.h"
#include "ui/surfaces/PaintKit.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"
#include "ui/theme/ThemedWidget.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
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

// --- Screen reader ----------------------------------------------------------------------

namespace {

// One row for a screen reader: a list item named as the row reads, its pick as its checked
// state, an application that opens as expandable and expanded or collapsed, focused only while
// the list has the keyboard. It follows its row by key wherever the row moves.
class PerformanceRowElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PerformanceRowElement(PerformanceListView* view, std::string key)
        : m_view(view), m_key(std::move(key))
    {
    }

    std::optional<int> index() const
    {
        return m_view ? m_view->rows()->rowOfKey(m_key) : std::nullopt;
    }
    const Row* row() const
    {
        const auto at = index();
        return at ? m_view->rows()->row(*at) : nullptr;
    }

    bool isValid() const override { return row() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const auto* r = row();
        if (!r)
            return {};
        switch (t) {
        case QAccessible::Name:
            return PerformanceListModel::accessibleText(*r);
        case QAccessible::Description:
            return PerformanceListModel::accessibleDescription(*r);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const auto at = index();
        if (!at)
            return {};
        const QRect r = m_view->visualRect(m_view->rows()->index(*at));
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const auto at = index();
        const auto* r = row();
        if (!r) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == *at;
        if (r->selectionID) {
            s.selectable = true;
            s.selected = r->picked;
            s.checkable = true;
            s.checked = r->picked;
        }
        if (r->kind == Row::Kind::app && !r->group.processes.empty()) {
            s.expandable = true;
            s.expanded = r->expanded;
            s.collapsed = !r->expanded;
        }
        // A row the page has scrolled away is not on screen.
        const QRect drawn = m_view->visualRect(m_view->rows()->index(*at));
        if (!m_view->isVisible() || !m_view->viewport()->visibleRegion().intersects(drawn))
            s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        const auto* r = row();
        if (!r)
            return {};
        QStringList names;
        if (r->selectionID)
            names << toggleAction();
        names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override
    {
        const auto at = index();
        if (!at)
            return;
        if (name == toggleAction()) {
            m_view->activate(*at, Control::pick);
        } else if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->selectionModel()->setCurrentIndex(m_view->rows()->index(*at),
                                                      QItemSelectionModel::NoUpdate);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PerformanceListView> m_view;
    std::string m_key;
};

// The list for a screen reader: a list of its rows, each one element for as long as its row
// is listed.
class PerformanceListElement : public QAccessibleWidget {
public:
    explicit PerformanceListElement(PerformanceListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }
    ~PerformanceListElement() override
    {
        for (const auto& [key, id] : m_ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return view()->rows()->rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const auto* r = view()->rows()->row(index);
        if (!r)
            return nullptr;
        forgetGoneRows();
        auto& id = m_ids[r->key];
        if (!id)
            id =
                QAccessible::registerAccessibleInterface(new PerformanceRowElement(view(), r->key));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (const auto& [key, known] : m_ids)
            if (known == id)
                return view()->rows()->rowOfKey(key).value_or(-1);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const auto index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const auto current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    PerformanceListView* view() const { return static_cast<PerformanceListView*>(widget()); }
    // The elements of rows no longer listed go, once they outnumber the rows a little.
    void forgetGoneRows() const
    {
        if (m_ids.size() <= static_cast<std::size_t>(childCount()) + 32)
            return;
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            if (view()->rows()->rowOfKey(it->first)) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it->second);
                it = m_ids.erase(it);
            }
        }
    }
    mutable std::map<std::string, QAccessible::Id> m_ids;
};

} // namespace

// --- View -------------------------------------------------------------------------------

PerformanceListView::PerformanceListView(PerformanceModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_rows(new PerformanceListModel(this)),
      m_ring(new FocusRing(this))
{
    // Before anything asks for this list's element.
    installAccessibleViewFactory<PerformanceListView, PerformanceListElement>();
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
    // As tall as its rows: the page scrolls, never a box inside it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    // The row the person aims at keeps its place on screen while rows come and go above it:
    // the one under a resting pointer, else the current row while the keyboard works the list.
    m_pendingPageScroll.reset();
    executeDelayedItemsLayout();
    std::optional<std::string> anchor = keyUnderPointer();
    if (const auto* current = m_rows->row(currentIndex().row());
        !anchor && current && hasFocus() && m_ring->isShown())
        anchor = current->key;
    const auto anchorTop = anchor ? rowTop(*anchor) : std::nullopt;
    const auto before = m_rows->rows();
    m_syncing = true;
    m_rows->refresh(*m_model);
    m_syncing = false;
    if (const auto said = PerformanceListModel::listDescription(m_model->endRefusal());
        accessibleDescription() != said)
        setAccessibleDescription(said);
    readEntryIcons();
    syncSelection();
    int extra = 0;
    for (const auto& row : m_rows->rows())
        if (row.result)
            extra += PerformanceRowLayout::resultHeight;
    const int height = PerformanceListModel::listHeight(m_rows->rows().size()) + extra;
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
    if (anchorTop) {
        executeDelayedItemsLayout();
        if (const auto now = rowTop(*anchor); now && *now != *anchorTop)
            scrollPageBy(*now - *anchorTop);
    }
    announceRowStates(before);
    viewport()->update();
}

QScrollArea* PerformanceListView::page() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    return nullptr;
}

std::optional<int> PerformanceListView::rowTop(const std::string& key) const
{
    const auto row = m_rows->rowOfKey(key);
    if (!row)
        return std::nullopt;
    const int top = visualRect(m_rows->index(*row)).top();
    auto* area = page();
    return area ? viewport()->mapTo(area->viewport(), QPoint(0, top)).y() : top;
}

void PerformanceListView::scrollPageBy(int delta)
{
    auto* area = page();
    if (!area || delta == 0)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    const int target = bar->value() + delta;
    bar->setValue(target);
    // Rows came above: the page grows by as much a moment later (it measures its content on
    // the next turn of the loop), and the scroll completes then.
    if (bar->value() < target) {
        m_pendingPageScroll = target;
        connect(bar, &QScrollBar::rangeChanged, this, &PerformanceListView::takePendingPageScroll,
                Qt::UniqueConnection);
    }
}

void PerformanceListView::takePendingPageScroll()
{
    auto* area = page();
    if (!m_pendingPageScroll || !area)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(*m_pendingPageScroll);
    if (bar->value() == *m_pendingPageScroll)
        m_pendingPageScroll.reset();
}

std::optional<std::string> PerformanceListView::keyUnderPointer() const
{
    if (!m_pointer || !isVisible())
        return std::nullopt;
    const QPoint at = viewport()->mapFromGlobal(*m_pointer);
    if (!viewport()->visibleRegion().contains(at))
        return std::nullopt;
    const auto* row = m_rows->row(indexAt(at).row());
    return row ? std::optional(row->key) : std::nullopt;
}

void PerformanceListView::announceRowStates(const std::vector<Row>& before)
{
    if (!accessibleEventsHeard())
        return;
    std::map<std::string_view, const Row*> was;
    for (const auto& row : before)
        was.emplace(row.key, &row);
    QAccessibleInterface* list = nullptr;
    for (int i = 0; i < m_rows->rowCount(); ++i) {
        const Row& row = m_rows->rows()[static_cast<std::size_t>(i)];
        const auto old = was.find(row.key);
        if (old == was.end())
            continue;
        const bool picked = old->second->picked != row.picked;
        const bool opened = old->second->expanded != row.expanded;
        if (!picked && !opened)
            continue;
        if (!list)
            list = QAccessible::queryAccessibleInterface(this);
        QAccessibleInterface* element = list ? list->child(i) : nullptr;
        if (!element)
            continue;
        // One event per state: a listener reads one changed state from each.
        if (picked) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(element, changed);
            sendAccessibleEvent(event);
        }
        if (opened) {
            QAccessible::State changed;
            changed.expanded = true;
            QAccessibleStateChangeEvent event(element, changed);
            sendAccessibleEvent(event);
        }
    }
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
    // The keyboard moves the current row only: Space, Ctrl+A and Escape pick (see
    // keyPressEvent), so a row is never picked by passing over it.
    if (!event || event->type() == QEvent::KeyPress) {
        m_commandClears = false;
        return QItemSelectionModel::NoUpdate;
    }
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
    m_pointer = event->globalPosition().toPoint();
    holdRows();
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
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The current row moves; the picks stay as they are, whatever the style would do.
        const auto action = event->key() == Qt::Key_Up       ? MoveUp
                            : event->key() == Qt::Key_Down   ? MoveDown
                            : event->key() == Qt::Key_Home   ? MoveHome
                            : event->key() == Qt::Key_End    ? MoveEnd
                            : event->key() == Qt::Key_PageUp ? MovePageUp
                                                             : MovePageDown;
        const auto next = moveCursor(action, event->modifiers());
        if (next.isValid() && next != current)
            selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
        event->accept();
        return;
    }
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
    m_pointer = event->globalPosition().toPoint();
    holdRows();
    QListView::enterEvent(event);
}

void PerformanceListView::leaveEvent(QEvent* event)
{
    m_pointer.reset();
    holdRows();
    viewport()->update();
    QListView::leaveEvent(event);
}

void PerformanceListView::hideEvent(QHideEvent* event)
{
    m_pointer.reset();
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
    // The list has nothing of its own to scroll: the page scrolls under the pointer.
    event->setAccepted(NestedScroll::passOutward(this, *event));
}

void PerformanceListView::holdRows()
{
    // The rows hold their order while the pointer rests over them or the keyboard works them
    // (see PerformanceModel::setListHeld): a reader going down the list meets each row once.
    if (m_model)
        m_model->setListHeld(isVisible() &&
                             (m_pointer.has_value() || (hasFocus() && m_ring->isShown())));
}

void PerformanceListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    holdRows();
    // Arrived by the keyboard: the row it lands on is brought into sight. A click is on a row
    // already in sight, and must not move it.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        break;
    default:
        break;
    }
    announceCurrentFocus();
}

void PerformanceListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    holdRows();
    announceCurrentFocus();
}

void PerformanceListView::announceCurrentFocus()
{
    // The current row is focused only while the list has the keyboard: a reader that keeps
    // states hears the change both ways.
    if (!accessibleEventsHeard() || !currentIndex().isValid())
        return;
    auto* list = QAccessible::queryAccessibleInterface(this);
    auto* element = list ? list->child(currentIndex().row()) : nullptr;
    if (!element)
        return;
    QAccessible::State changed;
    changed.focused = true;
    QAccessibleStateChangeEvent event(element, changed);
    sendAccessibleEvent(event);
}

void PerformanceListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QListView::scrollTo(index, hint);
    // Only for the keyboard's current row: a row that became current because the one before
    // it left, while the person is elsewhere, does not move the page.
    auto* area = page();
    if (!index.isValid() || !area || !area->widget() || !isVisible() || !hasFocus())
        return;
    const QRect rect = visualRect(index);
    const QPoint center = viewport()->mapTo(area->widget(), rect.center());
    // The whole row, and a little of what is around it.
    area->ensureVisible(center.x(), center.y(), 0, rect.height() / 2 + 8);
    // A row just added below the page's end shows once the page has grown to hold it.
    const int below =
        viewport()->mapTo(area->viewport(), rect.bottomLeft()).y() + 8 - area->viewport()->height();
    if (below > 0)
        scrollPageBy(below);
}

QModelIndex PerformanceListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    auto* area = page();
    if ((action != MovePageUp && action != MovePageDown) || !area || m_rows->rowCount() == 0)
        return QListView::moveCursor(action, modifiers);
    const int step = std::max(1, area->viewport()->height() / PerformanceRowLayout::rowHeight - 1);
    const int from = std::max(currentIndex().row(), 0);
    const int to =
        std::clamp(from + (action == MovePageDown ? step : -step), 0, m_rows->rowCount() - 1);
    return m_rows->index(to);
}

void PerformanceListView::keyboardSearch(const QString& search)
{
    if (search.isEmpty() || m_rows->rowCount() == 0)
        return;
    if (!m_typedAt.isValid() || m_typedAt.elapsed() >= QApplication::keyboardInputInterval())
        m_typed.clear();
    m_typedAt.restart();
    m_typed += search;
    // The same letter again goes on to the next row with it; more letters narrow the name
    // from the row already reached.
    const bool repeated = m_typed.size() > 1 && m_typed.count(m_typed.front()) == m_typed.size();
    const QString wanted = repeated ? QString(m_typed.front()) : m_typed;
    const int count = m_rows->rowCount();
    const int current = std::max(currentIndex().row(), 0);
    const int first = m_typed.size() == 1 || repeated ? current + 1 : current;
    for (int step = 0; step < count; ++step) {
        const int at = (first + step) % count;
        const auto* row = m_rows->row(at);
        if (!row || row->kind == Row::Kind::note)
            continue;
        const QString name = m_rows->index(at).data(Qt::DisplayRole).toString();
        if (!name.startsWith(wanted, Qt::CaseInsensitive))
            continue;
        selectionModel()->setCurrentIndex(m_rows->index(at), QItemSelectionModel::NoUpdate);
        scrollTo(m_rows->index(at));
        return;
    }
}

void PerformanceListView::paintEvent(QPaintEvent* event)
{
    // The delegate rings the current row only when the keyboard brought focus here.
    setProperty("varnelleKeyboardFocus", m_ring->isShown());
    QListView::paintEvent(event);
}

} // namespace varnelle
