// The network page's By App and Processes tabs: the two lists, their picks and stops.

#include "features/network/NetworkView.h"

#include "core/base/KeptOrder.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkCards.h"
#include "features/network/NetworkListModels.h"
#include "features/network/NetworkListViews.h"
#include "features/network/NetworkOtherTraffic.h"
#include "features/network/NetworkRows.h"
#include "features/network/NetworkRules.h"
#include "features/network/NetworkWidgets.h"
#include "monitor/QuitCoordinator.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageMode.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QApplication>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle {

using Tab = NetworkMonitorModel::Tab;

// Makes the By App tab's widgets and connects their signals, but gives them no data. updateByApp
// fills them in and shows either m_byAppEmpty or m_byAppCard, not both. The shared pieces are kept
// as members because updateByApp, the click and key handlers and consumePendingScroll all reach
// them later.
QWidget* NetworkView::buildByApp()
{
    auto* host = NetworkCards::stack(16);
    m_byAppEmpty = NetworkCards::emptyCard("No app has used the network yet",
                                           "Apps appear here as soon as they send or receive data.",
                                           "square.grid.2x2");
    host->layout()->addWidget(m_byAppEmpty);

    m_byAppCard = NetworkCards::card(16, 0);
    // The card takes focus when clicked, so its shortcuts act only while it is where the
    // person clicked last.
    m_byAppCard->setFocusPolicy(Qt::StrongFocus);
    m_byAppCard->setObjectName("varnelle.network.byApp");
    m_guide = NetworkCards::wideText(
        "Tick the apps to stop together. Ctrl+A picks every app shown here, Escape "
        "clears the picks, while this table has the focus.",
        AppFont::caption(), &ThemeColors::faint);
    NetworkCards::put(m_byAppCard, Layouting::Column{m_guide}.margins(0, 0, 0, 6).emerge());
    m_tableHeader = new NetworkTableHeader;
    NetworkCards::put(m_byAppCard, m_tableHeader);
    NetworkCards::put(m_byAppCard, new NetworkRule(Qt::Horizontal));
    m_noMatch = new ThemedText("No app matches this filter right now.", AppFont::body(),
                               &ThemeColors::muted, nullptr, ThemedText::Wrap::singleLine);
    NetworkCards::put(m_byAppCard, Layouting::Column{m_noMatch}.margins(0, 12, 0, 12).emerge());
    m_appItems = new NetworkAppListModel(this);
    m_appList = new NetworkListView;
    m_appList->setObjectName(QStringLiteral("varnelle.network.appList"));
    m_appList->setAccessibleName(QStringLiteral("Apps using the network"));
    m_appList->setModel(m_appItems);
    auto* delegate = new NetworkAppDelegate(*m_appItems, m_appList);
    m_appList->setItemDelegate(delegate);
    // The delegate lays out the row, so it is the one to tell the list which part of a row a
    // change touches.
    m_appList->changedArea = [delegate](int row, const QRect& rect) {
        return delegate->changedArea(row, rect);
    };
    m_appList->installEventFilter(this);
    // Clicks and keys are both routed back to the view, since what they do depends on the model's
    // picks and on whether stops are offered, not on the list alone.
    m_appList->onClick = [this](int row, Qt::KeyboardModifiers modifiers, QPoint at) {
        clickAppRow(row, modifiers, at);
    };
    m_appList->onKey = [this](int row, int key, Qt::KeyboardModifiers modifiers) {
        return keyOnAppRow(row, key, modifiers);
    };
    // The list model passes on only an id. The app is looked up again, so the pick acts on the
    // current reading and does nothing if the app has gone.
    connect(m_appItems, &NetworkAppListModel::pickRequested, this, [this](const std::string& id) {
        if (const auto* app = findApp(id))
            m_model->toggleSelection(*app);
    });
    NetworkCards::put(m_byAppCard, m_appList);

    m_otherGroup = NetworkCards::stack(0);
    m_otherRow = new OtherTrafficRow;
    m_otherGroup->layout()->addWidget(m_otherRow);
    m_otherGroup->layout()->addWidget(new NetworkRule(Qt::Horizontal, 0, 0.5));
    NetworkCards::put(m_byAppCard, m_otherGroup);

    m_selectionBar = NetworkCards::stack(8);
    m_selectionBar->layout()->setContentsMargins(0, 8, 0, 0);
    auto* bar = static_cast<QVBoxLayout*>(m_selectionBar->layout());
    bar->addWidget(new NetworkRule(Qt::Horizontal));
    m_selectAll = new ThemedButton("Select all", ButtonStyle::ghost);
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { selectAllVisibleApps(); });
    m_selectNone = new ThemedButton("Select none", ButtonStyle::ghost);
    connect(m_selectNone, &QAbstractButton::clicked, this, [this] { m_model->clearSelection(); });
    // The colour is a function of the selection, so it can change while the words stay the same.
    // updateByApp asks for a repaint when the selection turns empty or stops being empty.
    m_countText = new ThemedText(
        QString(), AppFont::caption(),
        [this](const ThemeColors& c) { return m_model->selection().empty() ? c.faint : c.fg; },
        nullptr, ThemedText::Wrap::singleLine);
    bar->addWidget(Layouting::Row{m_selectAll, m_selectNone, Layouting::Stretch{}, m_countText}
                       .spacing(8)
                       .emerge());
    m_stopSelected = new ThemedButton("Stop selected apps", ButtonStyle::secondary);
    connect(m_stopSelected, &QAbstractButton::clicked, this, [this] { requestBatchStop(); });
    m_forceFailed = new ThemedButton("Force Quit failed apps", ButtonStyle::ghost);
    connect(m_forceFailed, &QAbstractButton::clicked, this, [this] { requestForceFailures(); });
    bar->addWidget(
        Layouting::Row{m_stopSelected, m_forceFailed, Layouting::Stretch{}}.spacing(8).emerge());
    m_didntStop = NetworkCards::wideText(QString(), AppFont::caption(),
                                         [](const ThemeColors& c) { return c.warn; });
    bar->addWidget(m_didntStop);
    NetworkCards::put(m_byAppCard, m_selectionBar);
    host->layout()->addWidget(m_byAppCard);

    // With this context the shortcut fires while the card or a widget inside it has the focus, so
    // Ctrl+A elsewhere on the page is left alone.
    m_selectAllKey = new QShortcut(QKeySequence::SelectAll, m_byAppCard);
    m_selectAllKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_selectAllKey, &QShortcut::activated, this, [this] { selectAllVisibleApps(); });
    m_clearKey = new QShortcut(QKeySequence(Qt::Key_Escape), m_byAppCard);
    m_clearKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_clearKey, &QShortcut::activated, this, [this] {
        if (!m_model->selection().empty())
            m_model->clearSelection();
    });
    return host;
}

// Words the count beside the selection buttons: 3 picks with 1 filtered out gives "3 picked (1
// hidden by this filter)". With no picks the hidden count is not looked at, and a hidden count of
// zero or less adds nothing.
QString NetworkView::selectionCountText(std::size_t picks, std::ptrdiff_t hidden)
{
    if (picks == 0)
        return "Nothing picked";
    QString count = QString::number(picks) + " picked";
    if (hidden >= 1)
        count += " (" + QString::number(hidden) + " hidden by this filter)";
    return count;
}

// Brings the tab in line with a reading. It works from the top of the card down and stops early
// twice: with nothing to list, the table behind the empty card keeps its old rows, and with no
// stops on offer, the hidden selection bar keeps its old contents.
void NetworkView::updateByApp(const NetworkSnapshot& snapshot)
{
    // A reading that can't tell apps apart counts as empty too, even if its app list is not.
    const bool empty = !snapshot.perAppAvailable || snapshot.apps.empty();
    m_byAppEmpty->setVisible(empty);
    m_byAppCard->setVisible(!empty);
    if (empty)
        return;
    // A run that stops nothing offers no stops and picks; its rows say why instead.
    const auto refusal = m_model->stopRefusal();
    const bool canStop = snapshot.terminationAvailable && !refusal;
    const auto apps = visibleApps();
    const auto all = snapshot.appsByTotal();
    // Taken from all apps rather than the filtered ones, so choosing a filter doesn't rescale the
    // usage bars.
    const std::int64_t maxTotal = all.empty() ? 1 : all.front().totalBytes();
    const auto& selection = m_model->selection();
    const auto& terminating = m_model->terminating();

    // The parent is the column that buildByApp wrapped around the text. Hiding that wrapper
    // removes its margins as well, where hiding the text alone would leave a gap. The same goes
    // for m_noMatch below.
    m_guide->parentWidget()->setVisible(canStop);
    m_tableHeader->setShowsCheckbox(canStop);
    m_noMatch->parentWidget()->setVisible(apps.empty());

    // Rebuilt from the same list the model is given below, so it matches the order of the app rows
    // on screen.
    m_shownAppOrder.clear();
    for (const auto& app : apps)
        m_shownAppOrder.push_back(app.id);
    NetworkAppListModel::State state;
    state.apps = apps;
    state.maxTotal = maxTotal;
    state.canStop = canStop;
    // A reason is passed on only if this reading could stop apps at all. Otherwise canStop is
    // false and the rows carry no explanation.
    state.refusal = snapshot.terminationAvailable ? refusal : std::nullopt;
    state.expanded = m_expanded;
    state.selection = selection;
    state.terminating = terminating;
    // What became of a stop stands under its row while the page's message still says it.
    const auto& message = m_model->actionMessage();
    // A note is compared with the current message by its text, so it leaves its row at the first
    // update after the page's message has changed or gone, even though m_notes still holds it.
    for (const auto& [id, note] : m_notes)
        if (message && *message == note)
            state.notes[id] = note;
    // emplace leaves an existing entry alone, so a note copied above wins over this general
    // wording for the same app.
    for (const auto& failed : m_model->lastStopFailures())
        state.notes.emplace(failed.id, "Didn't stop when asked.");
    // The state is moved away here, so the refusal below is read back from the model. The rows
    // must also be in place before fitToRows sizes the list to them.
    m_appItems->setState(std::move(state));
    m_appList->setRefusal(m_appItems->state().refusal);
    m_appList->fitToRows();
    bool busy = false;
    // An app row is busy while any of its processes is being stopped, so a collapsed app keeps the
    // list animating too. Once no row is busy the animation is switched off.
    for (int row = 0; row < m_appItems->rowCount(); ++row)
        busy = busy || m_appItems->row(row).isBusy;
    m_appList->setAnimating(busy);

    const auto other = otherTraffic(snapshot);
    // The idle filter leaves this row out even when the reading has such traffic.
    const bool showsOther = m_filter != "idle" && other.has_value();
    m_otherGroup->setVisible(showsOther);
    if (showsOther)
        m_otherRow->setState(*other, canStop);

    m_selectionBar->setVisible(canStop);
    if (!canStop)
        return;
    const auto selectable = NetworkSelection::selectableIDs(apps);
    // Picks outlive a change of filter, so some may belong to apps not listed now. The count text
    // mentions them because they are still part of the selection.
    const auto hidden = m_model->hiddenSelectionCount(apps);
    m_selectAll->setEnabled(!selectable.empty());
    m_selectNone->setEnabled(!selection.empty());
    // Its colour says whether anything is picked; a reading that changed neither the words nor
    // that leaves it as drawn.
    m_countText->setText(selectionCountText(selection.size(), hidden));
    if (const bool picks = !selection.empty(); picks != m_countShowsPicks) {
        m_countShowsPicks = picks;
        m_countText->update();
    }
    // Both stop buttons stay disabled while a batch is under way, so a second one can't be started
    // from them on top of it.
    m_stopSelected->setEnabled(!selection.empty() && !m_model->isBatchStopping());
    const auto& failures = m_model->lastStopFailures();
    m_forceFailed->setVisible(!failures.empty());
    m_forceFailed->setEnabled(!m_model->isBatchStopping());
    // Setting a tip tells the button and its readers of a change, even to the same words.
    const QString forceTip =
        failures.size() == 1
            ? "Ends the app that didn't stop politely. Anything unsaved in it is lost."
            : "Ends the apps that didn't stop politely. Anything unsaved in them is lost.";
    if (m_forceFailed->toolTip() != forceTip)
        m_forceFailed->setToolTip(forceTip);
    m_didntStop->setVisible(!failures.empty());
    if (!failures.empty()) {
        QStringList names;
        for (const auto& app : failures)
            names << qs(app.appName);
        m_didntStop->setText("Didn't stop: " + names.join(", ") + ".");
    }
    // A disabled shortcut doesn't take the key, so with nothing picked Escape stays free for
    // whatever else on the page uses it.
    m_clearKey->setEnabled(!selection.empty());
}

// Makes the Processes tab in the same way as buildByApp: widgets and connections here, contents
// and the choice between the empty card and the list in updateProcesses.
QWidget* NetworkView::buildProcesses()
{
    auto* host = NetworkCards::stack(16);
    m_processesEmpty = NetworkCards::emptyCard(
        "No active processes", "Nothing is using the network right now.", "list.bullet.rectangle");
    host->layout()->addWidget(m_processesEmpty);
    m_processesCard = NetworkCards::card(16, 0);
    m_processCount = new ThemedText(QString(), AppFont::caption(), &ThemeColors::muted, nullptr,
                                    ThemedText::Wrap::singleLine);
    NetworkCards::put(m_processesCard, Layouting::Row{Eyebrow::widget("Process"),
                                                      Layouting::Stretch{}, m_processCount}
                                           .spacing(8)
                                           .emerge());
    NetworkCards::put(
        m_processesCard,
        Layouting::Column{new NetworkRule(Qt::Horizontal)}.margins(0, 4, 0, 4).emerge());
    // The two right-hand widths come from the delegate that draws the rows, so the headings stay
    // above their columns when those constants change.
    NetworkCards::put(m_processesCard,
                      new MonoColumnHeader(
                          {MonoColumn(QStringLiteral("Process · pid · connections")),
                           MonoColumn(QStringLiteral("Down / up"),
                                      double(NetworkProcessDelegate::ratesWidth), Qt::AlignRight),
                           MonoColumn(QStringLiteral("Stop"),
                                      double(NetworkProcessDelegate::stopWidth), Qt::AlignRight)}));
    m_processItems = new NetworkProcessListModel(this);
    m_processList = new NetworkListView;
    m_processList->setObjectName(QStringLiteral("varnelle.network.processList"));
    m_processList->setAccessibleName(QStringLiteral("Processes using the network"));
    m_processList->setModel(m_processItems);
    m_processList->setItemDelegate(new NetworkProcessDelegate(*m_processItems, m_processList));
    m_processList->installEventFilter(this);
    // Processes can't be picked or expanded, so a click counts only inside the stop area. keyPoint
    // marks a click made from the keyboard, which has no position and stands for the whole row.
    m_processList->onClick = [this](int row, Qt::KeyboardModifiers, QPoint at) {
        const QRect rect = m_processList->visualRect(m_processItems->index(row));
        if (at != NetworkListView::keyPoint && !NetworkProcessDelegate::stopRect(rect).contains(at))
            return;
        stopListedProcess(m_processItems->row(row).process);
    };
    // Returns true only for the two keys that stop a process; false leaves the others, such as the
    // arrows, to the list.
    m_processList->onKey = [this](int row, int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_Delete && key != Qt::Key_Backspace)
            return false;
        stopListedProcess(m_processItems->row(row).process);
        return true;
    };
    NetworkCards::put(m_processesCard, m_processList);
    host->layout()->addWidget(m_processesCard);
    return host;
}

// Sorts the processes by total, then adjusts that order to the rows already on screen before
// handing them to the list model.
void NetworkView::updateProcesses(const NetworkSnapshot& snapshot)
{
    auto processes = snapshot.allProcesses();
    std::stable_sort(processes.begin(), processes.end(),
                     [](const auto& a, const auto& b) { return a.totalBytes() > b.totalBytes(); });
    m_processesEmpty->setVisible(processes.empty());
    m_processesCard->setVisible(!processes.empty());
    // Rows keep their order while the pointer is over them, so nothing moves under a click.
    // Otherwise near-equal totals keep their places from one update to the next.
    const auto keyOf = [](const NetworkProcessUsage& p) {
        return NetworkProcessListModel::rowKeyOf(p);
    };
    // Both branches compare with the keys the model still holds from the last update, so this must
    // run before setProcesses replaces them.
    if (m_processRowsHeld) {
        processes = keptOrder(std::move(processes), m_processItems->keys(), keyOf);
    } else {
        constexpr SortMargin margin{0.1, 1'000'000};
        // A process moves past another only when its total is clearly above by the margin. Sorting
        // by plain totals would make two busy processes swap places again and again as their
        // counts overtake each other.
        processes = steadyOrder(std::move(processes), m_processItems->keys(), keyOf,
                                [&](const auto& a, const auto& b) {
                                    return margin.clearlyAbove(static_cast<double>(a.totalBytes()),
                                                               static_cast<double>(b.totalBytes()));
                                });
    }
    m_processCount->setText(QString::number(processes.size()) + " using the network");
    const auto& terminating = m_model->terminating();
    // As on the By App tab, a reason is given only when the reading itself would allow stops.
    const auto refusal =
        snapshot.terminationAvailable ? m_model->stopRefusal() : std::optional<std::string>();
    m_processItems->setProcesses(processes, snapshot.terminationAvailable && !refusal, terminating,
                                 refusal);
    m_processList->setRefusal(refusal);
    m_processList->fitToRows();
    m_processList->setAnimating(std::any_of(processes.begin(), processes.end(), [&](const auto& p) {
        return terminating.contains(p.pid);
    }));
}

// Finds the listed process in the latest reading by pid and start time together. If pid 412 has
// ended and a new process now has that number, the start times differ, the loop finds no match and
// nothing is stopped. A process that is found but can't be stopped is left alone as well.
void NetworkView::stopListedProcess(const NetworkProcessUsage& listed)
{
    if (!m_model->snapshot() || !m_model->snapshot()->terminationAvailable)
        return;
    // The row may be a refresh old: stop the process as the latest reading has it.
    for (const auto& p : m_model->snapshot()->allProcesses())
        if (p.pid == listed.pid && p.startedAt == listed.startedAt) {
            if (p.isTerminable)
                requestStop(p);
            return;
        }
}

// Decides what a click on an app or process row means, in this order: a process row can only be
// stopped, then the app's stop area, then picking, and whatever is left expands or collapses the
// app.
void NetworkView::clickAppRow(int row, Qt::KeyboardModifiers modifiers, QPoint at)
{
    if (row < 0 || row >= m_appItems->rowCount())
        return;
    // This is a copy, not a reference, because toggling an app refreshes the page and can replace
    // the model's rows while the click is still being handled.
    const auto r = m_appItems->row(row);
    const QRect rect = m_appList->visualRect(m_appItems->index(row));
    const bool canStop = m_appItems->state().canStop;
    // A click from the keyboard has no real position, so it must not be tested against the stop or
    // check areas. On an app row without modifiers it expands or collapses.
    const bool byKey = at == NetworkListView::keyPoint;
    if (r.isProcess) {
        if (r.process && (byKey || NetworkAppDelegate::stopRect(rect).contains(at)))
            stopListedProcess(*r.process);
        return;
    }
    // The row may come from an older reading. Only an app that can still be found is acted on.
    const auto* app = findApp(r.app.id);
    if (!app)
        return;
    if (canStop && !byKey && NetworkAppDelegate::stopRect(rect).contains(at)) {
        requestStopApp(*app);
        return;
    }
    // Ctrl or Shift picks from anywhere on the row, while a plain click picks only on the check
    // box. When stops are not offered there is nothing to pick for, and such a click goes on to
    // toggle.
    const bool picking = modifiers.testFlag(Qt::ControlModifier) ||
                         modifiers.testFlag(Qt::ShiftModifier) ||
                         (!byKey && NetworkAppDelegate::checkRect(rect).contains(at));
    if (canStop && picking) {
        pick(*app, modifiers.testFlag(Qt::ShiftModifier));
        return;
    }
    toggle(*app);
}

// Returns whether the key was used. A false return lets it go on to other handling, which matters
// for Escape when there are no picks to clear.
bool NetworkView::keyOnAppRow(int row, int key, Qt::KeyboardModifiers modifiers)
{
    // These keys act on the whole table, so they come before the row check and work even when no
    // row is current.
    switch (key) {
    case Qt::Key_A:
        selectAllVisibleApps();
        return true;
    case Qt::Key_Escape:
        if (m_model->selection().empty())
            return false;
        m_model->clearSelection();
        return true;
    default:
        break;
    }
    if (row < 0 || row >= m_appItems->rowCount())
        return false;
    const auto r = m_appItems->row(row);
    const auto* app = findApp(r.app.id);
    // These keys count as used even when the row can't follow them, such as Space on a process
    // row, so they don't set off something else.
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (!r.isProcess && app && m_appItems->state().canStop)
            pick(*app, modifiers.testFlag(Qt::ShiftModifier));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!r.isProcess && app)
            toggle(*app);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (r.isProcess && r.process)
            stopListedProcess(*r.process);
        else if (app && m_appItems->state().canStop)
            requestStopApp(*app);
        return true;
    default:
        return false;
    }
}

// Picks or unpicks one app, or with extend adds a whole range. A range needs a remembered anchor,
// and both the anchor and the app must be listed under the current filter. Failing that, it acts
// as a plain pick and starts a new anchor.
void NetworkView::pick(const NetworkAppUsage& app, bool extend)
{
    const auto shown = visibleApps();
    const auto at = [&](const std::string& id) {
        return std::find_if(shown.begin(), shown.end(), [&](const auto& a) { return a.id == id; });
    };
    if (extend && m_pickAnchor && at(*m_pickAnchor) != shown.end() && at(app.id) != shown.end()) {
        // Shift picks every app from the last one picked or unpicked to this one.
        auto from = at(*m_pickAnchor);
        // The anchor may be below the clicked row, so the ends are swapped to walk downwards. With
        // rows A, B, C, D and the anchor on D, a Shift click on B adds B, C and D.
        auto to = at(app.id);
        if (from > to)
            std::swap(from, to);
        // The range is added to the picks already made, and set in one go rather than app by app.
        // The anchor stays where it was, so another Shift click measures from the same row.
        auto selection = m_model->selection();
        // The last app is included. Both ends were found in the list, so the loop never reads past
        // its end. Apps that can't be stopped are skipped.
        for (auto it = from; it <= to; ++it)
            if (it->isTerminable)
                selection.insert(it->id);
        m_model->setSelection(std::move(selection));
        return;
    }
    // The anchor moves on unpicking too, so the next range starts at the row last touched.
    m_pickAnchor = app.id;
    m_model->toggleSelection(app);
}

// Gives nothing until buildByApp has made the model, or when the app has no row.
std::optional<int> NetworkView::appRowIndex(const std::string& id) const
{
    if (!m_appItems)
        return std::nullopt;
    return m_appItems->rowOfApp(id);
}

// erase reports whether the id was there: if so the app is now collapsed, and if not it is added
// and so expanded. The rows change only through the page update that follows.
void NetworkView::toggle(const NetworkAppUsage& app)
{
    if (!m_expanded.erase(app.id))
        m_expanded.insert(app.id);
    updatePage();
}

// isAncestorOf doesn't count the widget itself, so the card having the focus is tested separately.
// It can have it, since it accepts focus on a click.
bool NetworkView::byAppFocused() const
{
    if (!m_byAppCard)
        return false;
    const auto* focus = QApplication::focusWidget();
    return focus && (focus == m_byAppCard || m_byAppCard->isAncestorOf(focus));
}

// Takes only the apps the current filter shows, and does nothing before the first reading.
void NetworkView::selectAllVisibleApps()
{
    if (!m_model->snapshot())
        return;
    m_model->selectAllVisible(visibleApps());
}

// Switches to the By App tab and records which app to bring into view. The scrolling itself is
// left to consumePendingScroll, since the row may not be laid out, or even loaded, yet.
void NetworkView::openApp(const NetworkAppUsage& app)
{
    // The row must be listed to be scrolled to: no filter may hide it.
    m_filter = "all";
    m_model->setTab(Tab::byApp);
    m_pendingScroll = app.id;
    updatePage();
}

void NetworkView::consumePendingScroll()
{
    // Returning here keeps the request, so a later call can still serve it once the page is in
    // advanced mode and loaded.
    if (!m_pendingScroll || m_mode->mode() != PageMode::advanced ||
        m_model->phase() != NetworkMonitorModel::Phase::loaded)
        return;
    // The row is laid out once the event loop turns; scroll then.
    QTimer::singleShot(0, this, [this, id = *m_pendingScroll] {
        // Several timers may be waiting. If an earlier one has served the request the member is
        // empty, and if another app was opened since it holds a different id. Either way this one
        // has nothing to do.
        if (m_pendingScroll != id)
            return;
        // Cleared before the row is looked up, so an app that has gone is dropped instead of being
        // tried again at each update.
        m_pendingScroll.reset();
        const auto row = appRowIndex(id);
        if (!row || !m_appList)
            return;
        // Applies pending layout changes from this view up to the window. Without this, the row's
        // rectangle and its place in the scroll area could still be those from before the update.
        for (QWidget* w = this; w; w = w->parentWidget())
            if (w->layout())
                w->layout()->activate();
        const QModelIndex index = m_appItems->index(*row);
        m_appList->setCurrentIndex(index);
        const QRect rect = m_appList->visualRect(index);
        // Looks for the nearest scroll area around the view, and converts the row's centre into
        // the coordinates of that area's content, which ensureVisible expects.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                const QPoint at = m_appList->viewport()->mapTo(scroll->widget(), rect.center());
                // The margin is measured from the row's centre, so half the height is added to
                // keep 48 pixels clear above and below. A row 40 high gives 20 + 48 = 68.
                scroll->ensureVisible(at.x(), at.y(), 0, rect.height() / 2 + 48);
                break;
            }
        m_appList->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace varnelle
