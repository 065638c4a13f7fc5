#include "features/performance/PerformanceListView.h"

#include "core/process/ProcessPriority.h"
#include "features/performance/PerformanceListElement.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceText.h"
#include "shell/InstalledAppIcon.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/accessibility/AccessibleView.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/layout/NestedScroll.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/ThemedWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace varnelle {

using namespace PerformanceText;
using Row = PerformanceListModel::Row;
using Control = PerformanceRowLayout::Control;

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
    // Rows draw the symbol until their app's icon is read.
    onAppIconsArrived(this, [this] {
        readEntryIcons();
        viewport()->update();
    });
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
    // Once per refresh, not per paint, and without reading anything here: the icons and
    // whether each entry is still there are read on a worker, and the rows drawn again when
    // they come. An entry removed since (the application was uninstalled) gets the symbol.
    PerformanceEntryIcons icons;
    for (const auto& row : m_rows->rows())
        if (row.kind == Row::Kind::app && row.group.appBundlePath)
            icons.try_emplace(*row.group.appBundlePath,
                              desktopEntryIconWhileInstalled(*row.group.appBundlePath, this));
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
        else
            sayWhyNot(row);
        break;
    case Control::throttle:
        if (row.canThrottle() && row.throttleNeedsWarning())
            emit throttleRequested(row.process);
        else if (row.canThrottle())
            m_model->setPriority(row.process.priority == ProcessPriority::low
                                     ? ProcessPriority::normal
                                     : ProcessPriority::low,
                                 row.process);
        else
            sayWhyNot(row);
        break;
    case Control::stop:
        if (row.kind == Row::Kind::process && row.canEnd())
            emit stopRequested(row.process);
        else
            sayWhyNot(row);
        break;
    }
}

void PerformanceListView::sayWhyNot(const Row& row)
{
    // Asked by a key or a reader, an action that cannot act says why rather than nothing.
    if (const auto why = row.whyNotEnded())
        announceToReader(this, qs(*why));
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
        if (!row.thisApplication)
            add((row.ending ? QStringLiteral("Quitting ") : QStringLiteral("Quit ")) + named +
                    QStringLiteral("…"),
                Control::quit, row.canEnd());
    } else if (!row.thisApplication) {
        add(PerformanceRowDelegate::throttleWord(row.process) + QStringLiteral(" ") + named,
            Control::throttle, row.canThrottle());
        add((row.ending ? QStringLiteral("Stopping ") : QStringLiteral("Stop ")) + named +
                QStringLiteral("…"),
            Control::stop, row.canEnd());
    }
    if (const auto whyNot = row.whyNotEnded()) {
        menu->addSeparator();
        auto* why = menu->addAction(actionText(qs(*whyNot)));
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
