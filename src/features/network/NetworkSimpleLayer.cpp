// The network page's Simple layer: the verdict, its sparkline and the busiest apps' tiles.

#include "features/network/NetworkView.h"

#include "core/network/NetworkThroughput.h"
#include "core/text/HumanScale.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkCards.h"
#include "features/network/NetworkOtherTraffic.h"
#include "features/network/NetworkRules.h"
#include "monitor/NetworkRateHistory.h"
#include "ui/accessibility/TabChain.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/ThemedButton.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ThemeColors.h"

#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle {

using Tab = NetworkMonitorModel::Tab;

namespace {

// Whether the reading holds every figure the headline weighs: the connection's rate, the apps'
// rates (the first reading of an app only starts its count) and the rate between apps of this
// computer. Before that a headline could call the network idle over traffic still uncounted.
bool networkReadingIsFull(const NetworkSnapshot& snapshot,
                          const std::optional<NetworkThroughput>& local)
{
    if (!snapshot.throughput.isMeasured || (local && !local->isMeasured))
        return false;
    if (!snapshot.perAppAvailable || snapshot.apps.empty())
        return true;
    return std::any_of(snapshot.apps.begin(), snapshot.apps.end(),
                       [](const auto& app) { return app.throughput.isMeasured; });
}

} // namespace

QString NetworkView::simpleHeadline(const NetworkSnapshot& snapshot,
                                    const std::optional<NetworkThroughput>& local)
{
    if (!networkReadingIsFull(snapshot, local))
        return "Measuring your connection…";
    // The apps' figures (and the tiles under the headline) count traffic between programs of
    // this computer too. While the computer's own connections move nothing, what the busiest
    // app moves is that local traffic: the headline names it as such, not as bandwidth, and
    // never says that nothing moves above tiles that show it moving.
    const bool connectionsIdle = snapshot.throughput.totalBytesPerSec() < 1;
    if (snapshot.perAppAvailable)
        for (const auto& app : NetworkRateOrdering::byRate(snapshot.apps))
            if (app.throughput.isMeasured && app.throughput.totalBytesPerSec() > 0)
                return connectionsIdle
                           ? qs(app.appName) + " is moving the most data right now, all of it "
                                               "between apps on this computer."
                           : qs(app.appName) + " is using the most bandwidth right now.";
    if (!connectionsIdle)
        return "Your device is moving data right now.";
    if (local && std::max(local->downloadBytesPerSec, local->uploadBytesPerSec) >= 1)
        return "Nothing is moving over your network right now, only between apps on this "
               "computer.";
    return "Nothing is using the network right now.";
}

QString NetworkView::simpleSupport(const NetworkSnapshot& snapshot)
{
    const auto total = snapshot.totals.totalBytes();
    return bytes(total) + " moved over your network since your device last restarted — " +
           qs(HumanScale::comparison(total)) + ".";
}

QString NetworkView::appFiguresNote()
{
    return "Each app: what it moved since it started and its rate now, over your network and "
           "between apps on this computer alike.";
}

void NetworkView::updateSimple(const NetworkSnapshot& snapshot)
{
    const bool live = m_model->isLive();
    const QString headline = simpleHeadline(snapshot, m_model->localRate());
    const QString support = simpleSupport(snapshot);
    if (!m_simple) {
        m_simple = NetworkCards::stack(16);
        m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_counting), m_simple);
    }
    m_simple->show();
    auto* layout = static_cast<QVBoxLayout*>(m_simple->layout());
    bool rebuilt = false;
    if (!m_verdict) {
        auto* visual = new VerdictSparkline({}, themeColors(this).info, QString(), QString(),
                                            PageLayer::visualMedium);
        visual->setObjectName(QStringLiteral("network.sparkline"));
        m_sparkline = visual;
        m_verdict = new VerdictCard(
            headline, support,
            VerdictAction{live ? "Pause live updates" : "Resume live updates", true, false,
                          [this] { m_model->setLive(!m_model->isLive()); }},
            "Show every detail", [this] { m_mode->setMode(PageMode::advanced); }, visual);
        layout->addWidget(m_verdict);
        m_simpleLocal = NetworkCards::wideText(QString(), AppFont::caption(), &ThemeColors::muted);
        m_simpleLocal->setObjectName(QStringLiteral("network.localTraffic"));
        layout->addWidget(m_simpleLocal);
        m_simpleAppsNote =
            NetworkCards::wideText(appFiguresNote(), AppFont::caption(), &ThemeColors::muted);
        m_simpleAppsNote->setObjectName(QStringLiteral("network.appFigures"));
        layout->addWidget(m_simpleAppsNote);
        rebuilt = true;
    } else {
        // New words go into the same card, so the control a person is on (its "Pause live
        // updates" among them) stays where it is through every refresh.
        m_verdict->headlineText()->setText(headline);
        m_verdict->supportText()->setText(support);
        m_verdict->primaryButton()->setText(live ? "Pause live updates" : "Resume live updates");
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
    m_simpleAppsNote->setVisible(!tiles.empty());
    // Tiles change only when what they say changes, and in place while they name the same
    // apps in the same order.
    if (tilesKey == m_tilesKey && (m_simpleTiles || tiles.empty())) {
        if (rebuilt)
            TabChain::followReadingOrder(m_simple);
        return;
    }
    m_tilesKey = tilesKey;
    if (m_simpleTiles && !tiles.empty() && m_simpleTiles->updateTiles(tiles)) {
        if (rebuilt)
            TabChain::followReadingOrder(m_simple);
        return;
    }
    // A refresh that reorders the apps must not take the keyboard from the tile a person is
    // on: it goes to that app's new tile, or to the tile now in its place.
    QString focusedApp;
    int focusedIndex = -1;
    if (m_simpleTiles)
        for (std::size_t i = 0; i < m_simpleTiles->tiles().size(); ++i)
            if (ChapterTile* tile = m_simpleTiles->tiles()[i]; tile->hasFocus()) {
                focusedApp = tile->content().id;
                focusedIndex = static_cast<int>(i);
            }
    const bool byKeyboard =
        focusedIndex >= 0 && FocusIndicator::hasKeyboardFocus(
                                 m_simpleTiles->tiles()[static_cast<std::size_t>(focusedIndex)]);
    PageLifetime::retire(m_simpleTiles); // the tile being clicked may be what asked
    m_simpleTiles = nullptr;
    if (!tiles.empty()) {
        m_simpleTiles = new ChapterTileGrid(std::move(tiles));
        layout->addWidget(m_simpleTiles);
        // At once rather than on the event loop's next turn, so that focus can go to a tile.
        m_simpleTiles->show();
    }
    TabChain::followReadingOrder(m_simple);
    if (focusedIndex < 0)
        return;
    const Qt::FocusReason reason = byKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason;
    if (!m_simpleTiles) {
        m_verdict->advancedButton()->setFocus(reason);
        return;
    }
    const auto& fresh = m_simpleTiles->tiles();
    ChapterTile* target = fresh[std::min(fresh.size() - 1, static_cast<std::size_t>(focusedIndex))];
    for (ChapterTile* tile : fresh)
        if (tile->content().id == focusedApp)
            target = tile;
    target->setFocus(reason);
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
        t.isMeasured ? qs(formattedRate(std::max<std::int64_t>(0, t.downloadBytesPerSec)))
                     : qs(NetworkThroughput::measuringPlaceholder),
        t.isMeasured ? "down now · " +
                           qs(formattedRate(std::max<std::int64_t>(0, t.uploadBytesPerSec))) + " up"
                     : QString("measuring your connection"));
}

} // namespace varnelle
