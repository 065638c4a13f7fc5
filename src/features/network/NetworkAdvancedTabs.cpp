// The network page's Overview, Heatmap and Live tabs.

#include "features/network/NetworkView.h"

#include "core/network/NetworkThroughput.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkCards.h"
#include "features/network/NetworkOtherTraffic.h"
#include "features/network/NetworkRows.h"
#include "features/network/NetworkRules.h"
#include "features/network/NetworkWidgets.h"
#include "monitor/NetworkRateHistory.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/StatTile.h"
#include "ui/layout/Layouting.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QGridLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle {

using Tab = NetworkMonitorModel::Tab;

// Creates the tab's widgets and keeps pointers to those that updateOverview() refills. Texts start
// empty until a snapshot is shown.
QWidget* NetworkView::buildOverview()
{
    auto* host = NetworkCards::stack(16);
    auto* l = host->layout();

    auto* totals = NetworkCards::card(16, 12);
    m_interfaceName = new ThemedText(QString(), AppFont::caption(), &ThemeColors::muted, nullptr,
                                     ThemedText::Wrap::singleLine);
    NetworkCards::put(totals, Layouting::Row{Eyebrow::widget("System total"), Layouting::Stretch{},
                                             m_interfaceName}
                                  .spacing(8)
                                  .emerge());
    m_downloaded = new StatTile("Downloaded", QString(), std::nullopt, std::nullopt);
    m_uploaded = new StatTile("Uploaded", QString(), std::nullopt, std::nullopt);
    m_total = new StatTile("Total", QString(), std::nullopt, std::nullopt);
    NetworkCards::put(totals,
                      Layouting::Row{m_downloaded, m_uploaded, m_total}.spacing(12).emerge());
    NetworkCards::put(totals,
                      new ThemedText("Counted since the interface came up or the last reboot.",
                                     AppFont::caption(), &ThemeColors::faint, nullptr,
                                     ThemedText::Wrap::singleLine));
    l->addWidget(totals);

    auto* rates = NetworkCards::card(16, 8);
    m_overviewDown =
        new LiveDial("arrow.down", "Down now", [](const ThemeColors& c) { return c.info; });
    m_overviewUp =
        new LiveDial("arrow.up", "Up now", [](const ThemeColors& c) { return c.accent2; });
    m_overviewConnections = new LiveDial("dot.radiowaves.left.and.right", "Connections",
                                         [](const ThemeColors& c) { return c.success; });
    // Kept as a member, unlike the first separator, because it is hidden together with the
    // connections dial.
    m_overviewRule = new NetworkRule(Qt::Vertical, 48);
    NetworkCards::put(rates, Layouting::Row{m_overviewDown, new NetworkRule(Qt::Vertical, 48),
                                            m_overviewUp, m_overviewRule, m_overviewConnections,
                                            Layouting::Stretch{}}
                                 .spacing(16)
                                 .emerge());
    m_unattributed = new ThemedText(QString(), AppFont::caption(), &ThemeColors::faint, nullptr,
                                    ThemedText::Wrap::singleLine);
    NetworkCards::put(rates, m_unattributed);
    m_overviewLocal = NetworkCards::wideText(QString(), AppFont::caption(), &ThemeColors::muted);
    m_overviewLocal->setObjectName(QStringLiteral("network.localTraffic"));
    NetworkCards::put(rates, m_overviewLocal);
    l->addWidget(rates);

    m_consumersCard = NetworkCards::card(16, 8);
    NetworkCards::put(m_consumersCard, Eyebrow::widget("Top consumers since each app started"));
    m_consumers = new KeyedColumn(0);
    NetworkCards::put(m_consumersCard, m_consumers);
    l->addWidget(m_consumersCard);
    return host;
}

// Refills the widgets from one snapshot, so buildOverview() must have run first. The system totals
// and rates are set in any case; the connection count and the list of consumers are shown only
// with per-app data.
void NetworkView::updateOverview(const NetworkSnapshot& snapshot)
{
    m_interfaceName->setText(qs(snapshot.totals.interfaceName));
    m_downloaded->setValue(bytes(snapshot.totals.downloadBytes));
    m_uploaded->setValue(bytes(snapshot.totals.uploadBytes));
    m_total->setValue(bytes(snapshot.totals.totalBytes()));
    m_overviewDown->setText(qs(snapshot.throughput.downloadDisplay()));
    m_overviewUp->setText(qs(snapshot.throughput.uploadDisplay()));
    m_overviewConnections->setText(QString::number(snapshot.totalConnectionCount()));
    // The dial and the rule before it go together, otherwise a separator would be left at the end
    // of the row.
    m_overviewConnections->setVisible(snapshot.perAppAvailable);
    m_overviewRule->setVisible(snapshot.perAppAvailable);
    showLocalLine(m_overviewLocal);
    const auto other = otherTraffic(snapshot);
    m_unattributed->setVisible(other.has_value());
    if (other)
        m_unattributed->setText(
            "Not attributed to an app: " + qs(formattedRate(other->downloadBytesPerSec)) +
            " down, " + qs(formattedRate(other->uploadBytesPerSec)) + " up");

    // Also guards the front() call below, which needs at least one app.
    const bool consumers = snapshot.perAppAvailable && !snapshot.apps.empty();
    m_consumersCard->setVisible(consumers);
    if (!consumers)
        return;
    // Relies on appsByTotal() putting the largest first: cutting to six then keeps the biggest
    // consumers, and front() gives the total that the rows are measured against.
    auto top = snapshot.appsByTotal();
    if (top.size() > 6)
        top.resize(6);
    const auto max = top.front().totalBytes();
    // The keys carry the order of the rows, while the map lets the update callback find the app
    // that belongs to a key.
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
            // The handler keeps the id, not the app, because the row can outlive this snapshot.
            // The app is looked up at the click, and nothing opens if it is gone by then.
            connect(bar, &QAbstractButton::clicked, this, [this, id] {
                if (const auto* app = findApp(id))
                    openApp(*app);
            });
            return bar;
        },
        [&](const std::string& id, QWidget* w) {
            // The cast holds because the callback above creates nothing but ShareBarRow. This
            // callback refers to locals of this function, so it must not be kept for use after
            // sync() returns.
            static_cast<ShareBarRow*>(w)->setState(byID.at(id), max);
        });
}

// Builds two alternatives, an empty card and the content stack, of which updateHeatmap() shows one
// at a time. The grid starts without cells; they are created as apps appear.
QWidget* NetworkView::buildHeatmap()
{
    auto* host = NetworkCards::stack(16);
    m_heatEmpty = NetworkCards::emptyCard("Nothing to map yet",
                                          "Apps appear here as soon as they send or receive data.",
                                          "square.grid.3x3");
    host->layout()->addWidget(m_heatEmpty);
    m_heatContent = NetworkCards::stack(16);
    auto* grid = NetworkCards::card(16, 12);
    // The title, and at its far end the legend: five steps of the heat colour, low to high.
    auto* swatches = new HeatLegend;
    NetworkCards::put(grid,
                      Layouting::Row{Eyebrow::widget("Bandwidth heatmap"), Layouting::Stretch{},
                                     new ThemedText("Low", AppFont::caption(), &ThemeColors::faint,
                                                    nullptr, ThemedText::Wrap::singleLine),
                                     swatches,
                                     new ThemedText("High", AppFont::caption(), &ThemeColors::faint,
                                                    nullptr, ThemedText::Wrap::singleLine)}
                          .spacing(4)
                          .emerge());
    auto* cells = new QWidget;
    m_heatGrid = new QGridLayout(cells);
    m_heatGrid->setContentsMargins(0, 0, 0, 0);
    m_heatGrid->setSpacing(8);
    NetworkCards::put(grid, cells);
    m_heatContent->layout()->addWidget(grid);
    auto* share = NetworkCards::card(16, 8);
    NetworkCards::put(share, Eyebrow::widget("Share of total data"));
    m_strip = new ProportionStrip;
    NetworkCards::put(share, m_strip);
    m_heatContent->layout()->addWidget(share);
    host->layout()->addWidget(m_heatContent);
    return host;
}

// Keeps one cell per app id across snapshots. Cells still in use move from m_heatCells to a new
// map, so what is left in the old one belongs to apps that have gone. With cells for A and B and a
// snapshot of B and C, B is reused, C is created and A is removed.
void NetworkView::updateHeatmap(const NetworkSnapshot& snapshot)
{
    const bool empty = !snapshot.perAppAvailable || snapshot.apps.empty();
    m_heatEmpty->setVisible(empty);
    m_heatContent->setVisible(!empty);
    // The old cells and their order stay in place behind the hidden content, and the next snapshot
    // with apps reuses or removes them.
    if (empty)
        return;
    const auto apps = snapshot.appsByTotal();
    const auto max = apps.front().totalBytes();
    std::map<std::string, HeatCell*> kept;
    std::vector<std::string> order;
    for (const auto& app : apps) {
        // A repeated id is skipped: its cell has already left m_heatCells, so a second one would
        // be created that the new map could not hold.
        if (kept.contains(app.id))
            continue;
        HeatCell* cell = nullptr;
        if (const auto it = m_heatCells.find(app.id); it != m_heatCells.end()) {
            cell = it->second;
            m_heatCells.erase(it);
        } else {
            cell = new HeatCell;
            // The id is copied into the handler, since app refers to an element of a list that
            // ends with this call.
            connect(cell, &QAbstractButton::clicked, this, [this, id = app.id] {
                if (const auto* found = findApp(id))
                    openApp(*found);
            });
        }
        // Reused cells are refreshed too, because both the app's total and the maximum it is
        // compared with can change.
        cell->setState(app, NetworkHeat::intensity(app.totalBytes(), max));
        kept.emplace(app.id, cell);
        order.push_back(app.id);
    }
    // Taking a widget out of a layout does not delete or hide it, so both are done here. Deletion
    // waits for the event loop, which keeps a cell alive if its own click handler is still
    // running.
    for (auto& [id, cell] : m_heatCells) {
        m_heatGrid->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    m_heatCells = std::move(kept);
    // Cells are placed again only when the sequence of ids changes. A new or removed app changes
    // it, and so does a swap in rank. Zero never equals a real column count, which is at least 1,
    // so placeHeatCells() cannot return early.
    if (order != m_heatOrder) {
        m_heatOrder = std::move(order);
        m_heatColumns = 0; // placed afresh
    }
    placeHeatCells();
    auto shareApps = apps;
    // The grid has a cell for each app, but the strip gets just the first ten.
    if (shareApps.size() > 10)
        shareApps.resize(10);
    m_strip->setApps(shareApps);
}

// Lays the cells out row by row in m_heatOrder. It does nothing while the column count is
// unchanged, so a caller that changes the order must reset m_heatColumns first.
void NetworkView::placeHeatCells()
{
    // As many columns of at least 150 as the card's width holds.
    const int available = std::max(0, width() - 48 - 32);
    // The added 8 makes up for the last column having no gap after it: an available width of 308
    // gives 316 / 158 = 2, exactly two columns of 150 and one gap. The minimum of 1 also keeps the
    // division below from dividing by zero.
    const int columns = std::max(1, (available + 8) / (150 + 8));
    if (columns == m_heatColumns)
        return;
    m_heatColumns = columns;
    // All cells leave the grid before any is added again, so none is held at two places. Each id
    // in the order must have a cell, which is why updateHeatmap() replaces the map before it calls
    // this.
    for (const auto& id : m_heatOrder)
        m_heatGrid->removeWidget(m_heatCells.at(id));
    // A grid layout does not lower its column count when cells leave. Going from 5 columns to 3,
    // the old stretch of the last two would still claim width.
    for (int c = 0; c < m_heatGrid->columnCount(); ++c)
        m_heatGrid->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < m_heatOrder.size(); ++i) {
        auto* cell = m_heatCells.at(m_heatOrder[i]);
        // With 3 columns, the cell at index 7 goes to row 2, column 1.
        m_heatGrid->addWidget(cell, int(i) / columns, int(i) % columns);
        cell->show();
    }
    // Equal stretch shares the width evenly, also with columns left empty when there are fewer
    // apps than columns.
    for (int c = 0; c < columns; ++c)
        m_heatGrid->setColumnStretch(c, 1);
}

// Builds the readout, the speed history and the activity list. updateLive() refills the first and
// last, and updateHistory() feeds the chart.
QWidget* NetworkView::buildLive()
{
    auto* host = NetworkCards::stack(16);
    auto* readout = NetworkCards::card(16);
    m_liveDown =
        new LiveDial("arrow.down", "Download", [](const ThemeColors& c) { return c.info; });
    m_liveUp = new LiveDial("arrow.up", "Upload", [](const ThemeColors& c) { return c.accent2; });
    m_liveConnections = new LiveDial("dot.radiowaves.left.and.right", "Connections",
                                     [](const ThemeColors& c) { return c.success; });
    m_liveRule = new NetworkRule(Qt::Vertical, 56);
    NetworkCards::put(readout,
                      Layouting::Row{m_liveDown, new NetworkRule(Qt::Vertical, 56), m_liveUp,
                                     m_liveRule, m_liveConnections, Layouting::Stretch{}}
                          .spacing(16)
                          .emerge());
    m_liveLocal = NetworkCards::wideText(QString(), AppFont::caption(), &ThemeColors::muted);
    m_liveLocal->setObjectName(QStringLiteral("network.localTraffic"));
    NetworkCards::put(readout, m_liveLocal);
    host->layout()->addWidget(readout);

    auto* historyCard = NetworkCards::card(16, 8);
    // The order of the labels is fixed by index: 0 is one minute, both for the initial choice here
    // and in the handler below.
    m_rangePicker = new HistoryRangePicker({"1 min", "5 min"},
                                           m_historyRange == HistoryRange::oneMinute ? 0 : 1);
    connect(m_rangePicker, &HistoryRangePicker::currentIndexChanged, this, [this](int index) {
        setHistoryRange(index == 0 ? HistoryRange::oneMinute : HistoryRange::fiveMinutes);
    });
    NetworkCards::put(historyCard, Layouting::Row{Eyebrow::widget("Speed history"),
                                                  Layouting::Stretch{}, m_rangePicker}
                                       .spacing(8)
                                       .emerge());
    m_chart = new HistoryChart;
    m_chart->setPlotHeight(96);
    // Converting NaN or infinity to an integer is undefined, so such values are formatted as 0.
    m_chart->setFormat([](double value) {
        return qs(formattedRate(static_cast<std::int64_t>(std::isfinite(value) ? value : 0)));
    });
    NetworkCards::put(historyCard, m_chart);
    NetworkCards::put(historyCard,
                      NetworkCards::wideText(
                          "Recorded while Varnelle is open — download and upload, measured every "
                          "two seconds.",
                          AppFont::caption(), &ThemeColors::faint));
    host->layout()->addWidget(historyCard);

    m_activityCard = NetworkCards::card(16, 8);
    NetworkCards::put(m_activityCard, Eyebrow::widget("Active right now"));
    m_activeLines = new KeyedColumn(0);
    NetworkCards::put(m_activityCard, m_activeLines);
    m_liveEmpty = new ThemedText(QString(), AppFont::body(), &ThemeColors::muted, nullptr,
                                 ThemedText::Wrap::singleLine);
    // The column becomes the label's parent widget, and updateLive() shows or hides that parent so
    // the 8-pixel margins go with the text.
    NetworkCards::put(m_activityCard, Layouting::Column{m_liveEmpty}.margins(0, 8, 0, 8).emerge());
    host->layout()->addWidget(m_activityCard);
    return host;
}

// Refills the tab from one snapshot. The rates, the local line and the history do not depend on
// per-app data, so they are updated before the early return that skips the activity list.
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
    // Keeps the order of appsByRate(). An app without a measured rate is left out, as is one below
    // 1 byte per second, so idle apps take no line.
    for (const auto& app : snapshot.appsByRate())
        if (app.throughput.isMeasured && app.throughput.totalBytesPerSec() >= 1)
            active.push_back(app);
    const auto other = otherTraffic(snapshot);
    std::vector<std::string> keys;
    for (const auto& app : active)
        keys.push_back(app.id);
    // Unattributed traffic shares the column with the apps under a reserved key and comes last. It
    // counts as activity, so the empty message stays away even when no app is active.
    if (other)
        keys.push_back(otherTrafficKey);
    const bool none = keys.empty();
    m_liveEmpty->parentWidget()->setVisible(none);
    if (none)
        m_liveEmpty->setText(qs(NetworkCopy::liveEmptyMessage(snapshot.apps)));
    // New lines are created blank; the second callback fills them.
    m_activeLines->sync(
        keys, [](const std::string&) -> QWidget* { return new ActiveAppLine; },
        [&](const std::string& id, QWidget* w) {
            auto* line = static_cast<ActiveAppLine*>(w);
            // Reading other is valid here because its key is in the list only when it has a value.
            if (id == otherTrafficKey) {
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

// Shared by the Overview and Live tabs. The rate comes from the model, not from the snapshot being
// shown, and the line is hidden when the model has no text for it.
void NetworkView::showLocalLine(ThemedText* line)
{
    const auto local = NetworkMonitorModel::localTrafficLine(m_model->localRate());
    line->setVisible(local.has_value());
    if (local)
        line->setText(qs(*local));
}

// These lengths must agree with the wording in historySummary() and the labels of the range
// picker.
double NetworkView::windowSeconds(HistoryRange range)
{
    return range == HistoryRange::oneMinute ? 60 : 300;
}

// Turns the samples in the window into a download and an upload series. The ring is split using
// breakAfter, and each segment becomes a run of its own, so samples on either side of a break are
// not joined in one run. Both series are filled from the same samples and have matching runs and
// points.
std::vector<HistorySeries> NetworkView::historySeries(const SampleRing<NetworkRateSample>& ring,
                                                      HistoryRange range, double now,
                                                      const ThemeColors& colors)
{
    std::vector<HistorySeries::Run> down, up;
    for (const auto& segment :
         ring.segments(windowSeconds(range), now, NetworkRateHistory::breakAfter)) {
        // These references hold for one segment only, as adding the next run can move the vectors'
        // contents.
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

// Puts the chart's content into words for accessibility, over the same window. Without samples the
// latest rates are left out and the fastest is given as a rate of zero.
QString NetworkView::historySummary(const SampleRing<NetworkRateSample>& ring, HistoryRange range,
                                    double now)
{
    const auto window = ring.window(windowSeconds(range), now);
    QString summary = "Internet speed over ";
    summary += range == HistoryRange::oneMinute ? "the last minute" : "the last 5 minutes";
    summary += ". ";
    if (!window.empty()) {
        const auto& latest = window.back().value;
        summary += "Latest " + qs(formattedRate(latest.downBytesPerSec)) + " down, " +
                   qs(formattedRate(latest.upBytesPerSec)) + " up. ";
    }
    std::int64_t fastest = 0;
    // The sum is taken within one sample, not from two separate peaks: 5 down with 1 up, then 2
    // down with 3 up, gives 6 and not 8.
    for (const auto& sample : window)
        fastest = std::max(fastest, sample.value.downBytesPerSec + sample.value.upBytesPerSec);
    summary += "Fastest combined " + qs(formattedRate(fastest)) + ".";
    return summary;
}

// Brings the sparkline and the chart up to the present moment. The time window moves on even
// without new samples.
void NetworkView::updateHistory()
{
    // Comes before the check below, so it also runs while the chart is hidden or not yet built.
    updateSparkline();
    // isVisibleTo() asks whether the chart would show if this view did, so work is skipped for a
    // chart on a hidden tab, not because the window itself is hidden.
    if (!m_chart || !m_chart->isVisibleTo(this))
        return;
    // With no history an empty ring is used, so the chart and summary are still set instead of
    // keeping old content.
    static const SampleRing<NetworkRateSample> none;
    const auto& ring = m_history ? m_history->ring() : none;
    // Read once, so the series, the chart's axis and the summary all cover the same window.
    const double now = monotonicNow();
    m_chart->setData(historySeries(ring, m_historyRange, now, themeColors(this)),
                     windowSeconds(m_historyRange), now);
    m_chart->setAccessibilitySummary(historySummary(ring, m_historyRange, now));
}

} // namespace varnelle
