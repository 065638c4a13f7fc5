/*
 * Builds the network page around its model and keeps the two in step. The fixed parts are made
 * once in the constructor, the panel of each tab when it is first shown. Signals from the model
 * and the page mode go through scheduleUpdate, which folds a burst into one updatePage; a new
 * filter or sort calls updatePage directly. An update goes from the chrome down to the body and
 * asks for a new layout only when the body's shape has changed. Showing the page starts the model
 * and hiding it stops it.
 */
#include "features/network/NetworkView.h"

#include "core/base/KeptOrder.h"
#include "core/base/Section.h"
#include "core/network/NetworkThroughput.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkCards.h"
#include "features/network/NetworkListViews.h"
#include "features/network/NetworkOtherTraffic.h"
#include "features/network/NetworkRows.h"
#include "features/network/NetworkRules.h"
#include "features/network/NetworkWidgets.h"
#include "monitor/NetworkRateHistory.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/PageMode.h"
#include "ui/scan/OrbDock.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle {

using Tab = NetworkMonitorModel::Tab;

// The model and the mode are children of this view and go with it. `history` and `intents` may be
// null: the page then records no rates, or publishes nothing to the orb.
NetworkView::NetworkView(NetworkMonitorModel::Dependencies deps, NetworkRateHistory* history,
                         OrbIntentStore* intents, std::shared_ptr<UserDefaults> defaults,
                         QWidget* parent)
    : QWidget(parent), m_model(new NetworkMonitorModel(std::move(deps), this)), m_history(history),
      m_mode(new SectionPageMode(Section::network, std::move(defaults), this))
{
    connect(m_mode, &SectionPageMode::modeChanged, this, [this] { scheduleUpdate(); });
    // The intent is computed here already, so the orb has a caption before the first update;
    // syncChrome replaces it from then on.
    if (intents)
        m_orb = new OrbIntentPublisher(this, intents, orbIntent(*m_model));
    m_column = Layouting::Column{}.spacing(16).margins(24, 24, 24, 24).attachTo(this);
    // Spare height stays below the page's content, never between its cards.
    m_column->setAlignment(Qt::AlignTop);

    // The sidebar names the page by its short name; the header carries it over the title, so
    // the two read as one page.
    auto* header = new SectionHeader(std::optional<QString>(qs(sidebarTitle(Section::network))),
                                     "Optimize Internet Speed",
                                     QString("See what's using your bandwidth and free it up"));
    header->setModeControl(new PageModeToggle(m_mode));
    // The live chip and the Refresh button exist only when the model is available, which is why
    // syncChrome and updateBanner test their pointers first.
    if (m_model->isAvailable()) {
        m_liveChip = new GlassChip("Live", std::string("pause.fill"), true,
                                   [this] { m_model->setLive(!m_model->isLive()); });
        header->addTrailing(m_liveChip);
        auto* refresh = new ThemedButton("Refresh", ButtonStyle::secondary);
        m_refresh = refresh;
        refresh->setMinimumWidth(110);
        connect(refresh, &QAbstractButton::clicked, this, [this] { m_model->userRefresh(); });
        header->addTrailing(refresh);
    }
    m_column->addWidget(header);

    m_tabBar = new QWidget;
    Layouting::Row{}.spacing(8).attachTo(m_tabBar);
    if (!m_model->isAvailable()) {
        m_tabBar->setEnabled(false);
        // The effect belongs to the tab bar once set. The bar stays in view, dimmed and disabled,
        // rather than leaving a gap.
        auto* dim = new QGraphicsOpacityEffect(m_tabBar);
        dim->setOpacity(0.4);
        m_tabBar->setGraphicsEffect(dim);
    }
    m_column->addWidget(m_tabBar);

    m_filterRow = new QWidget;
    {
        auto* layout = Layouting::Row{}.spacing(8).attachTo(m_filterRow);
        // The keys are those NetworkFilter::apply knows. updateFilterRow has its own table of
        // titles for the same keys, so a new filter has to be added in both.
        for (const auto& [key, title] : std::vector<std::pair<std::string, QString>>{
                 {"all", "All"}, {"active", "Active now"}, {"idle", "Idle"}}) {
            // `k` is a copy of the key, because the list this loop runs over is gone once the loop
            // ends.
            auto* chip = new GlassChip(title, std::nullopt, m_filter == key,
                                       [this, k = key] { setFilter(k); });
            m_filterChips[key] = chip;
            layout->addWidget(chip);
        }
        layout->addStretch(1);
        layout->addWidget(new ThemedText("Sort", AppFont::caption(), &ThemeColors::faint, nullptr,
                                         ThemedText::Wrap::singleLine));
        // These keys go to NetworkSorting as they are; one it does not know sorts by total rather
        // than failing.
        for (const auto& [key, title] :
             std::vector<std::pair<std::string, QString>>{{"total", "Total"},
                                                          {"download", "Down"},
                                                          {"upload", "Up"},
                                                          {"rate", "Live rate"}}) {
            auto* chip =
                new GlassChip(title, std::nullopt, m_sort == key, [this, k = key] { setSort(k); });
            m_sortChips[key] = chip;
            layout->addWidget(chip);
        }
    }
    m_column->addWidget(m_filterRow);

    m_banner = NetworkCards::card(12);
    {
        auto* dismiss = new ThemedButton("Dismiss", ButtonStyle::ghost);
        // Only clears the model's message; the card itself is hidden by updateBanner when it finds
        // no message.
        connect(dismiss, &QAbstractButton::clicked, this,
                [this] { m_model->setActionMessage(std::nullopt); });
        m_bannerText = NetworkCards::wideText(QString(), AppFont::body(), &ThemeColors::fg);
        m_bannerText->setRole(ThemedText::Role::status);
        auto* line = new QWidget;
        auto* l = Layouting::Row{}.spacing(8).attachTo(line);
        l->addWidget(new SymbolView("info.circle.fill", 14,
                                    [](const ThemeColors& c) { return c.accentText; }));
        l->addWidget(m_bannerText, 1);
        l->addWidget(dismiss);
        NetworkCards::put(m_banner, line);
    }
    m_column->addWidget(m_banner);

    // From top to bottom the body holds the state card, the note, the Simple layer and the tab
    // panels, then the counting card. The last one is the anchor: panel() and updateSimple insert
    // in front of it, so it must be in the layout before the first update.
    m_body = NetworkCards::stack(16);
    m_bodyLayout = static_cast<QVBoxLayout*>(m_body->layout());
    m_note = NetworkCards::card(12, 2);
    NetworkCards::put(m_note,
                      new ThemedText("Per-app breakdown didn't load", AppFont::subhead(),
                                     &ThemeColors::fg, nullptr, ThemedText::Wrap::singleLine));
    m_noteText = NetworkCards::wideText(QString(), AppFont::caption(), &ThemeColors::muted);
    NetworkCards::put(m_note, m_noteText);
    m_bodyLayout->addWidget(m_note);
    m_counting = NetworkCards::card(12);
    NetworkCards::put(m_counting, Eyebrow::widget("How these numbers are counted"));
    // Two short lines rather than one wrapped paragraph: wrapped text makes the page's column
    // hand spare height to the cards above instead of leaving it below them.
    NetworkCards::put(m_counting, NetworkCards::wideText(
                                      "Counted since the interface came up or the last reboot.",
                                      AppFont::caption(), &ThemeColors::muted));
    NetworkCards::put(m_counting,
                      NetworkCards::wideText(
                          "Per-app figures are the TCP traffic of your own apps; other traffic "
                          "(UDP, other users' apps) counts only in the system total.",
                          AppFont::caption(), &ThemeColors::muted));
    m_bodyLayout->addWidget(m_counting);
    m_column->addWidget(m_body);

    connect(m_model, &NetworkMonitorModel::changed, this, [this] { scheduleUpdate(); });
    // Rates are recorded on snapshotCaptured, not on `changed`: a change that brings no new
    // reading, such as another tab, must not add a sample to the history.
    connect(m_model, &NetworkMonitorModel::snapshotCaptured, this, [this] {
        if (m_history && m_model->snapshot())
            m_history->record(m_model->snapshot()->throughput, monotonicNow());
    });
    if (m_history)
        connect(m_history, &NetworkRateHistory::ringChanged, this, [this] { updateHistory(); });
    // Called directly, not queued, so the page has its content before it is first shown.
    updatePage();
}

// The history and the intents are borrowed from the environment by pointer, so it has to outlive
// the view.
NetworkView* NetworkView::make(AppEnvironment& env, QWidget* parent)
{
    return new NetworkView(NetworkMonitorModel::dependencies(env), &env.networkHistory(),
                           &env.scanRun().intents(), env.services().defaults, parent);
}

NetworkView::~NetworkView()
{
    // Stopped here, while the view's members still exist; as a child object the model is deleted
    // only later, in the base class's destructor.
    m_model->stop();
}

// Seconds on the steady clock, so setting the system time cannot put samples out of order. Only
// differences between two values mean anything.
double NetworkView::monotonicNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NetworkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->start();
}

void NetworkView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->stop();
    // Leaving the page closes a question without acting on it.
    if (m_sheet)
        m_sheet->reject();
}

void NetworkView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_heatGrid)
        placeHeatCells();
}

// Many changes in one turn of the event loop cost one update: the first queues it and the rest
// return early. The timer is bound to this view, so it does not fire once the view is gone.
void NetworkView::scheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update runs, so that a change made during it can queue another
        // instead of being lost.
        m_updateQueued = false;
        updatePage();
    });
}

void NetworkView::setFilter(std::string filter)
{
    m_filter = std::move(filter);
    updatePage();
}

void NetworkView::setSort(std::string sort)
{
    m_sort = std::move(sort);
    m_shownAppOrder.clear(); // a sort the person chose applies at once
    updatePage();
}

void NetworkView::setHistoryRange(HistoryRange range)
{
    m_historyRange = range;
    // The picker may not exist yet, in which case only the range is stored. Index 0 is one minute
    // and index 1 the other range.
    if (m_rangePicker)
        m_rangePicker->setCurrentIndex(range == HistoryRange::oneMinute ? 0 : 1);
    updateHistory();
}

// The rows of the By App table, filtered and then ordered in two steps. applySteadily sorts with
// small changes ignored; while something holds the rows, keptOrder then puts them back to the
// order last shown. After setSort has cleared that order there is nothing to keep, so a new sort
// shows even with apps picked.
std::vector<NetworkAppUsage> NetworkView::visibleApps() const
{
    if (!m_model->snapshot())
        return {};
    auto apps = NetworkSorting::applySteadily(
        m_sort, NetworkFilter::apply(m_filter, m_model->snapshot()->apps), m_shownAppOrder);
    if (!holdsAppOrder())
        return apps;
    return keptOrder(std::move(apps), m_shownAppOrder,
                     [](const NetworkAppUsage& app) { return app.id; });
}

// Rows must not move under a person who is using them: while the pointer is over the list, while
// any app is picked, or while an app in the shown order is expanded. An expanded app that is not
// among those shown holds nothing.
bool NetworkView::holdsAppOrder() const
{
    if (m_appRowsHeld || !m_model->selection().empty())
        return true;
    return std::any_of(m_shownAppOrder.begin(), m_shownAppOrder.end(),
                       [this](const std::string& id) { return m_expanded.contains(id); });
}

// Serves two purposes: noting that the body's shape may have changed, and following the pointer
// over the two lists. It only listens; each event goes on to the base class.
bool NetworkView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    // These two are sent for a widget's own show or hide even while a parent is hidden, which
    // matches the isHidden() that bodyShape records.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        m_bodyMayHaveChanged = true;
        break;
    default:
        break;
    }
    const bool entered = event->type() == QEvent::Enter;
    // Hiding counts as leaving, so a list that disappears under the pointer does not stay held.
    const bool left = event->type() == QEvent::Leave || event->type() == QEvent::Hide;
    if (watched == m_appList && (entered || left)) {
        // Compared before and after, since the pointer is only one of the holds: if it leaves
        // while an app is picked, the rows are still held and no update is needed.
        const bool was = holdsAppOrder();
        m_appRowsHeld = entered;
        // Sorted again once the pointer has left, unless something else holds the rows.
        if (was && !holdsAppOrder())
            updatePage();
    } else if (watched == m_processList && (entered || left)) {
        const bool was = m_processRowsHeld;
        m_processRowsHeld = entered;
        if (was && !entered)
            updatePage();
    }
    return QWidget::eventFilter(watched, event);
}

// The pointer leads into the model's current snapshot, so use it at once and do not keep it past
// the next reading. Null when there is no snapshot or the app is not in it.
const NetworkAppUsage* NetworkView::findApp(const std::string& id) const
{
    if (!m_model->snapshot())
        return nullptr;
    for (const auto& app : m_model->snapshot()->apps)
        if (app.id == id)
            return &app;
    return nullptr;
}

// Turns the model's state into the orb's caption and action. The checks run from the least known
// to the most: the phase, a refresh under way, a missing snapshot, an unmeasured rate, and only
// then real figures. The states with nothing to press are disabled and get an empty act.
OrbIntent NetworkView::orbIntent(NetworkMonitorModel& model)
{
    using Phase = NetworkMonitorModel::Phase;
    // The intent is handed on and may be pressed after the model has gone, so its acts hold a
    // guarded pointer instead of the reference.
    QPointer<NetworkMonitorModel> target(&model);
    const auto check = [target] {
        if (target)
            target->userRefresh();
    };
    const auto make = [](QString caption, bool enabled, bool glows, std::function<void()> act) {
        return OrbIntent::make(Section::network, OrbVerb::scan, std::move(caption), enabled, glows,
                               QString("Refresh network activity"), std::move(act));
    };
    switch (model.phase()) {
    case Phase::idle:
    case Phase::loading:
        return make("reading network activity…", false, true, [] {});
    case Phase::unavailable:
        return make("Nothing to do here yet", false, false, [] {});
    case Phase::error:
        return make("couldn't read — tap to retry", true, true, [target] {
            if (target)
                target->refresh();
        });
    case Phase::loaded:
        break;
    }
    if (model.isRefreshing())
        return make("checking your connection…", false, true, [] {});
    const auto& snapshot = model.snapshot();
    if (!snapshot)
        return make("no sample yet", true, true, check);
    if (!snapshot->throughput.isMeasured)
        return make("measuring…", true, true, check);
    // The interface rate leaves out what moves between apps of this computer; a caption of
    // "0 bytes/s" while apps move megabytes locally would say nothing happens.
    QString caption = qs(formattedRate(snapshot->throughput.downloadBytesPerSec)) + " down now";
    // Added from one byte a second up, and as the larger of the two directions, not their sum: 300
    // down and 200 up gives 300.
    if (const auto& local = model.localRate();
        local && local->isMeasured &&
        std::max(local->downloadBytesPerSec, local->uploadBytesPerSec) >= 1)
        caption +=
            " · " +
            qs(formattedRate(std::max(local->downloadBytesPerSec, local->uploadBytesPerSec))) +
            " on this computer";
    return make(caption, true, true, check);
}

void NetworkView::syncChrome()
{
    if (m_orb)
        m_orb->setIntent(orbIntent(*m_model));
    if (m_liveChip)
        m_liveChip->setOn(m_model->isLive());
}

// The body comes last of the steps because it shows, hides and builds panels, and its shape is
// compared after that. Each way out passes through finishUpdate.
void NetworkView::updatePage()
{
    syncChrome();
    updateTabBar();
    updateFilterRow();
    updateBanner();
    updateState();
    updateBody();
    // Shown and hidden cards change what the column needs: ask the page's layout again, so a
    // shorter tab does not keep the taller one's height. A refresh that only changed numbers
    // and words leaves the page's shape alone, and the layout is not asked again for it:
    // measuring the whole column on every refresh was most of what a refresh cost. Nor is
    // the body walked to find that out unless one of its widgets came, went, showed or hid.
    if (!m_bodyMayHaveChanged)
        return finishUpdate();
    m_bodyMayHaveChanged = false;
    auto shape = bodyShape();
    // The flag only says that something moved. A widget hidden and shown again within one update
    // ends in the same shape, and the layout is left alone.
    if (shape == m_bodyShape)
        return finishUpdate();
    m_bodyShape = std::move(shape);
    ++m_relayouts;
    QTimer::singleShot(0, this, [this] {
        // From the inside out: the visible panel drops its cached sizes first, then the body that
        // contains it, so the body measures the panel anew.
        for (auto& [tab, panel] : m_panels)
            if (panel->isVisibleTo(this)) {
                panel->layout()->invalidate();
                panel->updateGeometry();
            }
        m_bodyLayout->invalidate();
        m_body->updateGeometry();
    });
    finishUpdate();
}

// Last in every update, so that a recovery question or a pending scroll meets a page that already
// shows the current state.
void NetworkView::finishUpdate()
{
    showRecoveryIfAny();
    consumePendingScroll();
}

std::vector<bool> NetworkView::bodyShape()
{
    // Which of the body's widgets are shown; a widget added or removed changes the length.
    // Every widget's shown state changes through its own show or hide, and every widget comes
    // and goes as a child of one already watched, so watching them all (and the body) sees
    // each change of the shape.
    const auto widgets = m_body->findChildren<QWidget*>();
    std::vector<bool> shape;
    shape.reserve(static_cast<std::size_t>(widgets.size()));
    // Installing the same filter again does not double it, so this can run on every walk and still
    // picks up widgets added since the last one.
    m_body->installEventFilter(this);
    for (QWidget* widget : widgets) {
        // True stands for hidden. isHidden() tells the widget's own state whatever its parents do,
        // so hiding the whole page does not alter the shape.
        shape.push_back(widget->isHidden());
        widget->installEventFilter(this);
    }
    return shape;
}

void NetworkView::updateTabBar()
{
    const bool advanced = m_mode->mode() == PageMode::advanced;
    m_tabBar->setVisible(advanced);
    const auto tabs = m_model->visibleTabs();
    // The chips are built again only when the set of tabs differs; on other updates they stay and
    // just the highlight below moves.
    if (tabs != m_tabsShown) {
        auto* layout = static_cast<QHBoxLayout*>(m_tabBar->layout());
        // The chip being clicked may be what asked: the old ones go after its click.
        m_tabChips.clear();
        PageLifetime::clearLater(layout);
        for (const auto tab : tabs) {
            auto* chip = new GlassChip(qs(NetworkMonitorModel::title(tab)), std::nullopt, false,
                                       [this, tab] { m_model->setTab(tab); });
            m_tabChips[tab] = chip;
            layout->addWidget(chip);
        }
        layout->addStretch(1);
        m_tabsShown = tabs;
    }
    // Marks the tab in effect, the same one updateBody shows.
    for (auto& [tab, chip] : m_tabChips)
        chip->setOn(tab == m_model->effectiveTab());
}

void NetworkView::updateFilterRow()
{
    // The row belongs to the By App table alone. Its chips are not brought up to date while it is
    // hidden; the update that shows it again does that.
    const bool shown = m_mode->mode() == PageMode::advanced &&
                       m_model->phase() == NetworkMonitorModel::Phase::loaded &&
                       m_model->showsRowControls() && m_model->effectiveTab() == Tab::byApp;
    m_filterRow->setVisible(shown);
    if (!shown)
        return;
    const auto& apps = m_model->snapshot()->apps;
    const std::map<std::string, QString> titles{
        {"all", "All"}, {"active", "Active now"}, {"idle", "Idle"}};
    // Each chip counts over all apps in the snapshot, not over the rows now visible: with eight
    // apps of which three are active, "Active now" reads 3 whichever filter is on. The text is set
    // only when it differs, to spare the row a new layout.
    for (auto& [key, chip] : m_filterChips) {
        const QString title =
            titles.at(key) + "  " + QString::number(NetworkFilter::apply(key, apps).size());
        if (chip->text() != title) {
            chip->setText(title);
            chip->updateGeometry();
        }
        chip->setOn(m_filter == key);
    }
    for (auto& [key, chip] : m_sortChips)
        chip->setOn(m_sort == key);
}

void NetworkView::updateBanner()
{
    const auto& message = m_model->actionMessage();
    // A refresh takes the banner away while it reads again: its Dismiss, if the person is on
    // it, hands the keyboard to the Refresh before it rather than letting it fall to the window.
    if (!message && m_banner->isVisible() && m_refresh && m_refresh->isVisible())
        if (QWidget* focused = QApplication::focusWidget();
            focused && m_banner->isAncestorOf(focused))
            m_refresh->setFocus(Qt::OtherFocusReason);
    m_banner->setVisible(message.has_value());
    if (message)
        m_bannerText->setText(qs(*message));
}

// Shows one card in place of the figures for every phase but `loaded`. The card is kept while the
// phase and the error text stay the same, so a repeated update does not replace the button a
// person is on; a new error text builds a new card.
void NetworkView::updateState()
{
    using Phase = NetworkMonitorModel::Phase;
    const auto phase = m_model->phase();
    if (phase == Phase::loaded) {
        if (m_stateCard)
            m_stateCard->hide();
        // Forgotten along with hiding the card, so the next phase that needs one builds it afresh.
        m_stateShown.reset();
        return;
    }
    const std::pair<Phase, std::string> shown{phase, m_model->errorText()};
    if (m_stateCard && m_stateShown == shown) {
        m_stateCard->show();
        return;
    }
    PageLifetime::retire(m_stateCard); // its "Try again" may be what asked
    m_stateShown = shown;
    auto* c = NetworkCards::card();
    switch (phase) {
    case Phase::idle:
    case Phase::loading: {
        auto* inner = NetworkCards::stack(12);
        inner->layout()->setContentsMargins(0, 24, 0, 24);
        static_cast<QVBoxLayout*>(inner->layout())
            ->addWidget(new BusyIndicator([](const ThemeColors& c) { return c.accent; }), 0,
                        Qt::AlignHCenter);
        static_cast<QVBoxLayout*>(inner->layout())
            ->addWidget(new ThemedText("Reading network activity…", AppFont::body(),
                                       &ThemeColors::muted, nullptr, ThemedText::Wrap::singleLine),
                        0, Qt::AlignHCenter);
        NetworkCards::put(c, inner);
        break;
    }
    case Phase::unavailable: {
        auto* state = new EmptyState(EmptyStateContent::unavailable(Section::network, "Linux"));
        state->setMinimumHeight(200);
        NetworkCards::put(c, state);
        break;
    }
    case Phase::error: {
        auto* inner = NetworkCards::stack(12);
        auto* state = new EmptyState(
            EmptyStateContent{EmptyStateContent::Kind::info, "Couldn't read network activity",
                              qs(m_model->errorText()), "wifi.exclamationmark"});
        state->setMinimumHeight(180);
        inner->layout()->addWidget(state);
        auto* retry = new ThemedButton("Try again", ButtonStyle::secondary);
        retry->setDesignWidth(160);
        connect(retry, &QAbstractButton::clicked, this, [this] { m_model->refresh(); });
        static_cast<QVBoxLayout*>(inner->layout())->addWidget(retry, 0, Qt::AlignHCenter);
        NetworkCards::put(c, inner);
        break;
    }
    // Handled by the early return above; listed so that the switch names every phase.
    case Phase::loaded:
        break;
    }
    m_stateCard = c;
    m_bodyLayout->insertWidget(0, c);
}

// Builds the panel of a tab on first use and keeps it from then on. A new tab needs a case here
// and another in updateBody; without one here, a null panel would be stored.
QWidget* NetworkView::panel(Tab tab)
{
    if (const auto it = m_panels.find(tab); it != m_panels.end())
        return it->second;
    QWidget* built = nullptr;
    switch (tab) {
    case Tab::overview:
        built = buildOverview();
        break;
    case Tab::byApp:
        built = buildByApp();
        break;
    case Tab::processes:
        built = buildProcesses();
        break;
    case Tab::heatmap:
        built = buildHeatmap();
        break;
    case Tab::live:
        built = buildLive();
        break;
    }
    m_panels[tab] = built;
    // Panels sit between the note and the counting card.
    m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_counting), built);
    return built;
}

void NetworkView::updateBody()
{
    const auto& snapshot = m_model->snapshot();
    // Both are required: what follows reads through the snapshot, which the phase alone does not
    // show to be there.
    const bool loaded = m_model->phase() == NetworkMonitorModel::Phase::loaded && snapshot;
    const bool advanced = m_mode->mode() == PageMode::advanced;
    const bool noted = loaded && !snapshot->perAppAvailable && snapshot->note;
    m_note->setVisible(noted);
    if (noted)
        m_noteText->setText(qs(*snapshot->note));
    m_counting->setVisible(loaded && advanced);
    if (m_simple)
        m_simple->setVisible(loaded && !advanced);
    const auto current = m_model->effectiveTab();
    // Only panels already built are in the map. Hidden ones keep their old figures until their tab
    // is shown again, since just the current one is filled below.
    for (auto& [tab, widget] : m_panels)
        widget->setVisible(loaded && advanced && tab == current);
    if (!loaded)
        return;
    // Returning here means that a person who stays in the Simple layer never has a tab panel
    // built.
    if (!advanced) {
        updateSimple(*snapshot);
        return;
    }
    auto* shown = panel(current);
    // A panel built a moment ago was not part of the loop above, so it is shown here, before it is
    // filled.
    shown->show();
    switch (current) {
    case Tab::overview:
        updateOverview(*snapshot);
        break;
    case Tab::byApp:
        updateByApp(*snapshot);
        break;
    case Tab::processes:
        updateProcesses(*snapshot);
        break;
    case Tab::heatmap:
        updateHeatmap(*snapshot);
        break;
    case Tab::live:
        updateLive(*snapshot);
        break;
    }
}

} // namespace varnelle
