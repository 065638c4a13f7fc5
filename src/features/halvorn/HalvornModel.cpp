/*
 * Runs the full scan, turns what it finds into tiles, safe and review lists, recommendations and a
 * written summary, and cleans the items a person confirms. The phase lives in the shared
 * ScanRunModel: a scan goes from startGuidedScan through beginGuidedScan and runFullScan to
 * presentSafeCleanReady, then activateOrb opens the review and confirmSafeClean starts the clean.
 * Results are held twice, by section in the scan run for totals and recommendations, and flat in
 * m_scanned for the safe and review lists, so a clean has to update both. Slow work runs on the
 * worker pool, and code after a wait first checks that the model still exists.
 */
#include "features/halvorn/HalvornModel.h"

#include "core/base/WorkerPool.h"
#include "features/halvorn/HalvornScanRun.h"
#include "features/halvorn/TuneUpFlow.h"

#include "core/activity/ActivityStore.h"
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Errors.h"
#include "core/base/Saturating.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/ScanStream.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/health/HalvornActions.h"
#include "core/health/HealthStatus.h"
#include "core/insights/DeviceHealthSnapshotCache.h"
#include "core/insights/DeviceHealthSummaryTemplate.h"
#include "core/insights/HealthSnapshotStore.h"
#include "core/insights/RecommendationEngine.h"
#include "core/protection/ProtectionWatching.h"
#include "core/scan/SafeCleanClassifier.h"
#include "core/settings/AppConfig.h"
#include "core/settings/UserDefaults.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/AuthModel.h"
#include "shell/CleanNotices.h"
#include "shell/OwnedFuture.h"
#include "shell/ScanRunModel.h"
#include "shell/TrashCategory.h"
#include "shell/WorkOutcome.h"
#include "ui/sheets/AccessRequestFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QStorageInfo>
#include <QtConcurrent>

namespace varnelle {

namespace {

bool isBusy(const RunPhase& phase)
{
    return phase.isBusy();
}

// The facts a summary is written from, less the free space, which changes a little on every
// visit without changing what the summary should say.
DeviceHealthSnapshot summaryFacts(DeviceHealthSnapshot snapshot)
{
    // Two snapshots that differ only in disk space compare equal after this, which is how
    // refreshSummary tells a plain page visit from new findings.
    snapshot.freeDiskBytes.reset();
    snapshot.totalDiskBytes.reset();
    return snapshot;
}

} // namespace

HalvornModel::HalvornModel(AppEnvironment& env, QObject* parent)
    : QObject(parent), m_env(env), m_tuneUp(new TuneUpFlow(env, this)),
      m_access(new AccessRequestFlow(this)),
      m_scan(new HalvornScanRun(env.scanRun(), m_tiles, this))
{
    connect(m_scan, &HalvornScanRun::changed, this, &HalvornModel::changed);
    connect(m_access, &AccessRequestFlow::changed, this, &HalvornModel::changed);
    connect(m_tuneUp, &TuneUpFlow::changed, this, [this] {
        // The run of an approved tune-up starts with a clean slate of messages.
        if (m_tuneUp->stage() == TuneUpFlow::Stage::running) {
            m_errorMessage.reset();
            m_actionMessage.reset();
        }
        emit changed();
    });
    connect(m_tuneUp, &TuneUpFlow::failed, this, [this](const QString& message) {
        m_errorMessage = message.toStdString();
        emit changed();
    });
    // The message goes out before the refresh, so the outcome shows while the new score is still
    // being worked out. A tune-up that did not run changes nothing to measure.
    connect(m_tuneUp, &TuneUpFlow::finished, this, [this](const QString& message, bool ran) {
        m_actionMessage = message.toStdString();
        emit changed();
        if (ran)
            refreshAfterAction();
    });
    connect(&env.scanRun(), &ScanRunModel::changed, this, &HalvornModel::changed);
    connect(&env.scanRun(), &ScanRunModel::activationTicketChanged, this,
            &HalvornModel::activateOrb);
    connect(&env.scanRun(), &ScanRunModel::fullScanRequested, this,
            &HalvornModel::consumeFullScanRequest);
    connect(&m_env.cleanNotices(), &CleanNotices::cleaned, this, &HalvornModel::followClean);
    // One score everywhere: the last one measured, wherever it was measured (this page, the
    // menu bar's check, the background watch), is the one this page shows and the assistant
    // quotes.
    takeMeasuredScore();
    AppNotificationCenter::defaultCenter().observe(
        AppNotificationName::varnelleProtectionWatchDidMeasure, this,
        [this](const AppNotification&) {
            // Repeats of a score this page already shows return false and cause no redraw.
            if (takeMeasuredScore())
                emit changed();
        });
    // Quitting waits for the pool's workers: a score still being worked out ends first.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_scoreStop.request_stop(); });
}

HalvornModel::~HalvornModel()
{
    // The page that shows this model may be going too: nobody is told of the stops below.
    blockSignals(true);
    m_scoreStop.request_stop();
    stopQuickActions();
    // The summary's worker shares ownership of this stop source, so its token stays valid after
    // the model has let go of its own pointer.
    if (m_summaryStop)
        m_summaryStop->request_stop();
    // The scan's reader is asked to stop before anything it reports to goes; it ends on its own
    // and reaches nothing of this model.
    delete m_scan;
}

// The environment is both the place to look and the owner: a new model is made its direct child,
// so the next call finds the same one and it is deleted with the environment.
HalvornModel& HalvornModel::of(AppEnvironment& env)
{
    if (auto* existing = env.findChild<HalvornModel*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new HalvornModel(env, &env);
}

ScanDepth HalvornModel::storedDepth() const
{
    return resolveScanDepth(m_env.defaults().string(depthKey));
}

void HalvornModel::setStoredDepth(ScanDepth depth)
{
    m_env.defaults().setString(depthKey, rawValue(depth));
    emit changed();
}

bool HalvornModel::scanEndedIncomplete() const
{
    return m_scan->endedIncomplete();
}

ScanRunModel& HalvornModel::scanRunModel() const
{
    return m_env.scanRun();
}

// The run's phase decides first and m_hasResults only matters when idle. A stopped scan that found
// something leaves the run idle with m_hasResults true, and the page still shows its results.
HalvornModel::Stage HalvornModel::stage() const
{
    switch (m_env.scanRun().phase().kind()) {
    case RunPhase::Kind::scanning:
        return Stage::scanning;
    case RunPhase::Kind::running:
    case RunPhase::Kind::ready:
    case RunPhase::Kind::done:
        return Stage::results;
    case RunPhase::Kind::idle:
        break;
    }
    return m_hasResults ? Stage::results : Stage::preScan;
}

std::vector<Section> HalvornModel::plannedSections(ScanDepth depth) const
{
    const auto& engine = m_env.engine();
    // The namespace has to be written out: the member functions of the same name would otherwise
    // hide the free function.
    return varnelle::plannedSections(depth,
                                     [&engine](Section s) { return engine.isSectionScannable(s); });
}

// The common source of the safe list, the review list and the safe bytes, so all three follow the
// tiles' switches together. It reads m_scanned, which is filled at the end of a complete scan.
std::vector<ScanCategory> HalvornModel::includedCategories() const
{
    std::vector<ScanCategory> out;
    for (const auto& category : m_scanned) {
        if (!isCountedSection(category.section))
            continue;
        // A section without a tile counts as included; only a tile that is switched off leaves its
        // categories out.
        auto tile = std::ranges::find(m_tiles, category.section, &ScanResultTile::section);
        if (tile != m_tiles.end() && !tile->isIncluded)
            continue;
        out.push_back(category);
    }
    return out;
}

std::vector<ScanItem> HalvornModel::safeItems() const
{
    return SafeCleanClassifier::safeItems(includedCategories());
}

std::vector<ScanItem> HalvornModel::reviewItems() const
{
    return SafeCleanClassifier::reviewItems(includedCategories());
}

std::int64_t HalvornModel::safeBytes() const
{
    return SafeCleanClassifier::safeBytes(includedCategories());
}

// No failure gives no banner, and a single one speaks with its own sentence. Several are reduced
// to their titles: failures in sections titled A and B read "A, B" within one general sentence.
std::optional<std::string>
HalvornModel::failureBanner(const std::vector<std::pair<Section, std::string>>& failures)
{
    if (failures.empty())
        return std::nullopt;
    if (failures.size() == 1)
        return failures.front().second;
    std::string titles;
    for (const auto& [section, note] : failures)
        titles += (titles.empty() ? "" : ", ") + std::string(title(section));
    return "Varnelle couldn't finish these checks: " + titles +
           ". Each one says why on its own tile.";
}

// The waits run one after the other because the summary at the end is built from m_score, which
// refreshScore may just have replaced. Without results the three totals are zero.
QCoro::Task<> HalvornModel::appear()
{
    consumeFullScanRequest();
    QPointer<HalvornModel> self(this);
    co_await refreshScore();
    if (!self)
        co_return;
    co_await loadHistory();
    if (!self)
        co_return;
    // A visit speaks of the same results the tiles beside the summary still show.
    const auto [bytes, count, security] = m_hasResults ? resultTotals() : ResultTotals();
    refreshSummary(bytes, count, security);
}

void HalvornModel::startGuidedScan(std::optional<ScanDepth> depth)
{
    if (isBusy(m_env.scanRun().phase()) || m_isAnalyzing)
        return;
    // Fixed before the access request can open, so changing the stored depth while it is on screen
    // does not alter the scan that was asked for.
    const ScanDepth fixed = depth.value_or(storedDepth());
    if (auto* provider = m_env.accessProvider()) {
        m_access->refresh(provider, std::nullopt);
        if (m_access->isMissing()) {
            // A skipped grant only narrows what the scan can see.
            QPointer<HalvornModel> self(this);
            // Granting and skipping both lead here. The answer may come much later, so the
            // callback holds a guarded pointer and does nothing once the model is gone.
            auto begin = [self, fixed] {
                if (self)
                    self->beginGuidedScan(fixed);
            };
            m_access->present(begin, begin);
            return;
        }
    }
    beginGuidedScan(fixed);
}

// The busy check is made again here because an access request may have stood open since
// startGuidedScan made its own, and another run may have begun meanwhile.
void HalvornModel::beginGuidedScan(ScanDepth fixed)
{
    auto& run = m_env.scanRun();
    // Also covers a retry pressed while a retry runs: the first one owns the run.
    if (isBusy(run.phase()) || m_isAnalyzing)
        return;
    // Kept so that plannedSections() without an argument describes this run, even when the stored
    // depth is changed afterwards.
    m_runDepth = fixed;
    m_hasResults = false;
    const auto plan = plannedSections(fixed);
    const auto& engine = m_env.engine();
    m_tiles = HalvornTiles::seed(plan, fixed,
                                 [&engine](Section s) { return engine.isSectionAvailable(s); });
    run.beginScan(static_cast<int>(plan.size()));
    auto* task = new ScanRunTask(this);
    run.registerTask(task);
    emit changed();
    runFullScan(task, plan);
}

// Waits for the reader, then ends in one of three ways: an error drops the run, a stop or an
// incomplete read keeps partial findings, and a complete read records the scan and makes the
// offer. m_isAnalyzing is set before the first wait, so a second start is turned away from the
// outset.
QCoro::Task<> HalvornModel::runFullScan(QPointer<ScanRunTask> task, std::vector<Section> plan)
{
    QPointer<HalvornModel> self(this);
    m_isAnalyzing = true;
    m_errorMessage.reset();
    m_scan->begin();
    m_trashAtScan.reset();
    emit changed();

    // Only these two sections need the photos check, and it has to finish before the reader
    // starts.
    const bool needsPhotos = std::ranges::find(plan, Section::clutter) != plan.end() ||
                             std::ranges::find(plan, Section::duskmap) != plan.end();
    if (needsPhotos) {
        auto preflight = m_env.ensurePhotosPreflight();
        co_await preflight;
        if (!self)
            co_return;
    }

    // This copy lives in the coroutine's own frame and keeps the engine alive across the waits
    // below.
    auto engine = m_env.sharedEngine();
    auto reading = m_scan->read(engine, plan, task ? task->stopToken() : std::stop_token());
    const HalvornScanRun::Ending ending = co_await reading;
    const std::exception_ptr streamError = ending.error;
    if (!self || ending.runWent)
        co_return;

    auto& run = m_env.scanRun();
    // A stop can arrive through the task's token or through the scan run itself. The task is a
    // guarded pointer and may have gone during the wait, hence the null test.
    const bool stopped = (task && task->stopToken().stop_requested()) || m_scan->stopRequested();

    if (streamError) {
        // This wording stays in place when what was thrown is not a std::exception and so carries
        // no message.
        std::string message = "unknown error";
        try {
            std::rethrow_exception(streamError);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        m_errorMessage = PlainError::describe(
            message, "finish checking your " + std::string(AppConfig::deviceNoun),
            AppConfig::deviceNoun);
        // m_hasResults has been false since beginGuidedScan, so once the run is idle, stage() goes
        // back to the pre-scan page with the error on it.
        run.reset();
        m_isAnalyzing = false;
    } else if (stopped || m_scan->endedIncomplete()) {
        rememberTrash();
        HalvornTiles::markIncomplete(m_tiles);
        // One tile with a finding is enough to keep the partial results on screen. With none, the
        // incomplete mark is cleared as well and the page returns to its starting state. m_scanned
        // and the recommendations are left as they were.
        m_hasResults = std::ranges::any_of(m_tiles, &ScanResultTile::hasFinding);
        m_scan->setEndedIncomplete(m_hasResults);
        m_isAnalyzing = false;
        // A cancellation that did not come from the person's stop leaves nobody to return the
        // run to idle; do it here so the run is never stranded in its scanning phase.
        if (!stopped && !run.isStopping())
            run.reset();
    } else {
        // A section that failed does not end the scan; the banner names it while the other
        // sections' results go on through the steps below.
        m_errorMessage = failureBanner(m_scan->failures());
        rememberTrash();
        // The totals come from the results by section, so they can be taken before m_scanned is
        // filled.
        const auto [bytes, count, security] = resultTotals();
        const std::string summary = "Full scan found " + formattedBytes(bytes) + " across " +
                                    std::to_string(count) + (count == 1 ? " item" : " items");
        ActivityRecording::record(m_env.activityStore(),
                                  ActivityRecording::event(ActivityType::scan, Section::halvorn,
                                                           summary, 0, count,
                                                           engine->deviceName()));
        // Recommendations and score both come before refreshSummary, which copies them into the
        // snapshot the summary is written from.
        computeRecommendations(m_scan->results());
        co_await refreshScore();
        if (!self)
            co_return;
        co_await loadHistory();
        if (!self)
            co_return;
        refreshSummary(bytes, count, security);
        // The run is given the index of the last finished section, so 7 completed reports 6. With
        // none completed the index would be -1, hence the first test; the phase is tested because
        // it may have moved during the waits.
        if (m_scan->completedCount() > 0 && run.phase().kind() == RunPhase::Kind::scanning)
            run.scanCompleted(m_scan->completedCount() - 1);
        m_hasResults = true;
        // Copied in the order of the plan, not the map's order, and before presentSafeCleanReady,
        // which reads its safe and review items from m_scanned. Planned sections without results
        // are skipped.
        m_scanned.clear();
        for (Section section : plan)
            if (auto it = m_scan->results().find(section); it != m_scan->results().end())
                m_scanned.insert(m_scanned.end(), it->second.begin(), it->second.end());
        presentSafeCleanReady();
        m_isAnalyzing = false;
    }
    if (task)
        task->finish();
    emit changed();
    emit scanFinished();
}

// Sets what the orb offers from what is included right now, so it is called again whenever that
// changes. With nothing safe and nothing to review, the run is finished with zero bytes.
void HalvornModel::presentSafeCleanReady()
{
    auto& run = m_env.scanRun();
    const auto safe = safeItems();
    const auto review = reviewItems();
    if (safe.empty() && review.empty()) {
        run.finishRun(0);
        return;
    }
    const std::int64_t b = safeBytes();
    std::string detail;
    // The wording depends on bytes, not on the number of safe items: no safe bytes and one review
    // item gives "Nothing to auto-clean — 1 finding to review".
    if (b >= 1)
        detail = "Clean safe items — moves " + formattedBytes(b) + " to the Trash";
    else
        detail = "Nothing to auto-clean — " + std::to_string(review.size()) +
                 (review.size() == 1 ? " finding to review" : " findings to review");
    run.finishScan(static_cast<int>(safe.size()), QString::fromStdString(detail));
}

// One press means something different in each phase: it does nothing during work, starts a scan
// when idle and clears a finished run.
void HalvornModel::activateOrb()
{
    auto& run = m_env.scanRun();
    switch (run.phase().kind()) {
    case RunPhase::Kind::scanning:
    case RunPhase::Kind::running:
        return;
    case RunPhase::Kind::idle:
        startGuidedScan();
        return;
    // Pressing here cleans nothing. The safe items are put in m_review and wait for
    // confirmSafeClean or dismissReview. If only review items are left, the run finishes with
    // their number instead.
    case RunPhase::Kind::ready: {
        auto safe = safeItems();
        if (safe.empty()) {
            run.finishRun(0, static_cast<std::int64_t>(reviewItems().size()));
        } else {
            m_review = std::move(safe);
            emit changed();
        }
        return;
    }
    case RunPhase::Kind::done:
        startOver();
        return;
    }
}

void HalvornModel::consumeFullScanRequest()
{
    auto& run = m_env.scanRun();
    if (!run.consumeFullScanRequest())
        return;
    // The command does what it says: results on screen give way to a fresh scan. Work under
    // way is never cut short for it, and the page says why nothing started.
    if (isBusy(run.phase()) || m_isAnalyzing || m_isCleaning || m_tuneUp->isBusy()) {
        // An ongoing scan gets the first sentence; a clean or a busy tune-up gets the second.
        m_actionMessage = run.phase().kind() == RunPhase::Kind::scanning || m_isAnalyzing
                              ? "A Halvorn scan is already running."
                              : "Halvorn is still cleaning up. Run the scan again once it is done.";
        emit changed();
        return;
    }
    // Clearing comes first because startGuidedScan may stop at the access request, and the old
    // results should not stay on screen behind it.
    if (run.phase().kind() != RunPhase::Kind::idle)
        startOver();
    startGuidedScan();
}

// Drops the results and the tiles, but leaves the score, the recommendations and the health
// snapshot, so they go on describing the last scan until the next one replaces them.
void HalvornModel::startOver()
{
    m_env.scanRun().reset();
    m_scanned.clear();
    m_tiles.clear();
    m_scan->forgetProgress();
    m_hasResults = false;
    m_actionMessage.reset();
    emit changed();
}

void HalvornModel::setIncluded(Section section, bool included)
{
    // An unknown section or an unchanged switch ends here without a signal.
    auto tile = std::ranges::find(m_tiles, section, &ScanResultTile::section);
    if (tile == m_tiles.end() || tile->isIncluded == included)
        return;
    tile->isIncluded = included;
    // The orb's offer follows the choice at once.
    if (m_env.scanRun().phase().kind() == RunPhase::Kind::ready)
        presentSafeCleanReady();
    emit changed();
}

void HalvornModel::dismissReview()
{
    m_review.reset();
    emit changed();
}

// Takes the items handed back by the review, which may be fewer than were offered. An empty list,
// or a clean already under way, just closes the review.
void HalvornModel::confirmSafeClean(std::vector<ScanItem> items)
{
    m_review.reset();
    if (items.empty() || m_isCleaning) {
        emit changed();
        return;
    }
    auto* task = new ScanRunTask(this);
    m_env.scanRun().registerTask(task);
    runSafeClean(task, std::move(items));
}

// Cleans on a worker, takes the removed items out of the results, then measures the score again
// before choosing the next phase. m_isCleaning stays set throughout, which refuses a second clean
// and keeps resultsChanged from making an offer of its own meanwhile.
QCoro::Task<> HalvornModel::runSafeClean(QPointer<ScanRunTask> task, std::vector<ScanItem> items)
{
    QPointer<HalvornModel> self(this);
    auto& run = m_env.scanRun();
    m_isCleaning = true;
    run.beginRun();
    emit changed();

    auto engine = m_env.sharedEngine();
    // The worker gets its own copy of the items because the list is needed again afterwards, to
    // tell the other pages what was cleaned.
    auto future = QtConcurrent::run(&workerPool(), [engine, items, token = task->stopToken()] {
        return captureWork<CleanupResult>([&] { return engine->clean(items, token); });
    });
    const auto ended = co_await OwnedFuture(this, future);
    if (!ended)
        co_return;
    const auto& outcome = *ended;
    const bool stopped = task && task->stopToken().stop_requested();

    std::int64_t reclaimed = 0;
    // Whether this clean itself failed. The page's error banner may still hold the scan's
    // sentence about a section it could not check, which says nothing about the clean.
    bool cleanFailed = false;
    // No value means the clean was cancelled or threw. A cancellation is not reported as an error.
    if (!outcome.value) {
        cleanFailed = !outcome.cancelled;
        if (!outcome.cancelled)
            m_errorMessage =
                PlainError::describe(outcome.error, "finish that clean-up", AppConfig::deviceNoun);
    } else {
        const CleanupResult& result = *outcome.value;
        reclaimed = result.reclaimedBytes;
        run.recordCleanupOutcome(result);
        // followClean listens to the same notices, so the removed items leave the results before
        // the announcement; when it compares, this clean is already accounted for.
        forgetCleaned(result);
        m_env.cleanNotices().announce(CleanedItems::from(items, result));
        m_actionMessage = result.summary();
        // A partly failed clean has both a result and errors: the summary of what was removed and
        // the failure are then shown together.
        if (!result.errors.empty()) {
            cleanFailed = true;
            m_errorMessage = PlainError::removalFailure(result.errors, AppConfig::deviceNoun);
        }
        // A stopped clean is recorded by the run's stop, with this outcome; once is enough.
        if (!stopped)
            ActivityRecording::record(
                m_env.activityStore(),
                ActivityRecording::event(ActivityType::cleanup, Section::halvorn, result.summary(),
                                         result.reclaimedBytes, result.removedItemCount,
                                         engine->deviceName()));
    }
    co_await refreshScore();
    if (!self)
        co_return;
    co_await loadHistory();
    if (!self)
        co_return;
    // After a stop the phase is left alone. Otherwise, safe items still there or a failure bring
    // the offer back: if 10 items were confirmed and 2 could not be removed, the run does not
    // count as finished.
    if (!stopped) {
        if (!safeItems().empty() || cleanFailed)
            presentSafeCleanReady();
        else
            run.finishRun(reclaimed, static_cast<std::int64_t>(reviewItems().size()));
    }
    m_isCleaning = false;
    if (task)
        task->finish();
    emit changed();
    emit cleanFinished();
}

// Returns true only when the shown score was replaced, so that callers know whether to announce
// it. An engine that does not implement ProtectionWatching, or has measured nothing yet, leaves
// the score as it is.
bool HalvornModel::takeMeasuredScore()
{
    auto* watch = dynamic_cast<ProtectionWatching*>(m_env.sharedEngine().get());
    const auto measured = watch ? watch->lastMeasuredScore() : std::nullopt;
    if (!measured || (m_score && MeasuredScore::from(*m_score) == *measured))
        return false;
    // The later measurement wins: a score worked out here at 10:05 is not replaced by one the
    // watch took at 10:00.
    if (m_score && m_score->computedAt > measured->measuredAt)
        return false;
    m_score = HealthScore(QUuid(), measured->value, measured->status, measured->measuredAt);
    m_scoreError.reset();
    if (m_healthSnapshot) {
        // The facts the assistant reads speak of the same score.
        auto snapshot = *m_healthSnapshot;
        snapshot.healthScore = m_score->value;
        snapshot.healthStatus = m_score->status;
        m_healthSnapshot = snapshot;
        m_env.healthSnapshotCache().update(snapshot, m_recommendations);
    }
    return true;
}

// Works out the score on a worker. On failure m_score keeps its last value and m_scoreError is set
// beside it; the next success clears the error.
QCoro::Task<> HalvornModel::refreshScore()
{
    auto engine = m_env.sharedEngine();
    auto future = QtConcurrent::run(&workerPool(), [engine, stop = m_scoreStop.get_token()] {
        return captureWork<HealthScore>([&] { return engine->computeHealthScore(stop); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    // Stopped only as the model goes or the application quits: nothing is left to show it to.
    if (!outcome || outcome->cancelled)
        co_return;
    if (outcome->value) {
        m_score = outcome->value;
        m_scoreError.reset();
        // Kept for the trend card; the store refuses scores that come too close together.
        m_env.healthHistory().record(*m_score);
        if (auto* watch = dynamic_cast<ProtectionWatching*>(engine.get()))
            watch->publish(*m_score);
    } else {
        m_scoreError = PlainError::describe(outcome->error, "work out your device's health score",
                                            AppConfig::deviceNoun);
    }
    emit changed();
}

// Where sign-in is not configured there is nothing to ask for, so the answer is false.
bool HalvornModel::historyNeedsSignIn() const
{
    const AuthModel& auth = m_env.auth();
    return auth.isConfigured() && !auth.isSignedIn();
}

// Shows at most the three events the store returns. Having no store and failing to read it both
// end in an empty list, not in an error message.
QCoro::Task<> HalvornModel::loadHistory()
{
    auto store = m_env.activityStore();
    if (!store) {
        m_lastEvents.clear();
        co_return;
    }
    auto future = QtConcurrent::run(&workerPool(), [store] {
        return captureWork<std::vector<ActivityEvent>>([&] { return store->recent(3, {}); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    m_lastEvents = outcome->value.value_or(std::vector<ActivityEvent>{});
    emit changed();
}

void HalvornModel::refreshSummary(std::int64_t reclaimableBytes, std::int64_t reclaimableCount,
                                  std::int64_t securityCount)
{
    std::vector<DeviceHealthSnapshot::RecommendationFact> facts;
    for (const auto& recommendation : m_recommendations)
        facts.emplace_back(recommendation);
    const auto [free, total] = diskSpace();
    // Stored and shared before the check below, so other readers get the fresh disk space even
    // when the summary's text is kept.
    m_healthSnapshot = DeviceHealthSnapshot(
        m_hasScanned, m_score ? std::optional<std::int64_t>(m_score->value) : std::nullopt,
        m_score ? std::optional<HealthStatus>(m_score->status) : std::nullopt, reclaimableBytes,
        reclaimableCount, securityCount, free, total, std::move(facts));
    // The assistant and other pages read what the overview last found.
    m_env.healthSnapshotCache().update(*m_healthSnapshot, m_recommendations);
    if (m_summarizer && m_summaryAskedFor == summaryFacts(*m_healthSnapshot)) {
        // Nothing the summary speaks of changed (a page visit): the answer written or on its
        // way still stands, and the model is not asked again.
        emit changed();
        return;
    }
    // Written on this device from the snapshot alone: nothing about it leaves for a summary.
    m_summaryText.reset();
    m_summaryIsFromModel = false;
    // A QCoro task runs at once up to its first wait, so m_isGeneratingSummary is already set when
    // the signal below goes out.
    askModelForSummary();
    emit changed();
}

void HalvornModel::setSummarizer(Summarizer summarizer)
{
    m_summarizer = std::move(summarizer);
    // With nothing remembered, the next refreshSummary asks the new summarizer even if the facts
    // are the same. Nothing is asked here.
    m_summaryAskedFor.reset();
}

QCoro::Task<> HalvornModel::askModelForSummary()
{
    if (m_summaryStop)
        m_summaryStop->request_stop(); // an answer for older facts is no longer wanted
    m_summaryStop.reset();
    // The caller announces the change, spinner included.
    m_isGeneratingSummary = false;
    if (!m_summarizer || !m_healthSnapshot)
        co_return;
    // Remembered before the answer arrives, so a visit in the meantime does not ask twice. It also
    // stays after a failed answer: the same facts are not tried again until they change or a new
    // summarizer is set.
    m_summaryAskedFor = summaryFacts(*m_healthSnapshot);
    auto stop = std::make_shared<std::stop_source>();
    m_summaryStop = stop;
    // Each request takes the next number. If request 4 is still out when 5 starts, the answer to 4
    // finds 5 here and is dropped without touching the spinner.
    const auto generation = ++m_summaryGeneration;
    m_isGeneratingSummary = true;
    // The worker has copies of the summarizer and the snapshot and uses no member of the model,
    // which may go while it runs.
    auto future = QtConcurrent::run(
        &workerPool(),
        [summarizer = m_summarizer, snapshot = *m_healthSnapshot,
         stop]() -> std::optional<std::string> {
            try {
                std::string text = summarizer(snapshot, stop->get_token());
                // An empty text counts as no answer, so summaryText() keeps using the template.
                if (text.empty())
                    return std::nullopt;
                return text;
            } catch (const std::exception&) {
                return std::nullopt; // no server, no agreement, a time-out: the template stays
            }
        });
    const auto answer = co_await OwnedFuture(this, future);
    if (!answer || generation != m_summaryGeneration)
        co_return; // the page went, or a newer request owns the spinner
    m_isGeneratingSummary = false;
    if (*answer) {
        m_summaryText = **answer;
        m_summaryIsFromModel = true;
    }
    emit changed();
}

// Before the first refreshSummary there is no stored snapshot; this stands in with zero totals,
// unknown disk space and whatever score is known.
DeviceHealthSnapshot HalvornModel::currentHealthSnapshot() const
{
    if (m_healthSnapshot)
        return *m_healthSnapshot;
    return DeviceHealthSnapshot(
        m_hasScanned, m_score ? std::optional<std::int64_t>(m_score->value) : std::nullopt,
        m_score ? std::optional<HealthStatus>(m_score->status) : std::nullopt, 0, 0, 0,
        std::nullopt, std::nullopt, {});
}

std::string HalvornModel::summaryText() const
{
    if (m_summaryText)
        return *m_summaryText;
    return DeviceHealthSummaryTemplate::summary(currentHealthSnapshot());
}

void HalvornModel::reviewSection(Section section)
{
    m_env.navigator().setPendingSection(section);
}

std::vector<Section> HalvornModel::plannedSections() const
{
    // Describes the last run that was begun, or the stored depth when none has been.
    return plannedSections(m_runDepth.value_or(storedDepth()));
}

void HalvornModel::handle(const Recommendation& recommendation)
{
    const auto& action = recommendation.action;
    if (action.kind == Recommendation::Action::Kind::runTool)
        m_env.navigator().run(action.toolID);
    else
        m_env.navigator().setPendingSection(action.section);
}

// Measures the volume that holds the home folder. An unknown figure is returned as empty, never as
// zero, which would read as a full disk.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> HalvornModel::diskSpace()
{
    const QStorageInfo volume(QDir::homePath());
    if (!volume.isValid() || !volume.isReady())
        return {std::nullopt, std::nullopt};
    auto known = [](qint64 bytes) -> std::optional<std::int64_t> {
        if (bytes < 0)
            return std::nullopt;
        return bytes;
    };
    return {known(volume.bytesAvailable()), known(volume.bytesTotal())};
}

// Counts the whole scan: unlike includedCategories it ignores the tiles' switches. Security items
// are a subset of the count, so a removable threat in the protection section adds one to both,
// while an item that is not removable adds to neither.
HalvornModel::ResultTotals HalvornModel::resultTotals() const
{
    ResultTotals totals;
    for (const auto& [section, categories] : m_scan->results()) {
        if (!isCountedSection(section))
            continue;
        for (const auto& category : categories) {
            // Saturating, so very large sizes stop at the limit instead of overflowing.
            totals.bytes = saturatingAdd(totals.bytes, category.reclaimableBytes());
            for (const auto& item : category.items) {
                if (!item.isRemovable)
                    continue;
                ++totals.count;
                if (section == Section::protection &&
                    (item.kind == ItemKind::threat || item.kind == ItemKind::privacyTrace))
                    ++totals.security;
            }
        }
    }
    return totals;
}

// Has to run while the results still hold the scan's own listing, before a clean changes them. If
// the cleanup section gave no results, an empty listing is stored.
void HalvornModel::rememberTrash()
{
    const auto& results = m_scan->results();
    const auto cleanup = results.find(Section::cleanup);
    m_trashAtScan =
        cleanup == results.end() ? TrashCategory::Listed() : TrashCategory::listed(cleanup->second);
}

ScanCategory HalvornModel::trashSinceScan(ScanCategory fresh) const
{
    // A scan that never listed the Trash counts none of it.
    return TrashCategory::sinceScan(std::move(fresh), m_trashAtScan);
}

// Takes the removed items out of both copies of the results; updating one alone would make the
// totals disagree with the safe list.
void HalvornModel::forgetCleaned(const CleanupResult& result)
{
    m_scanned = result.retainingUnremoved(m_scanned);
    for (auto& [section, categories] : m_scan->results())
        categories = result.retainingUnremoved(categories);
    resultsChanged();
}

void HalvornModel::followClean(const CleanedItems& what)
{
    if (what.touches(m_scanned)) {
        m_scanned = what.applied(m_scanned);
        for (auto& [section, categories] : m_scan->results())
            categories = what.applied(categories);
        resultsChanged();
    }
    // The Trash is measured again even if none of this page's items were touched, but only when
    // the scan covered the cleanup section.
    if (what.trashChanged && m_scan->results().contains(Section::cleanup))
        remeasureTrash(this);
}

// Works through the guarded pointer it is given, since the model may go during the wait.
QCoro::Task<> HalvornModel::remeasureTrash(QPointer<HalvornModel> self)
{
    // Only the latest measurement counts: if two cleans follow closely, the first one's answer
    // finds a higher number here and is dropped.
    const std::uint64_t measure = ++self->m_trashMeasure;
    auto fresh = co_await TrashCategory::measure(self->m_env.sharedEngine());
    // A new guided scan clears the results; it measures the Trash itself.
    if (!self || !fresh || measure != self->m_trashMeasure || self->m_isAnalyzing ||
        !self->m_scan->results().contains(Section::cleanup))
        co_return;
    // What this page's figures, the summary and the assistant speak of is what the scan found
    // and is still there: what a clean moved into the Trash since was reclaimed, and the
    // cleanup page shows the Trash as it is now.
    *fresh = self->trashSinceScan(std::move(*fresh));
    auto& cleanup = self->m_scan->results()[Section::cleanup];
    cleanup = TrashCategory::replaced(std::move(cleanup), *fresh);
    // The flat list gets a Trash category if it had one or if there is something to put in it; an
    // empty one is not added.
    const bool listed = std::ranges::any_of(
        self->m_scanned, [](const ScanCategory& c) { return c.id == TrashCategory::id; });
    if (listed || !fresh->items.empty())
        self->m_scanned = TrashCategory::replaced(std::move(self->m_scanned), *fresh);
    self->resultsChanged();
}

// The common end of every change to the results after a scan. Tiles are always recomputed; the
// rest needs results on screen. Recommendations come before the summary, which uses them as facts,
// and the offer is left alone during a clean or a scan, since those set it themselves when they
// end.
void HalvornModel::resultsChanged()
{
    HalvornTiles::recompute(m_tiles, m_scanned);
    // What the summary and the recommendations speak of changed with the clean.
    if (!m_hasResults)
        return;
    computeRecommendations(m_scan->results());
    const auto [bytes, count, security] = resultTotals();
    refreshSummary(bytes, count, security);
    // The orb's offer counts what is left too, when a clean elsewhere changed it.
    if (m_env.scanRun().phase().kind() == RunPhase::Kind::ready && !m_isCleaning && !m_isAnalyzing)
        presentSafeCleanReady();
}

void HalvornModel::computeRecommendations(
    const std::map<Section, std::vector<ScanCategory>>& results)
{
    RecommendationInput input;
    input.categoriesBySection = results;
    std::tie(input.freeDiskBytes, input.totalDiskBytes) = diskSpace();
    if (auto* vitals = m_env.vitalsProvider()) {
        try {
            input.memoryPressure = vitals->captureVitals().memoryPressure;
        } catch (const std::exception&) {
            // No reading: the rules leave memory out.
        }
    }
    // Freeing memory can be recommended only if the engine lists that tool and reports it as
    // available.
    for (const auto& tool : m_env.engine().availableTools())
        if (tool.id == RecommendationEngine::memoryToolID && tool.isAvailable)
            input.canFreeMemoryTool = true;
    m_recommendations = RecommendationEngine::recommendations(input);
    // From here on snapshots say that a scan has taken place; startOver does not take this back.
    m_hasScanned = true;
    emit changed();
}

} // namespace varnelle
