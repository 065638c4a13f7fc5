#pragma once

#include "core/activity/ActivityEvent.h"
#include "core/health/HealthScore.h"
#include "core/insights/DeviceHealthSnapshot.h"
#include "core/insights/Recommendation.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanDepth.h"
#include "core/scan/ScanEvent.h"
#include "core/scan/ScanItem.h"
#include "features/halvorn/HalvornTiles.h"
#include "ui/scan/OrbModel.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnelle {

class AccessRequestFlow;
class AppEnvironment;
class HalvornScanRun;
struct CleanedItems;
class ScanRunModel;
class ScanRunTask;
class TuneUpFlow;

// The one-tap actions beside the guided scan, in the order their chips stand.
enum class HalvornQuickAction { quickScan, tuneUp, securityCheck };

struct HalvornQuickActionInfo {
    HalvornQuickAction value;
    std::string_view rawValue;
    std::string_view title;
    std::string_view systemImage;
};

inline constexpr std::array<HalvornQuickActionInfo, 3> kHalvornQuickActions{{
    {HalvornQuickAction::quickScan, "quickScan", "Quick Scan", "bolt.fill"},
    {HalvornQuickAction::tuneUp, "tuneUp", "System Tune-up", "gauge.with.dots.needle.67percent"},
    {HalvornQuickAction::securityCheck, "securityCheck", "Security Check",
     "shield.lefthalf.filled"},
}};

const HalvornQuickActionInfo& info(HalvornQuickAction action);

// The overview page's state: one guided scan over every planned section shown as tiles, the
// safe clean of what needs no review (through the review sheet, to the Trash), the score,
// recent activity and the written summary. The run's phase lives in the window's shared
// ScanRunModel so the orb and this page agree. Main thread only; engine work runs on workers.
class HalvornModel : public QObject {
    Q_OBJECT
public:
    enum class Stage { preScan, scanning, results };

    static constexpr std::string_view depthKey = "varnelle.scanDepth";

    explicit HalvornModel(AppEnvironment& env, QObject* parent = nullptr);
    ~HalvornModel() override;

    // Writes the overview's summary with the local language model, on a worker; its text
    // replaces the template's once it arrives and agrees with the facts. Without one, or when
    // it fails, the template's summary stays. It is asked again only when the scan or the
    // score behind the summary changed; a new writer is asked afresh.
    using Summarizer = std::function<std::string(const DeviceHealthSnapshot&, std::stop_token)>;
    void setSummarizer(Summarizer summarizer);
    bool hasSummarizer() const { return bool(m_summarizer); }

    // The one model of a window's overview, made on first use; it outlives the page so a
    // running guided scan goes on while another page is shown.
    static HalvornModel& of(AppEnvironment& env);

    Stage stage() const;
    ScanRunModel& scanRunModel() const;
    AppEnvironment& environment() const { return m_env; }
    const std::optional<HealthScore>& score() const { return m_score; }
    // The page's own error (scan, clean) and the score's, kept apart so a score refresh never
    // erases what the page just reported.
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    const std::optional<std::string>& scoreError() const { return m_scoreError; }
    const std::optional<std::string>& actionMessage() const { return m_actionMessage; }
    const std::vector<ActivityEvent>& lastEvents() const { return m_lastEvents; }
    // Whether the history is kept only for a signed-in account and nobody is signed in: an
    // empty history then means "sign in", not "nothing happened".
    bool historyNeedsSignIn() const;
    const std::vector<ScanResultTile>& tiles() const { return m_tiles; }
    const std::vector<ScanCategory>& scannedCategories() const { return m_scanned; }
    // The summary the card shows: the model's text when one was written, else the fixed
    // template's reading of the current snapshot.
    std::string summaryText() const;
    bool summaryIsFromModel() const { return m_summaryIsFromModel; }
    // True while the model is writing a summary for the current facts (the card's spinner).
    bool isGeneratingSummary() const { return m_isGeneratingSummary; }
    // The facts behind the summary: the last one written, else a bare one from the score.
    DeviceHealthSnapshot currentHealthSnapshot() const;
    bool isAnalyzing() const { return m_isAnalyzing; }
    bool isCleaning() const { return m_isCleaning; }
    bool hasResults() const { return m_hasResults; }
    bool scanEndedIncomplete() const;
    const std::optional<std::vector<ScanItem>>& safeCleanReview() const { return m_review; }
    const std::vector<Recommendation>& recommendations() const { return m_recommendations; }
    // A complete guided scan has finished in this model's life.
    bool hasScanned() const { return m_hasScanned; }
    // The quick action in progress; a tune-up counts while its flow plans or runs.
    std::optional<HalvornQuickAction> runningAction() const;
    TuneUpFlow& tuneUp() const { return *m_tuneUp; }
    // The permission sheet a guided scan asks through when folder grants are missing.
    AccessRequestFlow& access() const { return *m_access; }
    // The flagged items the security check offers for review, while its sheet should show.
    const std::optional<std::vector<ScanItem>>& securityReview() const { return m_securityReview; }
    const std::vector<ScanItem>& pendingSecurityItems() const { return m_pendingSecurity; }
    ScanDepth storedDepth() const;
    void setStoredDepth(ScanDepth depth);

    // The safe items and the items to review of the included counted sections.
    std::vector<ScanItem> safeItems() const;
    std::vector<ScanItem> reviewItems() const;
    std::int64_t safeBytes() const;
    static std::optional<std::string>
    failureBanner(const std::vector<std::pair<Section, std::string>>& failures);

    // Intents.
    QCoro::Task<> appear();
    // Asks for missing folder grants first; granted or skipped, the scan then starts.
    void startGuidedScan(std::optional<ScanDepth> depth = std::nullopt);
    void activateOrb();
    void consumeFullScanRequest();
    void startOver();
    void setIncluded(Section section, bool included);
    // The person confirmed the review sheet with these items; empty or absent items close it.
    void confirmSafeClean(std::vector<ScanItem> items);
    void dismissReview();
    QCoro::Task<> perform(HalvornQuickAction action);
    // Stops the work of every quick action under way (the security check and what it resolves,
    // the tune-up, the fallback report); also done when the model goes. A stopped action ends
    // without a message or an activity line.
    void stopQuickActions();
    // Quick-action work the person can stop is under way: a security check or its fallback
    // report, a tune-up's plan or run, or the removal of flagged items. The quick scan is the
    // guided scan's, which the run's own Stop ends.
    bool isQuickActionWorking() const;
    // Stop was asked for and the work has not ended yet.
    bool isStoppingQuickActions() const;
    // What the orb offers on this page while that work runs: its Stop. None otherwise.
    std::optional<OrbIntent> quickActionOrbIntent();
    // The person approved these flagged items in the security review.
    QCoro::Task<> resolveSecurityItems(std::vector<ScanItem> items);
    void dismissSecurityReview();
    void dismissActionMessage();
    // A tile's Review control: opens that section's page.
    void reviewSection(Section section);
    // The sections a guided scan at the current (or stored) depth walks.
    std::vector<Section> plannedSections() const;
    // A recommendation's button: opens its section, or the tools page with its tool asked for.
    void handle(const Recommendation& recommendation);
    // Ranks the recommendations for a complete scan's results, with the machine's readings.
    void computeRecommendations(const std::map<Section, std::vector<ScanCategory>>& results);
    struct ResultTotals {
        std::int64_t bytes = 0;
        std::int64_t count = 0;
        std::int64_t security = 0;
    };
    // The reclaimable bytes, removable items and security findings of the counted sections.
    ResultTotals resultTotals() const;
    // Takes what a clean removed out of the results, and brings the tiles, the recommendations
    // and the summary up to date with what is left.
    void forgetCleaned(const CleanupResult& result);
    // A clean, resolve or Empty Trash anywhere in the application (this page's own too): what
    // it took leaves the results, and the Trash of a cleanup result is measured again.
    void followClean(const CleanedItems& what);
    // Free and total bytes of the volume that holds the home folder; absent when unknown.
    static std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> diskSpace();
    // The error card's Retry: works the score out again; a press while one runs is dropped.
    QCoro::Task<> retry();

    // Awaitable pieces, for tests and the intents above.
    QCoro::Task<> refreshScore();
    // Takes the last measured score when it is newer than the one shown; true when it did.
    bool takeMeasuredScore();
    QCoro::Task<> loadHistory();
    void refreshSummary(std::int64_t reclaimableBytes, std::int64_t reclaimableCount,
                        std::int64_t securityCount);

signals:
    void changed();
    // A guided scan or a safe clean has ended (after its refreshes).
    void scanFinished();
    void cleanFinished();

private:
    std::vector<Section> plannedSections(ScanDepth depth) const;
    void beginGuidedScan(ScanDepth depth);
    QCoro::Task<> runFullScan(QPointer<ScanRunTask> task, std::vector<Section> plan);
    QCoro::Task<> runSafeClean(QPointer<ScanRunTask> task, std::vector<ScanItem> items);
    void presentSafeCleanReady();
    // The tiles, recommendations and summary after the results lost items or changed.
    void resultsChanged();
    // Notes what the Trash held in the scan's results, so later cleans can be told apart.
    void rememberTrash();
    // The Trash measured again, with only what it held at the scan: what a clean moved there
    // since was reclaimed, and the tiles, the summary and the assistant leave it out.
    ScanCategory trashSinceScan(ScanCategory fresh) const;
    static QCoro::Task<> remeasureTrash(QPointer<HalvornModel> self);
    std::vector<ScanCategory> includedCategories() const;
    // A stop source of the quick action's own, which stopQuickActions() reaches.
    std::shared_ptr<std::stop_source> actionStop();
    QCoro::Task<> runSecurityCheck();
    QCoro::Task<> runScanReport(HalvornQuickAction action);
    QCoro::Task<> refreshAfterAction();
    void record(ActivityType type, Section section, const std::string& summary,
                std::int64_t reclaimedBytes, std::int64_t itemCount);

    AppEnvironment& m_env;
    std::optional<HealthScore> m_score;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_scoreError;
    std::optional<std::string> m_actionMessage;
    std::vector<ActivityEvent> m_lastEvents;
    std::vector<ScanResultTile> m_tiles;
    std::vector<ScanCategory> m_scanned;
    std::optional<std::string> m_summaryText;
    bool m_summaryIsFromModel = false;
    bool m_isGeneratingSummary = false;
    std::optional<DeviceHealthSnapshot> m_healthSnapshot;
    std::optional<ScanDepth> m_runDepth;
    bool m_isAnalyzing = false;
    bool m_isCleaning = false;
    bool m_hasResults = false;
    std::optional<std::vector<ScanItem>> m_review;
    std::optional<HalvornQuickAction> m_runningAction;
    std::vector<Recommendation> m_recommendations;
    TuneUpFlow* m_tuneUp;
    AccessRequestFlow* m_access;
    // The guided scan's stream and what it found: each section's results, which later cleans
    // and the Trash's measure update.
    HalvornScanRun* m_scan;
    std::vector<ScanItem> m_pendingSecurity;
    std::optional<std::vector<ScanItem>> m_securityReview;
    bool m_isRetrying = false;
    std::uint64_t m_trashMeasure = 0;
    // The Trash's items (by path, else by id) when the last guided scan listed the Trash.
    std::optional<std::unordered_set<std::string>> m_trashAtScan;

    bool m_hasScanned = false;
    Summarizer m_summarizer;
    std::shared_ptr<std::stop_source> m_summaryStop;
    std::vector<std::shared_ptr<std::stop_source>> m_actionStops;
    bool m_isResolving = false;
    bool m_quickActionStopRequested = false;
    // Held for the model's life by every score refresh: requested when the model goes or the
    // application quits, so no refresh outlives them.
    std::stop_source m_scoreStop;
    std::uint64_t m_summaryGeneration = 0;
    // What the writer was last asked about: the snapshot without the disk's free space, which
    // moves on its own between visits.
    std::optional<DeviceHealthSnapshot> m_summaryAskedFor;
    QCoro::Task<> askModelForSummary();
};

} // namespace varnelle
