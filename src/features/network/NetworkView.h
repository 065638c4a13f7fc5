#pragma once

#include "features/network/NetworkMonitorModel.h"
#include "monitor/LiveSamples.h"
#include "monitor/SampleRing.h"
#include "ui/controls/ThemedButton.h"
#include "ui/scan/OrbModel.h"
#include "ui/sheets/ConfirmationSheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QGridLayout;
class QShortcut;
class QVBoxLayout;

namespace varnelle {

class AppEnvironment;
class GlassCard;
class GlassChip;
class HeatCell;
class HistoryChart;
class HistoryRangePicker;
struct ThemeColors;
struct HistorySeries;
class KeyedColumn;
class NetworkAppListModel;
class NetworkListView;
class NetworkProcessListModel;
class LiveDial;
class NetworkRateHistory;
class NetworkTableHeader;
class OrbIntentPublisher;
class OrbIntentStore;
class OtherTrafficRow;
class ProportionStrip;
class NetworkRule;
class SectionPageMode;
class SheetDialog;
class StatTile;
class ThemedText;
class UserDefaults;
class VerdictSparkline;
class VerdictCard;
class ChapterTileGrid;

// The network page: header with the live and refresh controls, the tab bar, the filter row,
// the banner, and the body of the chosen tab. It draws its model and sends it intents. Each
// refresh updates the widgets in place, rows keyed by the app or process they show, so
// focus, hover and scroll position survive the two-second refresh.
class NetworkView : public QWidget {
    Q_OBJECT
public:
    enum class HistoryRange { oneMinute, fiveMinutes };

    // The page's layer is kept in `defaults`.
    NetworkView(NetworkMonitorModel::Dependencies deps, NetworkRateHistory* history,
                OrbIntentStore* intents, std::shared_ptr<UserDefaults> defaults,
                QWidget* parent = nullptr);
    static NetworkView* make(AppEnvironment& env, QWidget* parent);
    ~NetworkView() override;

    NetworkMonitorModel& model() { return *m_model; }
    const std::string& filter() const { return m_filter; }
    void setFilter(std::string filter);
    void setSort(std::string sort);
    std::vector<NetworkAppUsage> visibleApps() const;
    const std::set<std::string>& expandedApps() const { return m_expanded; }
    HistoryRange historyRange() const { return m_historyRange; }
    void setHistoryRange(HistoryRange range);
    const std::optional<std::string>& pendingScrollTarget() const { return m_pendingScroll; }

    // Intents of the rows and the selection bar. A process's stop always asks first; an app's
    // stop button asks first only when the app can't be asked the way its own Quit would.
    void requestStop(const NetworkProcessUsage& process);
    void requestStopApp(const NetworkAppUsage& app);
    void requestBatchStop();
    void requestForceFailures();
    void toggle(const NetworkAppUsage& app);
    void openApp(const NetworkAppUsage& app);
    // Ctrl+A of the By App card: every stoppable app the filter shows, nothing else.
    void selectAllVisibleApps();
    bool byAppFocused() const;

    // The open question, for tests and screenshots; null when none is open.
    SheetDialog* openSheet() const;
    QString sheetTitle() const;
    QString sheetMessage() const;
    QAbstractButton* sheetButton(const QString& text) const;

    // The By App list, for tests: the row of an app, none when it is not listed.
    std::optional<int> appRowIndex(const std::string& id) const;
    NetworkListView* appList() const { return m_appList; }
    NetworkAppListModel* appItems() const { return m_appItems; }
    NetworkListView* processList() const { return m_processList; }
    NetworkProcessListModel* processItems() const { return m_processItems; }
    HistoryChart* historyChart() const { return m_chart; }
    ProportionStrip* shareStrip() const { return m_strip; }

    SectionPageMode& pageMode() { return *m_mode; }
    // How many updates asked the page's layout to measure the column again (for tests).
    int relayoutCount() const { return m_relayouts; }
    // The simple layer's verdict: who uses the most now, or what the connection does; nothing
    // until the first full reading (the connection's rate, the apps' rates and the rate
    // between apps of this computer, `local`, when it is read at all).
    static QString simpleHeadline(const NetworkSnapshot& snapshot,
                                  const std::optional<NetworkThroughput>& local = std::nullopt);
    static QString simpleSupport(const NetworkSnapshot& snapshot);
    // What the app tiles count, in the words the connection's figures use for what they leave
    // out.
    static QString appFiguresNote();
    // The verdict's sparkline: each recent total as a share of the largest of them.
    static std::vector<double> sparklineBars(const std::vector<std::int64_t>& totals);

    // What the scan orb offers for the model's phase.
    static OrbIntent orbIntent(NetworkMonitorModel& model);

    static QString stopTitle(const std::optional<NetworkProcessUsage>& process);
    // A polite stop may let the app ask about unsaved work; a signal alone never does, and the
    // question does not pretend it will.
    static QString stopMessage(const std::optional<NetworkProcessUsage>& process, bool polite);
    static QString batchTitle(std::size_t count);
    // Names the picks the filter hides, so nobody stops what they cannot see unawares.
    static QString batchMessage(const std::vector<std::string>& hiddenNames);
    static QString forceTitle(std::size_t count);
    static QString forceMessage(const std::vector<NetworkAppUsage>& failures);
    static QString selectionCountText(std::size_t picks, std::ptrdiff_t hidden);

    // The speed history over the range's window ending at `now`: the two series (runs cut at
    // pauses longer than 30 s) and the sentence a screen reader hears for the chart.
    static double windowSeconds(HistoryRange range);
    static std::vector<HistorySeries> historySeries(const SampleRing<NetworkRateSample>& ring,
                                                    HistoryRange range, double now,
                                                    const ThemeColors& colors);
    static QString historySummary(const SampleRing<NetworkRateSample>& ring, HistoryRange range,
                                  double now);
    // Seconds on the clock the history is stamped with.
    static double monotonicNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the app rows keep the order they are shown in: while the pointer is over them,
    // an app is open or something is picked, so nothing moves under a click.
    bool holdsAppOrder() const;
    struct SheetButton {
        QString title;
        ButtonStyle style;
        std::function<void()> act;
    };

    void scheduleUpdate();
    void updatePage();
    void finishUpdate();
    // Which of the body's widgets are shown; each one found is watched from then on, so a
    // change to the body's shape marks it (m_bodyMayHaveChanged).
    std::vector<bool> bodyShape();
    void syncChrome();
    void updateTabBar();
    void updateFilterRow();
    void updateBanner();
    void updateState();
    void updateBody();
    void updateSimple(const NetworkSnapshot& snapshot);
    void updateOverview(const NetworkSnapshot& snapshot);
    void updateByApp(const NetworkSnapshot& snapshot);
    void updateProcesses(const NetworkSnapshot& snapshot);
    void updateHeatmap(const NetworkSnapshot& snapshot);
    void updateLive(const NetworkSnapshot& snapshot);
    void updateHistory();
    void updateSparkline();
    void placeHeatCells();
    // The sentence about traffic between apps of this computer, hidden when there is none.
    void showLocalLine(ThemedText* line);
    void consumePendingScroll();
    void showRecoveryIfAny();

    QWidget* buildOverview();
    QWidget* buildByApp();
    QWidget* buildProcesses();
    QWidget* buildHeatmap();
    QWidget* buildLive();
    QWidget* panel(NetworkMonitorModel::Tab tab);

    const NetworkAppUsage* findApp(const std::string& id) const;
    QCoro::Task<> confirmStop(NetworkProcessUsage process, bool askFirst);
    // Stops the process through the model and keeps what became of it for the app's row.
    QCoro::Task<> stopAndNote(NetworkProcessUsage process);
    void stopListedProcess(const NetworkProcessUsage& listed);
    void clickAppRow(int row, Qt::KeyboardModifiers modifiers, QPoint at);
    bool keyOnAppRow(int row, int key, Qt::KeyboardModifiers modifiers);
    // Picks or unpicks an app; `extend` picks every app from the last one clicked to it.
    void pick(const NetworkAppUsage& app, bool extend);
    // `targets`: the names of what the question acts on; the sheet lists a few of them.
    SheetDialog* openQuestion(const QString& title, const QString& message,
                              std::vector<SheetButton> buttons, const QStringList& targets = {});

    NetworkMonitorModel* m_model;
    QPointer<NetworkRateHistory> m_history;
    OrbIntentPublisher* m_orb = nullptr;
    SectionPageMode* m_mode = nullptr;
    QVBoxLayout* m_column = nullptr;
    GlassChip* m_liveChip = nullptr;

    QWidget* m_tabBar = nullptr;
    std::vector<NetworkMonitorModel::Tab> m_tabsShown;
    std::map<NetworkMonitorModel::Tab, GlassChip*> m_tabChips;
    QWidget* m_filterRow = nullptr;
    std::map<std::string, GlassChip*> m_filterChips;
    std::map<std::string, GlassChip*> m_sortChips;
    GlassCard* m_banner = nullptr;
    ThemedText* m_bannerText = nullptr;

    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_stateCard = nullptr;
    std::optional<std::pair<NetworkMonitorModel::Phase, std::string>> m_stateShown;
    GlassCard* m_note = nullptr;
    ThemedText* m_noteText = nullptr;
    QWidget* m_simple = nullptr;
    QPointer<VerdictCard> m_verdict;
    QPointer<QWidget> m_refresh;
    ChapterTileGrid* m_simpleTiles = nullptr;
    ThemedText* m_simpleLocal = nullptr;
    ThemedText* m_simpleAppsNote = nullptr;
    QString m_tilesKey;
    QPointer<VerdictSparkline> m_sparkline;
    std::map<NetworkMonitorModel::Tab, QWidget*> m_panels;
    GlassCard* m_counting = nullptr;

    // Overview.
    StatTile* m_downloaded = nullptr;
    StatTile* m_uploaded = nullptr;
    StatTile* m_total = nullptr;
    ThemedText* m_interfaceName = nullptr;
    LiveDial* m_overviewDown = nullptr;
    LiveDial* m_overviewUp = nullptr;
    LiveDial* m_overviewConnections = nullptr;
    NetworkRule* m_overviewRule = nullptr;
    ThemedText* m_unattributed = nullptr;
    ThemedText* m_overviewLocal = nullptr;
    GlassCard* m_consumersCard = nullptr;
    KeyedColumn* m_consumers = nullptr;

    // By App.
    GlassCard* m_byAppEmpty = nullptr;
    GlassCard* m_byAppCard = nullptr;
    ThemedText* m_guide = nullptr;
    NetworkTableHeader* m_tableHeader = nullptr;
    ThemedText* m_noMatch = nullptr;
    NetworkListView* m_appList = nullptr;
    NetworkAppListModel* m_appItems = nullptr;
    QWidget* m_otherGroup = nullptr;
    OtherTrafficRow* m_otherRow = nullptr;
    QWidget* m_selectionBar = nullptr;
    ThemedButton* m_selectAll = nullptr;
    ThemedButton* m_selectNone = nullptr;
    ThemedText* m_countText = nullptr;
    bool m_countShowsPicks = false; // as the count was last drawn: in `fg`, not `faint`
    ThemedButton* m_stopSelected = nullptr;
    ThemedButton* m_forceFailed = nullptr;
    ThemedText* m_didntStop = nullptr;
    QShortcut* m_selectAllKey = nullptr;
    QShortcut* m_clearKey = nullptr;

    // Processes.
    GlassCard* m_processesEmpty = nullptr;
    GlassCard* m_processesCard = nullptr;
    ThemedText* m_processCount = nullptr;
    NetworkListView* m_processList = nullptr;
    NetworkProcessListModel* m_processItems = nullptr;

    // Heatmap.
    GlassCard* m_heatEmpty = nullptr;
    QWidget* m_heatContent = nullptr;
    QGridLayout* m_heatGrid = nullptr;
    std::map<std::string, HeatCell*> m_heatCells;
    std::vector<std::string> m_heatOrder;
    int m_heatColumns = 0;
    ProportionStrip* m_strip = nullptr;

    // Live.
    LiveDial* m_liveDown = nullptr;
    LiveDial* m_liveUp = nullptr;
    LiveDial* m_liveConnections = nullptr;
    NetworkRule* m_liveRule = nullptr;
    ThemedText* m_liveLocal = nullptr;
    HistoryRangePicker* m_rangePicker = nullptr;
    HistoryChart* m_chart = nullptr;
    GlassCard* m_activityCard = nullptr;
    KeyedColumn* m_activeLines = nullptr;
    ThemedText* m_liveEmpty = nullptr;

    QPointer<ConfirmationSheet> m_sheet;
    std::string m_shownRecoveryID;
    std::string m_filter = "all";
    std::string m_sort = "total";
    std::set<std::string> m_expanded;
    bool m_appRowsHeld = false;
    bool m_processRowsHeld = false;
    std::optional<std::string> m_pickAnchor;
    // What became of the last stop asked for from each app's row, by app id.
    std::map<std::string, std::string> m_notes;
    std::vector<std::string> m_shownAppOrder;
    HistoryRange m_historyRange = HistoryRange::fiveMinutes;
    std::optional<std::string> m_pendingScroll;
    bool m_updateQueued = false;
    std::vector<bool> m_bodyShape; // which of the body's widgets were shown at the last update
    // A widget of the body was added, removed, shown or hidden since the shape was last taken.
    bool m_bodyMayHaveChanged = true;
    int m_relayouts = 0;
};

} // namespace varnelle
