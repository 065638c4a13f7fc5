#include "features/network/NetworkView.h"

#include "core/base/KeptOrder.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/HumanScale.h"
#include "features/network/NetworkRows.h"
#include "features/network/NetworkListModels.h"
#include "features/network/NetworkListViews.h"
#include "ui/scan/AdvancedLayerWidgets.h"
#include "features/network/NetworkRules.h"
#include "features/network/NetworkWidgets.h"
#include "monitor/NetworkRateHistory.h"
#include "monitor/QuitCoordinator.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/AppFont.h"
#include "ui/ChapterTile.h"
#include "ui/ConfirmationSheet.h"
#include "ui/EmptyState.h"
#include "ui/Eyebrow.h"
#include "ui/GlassCard.h"
#include "ui/GlassChip.h"
#include "ui/HistoryChart.h"
#include "ui/OutsideText.h"
#include "ui/SectionHeader.h"
#include "ui/SheetDialog.h"
#include "ui/StatTile.h"
#include "ui/ThemeColors.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/PageMode.h"
#include "ui/scan/VerdictCard.h"
#include "ui/scan/VerdictVisuals.h"
#include "ui/scan/WrappedText.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle {

namespace {

using Tab = NetworkMonitorModel::Tab;

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole role,
                 ThemedText::Wrap wrap = ThemedText::Wrap::singleLine)
{
    auto* t = new ThemedText(value, font, std::move(role), nullptr, wrap);
    // Wrapped text takes the width its row gives and grows taller, never wider.
    if (wrap == ThemedText::Wrap::wrap)
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return t;
}

void setText(ThemedText* label, const QString& value)
{
    if (label->text() != value)
        label->setText(value);
}

const auto fg = [](const ThemeColors& c) { return c.fg; };
const auto muted = [](const ThemeColors& c) { return c.muted; };
const auto faint = [](const ThemeColors& c) { return c.faint; };

ThemedText* eyebrow(const QString& value)
{
    return text(Eyebrow::text(value), Eyebrow::font(), &Eyebrow::color);
}

// Widgets side by side; a null entry is a flexible space.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8)
{
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* w : widgets) {
        if (w)
            layout->addWidget(w);
        else
            layout->addStretch(1);
    }
    return host;
}

GlassCard* card(double padding = 16, int spacing = -1)
{
    auto* c = new GlassCard(12, padding);
    c->contentLayout()->setAlignment(Qt::Alignment());
    if (spacing >= 0)
        c->contentLayout()->setSpacing(spacing);
    c->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return c;
}

void put(GlassCard* c, QWidget* content)
{
    c->contentLayout()->addWidget(content);
}

GlassCard* emptyCard(const QString& title, const QString& message, const char* symbol)
{
    auto* c = card();
    auto* state = new EmptyState(
        EmptyStateContent{EmptyStateContent::Kind::info, title, message, std::string(symbol)});
    state->setMinimumHeight(180);
    put(c, state);
    return c;
}

QWidget* column(int spacing)
{
    auto* host = new QWidget;
    // Never taller than its content: spare height stays below the page, not between cards.
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    l->setAlignment(Qt::AlignTop);
    return host;
}

// Space above and below a widget, shown and hidden with it.
QWidget* padded(QWidget* inner, int top, int bottom)
{
    auto* host = new QWidget;
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, top, 0, bottom);
    l->addWidget(inner);
    return host;
}

QString bytes(std::int64_t value)
{
    return qs(formattedBytes(value));
}

QString rate(std::int64_t value)
{
    return qs(formattedRate(value));
}

std::optional<NetworkThroughput> otherTraffic(const NetworkSnapshot& snapshot)
{
    const auto other = snapshot.unattributedRate();
    if (other && other->totalBytesPerSec() >= 1)
        return other;
    return std::nullopt;
}

const std::string otherKey = "\x01other";

} // namespace

NetworkView::NetworkView(NetworkMonitorModel::Dependencies deps, NetworkRateHistory* history,
                         OrbIntentStore* intents, std::shared_ptr<UserDefaults> defaults,
                         QWidget* parent)
    : QWidget(parent), m_model(new NetworkMonitorModel(std::move(deps), this)), m_history(history),
      m_mode(new SectionPageMode(Section::network, std::move(defaults), this))
{
    connect(m_mode, &SectionPageMode::modeChanged, this, [this] { scheduleUpdate(); });
    if (intents)
        m_orb = new OrbIntentPublisher(this, intents, orbIntent(*m_model));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);
    // Spare height stays below the page's content, never between its cards.
    m_column->setAlignment(Qt::AlignTop);

    auto* header = new SectionHeader(std::optional<QString>("Varnelle"), "Optimize Internet Speed",
                                     QString("See what's using your bandwidth and free it up"));
    header->setModeControl(new PageModeToggle(m_mode));
    if (m_model->isAvailable()) {
        m_liveChip = new GlassChip("Live", std::string("pause.fill"), true,
                                   [this] { m_model->setLive(!m_model->isLive()); });
        header->addTrailing(m_liveChip);
        auto* refresh = new ThemedButton("Refresh", ButtonStyle::secondary);
        refresh->setMinimumWidth(110);
        connect(refresh, &QAbstractButton::clicked, this, [this] { m_model->userRefresh(); });
        header->addTrailing(refresh);
    }
    m_column->addWidget(header);

    m_tabBar = new QWidget;
    auto* tabs = new QHBoxLayout(m_tabBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(8);
    if (!m_model->isAvailable()) {
        m_tabBar->setEnabled(false);
        auto* dim = new QGraphicsOpacityEffect(m_tabBar);
        dim->setOpacity(0.4);
        m_tabBar->setGraphicsEffect(dim);
    }
    m_column->addWidget(m_tabBar);

    m_filterRow = new QWidget;
    {
        auto* layout = new QHBoxLayout(m_filterRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const auto& [key, title] : std::vector<std::pair<std::string, QString>>{
                 {"all", "All"}, {"active", "Active now"}, {"idle", "Idle"}}) {
            auto* chip = new GlassChip(title, std::nullopt, m_filter == key,
                                       [this, k = key] { setFilter(k); });
            m_filterChips[key] = chip;
            layout->addWidget(chip);
        }
        layout->addStretch(1);
        layout->addWidget(text("Sort", AppFont::caption(), faint));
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

    m_banner = card(12);
    {
        auto* dismiss = new ThemedButton("Dismiss", ButtonStyle::ghost);
        connect(dismiss, &QAbstractButton::clicked, this,
                [this] { m_model->setActionMessage(std::nullopt); });
        m_bannerText = text(QString(), AppFont::body(), fg, ThemedText::Wrap::wrap);
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        l->addWidget(new SymbolView("info.circle.fill", 14,
                                    [](const ThemeColors& c) { return c.accentText; }));
        l->addWidget(m_bannerText, 1);
        l->addWidget(dismiss);
        put(m_banner, line);
    }
    m_column->addWidget(m_banner);

    m_body = column(16);
    m_bodyLayout = static_cast<QVBoxLayout*>(m_body->layout());
    m_note = card(12, 2);
    put(m_note, text("Per-app breakdown didn't load", AppFont::subhead(), fg));
    m_noteText = text(QString(), AppFont::caption(), muted, ThemedText::Wrap::wrap);
    put(m_note, m_noteText);
    m_bodyLayout->addWidget(m_note);
    m_counting = card(12);
    put(m_counting, eyebrow("How these numbers are counted"));
    // Two short lines rather than one wrapped paragraph: wrapped text makes the page's column
    // hand spare height to the cards above instead of leaving it below them.
    put(m_counting,
        text("Counted since the interface came up or the last reboot.", AppFont::caption(), muted));
    put(m_counting, text("Per-app figures are the TCP traffic of your own apps; other traffic "
                         "(UDP, other users' apps) counts only in the system total.",
                         AppFont::caption(), muted));
    m_bodyLayout->addWidget(m_counting);
    m_column->addWidget(m_body);

    connect(m_model, &NetworkMonitorModel::changed, this, [this] { scheduleUpdate(); });
    connect(m_model, &NetworkMonitorModel::snapshotCaptured, this, [this] {
        if (m_history && m_model->snapshot())
            m_history->record(m_model->snapshot()->throughput, monotonicNow());
    });
    if (m_history)
        connect(m_history, &NetworkRateHistory::ringChanged, this, [this] { updateHistory(); });
    updatePage();
}

NetworkView* NetworkView::make(AppEnvironment& env, QWidget* parent)
{
    return new NetworkView(NetworkMonitorModel::dependencies(env), &env.networkHistory(),
                           &env.scanRun().intents(), env.services().defaults, parent);
}

NetworkView::~NetworkView()
{
    m_model->stop();
}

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

void NetworkView::scheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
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
    if (m_rangePicker)
        m_rangePicker->setCurrentIndex(range == HistoryRange::oneMinute ? 0 : 1);
    updateHistory();
}

std::vector<NetworkAppUsage> NetworkView::visibleApps() const
{
    if (!m_model->snapshot())
        return {};
    auto apps =
        NetworkSorting::apply(m_sort, NetworkFilter::apply(m_filter, m_model->snapshot()->apps));
    if (!holdsAppOrder())
        return apps;
    return keptOrder(std::move(apps), m_shownAppOrder,
                     [](const NetworkAppUsage& app) { return app.id; });
}

bool NetworkView::holdsAppOrder() const
{
    if (m_appRowsHeld || !m_model->selection().empty())
        return true;
    return std::any_of(m_shownAppOrder.begin(), m_shownAppOrder.end(),
                       [this](const std::string& id) { return m_expanded.contains(id); });
}

bool NetworkView::eventFilter(QObject* watched, QEvent* event)
{
    const bool entered = event->type() == QEvent::Enter;
    const bool left = event->type() == QEvent::Leave || event->type() == QEvent::Hide;
    if (watched == m_appList && (entered || left)) {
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

const NetworkAppUsage* NetworkView::findApp(const std::string& id) const
{
    if (!m_model->snapshot())
        return nullptr;
    for (const auto& app : m_model->snapshot()->apps)
        if (app.id == id)
            return &app;
    return nullptr;
}

OrbIntent NetworkView::orbIntent(NetworkMonitorModel& model)
{
    using Phase = NetworkMonitorModel::Phase;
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
    QString caption = rate(snapshot->throughput.downloadBytesPerSec) + " down now";
    if (const auto& local = model.localRate();
        local && local->isMeasured && std::max(local->downloadBytesPerSec, local->uploadBytesPerSec) >= 1)
        caption += " · " +
                   rate(std::max(local->downloadBytesPerSec, local->uploadBytesPerSec)) +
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

void NetworkView::updatePage()
{
    syncChrome();
    updateTabBar();
    updateFilterRow();
    updateBanner();
    updateState();
    updateBody();
    // Shown and hidden cards change what the column needs: ask the page's layout again, so a
    // shorter tab does not keep the taller one's height.
    QTimer::singleShot(0, this, [this] {
        for (auto& [tab, panel] : m_panels)
            if (panel->isVisibleTo(this)) {
                panel->layout()->invalidate();
                panel->updateGeometry();
            }
        m_bodyLayout->invalidate();
        m_body->updateGeometry();
    });
    showRecoveryIfAny();
    consumePendingScroll();
}

void NetworkView::updateTabBar()
{
    const bool advanced = m_mode->mode() == PageMode::advanced;
    m_tabBar->setVisible(advanced);
    const auto tabs = m_model->visibleTabs();
    if (tabs != m_tabsShown) {
        auto* layout = static_cast<QHBoxLayout*>(m_tabBar->layout());
        for (auto& [tab, chip] : m_tabChips)
            delete chip;
        m_tabChips.clear();
        while (layout->count() > 0)
            delete layout->takeAt(0);
        for (const auto tab : tabs) {
            auto* chip = new GlassChip(qs(NetworkMonitorModel::title(tab)), std::nullopt, false,
                                       [this, tab] { m_model->setTab(tab); });
            m_tabChips[tab] = chip;
            layout->addWidget(chip);
        }
        layout->addStretch(1);
        m_tabsShown = tabs;
    }
    for (auto& [tab, chip] : m_tabChips)
        chip->setOn(tab == m_model->effectiveTab());
}

void NetworkView::updateFilterRow()
{
    const bool shown = m_mode->mode() == PageMode::advanced &&
                       m_model->phase() == NetworkMonitorModel::Phase::loaded &&
                       m_model->showsRowControls() && m_model->effectiveTab() == Tab::byApp;
    m_filterRow->setVisible(shown);
    if (!shown)
        return;
    const auto& apps = m_model->snapshot()->apps;
    const std::map<std::string, QString> titles{
        {"all", "All"}, {"active", "Active now"}, {"idle", "Idle"}};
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
    m_banner->setVisible(message.has_value());
    if (message)
        setText(m_bannerText, qs(*message));
}

void NetworkView::updateState()
{
    using Phase = NetworkMonitorModel::Phase;
    const auto phase = m_model->phase();
    if (phase == Phase::loaded) {
        if (m_stateCard)
            m_stateCard->hide();
        m_stateShown.reset();
        return;
    }
    const std::pair<Phase, std::string> shown{phase, m_model->errorText()};
    if (m_stateCard && m_stateShown == shown) {
        m_stateCard->show();
        return;
    }
    delete m_stateCard;
    m_stateShown = shown;
    auto* c = card();
    switch (phase) {
    case Phase::idle:
    case Phase::loading: {
        auto* inner = column(12);
        inner->layout()->setContentsMargins(0, 24, 0, 24);
        static_cast<QVBoxLayout*>(inner->layout())
            ->addWidget(new BusyIndicator([](const ThemeColors& c) { return c.accent; }), 0,
                        Qt::AlignHCenter);
        static_cast<QVBoxLayout*>(inner->layout())
            ->addWidget(text("Reading network activity…", AppFont::body(), muted), 0,
                        Qt::AlignHCenter);
        put(c, inner);
        break;
    }
    case Phase::unavailable: {
        auto* state = new EmptyState(EmptyStateContent::unavailable(Section::network, "Linux"));
        state->setMinimumHeight(200);
        put(c, state);
        break;
    }
    case Phase::error: {
        auto* inner = column(12);
        auto* state = new EmptyState(
            EmptyStateContent{EmptyStateContent::Kind::info, "Couldn't read network activity",
                              qs(m_model->errorText()), "wifi.exclamationmark"});
        state->setMinimumHeight(180);
        inner->layout()->addWidget(state);
        auto* retry = new ThemedButton("Try again", ButtonStyle::secondary);
        retry->setDesignWidth(160);
        connect(retry, &QAbstractButton::clicked, this, [this] { m_model->refresh(); });
        static_cast<QVBoxLayout*>(inner->layout())->addWidget(retry, 0, Qt::AlignHCenter);
        put(c, inner);
        break;
    }
    case Phase::loaded:
        break;
    }
    m_stateCard = c;
    m_bodyLayout->insertWidget(0, c);
}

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
    const bool loaded = m_model->phase() == NetworkMonitorModel::Phase::loaded && snapshot;
    const bool advanced = m_mode->mode() == PageMode::advanced;
    const bool noted = loaded && !snapshot->perAppAvailable && snapshot->note;
    m_note->setVisible(noted);
    if (noted)
        setText(m_noteText, qs(*snapshot->note));
    m_counting->setVisible(loaded && advanced);
    if (m_simple)
        m_simple->setVisible(loaded && !advanced);
    const auto current = m_model->effectiveTab();
    for (auto& [tab, widget] : m_panels)
        widget->setVisible(loaded && advanced && tab == current);
    if (!loaded)
        return;
    if (!advanced) {
        updateSimple(*snapshot);
        return;
    }
    auto* shown = panel(current);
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

QString NetworkView::simpleHeadline(const NetworkSnapshot& snapshot)
{
    if (snapshot.perAppAvailable)
        for (const auto& app : NetworkRateOrdering::byRate(snapshot.apps))
            if (app.throughput.isMeasured && app.throughput.totalBytesPerSec() > 0)
                return qs(app.appName) + " is using the most bandwidth right now.";
    if (snapshot.throughput.isMeasured)
        return snapshot.throughput.totalBytesPerSec() < 1
                   ? "Nothing is using the network right now."
                   : "Your device is moving data right now.";
    return "Measuring your connection…";
}

QString NetworkView::simpleSupport(const NetworkSnapshot& snapshot)
{
    const auto total = snapshot.totals.totalBytes();
    return bytes(total) + " moved since your device last restarted — " +
           qs(HumanScale::comparison(total)) + ".";
}

void NetworkView::updateSimple(const NetworkSnapshot& snapshot)
{
    const bool live = m_model->isLive();
    const QString headline = simpleHeadline(snapshot);
    const QString support = simpleSupport(snapshot);
    const QString key = headline + '\n' + support + '\n' + (live ? "1" : "0");
    if (!m_simple) {
        m_simple = column(16);
        m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_counting), m_simple);
    }
    m_simple->show();
    auto* layout = static_cast<QVBoxLayout*>(m_simple->layout());
    if (key != m_simpleKey) {
        // The verdict's words changed: a new card (its figures below change in place).
        while (layout->count() > 0) {
            auto* item = layout->takeAt(0);
            delete item->widget();
            delete item;
        }
        m_simpleTiles = nullptr;
        m_simpleLocal = nullptr;
        m_tilesKey.clear();
        auto* visual = new VerdictSparkline({}, themeColors(this).info, QString(), QString(),
                                            PageLayer::visualMedium);
        visual->setObjectName(QStringLiteral("network.sparkline"));
        m_sparkline = visual;
        layout->addWidget(new VerdictCard(
            headline, support,
            VerdictAction{live ? "Pause live updates" : "Resume live updates", true, false,
                          [this] { m_model->setLive(!m_model->isLive()); }},
            "Show every detail", [this] { m_mode->setMode(PageMode::advanced); }, visual));
        m_simpleLocal = text(QString(), AppFont::caption(), muted, ThemedText::Wrap::wrap);
        m_simpleLocal->setObjectName(QStringLiteral("network.localTraffic"));
        layout->addWidget(m_simpleLocal);
        m_simpleKey = key;
    }
    showLocalLine(m_simpleLocal);
    updateSparkline();

    std::vector<ChapterTileContent> tiles;
    QString tilesKey;
    if (snapshot.perAppAvailable && !snapshot.apps.empty()) {
        auto apps = snapshot.appsByTotal();
        if (apps.size() > 4)
            apps.resize(4);
        const auto reference = apps.front().totalBytes();
        const auto& colors = themeColors(this);
        const std::array<QColor, 4> tints{colors.accent, colors.accent2, colors.info,
                                          colors.success};
        for (std::size_t i = 0; i < apps.size(); ++i) {
            const auto app = apps[i];
            tiles.emplace_back(qs(app.id), qs(app.appName), bytes(app.totalBytes()),
                               reference < 1 ? 0.0 : double(app.totalBytes()) / double(reference),
                               qs(NetworkCopy::chapterFact(app)), tints[i % tints.size()],
                               "Opens the Advanced layer at " + qs(app.appName) +
                                   " in the By App table",
                               [this, app] {
                                   m_mode->setMode(PageMode::advanced);
                                   openApp(app);
                               });
            tilesKey += tiles.back().id + '\t' + tiles.back().value + '\t' +
                        QString::number(tiles.back().fraction) + '\t' + tiles.back().fact + '\n';
        }
    }
    // Tiles change only when what they say changes.
    if (tilesKey == m_tilesKey && (m_simpleTiles || tiles.empty()))
        return;
    delete m_simpleTiles;
    m_simpleTiles = nullptr;
    m_tilesKey = tilesKey;
    if (!tiles.empty()) {
        m_simpleTiles = new ChapterTileGrid(std::move(tiles));
        layout->addWidget(m_simpleTiles);
    }
}

QWidget* NetworkView::buildOverview()
{
    auto* host = column(16);
    auto* l = host->layout();

    auto* totals = card(16, 12);
    m_interfaceName = text(QString(), AppFont::caption(), muted);
    put(totals, row({eyebrow("System total"), nullptr, m_interfaceName}));
    m_downloaded = new StatTile("Downloaded", QString(), std::nullopt, std::nullopt);
    m_uploaded = new StatTile("Uploaded", QString(), std::nullopt, std::nullopt);
    m_total = new StatTile("Total", QString(), std::nullopt, std::nullopt);
    put(totals, row({m_downloaded, m_uploaded, m_total}, 12));
    put(totals,
        text("Counted since the interface came up or the last reboot.", AppFont::caption(), faint));
    l->addWidget(totals);

    auto* rates = card(16, 8);
    m_overviewDown =
        new LiveDial("arrow.down", "Down now", [](const ThemeColors& c) { return c.info; });
    m_overviewUp =
        new LiveDial("arrow.up", "Up now", [](const ThemeColors& c) { return c.accent2; });
    m_overviewConnections = new LiveDial("dot.radiowaves.left.and.right", "Connections",
                                         [](const ThemeColors& c) { return c.success; });
    m_overviewRule = new NetworkRule(Qt::Vertical, 48);
    put(rates, row({m_overviewDown, new NetworkRule(Qt::Vertical, 48), m_overviewUp, m_overviewRule,
                    m_overviewConnections, nullptr},
                   16));
    m_unattributed = text(QString(), AppFont::caption(), faint);
    put(rates, m_unattributed);
    m_overviewLocal = text(QString(), AppFont::caption(), muted, ThemedText::Wrap::wrap);
    m_overviewLocal->setObjectName(QStringLiteral("network.localTraffic"));
    put(rates, m_overviewLocal);
    l->addWidget(rates);

    m_consumersCard = card(16, 8);
    put(m_consumersCard, eyebrow("Top consumers since each app started"));
    m_consumers = new KeyedColumn(0);
    put(m_consumersCard, m_consumers);
    l->addWidget(m_consumersCard);
    return host;
}

void NetworkView::updateOverview(const NetworkSnapshot& snapshot)
{
    setText(m_interfaceName, qs(snapshot.totals.interfaceName));
    m_downloaded->setValue(bytes(snapshot.totals.downloadBytes));
    m_uploaded->setValue(bytes(snapshot.totals.uploadBytes));
    m_total->setValue(bytes(snapshot.totals.totalBytes()));
    m_overviewDown->setText(qs(snapshot.throughput.downloadDisplay()));
    m_overviewUp->setText(qs(snapshot.throughput.uploadDisplay()));
    m_overviewConnections->setText(QString::number(snapshot.totalConnectionCount()));
    m_overviewConnections->setVisible(snapshot.perAppAvailable);
    m_overviewRule->setVisible(snapshot.perAppAvailable);
    showLocalLine(m_overviewLocal);
    const auto other = otherTraffic(snapshot);
    m_unattributed->setVisible(other.has_value());
    if (other)
        setText(m_unattributed, "Not attributed to an app: " + rate(other->downloadBytesPerSec) +
                                    " down, " + rate(other->uploadBytesPerSec) + " up");

    const bool consumers = snapshot.perAppAvailable && !snapshot.apps.empty();
    m_consumersCard->setVisible(consumers);
    if (!consumers)
        return;
    auto top = snapshot.appsByTotal();
    if (top.size() > 6)
        top.resize(6);
    const auto max = top.front().totalBytes();
    std::vector<std::string> keys;
    std::map<std::string, NetworkAppUsage> byID;
    for (const auto& app : top) {
        keys.push_back(app.id);
        byID.emplace(app.id, app);
    }
    m_consumers->sync(
        keys,
        [this](const std::string& id) {
            auto* bar = new ShareBarRow;
            connect(bar, &QAbstractButton::clicked, this, [this, id] {
                if (const auto* app = findApp(id))
                    openApp(*app);
            });
            return bar;
        },
        [&](const std::string& id, QWidget* w) {
            static_cast<ShareBarRow*>(w)->setState(byID.at(id), max);
        });
}

QWidget* NetworkView::buildByApp()
{
    auto* host = column(16);
    m_byAppEmpty =
        emptyCard("No app has used the network yet",
                  "Apps appear here as soon as they send or receive data.", "square.grid.2x2");
    host->layout()->addWidget(m_byAppEmpty);

    m_byAppCard = card(16, 0);
    // The card takes focus when clicked, so its shortcuts act only while it is where the
    // person clicked last.
    m_byAppCard->setFocusPolicy(Qt::StrongFocus);
    m_byAppCard->setObjectName("varnelle.network.byApp");
    m_guide = text("Tick the apps to stop together. Ctrl+A picks every app shown here, Escape "
                   "clears the picks, while this table has the focus.",
                   AppFont::caption(), faint);
    put(m_byAppCard, padded(m_guide, 0, 6));
    m_tableHeader = new NetworkTableHeader;
    put(m_byAppCard, m_tableHeader);
    put(m_byAppCard, new NetworkRule(Qt::Horizontal));
    m_noMatch = text("No app matches this filter right now.", AppFont::body(), muted);
    put(m_byAppCard, padded(m_noMatch, 12, 12));
    m_appItems = new NetworkAppListModel(this);
    m_appList = new NetworkListView;
    m_appList->setObjectName(QStringLiteral("varnelle.network.appList"));
    m_appList->setAccessibleName(QStringLiteral("Apps using the network"));
    m_appList->setModel(m_appItems);
    m_appList->setItemDelegate(new NetworkAppDelegate(*m_appItems, m_appList));
    m_appList->installEventFilter(this);
    m_appList->onClick = [this](int row, Qt::KeyboardModifiers modifiers, QPoint at) {
        clickAppRow(row, modifiers, at);
    };
    m_appList->onKey = [this](int row, int key, Qt::KeyboardModifiers modifiers) {
        return keyOnAppRow(row, key, modifiers);
    };
    connect(m_appItems, &NetworkAppListModel::pickRequested, this, [this](const std::string& id) {
        if (const auto* app = findApp(id))
            m_model->toggleSelection(*app);
    });
    put(m_byAppCard, m_appList);

    m_otherGroup = column(0);
    m_otherRow = new OtherTrafficRow;
    m_otherGroup->layout()->addWidget(m_otherRow);
    m_otherGroup->layout()->addWidget(new NetworkRule(Qt::Horizontal, 0, 0.5));
    put(m_byAppCard, m_otherGroup);

    m_selectionBar = column(8);
    m_selectionBar->layout()->setContentsMargins(0, 8, 0, 0);
    auto* bar = static_cast<QVBoxLayout*>(m_selectionBar->layout());
    bar->addWidget(new NetworkRule(Qt::Horizontal));
    m_selectAll = new ThemedButton("Select all", ButtonStyle::ghost);
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { selectAllVisibleApps(); });
    m_selectNone = new ThemedButton("Select none", ButtonStyle::ghost);
    connect(m_selectNone, &QAbstractButton::clicked, this, [this] { m_model->clearSelection(); });
    m_countText = text(QString(), AppFont::caption(), [this](const ThemeColors& c) {
        return m_model->selection().empty() ? c.faint : c.fg;
    });
    bar->addWidget(row({m_selectAll, m_selectNone, nullptr, m_countText}));
    m_stopSelected = new ThemedButton("Stop selected apps", ButtonStyle::secondary);
    connect(m_stopSelected, &QAbstractButton::clicked, this, [this] { requestBatchStop(); });
    m_forceFailed = new ThemedButton("Force Quit failed apps", ButtonStyle::ghost);
    connect(m_forceFailed, &QAbstractButton::clicked, this, [this] { requestForceFailures(); });
    bar->addWidget(row({m_stopSelected, m_forceFailed, nullptr}));
    m_didntStop = text(
        QString(), AppFont::caption(), [](const ThemeColors& c) { return c.warn; },
        ThemedText::Wrap::wrap);
    bar->addWidget(m_didntStop);
    put(m_byAppCard, m_selectionBar);
    host->layout()->addWidget(m_byAppCard);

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

QString NetworkView::selectionCountText(std::size_t picks, std::ptrdiff_t hidden)
{
    if (picks == 0)
        return "Nothing picked";
    QString count = QString::number(picks) + " picked";
    if (hidden >= 1)
        count += " (" + QString::number(hidden) + " hidden by this filter)";
    return count;
}

void NetworkView::updateByApp(const NetworkSnapshot& snapshot)
{
    const bool empty = !snapshot.perAppAvailable || snapshot.apps.empty();
    m_byAppEmpty->setVisible(empty);
    m_byAppCard->setVisible(!empty);
    if (empty)
        return;
    const bool canStop = snapshot.terminationAvailable;
    const auto apps = visibleApps();
    const auto all = snapshot.appsByTotal();
    const std::int64_t maxTotal = all.empty() ? 1 : all.front().totalBytes();
    const auto& selection = m_model->selection();
    const auto& terminating = m_model->terminating();

    m_guide->parentWidget()->setVisible(canStop);
    m_tableHeader->setShowsCheckbox(canStop);
    m_noMatch->parentWidget()->setVisible(apps.empty());

    m_shownAppOrder.clear();
    for (const auto& app : apps)
        m_shownAppOrder.push_back(app.id);
    NetworkAppListModel::State state;
    state.apps = apps;
    state.maxTotal = maxTotal;
    state.canStop = canStop;
    state.expanded = m_expanded;
    state.selection = selection;
    state.terminating = terminating;
    // What became of a stop stands under its row while the page's message still says it.
    const auto& message = m_model->actionMessage();
    for (const auto& [id, note] : m_notes)
        if (message && *message == note)
            state.notes[id] = note;
    for (const auto& failed : m_model->lastStopFailures())
        state.notes.emplace(failed.id, "Didn't stop when asked.");
    m_appItems->setState(std::move(state));
    m_appList->fitToRows();
    bool busy = false;
    for (int row = 0; row < m_appItems->rowCount(); ++row)
        busy = busy || m_appItems->row(row).isBusy;
    m_appList->setAnimating(busy);

    const auto other = otherTraffic(snapshot);
    const bool showsOther = m_filter != "idle" && other.has_value();
    m_otherGroup->setVisible(showsOther);
    if (showsOther)
        m_otherRow->setState(*other, canStop);

    m_selectionBar->setVisible(canStop);
    if (!canStop)
        return;
    const auto selectable = NetworkSelection::selectableIDs(apps);
    const auto hidden = m_model->hiddenSelectionCount(apps);
    m_selectAll->setEnabled(!selectable.empty());
    m_selectNone->setEnabled(!selection.empty());
    setText(m_countText, selectionCountText(selection.size(), hidden));
    m_countText->update();
    m_stopSelected->setEnabled(!selection.empty() && !m_model->isBatchStopping());
    const auto& failures = m_model->lastStopFailures();
    m_forceFailed->setVisible(!failures.empty());
    m_forceFailed->setEnabled(!m_model->isBatchStopping());
    m_forceFailed->setToolTip(
        failures.size() == 1
            ? "Ends the app that didn't stop politely. Anything unsaved in it is lost."
            : "Ends the apps that didn't stop politely. Anything unsaved in them is lost.");
    m_didntStop->setVisible(!failures.empty());
    if (!failures.empty()) {
        QStringList names;
        for (const auto& app : failures)
            names << qs(app.appName);
        setText(m_didntStop, "Didn't stop: " + names.join(", ") + ".");
    }
    m_clearKey->setEnabled(!selection.empty());
}

QWidget* NetworkView::buildProcesses()
{
    auto* host = column(16);
    m_processesEmpty = emptyCard("No active processes", "Nothing is using the network right now.",
                                 "list.bullet.rectangle");
    host->layout()->addWidget(m_processesEmpty);
    m_processesCard = card(16, 0);
    m_processCount = text(QString(), AppFont::caption(), muted);
    put(m_processesCard, row({eyebrow("Process"), nullptr, m_processCount}));
    put(m_processesCard, padded(new NetworkRule(Qt::Horizontal), 4, 4));
    put(m_processesCard,
        new MonoColumnHeader({MonoColumn(QStringLiteral("Process · pid · connections")),
                              MonoColumn(QStringLiteral("Down / up"),
                                         double(NetworkProcessDelegate::ratesWidth),
                                         Qt::AlignRight),
                              MonoColumn(QStringLiteral("Stop"),
                                         double(NetworkProcessDelegate::stopWidth),
                                         Qt::AlignRight)}));
    m_processItems = new NetworkProcessListModel(this);
    m_processList = new NetworkListView;
    m_processList->setObjectName(QStringLiteral("varnelle.network.processList"));
    m_processList->setAccessibleName(QStringLiteral("Processes using the network"));
    m_processList->setModel(m_processItems);
    m_processList->setItemDelegate(new NetworkProcessDelegate(*m_processItems, m_processList));
    m_processList->installEventFilter(this);
    m_processList->onClick = [this](int row, Qt::KeyboardModifiers, QPoint at) {
        const QRect rect = m_processList->visualRect(m_processItems->index(row));
        if (at != NetworkListView::keyPoint && !NetworkProcessDelegate::stopRect(rect).contains(at))
            return;
        stopListedProcess(m_processItems->row(row).process);
    };
    m_processList->onKey = [this](int row, int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_Delete && key != Qt::Key_Backspace)
            return false;
        stopListedProcess(m_processItems->row(row).process);
        return true;
    };
    put(m_processesCard, m_processList);
    host->layout()->addWidget(m_processesCard);
    return host;
}

void NetworkView::updateProcesses(const NetworkSnapshot& snapshot)
{
    auto processes = snapshot.allProcesses();
    std::stable_sort(processes.begin(), processes.end(),
                     [](const auto& a, const auto& b) { return a.totalBytes() > b.totalBytes(); });
    m_processesEmpty->setVisible(processes.empty());
    m_processesCard->setVisible(!processes.empty());
    // Rows keep their order while the pointer is over them, so nothing moves under a click.
    if (m_processRowsHeld)
        processes = keptOrder(std::move(processes), m_processItems->keys(),
                              [](const NetworkProcessUsage& p) {
                                  return NetworkKeyedListModel::processKey(p);
                              });
    setText(m_processCount, QString::number(processes.size()) + " using the network");
    const auto& terminating = m_model->terminating();
    m_processItems->setProcesses(processes, snapshot.terminationAvailable, terminating);
    m_processList->fitToRows();
    m_processList->setAnimating(std::any_of(processes.begin(), processes.end(), [&](const auto& p) {
        return terminating.contains(p.pid);
    }));
}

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

void NetworkView::clickAppRow(int row, Qt::KeyboardModifiers modifiers, QPoint at)
{
    if (row < 0 || row >= m_appItems->rowCount())
        return;
    const auto r = m_appItems->row(row);
    const QRect rect = m_appList->visualRect(m_appItems->index(row));
    const bool canStop = m_appItems->state().canStop;
    const bool byKey = at == NetworkListView::keyPoint;
    if (r.isProcess) {
        if (r.process && (byKey || NetworkAppDelegate::stopRect(rect).contains(at)))
            stopListedProcess(*r.process);
        return;
    }
    const auto* app = findApp(r.app.id);
    if (!app)
        return;
    if (canStop && !byKey && NetworkAppDelegate::stopRect(rect).contains(at)) {
        requestStopApp(*app);
        return;
    }
    const bool picking = modifiers.testFlag(Qt::ControlModifier) ||
                         modifiers.testFlag(Qt::ShiftModifier) ||
                         (!byKey && NetworkAppDelegate::checkRect(rect).contains(at));
    if (canStop && picking) {
        pick(*app, modifiers.testFlag(Qt::ShiftModifier));
        return;
    }
    toggle(*app);
}

bool NetworkView::keyOnAppRow(int row, int key, Qt::KeyboardModifiers modifiers)
{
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

void NetworkView::pick(const NetworkAppUsage& app, bool extend)
{
    const auto shown = visibleApps();
    const auto at = [&](const std::string& id) {
        return std::find_if(shown.begin(), shown.end(), [&](const auto& a) { return a.id == id; });
    };
    if (extend && m_pickAnchor && at(*m_pickAnchor) != shown.end() && at(app.id) != shown.end()) {
        // Shift picks every app from the last one picked or unpicked to this one.
        auto from = at(*m_pickAnchor);
        auto to = at(app.id);
        if (from > to)
            std::swap(from, to);
        auto selection = m_model->selection();
        for (auto it = from; it <= to; ++it)
            if (it->isTerminable)
                selection.insert(it->id);
        m_model->setSelection(std::move(selection));
        return;
    }
    m_pickAnchor = app.id;
    m_model->toggleSelection(app);
}

QWidget* NetworkView::buildHeatmap()
{
    auto* host = column(16);
    m_heatEmpty = emptyCard("Nothing to map yet",
                            "Apps appear here as soon as they send or receive data.",
                            "square.grid.3x3");
    host->layout()->addWidget(m_heatEmpty);
    m_heatContent = column(16);
    auto* grid = card(16, 12);
    // The title, and at its far end the legend: five steps of the heat colour, low to high.
    auto* swatches = new HeatLegend;
    put(grid, row({eyebrow("Bandwidth heatmap"), nullptr, text("Low", AppFont::caption(), faint),
                   swatches, text("High", AppFont::caption(), faint)},
                  4));
    auto* cells = new QWidget;
    m_heatGrid = new QGridLayout(cells);
    m_heatGrid->setContentsMargins(0, 0, 0, 0);
    m_heatGrid->setSpacing(8);
    put(grid, cells);
    m_heatContent->layout()->addWidget(grid);
    auto* share = card(16, 8);
    put(share, eyebrow("Share of total data"));
    m_strip = new ProportionStrip;
    put(share, m_strip);
    m_heatContent->layout()->addWidget(share);
    host->layout()->addWidget(m_heatContent);
    return host;
}

void NetworkView::updateHeatmap(const NetworkSnapshot& snapshot)
{
    const bool empty = !snapshot.perAppAvailable || snapshot.apps.empty();
    m_heatEmpty->setVisible(empty);
    m_heatContent->setVisible(!empty);
    if (empty)
        return;
    const auto apps = snapshot.appsByTotal();
    const auto max = apps.front().totalBytes();
    std::map<std::string, HeatCell*> kept;
    std::vector<std::string> order;
    for (const auto& app : apps) {
        if (kept.contains(app.id))
            continue;
        HeatCell* cell = nullptr;
        if (const auto it = m_heatCells.find(app.id); it != m_heatCells.end()) {
            cell = it->second;
            m_heatCells.erase(it);
        } else {
            cell = new HeatCell;
            connect(cell, &QAbstractButton::clicked, this, [this, id = app.id] {
                if (const auto* found = findApp(id))
                    openApp(*found);
            });
        }
        cell->setState(app, NetworkHeat::intensity(app.totalBytes(), max));
        kept.emplace(app.id, cell);
        order.push_back(app.id);
    }
    for (auto& [id, cell] : m_heatCells) {
        m_heatGrid->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    m_heatCells = std::move(kept);
    if (order != m_heatOrder) {
        m_heatOrder = std::move(order);
        m_heatColumns = 0; // placed afresh
    }
    placeHeatCells();
    auto shareApps = apps;
    if (shareApps.size() > 10)
        shareApps.resize(10);
    m_strip->setApps(shareApps);
}

void NetworkView::placeHeatCells()
{
    // As many columns of at least 150 as the card's width holds.
    const int available = std::max(0, width() - 48 - 32);
    const int columns = std::max(1, (available + 8) / (150 + 8));
    if (columns == m_heatColumns)
        return;
    m_heatColumns = columns;
    for (const auto& id : m_heatOrder)
        m_heatGrid->removeWidget(m_heatCells.at(id));
    for (int c = 0; c < m_heatGrid->columnCount(); ++c)
        m_heatGrid->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < m_heatOrder.size(); ++i) {
        auto* cell = m_heatCells.at(m_heatOrder[i]);
        m_heatGrid->addWidget(cell, int(i) / columns, int(i) % columns);
        cell->show();
    }
    for (int c = 0; c < columns; ++c)
        m_heatGrid->setColumnStretch(c, 1);
}

QWidget* NetworkView::buildLive()
{
    auto* host = column(16);
    auto* readout = card(16);
    m_liveDown =
        new LiveDial("arrow.down", "Download", [](const ThemeColors& c) { return c.info; });
    m_liveUp = new LiveDial("arrow.up", "Upload", [](const ThemeColors& c) { return c.accent2; });
    m_liveConnections = new LiveDial("dot.radiowaves.left.and.right", "Connections",
                                     [](const ThemeColors& c) { return c.success; });
    m_liveRule = new NetworkRule(Qt::Vertical, 56);
    put(readout, row({m_liveDown, new NetworkRule(Qt::Vertical, 56), m_liveUp, m_liveRule,
                      m_liveConnections, nullptr},
                     16));
    m_liveLocal = text(QString(), AppFont::caption(), muted, ThemedText::Wrap::wrap);
    m_liveLocal->setObjectName(QStringLiteral("network.localTraffic"));
    put(readout, m_liveLocal);
    host->layout()->addWidget(readout);

    auto* historyCard = card(16, 8);
    m_rangePicker = new HistoryRangePicker({"1 min", "5 min"},
                                           m_historyRange == HistoryRange::oneMinute ? 0 : 1);
    connect(m_rangePicker, &HistoryRangePicker::currentIndexChanged, this, [this](int index) {
        setHistoryRange(index == 0 ? HistoryRange::oneMinute : HistoryRange::fiveMinutes);
    });
    put(historyCard, row({eyebrow("Speed history"), nullptr, m_rangePicker}));
    m_chart = new HistoryChart;
    m_chart->setPlotHeight(96);
    m_chart->setFormat([](double value) {
        return rate(static_cast<std::int64_t>(std::isfinite(value) ? value : 0));
    });
    put(historyCard, m_chart);
    put(historyCard, text("Recorded while Varnelle is open — download and upload, measured every "
                          "two seconds.",
                          AppFont::caption(), faint, ThemedText::Wrap::wrap));
    host->layout()->addWidget(historyCard);

    m_activityCard = card(16, 8);
    put(m_activityCard, eyebrow("Active right now"));
    m_activeLines = new KeyedColumn(0);
    put(m_activityCard, m_activeLines);
    m_liveEmpty = text(QString(), AppFont::body(), muted);
    put(m_activityCard, padded(m_liveEmpty, 8, 8));
    host->layout()->addWidget(m_activityCard);
    return host;
}

void NetworkView::updateLive(const NetworkSnapshot& snapshot)
{
    m_liveDown->setText(qs(snapshot.throughput.downloadDisplay()));
    m_liveUp->setText(qs(snapshot.throughput.uploadDisplay()));
    m_liveConnections->setText(QString::number(snapshot.totalConnectionCount()));
    m_liveConnections->setVisible(snapshot.perAppAvailable);
    m_liveRule->setVisible(snapshot.perAppAvailable);
    showLocalLine(m_liveLocal);
    updateHistory();

    m_activityCard->setVisible(snapshot.perAppAvailable);
    if (!snapshot.perAppAvailable)
        return;
    std::vector<NetworkAppUsage> active;
    for (const auto& app : snapshot.appsByRate())
        if (app.throughput.isMeasured && app.throughput.totalBytesPerSec() >= 1)
            active.push_back(app);
    const auto other = otherTraffic(snapshot);
    std::vector<std::string> keys;
    for (const auto& app : active)
        keys.push_back(app.id);
    if (other)
        keys.push_back(otherKey);
    const bool none = keys.empty();
    m_liveEmpty->parentWidget()->setVisible(none);
    if (none)
        setText(m_liveEmpty, qs(NetworkCopy::liveEmptyMessage(snapshot.apps)));
    m_activeLines->sync(
        keys, [](const std::string&) -> QWidget* { return new ActiveAppLine; },
        [&](const std::string& id, QWidget* w) {
            auto* line = static_cast<ActiveAppLine*>(w);
            if (id == otherKey) {
                line->setState("Other traffic", {}, true, other->downloadBytesPerSec,
                               other->uploadBytesPerSec);
                return;
            }
            for (const auto& app : active)
                if (app.id == id)
                    line->setState(qs(app.appName), app.iconSymbol, false,
                                   app.throughput.downloadBytesPerSec,
                                   app.throughput.uploadBytesPerSec);
        });
}

void NetworkView::showLocalLine(ThemedText* line)
{
    const auto local = NetworkMonitorModel::localTrafficLine(m_model->localRate());
    line->setVisible(local.has_value());
    if (local)
        setText(line, qs(*local));
}

double NetworkView::windowSeconds(HistoryRange range)
{
    return range == HistoryRange::oneMinute ? 60 : 300;
}

std::vector<HistorySeries> NetworkView::historySeries(const SampleRing<NetworkRateSample>& ring,
                                                      HistoryRange range, double now,
                                                      const ThemeColors& colors)
{
    std::vector<HistorySeries::Run> down, up;
    for (const auto& segment :
         ring.segments(windowSeconds(range), now, NetworkRateHistory::breakAfter)) {
        auto& d = down.emplace_back();
        auto& u = up.emplace_back();
        for (const auto& sample : segment) {
            d.emplace_back(sample.at, double(sample.value.downBytesPerSec));
            u.emplace_back(sample.at, double(sample.value.upBytesPerSec));
        }
    }
    return {HistorySeries("down", "Download", colors.info, down),
            HistorySeries("up", "Upload", colors.accent2, up)};
}

QString NetworkView::historySummary(const SampleRing<NetworkRateSample>& ring, HistoryRange range,
                                    double now)
{
    const auto window = ring.window(windowSeconds(range), now);
    QString summary = "Internet speed over ";
    summary += range == HistoryRange::oneMinute ? "the last minute" : "the last 5 minutes";
    summary += ". ";
    if (!window.empty()) {
        const auto& latest = window.back().value;
        summary += "Latest " + rate(latest.downBytesPerSec) + " down, " +
                   rate(latest.upBytesPerSec) + " up. ";
    }
    std::int64_t fastest = 0;
    for (const auto& sample : window)
        fastest = std::max(fastest, sample.value.downBytesPerSec + sample.value.upBytesPerSec);
    summary += "Fastest combined " + rate(fastest) + ".";
    return summary;
}

std::vector<double> NetworkView::sparklineBars(const std::vector<std::int64_t>& totals)
{
    std::vector<double> bars;
    if (totals.empty())
        return bars;
    const std::int64_t largest = *std::max_element(totals.begin(), totals.end());
    for (const auto total : totals)
        bars.push_back(largest > 0 ? double(total) / double(largest) : 0.0);
    return bars;
}

void NetworkView::updateSparkline()
{
    if (!m_sparkline)
        return;
    const auto& snapshot = m_model->snapshot();
    const NetworkThroughput t = snapshot ? snapshot->throughput : NetworkThroughput();
    m_sparkline->setState(
        sparklineBars(m_history ? m_history->recentTotals() : std::vector<std::int64_t>()),
        themeColors(this).info,
        t.isMeasured ? rate(std::max<std::int64_t>(0, t.downloadBytesPerSec))
                     : qs(NetworkThroughput::measuringPlaceholder),
        t.isMeasured ? "down now · " + rate(std::max<std::int64_t>(0, t.uploadBytesPerSec)) + " up"
                     : QString("measuring your connection"));
}

void NetworkView::updateHistory()
{
    updateSparkline();
    if (!m_chart || !m_chart->isVisibleTo(this))
        return;
    static const SampleRing<NetworkRateSample> none;
    const auto& ring = m_history ? m_history->ring() : none;
    const double now = monotonicNow();
    m_chart->setData(historySeries(ring, m_historyRange, now, themeColors(this)),
                     windowSeconds(m_historyRange), now);
    m_chart->setAccessibilitySummary(historySummary(ring, m_historyRange, now));
}

std::optional<int> NetworkView::appRowIndex(const std::string& id) const
{
    if (!m_appItems)
        return std::nullopt;
    return m_appItems->rowOfApp(id);
}

void NetworkView::toggle(const NetworkAppUsage& app)
{
    if (!m_expanded.erase(app.id))
        m_expanded.insert(app.id);
    updatePage();
}

bool NetworkView::byAppFocused() const
{
    if (!m_byAppCard)
        return false;
    const auto* focus = QApplication::focusWidget();
    return focus && (focus == m_byAppCard || m_byAppCard->isAncestorOf(focus));
}

void NetworkView::selectAllVisibleApps()
{
    if (!m_model->snapshot())
        return;
    m_model->selectAllVisible(visibleApps());
}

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
    if (!m_pendingScroll || m_mode->mode() != PageMode::advanced ||
        m_model->phase() != NetworkMonitorModel::Phase::loaded)
        return;
    // The row is laid out once the event loop turns; scroll then.
    QTimer::singleShot(0, this, [this, id = *m_pendingScroll] {
        if (m_pendingScroll != id)
            return;
        m_pendingScroll.reset();
        const auto row = appRowIndex(id);
        if (!row || !m_appList)
            return;
        for (QWidget* w = this; w; w = w->parentWidget())
            if (w->layout())
                w->layout()->activate();
        const QModelIndex index = m_appItems->index(*row);
        m_appList->setCurrentIndex(index);
        const QRect rect = m_appList->visualRect(index);
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                const QPoint at =
                    m_appList->viewport()->mapTo(scroll->widget(), rect.center());
                scroll->ensureVisible(at.x(), at.y(), 0, rect.height() / 2 + 48);
                break;
            }
        m_appList->setFocus(Qt::OtherFocusReason);
    });
}

SheetDialog* NetworkView::openQuestion(const QString& title, const QString& message,
                                       std::vector<SheetButton> buttons, const QStringList& targets)
{
    if (m_sheet)
        m_sheet->closeQuietly();
    ConfirmationSheet::Content content;
    content.title = title;
    content.text = message;
    // The names come from processes and desktop entries: each stays on its own line, and no
    // direction mark inside one can reorder the words around it.
    for (const auto& target : targets)
        content.items.push_back(isolatedName(target));
    content.buttons.push_back({QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, {}, {}});
    for (auto& b : buttons)
        content.buttons.push_back({b.title,
                                   b.style == ButtonStyle::primary
                                       ? ConfirmationSheet::Role::action
                                       : ConfirmationSheet::Role::alternative,
                                   std::move(b.act),
                                   {}});
    auto* sheet = new ConfirmationSheet(this, std::move(content));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName("varnelle.network.sheet");
    sheet->setWindowTitle(title);
    m_sheet = sheet;
    sheet->open();
    return sheet;
}

SheetDialog* NetworkView::openSheet() const
{
    // A sheet that was answered is gone, even before its widget is deleted.
    return m_sheet && m_sheet->isVisible() ? m_sheet.data() : nullptr;
}

QString NetworkView::sheetTitle() const
{
    return m_sheet ? m_sheet->content().title : QString();
}

QString NetworkView::sheetMessage() const
{
    return m_sheet ? m_sheet->content().text : QString();
}

QAbstractButton* NetworkView::sheetButton(const QString& title) const
{
    if (!m_sheet)
        return nullptr;
    for (auto* b : m_sheet->findChildren<QAbstractButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

QString NetworkView::stopTitle(const std::optional<NetworkProcessUsage>& process)
{
    return "Stop " + (process ? qs(process->name) : QString("process")) + "?";
}

QString NetworkView::stopMessage(const std::optional<NetworkProcessUsage>& process, bool polite)
{
    const QString name = process ? qs(process->name) : QString("this process");
    const QString pid = process ? QString::number(process->pid) : QString("?");
    if (polite)
        return "Varnelle will ask " + name + " to quit (pid " + pid +
               "), the same as choosing Quit in its menu. If it has unsaved work it may ask you "
               "to save; if it can't, that work may be lost.";
    // Only a terminate signal reaches it: it gets no chance to ask about unsaved work, and the
    // question does not pretend it will.
    return "Varnelle will ask " + name + " to quit (pid " + pid +
           "). It won't get a chance to ask you to save, so anything unsaved in it may be lost.";
}

QString NetworkView::batchTitle(std::size_t count)
{
    return "Stop " + QString::number(count) + (count == 1 ? " app?" : " apps?");
}

QString NetworkView::batchMessage(const std::vector<std::string>& hiddenNames)
{
    QString message = "This stops the app itself — not a bandwidth limit — for every app you've "
                      "checked. Each one is asked to quit first; Varnelle confirms it actually "
                      "closed before calling it stopped.";
    if (!hiddenNames.empty()) {
        QStringList names;
        for (const auto& name : hiddenNames)
            names << qs(name);
        message += " Also picked but hidden by the filter: " + names.join(", ") + ".";
    }
    return message;
}

QString NetworkView::forceTitle(std::size_t count)
{
    return "Force Quit " + QString::number(count) + (count == 1 ? " app?" : " apps?");
}

QString NetworkView::forceMessage(const std::vector<NetworkAppUsage>& failures)
{
    QStringList names;
    for (const auto& app : failures)
        names << qs(app.appName);
    return names.join(", ") + " didn't stop when asked politely. Force Quit ends " +
           (failures.size() == 1 ? "it" : "them") + " immediately — anything unsaved is lost.";
}

QCoro::Task<> NetworkView::confirmStop(NetworkProcessUsage process, bool askFirst)
{
    QPointer<NetworkView> self(this);
    // Which way the stop will go decides what the question may promise.
    const bool polite = co_await m_model->quitsPolitely(process);
    if (!self || !isVisible())
        co_return;
    if (!askFirst && polite) {
        stopAndNote(process);
        co_return;
    }
    openQuestion(stopTitle(process), stopMessage(process, polite),
                 {{"Stop process", ButtonStyle::primary, [this, process] { stopAndNote(process); }}});
}

QCoro::Task<> NetworkView::stopAndNote(NetworkProcessUsage process)
{
    QPointer<NetworkView> self(this);
    std::optional<std::string> appID;
    if (m_model->snapshot())
        for (const auto& app : m_model->snapshot()->apps)
            for (const auto& p : app.processes)
                if (p.pid == process.pid && p.startedAt == process.startedAt)
                    appID = app.id;
    if (appID)
        m_notes.erase(*appID);
    co_await m_model->terminate(process);
    if (!self)
        co_return;
    // The outcome stands under the app's row as well as in the banner.
    if (appID && m_model->actionMessage())
        m_notes[*appID] = *m_model->actionMessage();
    scheduleUpdate();
}

void NetworkView::requestStop(const NetworkProcessUsage& process)
{
    confirmStop(process, true);
}

void NetworkView::requestStopApp(const NetworkAppUsage& app)
{
    if (const auto target = NetworkStopPlan::singleTarget(app))
        confirmStop(*target, false);
}

void NetworkView::requestBatchStop()
{
    const auto visible = visibleApps();
    std::vector<std::string> hidden;
    if (m_model->snapshot())
        for (const auto& app : m_model->snapshot()->apps)
            if (m_model->selection().contains(app.id) &&
                std::none_of(visible.begin(), visible.end(),
                             [&](const auto& v) { return v.id == app.id; }))
                hidden.push_back(app.appName);
    QStringList names;
    for (const auto& name : m_model->pickedNames())
        names << qs(name);
    openQuestion(
        batchTitle(m_model->selection().size()), batchMessage(hidden),
        {{"Stop selected apps", ButtonStyle::primary, [this] { m_model->stopSelected(); }}}, names);
}

void NetworkView::requestForceFailures()
{
    openQuestion(forceTitle(m_model->lastStopFailures().size()),
                 forceMessage(m_model->lastStopFailures()),
                 {{"Force Quit", ButtonStyle::primary, [this] { m_model->forceStopFailures(); }}});
}

void NetworkView::showRecoveryIfAny()
{
    const auto& recovery = m_model->pendingRecovery();
    if (!recovery || recovery->id == m_shownRecoveryID)
        return;
    m_shownRecoveryID = recovery->id;
    const auto r = *recovery;
    std::vector<SheetButton> buttons{
        {"Try Quit Again", ButtonStyle::secondary, [r] { r.retry(); }}};
    if (r.offersForce)
        buttons.push_back({"Force Quit", ButtonStyle::primary, [r] { r.force(); }});
    auto* sheet = openQuestion(
        qs(r.name) + " is still open",
        qs(QuitCoordinator::recoveryDialogMessage(r.name, r.offersForce, AppConfig::deviceNoun)),
        std::move(buttons));
    connect(sheet, &QDialog::finished, this, [this, id = r.id] {
        if (m_model->pendingRecovery() && m_model->pendingRecovery()->id == id)
            m_model->clearPendingRecovery();
    });
}

} // namespace varnelle
