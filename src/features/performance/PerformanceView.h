#pragma once

#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformancePresentation.h"
#include "monitor/LiveSamples.h"
#include "ui/scan/OrbModel.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QShortcut;

namespace varnelle {

class AccentProgressBar;
class AdvancedFilterRow;
class AppCardTile;
class ChapterTileGrid;
class EmphasisFlow;
class LoadSeverityBadge;
class PlatformNoteCard;
class VerdictCard;
class VerdictStatusRing;
class GlassCard;
class HistoryChart;
class HistoryRangePicker;
class KeyedWidgets;
class OrbIntentPublisher;
class OrbIntentStore;
class PerformanceListView;
class SectionPageMode;
class SectionFindingsModel;
class SheetDialog;
class StatTile;
class ThemedButton;
class ThemedText;
class UserDefaults;

// What the page reaches besides its model. Each may be missing: the page then offers less.
struct PerformanceViewLinks {
    // Reads the startup items: the login items card and the Rescan button need it.
    SectionFindingsModel* loginModel = nullptr;
    // Where the page says what the scan orb does while the page is in front.
    OrbIntentStore* intents = nullptr;
    // The engine can plan a tune-up: the orb offers it (tuneUpRequested) instead of a rescan.
    bool offersTuneUp = false;
};

// The performance page: draws the model and sends it the person's intents. It samples only
// while it is shown. Each sample updates the rows already on screen, keyed by what they show;
// only rows that come or go are built or removed.
class PerformanceView : public ThemedWidget {
    Q_OBJECT
public:
    PerformanceView(PerformanceModel* model, std::shared_ptr<UserDefaults> defaults,
                    QWidget* parent = nullptr, PerformanceViewLinks links = {});
    ~PerformanceView() override;

    PerformanceModel* model() const { return m_model; }
    // Shows the advanced layer (charts and the full list) or the simple one.
    void setAdvanced(bool advanced);
    bool isAdvanced() const { return m_advanced; }
    // The open confirmation or recovery sheet, if any (for tests and screenshots).
    SheetDialog* openSheet() const { return m_sheet; }

    // The advanced layer's filter: "all", "apps" or "startup".
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter);
    // Opens the advanced layer, unfiltered, and scrolls it to a chapter (a tile's action).
    void openChapter(const QString& chapter);
    // The chapter the advanced layer scrolls to once it is shown.
    const std::optional<QString>& pendingScrollTarget() const { return m_pendingScroll; }

    HistoryRange historyRange() const { return m_historyRange; }
    void setHistoryRange(HistoryRange range);

    // Where the tune-up that whoever answered tuneUpRequested plans, shows for review or runs
    // stands, and whether it was asked to stop. While one is under way the orb offers no
    // second one: it stops that one (tuneUpStopRequested) while it plans or runs.
    enum class TuneUpStage { idle, planning, reviewing, running };
    void setTuneUp(TuneUpStage stage, bool stopRequested);
    bool isTuningUp() const { return m_tuneUpStage != TuneUpStage::idle; }
    // What the scan orb does while this page is in front.
    OrbIntent orbIntent() const;
    QString tuneUpCaption() const;

    // Confirmations; each opens a sheet, and the model acts only when the person agrees.
    void requestQuit(const AppProcessGroup& group);
    void requestStop(const RunningProcess& process);
    // Asks before a throttle that only an administrator could undo.
    void requestThrottle(const RunningProcess& process);
    void requestBatch(bool force);
    // The quit question's message for one app, and the batch question's title.
    static QString quitMessage(const AppProcessGroup& group);
    static QString batchTitle(std::size_t count, bool force);
    void requestCardQuit(const PerformanceCard& card, bool force);
    void requestDisableLoginItems();

    // Reads the startup items again (the header's Rescan); sampling is not affected.
    void rescan();

    // The chart summaries read aloud: CPU busy (latest and peak) and memory in use (latest).
    static QString cpuSummary(const SampleRing<VitalsSample>& ring, HistoryRange range, double now);
    static QString memorySummary(const SampleRing<VitalsSample>& ring, HistoryRange range,
                                 double now);

signals:
    // The orb's "Review tune-up": the owner of the page plans the tune-up and shows its review.
    void tuneUpRequested();
    // The orb's Stop while the tune-up plans or runs: its owner stops it.
    void tuneUpStopRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The two layers' widgets, built once (PerformanceSimpleLayer.cpp,
    // PerformanceAdvancedLayer.cpp).
    void buildSimpleLayer(QWidget* content);
    void buildAdvancedLayer(QWidget* content);
    void rebuild();
    void rebuildVitals();
    void rebuildVerdict();
    void rebuildTiles();
    void rebuildWarning();
    void rebuildCards();
    void rebuildFilters();
    void consumePendingScroll();
    void rebuildList();
    void rebuildStale();
    void rebuildSelectionBar();
    void refreshActionLine();
    void rebuildChart();
    void rebuildLogin();
    void refreshOrb();
    void fitContent();
    void scheduleFit();
    void showRecovery();
    // A confirmation sheet: its title, what happens, the names of what it acts on (the sheet
    // lists a few of them) and its buttons.
    void confirm(const QString& title, const QString& body, const QStringList& targets,
                 const QString& action, std::function<void()> onConfirm,
                 std::optional<QString> second = {}, std::function<void()> onSecond = {});

    PerformanceModel* m_model;
    PerformanceViewLinks m_links;
    QPointer<SectionFindingsModel> m_loginModel;
    SectionPageMode* m_mode;
    QWidget* m_modeToggle;
    OrbIntentPublisher* m_orb = nullptr;
    bool m_advanced = false;
    TuneUpStage m_tuneUpStage = TuneUpStage::idle;
    bool m_tuneUpStopRequested = false;
    bool m_fitQueued = false;
    HistoryRange m_historyRange = HistoryRange::fiveMinutes;
    QString m_filter = PerformanceFilterID::all;
    std::optional<QString> m_pendingScroll;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    ThemedText* m_error;
    ThemedText* m_action;
    GlassCard* m_warning;
    ThemedText* m_warningTitle;
    ThemedText* m_warningBody;
    ThemedButton* m_warningShow;
    // Simple layer.
    VerdictCard* m_verdict;
    QVBoxLayout* m_ringHolder;
    VerdictStatusRing* m_ring = nullptr;
    PerformancePresentation::MemoryRing m_ringState;
    LoadSeverityBadge* m_badge;
    QWidget* m_cardsSection;
    EmphasisFlow* m_flow = nullptr;
    QWidget* m_cardsPlaceholder;
    ThemedText* m_networkNote;
    std::map<std::string, QPointer<AppCardTile>> m_cardTiles;
    // Cards of applications that just left the few shown, hidden, oldest first: on a quiet
    // machine the same applications trade the last places sample after sample.
    std::vector<std::pair<std::string, QPointer<AppCardTile>>> m_parkedTiles;
    QVBoxLayout* m_tilesHolder;
    ChapterTileGrid* m_tiles = nullptr;
    // What the tiles last said, to leave them be while it is the same.
    std::vector<ChapterTileContent> m_tileContents;
    // Advanced layer.
    QVBoxLayout* m_filterHolder;
    AdvancedFilterRow* m_filterRow = nullptr;
    std::vector<AdvancedFilter> m_shownFilters;
    std::vector<AdvancedFilter> m_shownSorts;
    ThemedText* m_pressureText;
    QWidget* m_chartBox;
    QWidget* m_listCard;
    PlatformNoteCard* m_note;
    HistoryChart* m_cpuChart;
    HistoryChart* m_memoryChart;
    HistoryRangePicker* m_rangePicker;
    // The vitals card: two rows of three figures, the thermal tile, the meters.
    QWidget* m_figures;
    QWidget* m_measuring;
    std::array<StatTile*, 6> m_vitalTiles{};
    StatTile* m_thermal;
    ThemedText* m_thermalGuidance;
    AccentProgressBar* m_cpuMeter;
    AccentProgressBar* m_memoryMeter;
    QWidget* m_columnTitles;
    QWidget* m_networkTitle;
    PerformanceListView* m_listView;
    ThemedText* m_listPlaceholder;
    ThemedText* m_listAction;
    ThemedText* m_selectionGuide;
    ThemedText* m_refusalLine;
    QWidget* m_countLine;
    ThemedText* m_countText;
    ThemedButton* m_showAll;
    QWidget* m_selectionBar;
    ThemedText* m_selectionText;
    QWidget* m_staleBox;
    ThemedText* m_staleCount;
    QVBoxLayout* m_stale;
    QWidget* m_staleActions;
    ThemedButton* m_staleForce;
    ThemedText* m_stalePicked;
    QVBoxLayout* m_login;
    QPointer<SheetDialog> m_sheet;

    std::unique_ptr<KeyedWidgets> m_staleWidgets;
    std::unique_ptr<KeyedWidgets> m_loginWidgets;
};

} // namespace varnelle

namespace varnelle {
class AppEnvironment;
// The page's sources, taken from the window's engine.
PerformanceSources performanceSources(AppEnvironment& env);
} // namespace varnelle
