#include "features/network/NetworkView.h"

#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/HumanScale.h"
#include "features/network/NetworkRules.h"
#include "monitor/NetworkRateHistory.h"
#include "monitor/QuitCoordinator.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/AppFont.h"
#include "ui/ChapterTile.h"
#include "ui/EmptyState.h"
#include "ui/GlassCard.h"
#include "ui/GlassChip.h"
#include "ui/SectionHeader.h"
#include "ui/StatTile.h"
#include "ui/ThemeColors.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/ThemedWidget.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/PageMode.h"
#include "ui/scan/VerdictCard.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace varnelle {

namespace {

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

const auto fg = [](const ThemeColors& c) { return c.fg; };
const auto muted = [](const ThemeColors& c) { return c.muted; };
const auto faint = [](const ThemeColors& c) { return c.faint; };

QString eyebrowText(const QString& value)
{
    return value.toUpper();
}

// A share of the largest figure: a rounded track with a gradient fill, never thinner than a
// sliver so that a zero still reads as a bar.
class UsageBar : public ThemedWidget {
public:
    explicit UsageBar(double fraction) : m_fraction(std::clamp(fraction, 0.0, 1.0))
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(colors().surface);
        p.drawRoundedRect(track, 3, 3);
        QRectF fill = track;
        fill.setWidth(std::max(4.0, m_fraction * track.width()));
        QLinearGradient gradient(fill.topLeft(), fill.topRight());
        gradient.setColorAt(0, colors().accent);
        gradient.setColorAt(1, colors().accent2);
        p.setBrush(gradient);
        p.drawRoundedRect(fill, 3, 3);
    }

private:
    double m_fraction;
};

// One heatmap cell: the app's share of the heaviest app as the strength of the tint.
class HeatCell : public ThemedWidget {
public:
    HeatCell(QString name, QString value, double intensity)
        : m_name(std::move(name)), m_value(std::move(value)), m_intensity(intensity)
    {
        setMinimumSize(150, 64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = colors().info;
        tint.setAlphaF(0.12 + 0.78 * m_intensity);
        p.setPen(QPen(colors().border, 1));
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QColor ink = m_intensity > 0.55 ? colors().onAccent : colors().fg;
        p.setPen(ink);
        p.setFont(AppFont::subhead());
        const QRectF inner = QRectF(rect()).adjusted(10, 8, -10, -8);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignTop,
                   p.fontMetrics().elidedText(m_name, Qt::ElideRight, int(inner.width())));
        p.setFont(AppFont::mono());
        p.drawText(inner, Qt::AlignLeft | Qt::AlignBottom, m_value);
    }

private:
    QString m_name;
    QString m_value;
    double m_intensity;
};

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

// A card's content spans its width (rows carry their own flexible space).
void put(GlassCard* card, QWidget* content)
{
    card->contentLayout()->addWidget(content);
}

GlassCard* card(double padding = 16)
{
    auto* c = new GlassCard(12, padding);
    c->contentLayout()->setAlignment(Qt::Alignment());
    c->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return c;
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

QString bytes(std::int64_t value)
{
    return qs(formattedBytes(value));
}

QString rateText(const NetworkThroughput& t)
{
    return t.isMeasured ? qs(formattedRate(t.totalBytesPerSec()))
                        : qs(NetworkThroughput::measuringPlaceholder);
}

// Rates line up in one column whatever their length.
ThemedText* rateLabel(const NetworkThroughput& t)
{
    auto* label = new ThemedText(rateText(t), AppFont::mono(), fg, nullptr,
                                 ThemedText::Wrap::singleLine, Qt::AlignRight);
    label->setFixedWidth(90);
    return label;
}

} // namespace

NetworkView::NetworkView(NetworkMonitorModel::Dependencies deps, NetworkRateHistory* history,
                         OrbIntentStore* intents, std::shared_ptr<UserDefaults> defaults,
                         QWidget* parent)
    : QWidget(parent), m_model(new NetworkMonitorModel(std::move(deps), this)), m_history(history),
      m_mode(new SectionPageMode(Section::network, std::move(defaults), this))
{
    connect(m_mode, &SectionPageMode::modeChanged, this, [this] { rebuild(); });
    if (intents)
        m_orb = new OrbIntentPublisher(this, intents, orbIntent(*m_model));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);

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
    m_column->addStretch(1);

    connect(m_model, &NetworkMonitorModel::changed, this, [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuild();
        });
    });
    connect(m_model, &NetworkMonitorModel::snapshotCaptured, this, [this] {
        if (m_history && m_model->snapshot()) {
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            m_history->record(m_model->snapshot()->throughput, now);
        }
    });
    rebuild();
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
    if (m_dialog)
        m_dialog->reject();
}

void NetworkView::setFilter(std::string filter)
{
    m_filter = std::move(filter);
    rebuild();
}

void NetworkView::setSort(std::string sort)
{
    m_sort = std::move(sort);
    rebuild();
}

std::vector<NetworkAppUsage> NetworkView::visibleApps() const
{
    if (!m_model->snapshot())
        return {};
    return NetworkSorting::apply(m_sort, NetworkFilter::apply(m_filter, m_model->snapshot()->apps));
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
    return make(qs(formattedRate(snapshot->throughput.downloadBytesPerSec)) + " down now", true,
                true, check);
}

void NetworkView::syncChrome()
{
    if (m_orb)
        m_orb->setIntent(orbIntent(*m_model));
    if (m_liveChip) {
        m_liveChip->setOn(m_model->isLive());
    }
}

void NetworkView::rebuild()
{
    syncChrome();
    for (QWidget** old : {&m_tabBar, &m_filterRow, &m_banner, &m_content}) {
        if (*old) {
            (*old)->hide();
            (*old)->deleteLater();
            *old = nullptr;
        }
    }
    int at = 1;
    // Tab bar.
    const bool advanced = m_mode->mode() == PageMode::advanced;
    m_tabBar = new QWidget(this);
    m_tabBar->setVisible(advanced);
    {
        auto* layout = new QHBoxLayout(m_tabBar);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const auto tab : m_model->visibleTabs()) {
            auto* chip = new GlassChip(qs(NetworkMonitorModel::title(tab)), std::nullopt,
                                       tab == m_model->effectiveTab(),
                                       [this, tab] { m_model->setTab(tab); });
            layout->addWidget(chip);
        }
        layout->addStretch(1);
        m_tabBar->setEnabled(m_model->isAvailable());
        if (!m_model->isAvailable()) {
            auto* dim = new QGraphicsOpacityEffect(m_tabBar);
            dim->setOpacity(0.4);
            m_tabBar->setGraphicsEffect(dim);
        }
    }
    m_column->insertWidget(at++, m_tabBar);
    if (advanced && m_model->showsRowControls() &&
        (m_model->effectiveTab() == NetworkMonitorModel::Tab::byApp)) {
        m_filterRow = buildFilterRow(*m_model->snapshot());
        m_column->insertWidget(at++, m_filterRow);
    }
    if (const auto& message = m_model->actionMessage()) {
        auto* banner = card(12);
        auto* dismiss = new ThemedButton("Dismiss", ButtonStyle::ghost);
        connect(dismiss, &QAbstractButton::clicked, this,
                [this] { m_model->setActionMessage(std::nullopt); });
        auto* words = text(qs(*message), AppFont::body(), fg, ThemedText::Wrap::wrap);
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        l->addWidget(new SymbolView("info.circle.fill", 14,
                                    [](const ThemeColors& c) { return c.accentText; }));
        l->addWidget(words, 1);
        l->addWidget(dismiss);
        put(banner, line);
        m_banner = banner;
        m_column->insertWidget(at++, m_banner);
    }
    m_content = buildContent();
    m_column->insertWidget(at++, m_content);
    showRecoveryIfAny();
}

QWidget* NetworkView::buildFilterRow(const NetworkSnapshot& snapshot)
{
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const std::vector<std::pair<std::string, QString>> filters{
        {"all", "All"}, {"active", "Active now"}, {"idle", "Idle"}};
    for (const auto& [key, title] : filters) {
        const auto count = NetworkFilter::apply(key, snapshot.apps).size();
        layout->addWidget(new GlassChip(title + "  " + QString::number(count), std::nullopt,
                                        m_filter == key, [this, k = key] { setFilter(k); }));
    }
    layout->addStretch(1);
    layout->addWidget(text("Sort", AppFont::caption(), faint));
    const std::vector<std::pair<std::string, QString>> sorts{
        {"total", "Total"}, {"download", "Down"}, {"upload", "Up"}, {"rate", "Live rate"}};
    for (const auto& [key, title] : sorts)
        layout->addWidget(
            new GlassChip(title, std::nullopt, m_sort == key, [this, k = key] { setSort(k); }));
    return host;
}

QWidget* NetworkView::buildContent()
{
    using Phase = NetworkMonitorModel::Phase;
    switch (m_model->phase()) {
    case Phase::idle:
    case Phase::loading: {
        auto* c = card();
        auto* inner = new QWidget;
        auto* l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 24, 0, 24);
        l->setSpacing(12);
        l->addWidget(new BusyIndicator([](const ThemeColors& c) { return c.accent; }), 0,
                     Qt::AlignHCenter);
        l->addWidget(text("Reading network activity…", AppFont::body(), muted), 0,
                     Qt::AlignHCenter);
        put(c, inner);
        return c;
    }
    case Phase::unavailable: {
        auto* c = card();
        auto* state = new EmptyState(EmptyStateContent::unavailable(Section::network, "Linux"));
        state->setMinimumHeight(200);
        put(c, state);
        return c;
    }
    case Phase::error: {
        auto* c = card();
        auto* inner = new QWidget;
        auto* l = new QVBoxLayout(inner);
        l->setSpacing(12);
        auto* state = new EmptyState(
            EmptyStateContent{EmptyStateContent::Kind::info, "Couldn't read network activity",
                              qs(m_model->errorText()), "wifi.exclamationmark"});
        state->setMinimumHeight(180);
        l->addWidget(state);
        auto* retry = new ThemedButton("Try again", ButtonStyle::secondary);
        retry->setFixedWidth(160);
        connect(retry, &QAbstractButton::clicked, this, [this] { m_model->refresh(); });
        l->addWidget(retry, 0, Qt::AlignHCenter);
        put(c, inner);
        return c;
    }
    case Phase::loaded:
        break;
    }
    const auto& snapshot = m_model->snapshot();
    auto* host = new QWidget;
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    if (!snapshot)
        return host;
    if (!snapshot->perAppAvailable && snapshot->note) {
        auto* note = card(12);
        put(note, text("Per-app breakdown didn't load", AppFont::subhead(), fg));
        put(note, text(qs(*snapshot->note), AppFont::caption(), muted, ThemedText::Wrap::wrap));
        l->addWidget(note);
    }
    using Tab = NetworkMonitorModel::Tab;
    if (m_mode->mode() == PageMode::simple) {
        l->addWidget(buildSimple(*snapshot));
        return host;
    }
    switch (m_model->effectiveTab()) {
    case Tab::overview:
        l->addWidget(buildOverview(*snapshot));
        break;
    case Tab::byApp:
        l->addWidget(buildByApp(*snapshot));
        break;
    case Tab::processes:
        l->addWidget(buildProcesses(*snapshot));
        break;
    case Tab::heatmap:
        l->addWidget(buildHeatmap(*snapshot));
        break;
    case Tab::live:
        l->addWidget(buildLive(*snapshot));
        break;
    }
    auto* counting = card(12);
    put(counting, text(eyebrowText("How these numbers are counted"), AppFont::eyebrow(), faint));
    put(counting,
        text("Counted since the interface came up or the last reboot. Per-app figures are the TCP "
             "traffic of your own apps; other traffic (such as UDP, or other users' apps) counts "
             "only in the system total.",
             AppFont::caption(), muted, ThemedText::Wrap::wrap));
    l->addWidget(counting);
    return host;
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

QWidget* NetworkView::buildSimple(const NetworkSnapshot& snapshot)
{
    auto* host = new QWidget;
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    const auto& t = snapshot.throughput;
    auto* visual = new QWidget;
    auto* v = new QVBoxLayout(visual);
    v->setAlignment(Qt::AlignCenter);
    v->addWidget(text(t.isMeasured ? qs(formattedRate(t.downloadBytesPerSec))
                                   : qs(NetworkThroughput::measuringPlaceholder),
                      AppFont::monoLarge(), [](const ThemeColors& c) { return c.info; }),
                 0, Qt::AlignHCenter);
    v->addWidget(text(t.isMeasured ? "down now · " + qs(formattedRate(t.uploadBytesPerSec)) + " up"
                                   : QString("measuring your connection"),
                      AppFont::caption(), muted),
                 0, Qt::AlignHCenter);
    v->setContentsMargins(0, 0, 0, 0);
    visual->setFixedSize(200, 80);
    const bool live = m_model->isLive();
    l->addWidget(new VerdictCard(
        simpleHeadline(snapshot), simpleSupport(snapshot),
        VerdictAction{live ? "Pause live updates" : "Resume live updates", true, false,
                      [this, live] { m_model->setLive(!live); }},
        "Show every detail", [this] { m_mode->setMode(PageMode::advanced); }, visual));
    if (snapshot.perAppAvailable && !snapshot.apps.empty()) {
        auto apps = snapshot.appsByTotal();
        if (apps.size() > 4)
            apps.resize(4);
        const auto reference = apps.front().totalBytes();
        const auto& colors = themeColors(this);
        const std::array<QColor, 4> tints{colors.accent, colors.accent2, colors.info,
                                          colors.success};
        std::vector<ChapterTileContent> tiles;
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
        }
        l->addWidget(new ChapterTileGrid(std::move(tiles)));
    }
    return host;
}

QWidget* NetworkView::buildOverview(const NetworkSnapshot& snapshot)
{
    auto* host = new QWidget;
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);

    auto* totals = card();
    put(totals, row({text(eyebrowText("System total"), AppFont::eyebrow(), faint), nullptr,
                     text(qs(snapshot.totals.interfaceName), AppFont::caption(), muted)}));
    put(totals, row({new StatTile("Downloaded", bytes(snapshot.totals.downloadBytes), std::nullopt,
                                  std::nullopt),
                     new StatTile("Uploaded", bytes(snapshot.totals.uploadBytes), std::nullopt,
                                  std::nullopt),
                     new StatTile("Total", bytes(snapshot.totals.totalBytes()), std::nullopt,
                                  std::nullopt)},
                    12));
    l->addWidget(totals);

    auto* rates = card();
    auto dial = [](const QString& label, const QString& value, ThemedText::ColorRole role) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(text(value, AppFont::monoLarge(), std::move(role)));
        v->addWidget(text(label, AppFont::caption(), muted));
        return box;
    };
    std::vector<QWidget*> dials{dial("Down now", qs(snapshot.throughput.downloadDisplay()),
                                     [](const ThemeColors& c) { return c.info; }),
                                dial("Up now", qs(snapshot.throughput.uploadDisplay()),
                                     [](const ThemeColors& c) { return c.accent2; })};
    if (snapshot.perAppAvailable)
        dials.push_back(dial("Connections", QString::number(snapshot.totalConnectionCount()),
                             [](const ThemeColors& c) { return c.success; }));
    auto* dialRow = new QWidget;
    auto* dl = new QHBoxLayout(dialRow);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(32);
    for (auto* d : dials)
        dl->addWidget(d);
    dl->addStretch(1);
    put(rates, dialRow);
    if (const auto other = snapshot.unattributedRate(); other && other->totalBytesPerSec() >= 1)
        put(rates,
            text("Not attributed to an app: " + qs(formattedRate(other->downloadBytesPerSec)) +
                     " down, " + qs(formattedRate(other->uploadBytesPerSec)) + " up",
                 AppFont::caption(), faint));
    l->addWidget(rates);

    if (snapshot.perAppAvailable && !snapshot.apps.empty()) {
        auto top = snapshot.appsByTotal();
        if (top.size() > 6)
            top.resize(6);
        const auto max = top.front().totalBytes();
        auto* consumers = card();
        put(consumers,
            text(eyebrowText("Top consumers since each app started"), AppFont::eyebrow(), faint));
        for (const auto& app : top) {
            auto* entry = new QWidget;
            auto* v = new QVBoxLayout(entry);
            v->setContentsMargins(0, 3, 0, 3);
            v->setSpacing(3);
            auto* open = new ThemedButton(qs(app.appName), ButtonStyle::ghost);
            connect(open, &QAbstractButton::clicked, this, [this, app] { openApp(app); });
            v->addWidget(
                row({open, nullptr, text(bytes(app.totalBytes()), AppFont::mono(), muted)}));
            v->addWidget(new UsageBar(max >= 1 ? double(app.totalBytes()) / double(max) : 0));
            put(consumers, entry);
        }
        l->addWidget(consumers);
    }
    return host;
}

QWidget* NetworkView::buildByApp(const NetworkSnapshot& snapshot)
{
    if (!snapshot.perAppAvailable || snapshot.apps.empty())
        return emptyCard("No app has used the network yet",
                         "Apps appear here as soon as they send or receive data.",
                         "square.grid.2x2");
    const auto apps = visibleApps();
    const auto all = snapshot.appsByTotal();
    const std::int64_t maxTotal = all.empty() ? 1 : all.front().totalBytes();
    auto* c = card();
    put(c, text("Tick apps to stop several at once. Stopping ends the app itself — it is "
                "not a bandwidth limit.",
                AppFont::caption(), muted, ThemedText::Wrap::wrap));

    const auto& selection = m_model->selection();
    if (!selection.empty() || !m_model->lastStopFailures().empty()) {
        const auto hidden = m_model->hiddenSelectionCount(apps);
        QString count = QString::number(selection.size()) + " selected";
        if (hidden > 0)
            count += " (" + QString::number(hidden) + " hidden by the filter)";
        auto* stopAll = new ThemedButton("Stop selected", ButtonStyle::primary);
        stopAll->setEnabled(!selection.empty() && !m_model->isBatchStopping());
        connect(stopAll, &QAbstractButton::clicked, this, [this] { requestBatchStop(); });
        auto* clear = new ThemedButton("Clear", ButtonStyle::ghost);
        connect(clear, &QAbstractButton::clicked, this, [this] { m_model->clearSelection(); });
        std::initializer_list<QWidget*> parts{text(count, AppFont::subhead(), fg), nullptr, clear,
                                              stopAll};
        auto* bar = row(parts);
        if (!m_model->lastStopFailures().empty()) {
            auto* force = new ThemedButton("Force Quit " +
                                               QString::number(m_model->lastStopFailures().size()),
                                           ButtonStyle::secondary);
            force->setEnabled(!m_model->isBatchStopping());
            connect(force, &QAbstractButton::clicked, this, [this] { requestForceFailures(); });
            bar->layout()->addWidget(force);
        }
        put(c, bar);
    }
    for (const auto& app : apps) {
        auto* entry = new QWidget;
        entry->setObjectName(qs(app.id));
        auto* v = new QVBoxLayout(entry);
        v->setContentsMargins(0, 6, 0, 6);
        v->setSpacing(4);
        auto* pick = new QCheckBox;
        pick->setChecked(selection.contains(app.id));
        pick->setEnabled(app.isTerminable);
        connect(pick, &QCheckBox::clicked, this, [this, app] { m_model->toggleSelection(app); });
        auto* stop = new ThemedButton("Stop", ButtonStyle::secondary);
        const auto target = NetworkStopPlan::singleTarget(app);
        bool busy = false;
        for (const auto& p : app.processes)
            busy = busy || m_model->terminating().contains(p.pid);
        stop->setEnabled(target.has_value() && !busy);
        connect(stop, &QAbstractButton::clicked, this, [this, target] {
            if (target)
                requestStop(*target);
        });
        v->addWidget(row({pick, text(qs(app.appName), AppFont::body(), fg), nullptr,
                          text("↓ " + bytes(app.downloadBytes) + "  ↑ " + bytes(app.uploadBytes),
                               AppFont::mono(), muted),
                          rateLabel(app.throughput), stop}));
        v->addWidget(new UsageBar(maxTotal >= 1 ? double(app.totalBytes()) / double(maxTotal) : 0));
        put(c, entry);
    }
    if (apps.empty())
        put(c, text("No app matches this filter.", AppFont::body(), muted));
    if (const auto other = snapshot.unattributedRate(); other && other->totalBytesPerSec() >= 1)
        put(c, row({text("Other traffic", AppFont::body(), muted), nullptr,
                    text(rateText(*other), AppFont::mono(), muted)}));
    return c;
}

QWidget* NetworkView::buildProcesses(const NetworkSnapshot& snapshot)
{
    auto processes = snapshot.allProcesses();
    std::stable_sort(processes.begin(), processes.end(),
                     [](const auto& a, const auto& b) { return a.totalBytes() > b.totalBytes(); });
    if (processes.empty())
        return emptyCard("No active processes", "Nothing is using the network right now.",
                         "list.bullet.rectangle");
    auto* c = card();
    for (const auto& process : processes) {
        auto* stop = new ThemedButton("Stop", ButtonStyle::secondary);
        stop->setEnabled(process.isTerminable && !m_model->terminating().contains(process.pid));
        connect(stop, &QAbstractButton::clicked, this, [this, process] { requestStop(process); });
        put(c, row({text(qs(process.name), AppFont::body(), fg),
                    text("pid " + QString::number(process.pid), AppFont::caption(), faint), nullptr,
                    text("↓ " + bytes(process.downloadBytes) + "  ↑ " + bytes(process.uploadBytes),
                         AppFont::mono(), muted),
                    rateLabel(process.throughput), stop}));
    }
    return c;
}

QWidget* NetworkView::buildHeatmap(const NetworkSnapshot& snapshot)
{
    if (snapshot.apps.empty())
        return emptyCard("No app has used the network yet",
                         "Apps appear here as soon as they send or receive data.",
                         "square.grid.3x3.fill");
    const auto apps = snapshot.appsByTotal();
    const auto max = apps.front().totalBytes();
    auto* c = card();
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);
    const int columns = 4;
    for (std::size_t i = 0; i < apps.size(); ++i)
        g->addWidget(new HeatCell(qs(apps[i].appName), bytes(apps[i].totalBytes()),
                                  NetworkHeat::intensity(apps[i].totalBytes(), max)),
                     int(i) / columns, int(i) % columns);
    put(c, grid);
    return c;
}

QWidget* NetworkView::buildLive(const NetworkSnapshot& snapshot)
{
    auto* c = card();
    auto* pause = new ThemedButton(m_model->isLive() ? "Pause live updates" : "Resume live updates",
                                   ButtonStyle::secondary);
    connect(pause, &QAbstractButton::clicked, this,
            [this] { m_model->setLive(!m_model->isLive()); });
    put(c, row({text(eyebrowText("Live now"), AppFont::eyebrow(), faint), nullptr,
                text("↓ " + qs(snapshot.throughput.downloadDisplay()) + "   ↑ " +
                         qs(snapshot.throughput.uploadDisplay()),
                     AppFont::monoLarge(), fg),
                pause}));
    std::vector<NetworkAppUsage> active;
    for (const auto& app : NetworkRateOrdering::byRate(snapshot.apps))
        if (app.throughput.isActive())
            active.push_back(app);
    if (active.empty())
        put(c, text(qs(NetworkCopy::liveEmptyMessage(snapshot.apps)), AppFont::body(), muted));
    for (const auto& app : active)
        put(c, row({text(qs(app.appName), AppFont::body(), fg), nullptr,
                    text("↓ " + qs(app.throughput.downloadDisplay()) + "  ↑ " +
                             qs(app.throughput.uploadDisplay()),
                         AppFont::mono(), muted)}));
    return c;
}

QMessageBox* NetworkView::confirm(const QString& title, const QString& message)
{
    if (m_dialog)
        m_dialog->reject();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(message);
    box->setWindowTitle(title);
    m_dialog = box;
    return box;
}

QString NetworkView::stopTitle(const std::optional<NetworkProcessUsage>& process)
{
    return "Stop " + (process ? qs(process->name) : QString("process")) + "?";
}

QString NetworkView::stopMessage(const std::optional<NetworkProcessUsage>& process)
{
    // The request is a terminate signal: the app gets no chance to ask about unsaved work, and
    // the dialog does not pretend it will.
    return "Varnelle will ask " + (process ? qs(process->name) : QString("this process")) +
           " to quit (pid " + (process ? QString::number(process->pid) : QString("?")) +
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

void NetworkView::requestStop(const NetworkProcessUsage& process)
{
    auto* box = confirm(stopTitle(process), stopMessage(process));
    auto* stop = box->addButton("Stop process", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(stop, &QPushButton::clicked, this, [this, process] { m_model->terminate(process); });
    box->open();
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
    auto* box = confirm(batchTitle(m_model->selection().size()), batchMessage(hidden));
    auto* stop = box->addButton("Stop selected apps", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(stop, &QPushButton::clicked, this, [this] { m_model->stopSelected(); });
    box->open();
}

void NetworkView::requestForceFailures()
{
    auto* box = confirm(forceTitle(m_model->lastStopFailures().size()),
                        forceMessage(m_model->lastStopFailures()));
    auto* force = box->addButton("Force Quit", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(force, &QPushButton::clicked, this, [this] { m_model->forceStopFailures(); });
    box->open();
}

void NetworkView::showRecoveryIfAny()
{
    const auto& recovery = m_model->pendingRecovery();
    if (!recovery || recovery->id == m_shownRecoveryID)
        return;
    m_shownRecoveryID = recovery->id;
    auto* box = confirm(qs(recovery->name) + " is still open",
                        qs(QuitCoordinator::recoveryDialogMessage(
                            recovery->name, recovery->offersForce, AppConfig::deviceNoun)));
    auto* retry = box->addButton("Try Quit Again", QMessageBox::AcceptRole);
    QPushButton* force = nullptr;
    if (recovery->offersForce)
        force = box->addButton("Force Quit", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    const auto r = *recovery;
    connect(retry, &QPushButton::clicked, this, [r] { r.retry(); });
    if (force)
        connect(force, &QPushButton::clicked, this, [r] { r.force(); });
    connect(box, &QMessageBox::finished, this, [this, id = r.id] {
        if (m_model->pendingRecovery() && m_model->pendingRecovery()->id == id)
            m_model->clearPendingRecovery();
    });
    box->open();
}

void NetworkView::openApp(const NetworkAppUsage& app)
{
    m_filter = "all";
    m_model->setTab(NetworkMonitorModel::Tab::byApp);
    rebuild();
    if (auto* target = m_content ? m_content->findChild<QWidget*>(qs(app.id)) : nullptr)
        target->setFocus();
}

} // namespace varnelle
