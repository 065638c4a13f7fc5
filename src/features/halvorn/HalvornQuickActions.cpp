// The overview's quick actions beside the guided scan: the quick scan, the tune-up and the
// security check with the review of what it flags, and the error card's retry.

#include "core/base/WorkerPool.h"
#include "features/halvorn/HalvornModel.h"

#include "features/halvorn/TuneUpFlow.h"

#include "core/base/Saturating.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/health/HalvornActions.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/OwnedFuture.h"
#include "shell/WorkOutcome.h"

#include <QtConcurrent>

namespace varnelle {

// Indexes the table by the enum's numeric value, so the entries of kHalvornQuickActions must stand
// in the order of the enumerators: securityCheck has the value 2 and gets the third entry. An
// action added to one must be added at the same place in the other.
const HalvornQuickActionInfo& info(HalvornQuickAction action)
{
    return kHalvornQuickActions[static_cast<std::size_t>(action)];
}

// An action that perform() has started wins over the tune-up flow. The flow is asked as well
// because it can be busy while m_runningAction is empty, and a second action must be refused then
// too.
std::optional<HalvornQuickAction> HalvornModel::runningAction() const
{
    if (m_runningAction)
        return m_runningAction;
    if (m_tuneUp->isBusy())
        return HalvornQuickAction::tuneUp;
    return std::nullopt;
}

void HalvornModel::record(ActivityType type, Section section, const std::string& summary,
                          std::int64_t reclaimedBytes, std::int64_t itemCount)
{
    ActivityRecording::record(m_env.activityStore(),
                              ActivityRecording::event(type, section, summary, reclaimedBytes,
                                                       itemCount, m_env.engine().deviceName()));
}

// Callers record their activity line first, so the history loaded here can already hold it. The
// score comes before the history, and the model may be destroyed during the first wait, hence the
// check between the two.
QCoro::Task<> HalvornModel::refreshAfterAction()
{
    QPointer<HalvornModel> self(this);
    co_await refreshScore();
    if (!self)
        co_return;
    co_await loadHistory();
}

QCoro::Task<> HalvornModel::perform(HalvornQuickAction action)
{
    // One action at a time: a press is dropped without a message while another action or the
    // tune-up flow is busy.
    if (runningAction())
        co_return;
    QPointer<HalvornModel> self(this);
    // A stop request belongs to the action it was made for. Left set, it would show the new action
    // as stopping from its start.
    m_quickActionStopRequested = false;
    // Set before the first co_await, so a second press that arrives while this one waits is turned
    // away by the check above.
    m_runningAction = action;
    m_errorMessage.reset();
    m_actionMessage.reset();
    emit changed();
    // Without an actions object the tune-up and the security check fall back to a plain scan of
    // their section, which runScanReport() writes to the activity history.
    const bool hasActions = m_env.halvornActions() != nullptr;
    switch (action) {
    // Nothing is awaited here, so m_runningAction is cleared again as soon as startGuidedScan()
    // returns, not when the scan ends.
    case HalvornQuickAction::quickScan:
        // The guided scan shows its own progress from here on.
        startGuidedScan(ScanDepth::quick);
        break;
    case HalvornQuickAction::tuneUp:
        if (hasActions)
            co_await m_tuneUp->start();
        else
            co_await runScanReport(action);
        break;
    case HalvornQuickAction::securityCheck:
        if (hasActions)
            co_await runSecurityCheck();
        else
            co_await runScanReport(action);
        break;
    }
    if (!self)
        co_return;
    m_runningAction.reset();
    emit changed();
}

std::shared_ptr<std::stop_source> HalvornModel::actionStop()
{
    // The sources of actions that ended are held here alone.
    std::erase_if(m_actionStops, [](const auto& stop) { return stop.use_count() == 1; });
    // The caller gets a second reference and must keep it for as long as its work runs. With that
    // reference gone the count falls to 1, and the next call drops the source from the list, out
    // of reach of stopQuickActions().
    return m_actionStops.emplace_back(std::make_shared<std::stop_source>());
}

void HalvornModel::stopQuickActions()
{
    // The stop is asked for first and the flag looked at afterwards, so repeated calls still reach
    // each listed source, while changed() goes out once for each stop of working actions.
    for (const auto& stop : m_actionStops)
        stop->request_stop();
    m_tuneUp->stop();
    if (!isQuickActionWorking() || m_quickActionStopRequested)
        return;
    m_quickActionStopRequested = true;
    emit changed();
}

bool HalvornModel::isQuickActionWorking() const
{
    // Resolving flagged items is tracked apart from m_runningAction, so it counts even when no
    // action is named. A running quickScan alone gives false.
    const auto running = runningAction();
    return (running && *running != HalvornQuickAction::quickScan) || m_isResolving;
}

bool HalvornModel::isStoppingQuickActions() const
{
    return isQuickActionWorking() && (m_quickActionStopRequested || m_tuneUp->isStopping());
}

std::optional<OrbIntent> HalvornModel::quickActionOrbIntent()
{
    if (!isQuickActionWorking())
        return std::nullopt;
    // A scan looks; a tune-up's run and the removal of flagged items move things to the Trash.
    const bool cleans = m_isResolving || m_tuneUp->stage() == TuneUpFlow::Stage::running;
    // The dereference relies on the check at the top: when m_isResolving is false, work can only
    // be under way because runningAction() has a value.
    const auto action = m_isResolving ? HalvornQuickAction::securityCheck : *runningAction();
    // The orb may keep the callback longer than the model lives, so it holds a guarded pointer and
    // does nothing once the model is gone.
    QPointer<HalvornModel> self(this);
    return OrbIntent::stopping(
        Section::halvorn,
        QString::fromUtf8(info(action).title.data(), qsizetype(info(action).title.size())),
        cleans ? QStringLiteral("Stop cleanup")
               : OrbIntent::defaultLabel(Section::halvorn, OrbVerb::stop),
        isStoppingQuickActions(), [self] {
            if (self)
                self->stopQuickActions();
        });
}

// Needs a non-null halvornActions(), which perform() checks before it calls. The check runs on a
// worker, and its outcome is handled back here after the wait.
QCoro::Task<> HalvornModel::runSecurityCheck()
{
    QPointer<HalvornModel> self(this);
    auto engine = m_env.sharedEngine();
    auto* actions = m_env.halvornActions();
    // Stays in the coroutine's frame across the wait, which keeps the source listed for
    // stopQuickActions().
    const auto stop = actionStop();
    auto future = QtConcurrent::run(&workerPool(), [engine, actions, token = stop->get_token()] {
        return captureWork<QuickActionOutcome>(
            [&] { return actions->performSecurityCheck(token); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    // Both cases end without a message or an activity line. With no outcome at all, no member may
    // be touched.
    if (!outcome || outcome->cancelled)
        co_return;
    if (!outcome->value) {
        m_errorMessage = PlainError::describe(outcome->error, "finish the security check",
                                              AppConfig::deviceNoun);
        emit changed();
        co_return;
    }
    const QuickActionOutcome& check = *outcome->value;
    m_actionMessage = check.summary;
    record(ActivityType::security, Section::protection, check.summary, 0, check.itemCount);
    emit changed();
    co_await refreshAfterAction();
    if (!self)
        co_return;
    // The review is offered only after the refresh. The items are held twice: m_securityReview
    // opens and closes the sheet, while m_pendingSecurity keeps them after the sheet is dismissed.
    if (!check.remediableItems.empty()) {
        m_pendingSecurity = check.remediableItems;
        m_securityReview = m_pendingSecurity;
        emit changed();
    }
}

void HalvornModel::dismissSecurityReview()
{
    if (!m_securityReview)
        return;
    m_securityReview.reset();
    emit changed();
}

QCoro::Task<> HalvornModel::resolveSecurityItems(std::vector<ScanItem> items)
{
    // The sheet closes whatever was approved. An empty list ends here, with the pending items
    // untouched.
    m_securityReview.reset();
    if (items.empty()) {
        emit changed();
        co_return;
    }
    m_errorMessage.reset();
    m_quickActionStopRequested = false;
    m_isResolving = true;
    emit changed();
    auto engine = m_env.sharedEngine();
    const auto stop = actionStop();
    // The items are copied into the worker because the list is needed again afterwards to announce
    // what was cleaned.
    auto future = QtConcurrent::run(&workerPool(), [engine, items, token = stop->get_token()] {
        return captureWork<CleanupResult>([&] { return engine->clean(items, token); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    // Cleared before the outcome is sorted out, so a cancelled, failed or finished removal each
    // leaves the orb without its Stop.
    m_isResolving = false;
    if (outcome->cancelled) {
        emit changed();
        co_return;
    }
    if (!outcome->value) {
        m_errorMessage = PlainError::describe(outcome->error, "deal with the flagged items",
                                              AppConfig::deviceNoun);
        emit changed();
        co_return;
    }
    const CleanupResult& result = *outcome->value;
    m_actionMessage = result.summary();
    // Nothing removed is a failure even when the engine named no reason.
    if (result.removedItemCount == 0 || !result.errors.empty())
        m_errorMessage = PlainError::removalFailure(result.errors, AppConfig::deviceNoun);
    // Without a list of removed IDs nobody can tell which items went, so the pending ones all
    // stay.
    if (result.removedItemIDs)
        std::erase_if(m_pendingSecurity, [&](const ScanItem& item) {
            return std::ranges::find(*result.removedItemIDs, item.id.view()) !=
                   result.removedItemIDs->end();
        });
    forgetCleaned(result);
    m_env.cleanNotices().announce(CleanedItems::from(items, result));
    record(ActivityType::security, Section::protection, result.summary(), result.reclaimedBytes,
           result.removedItemCount);
    emit changed();
    co_await refreshAfterAction();
}

// Treats each action other than tuneUp as the security check, so quickScan must not be passed in.
QCoro::Task<> HalvornModel::runScanReport(HalvornQuickAction action)
{
    const bool isTuneUp = action == HalvornQuickAction::tuneUp;
    const Section section = isTuneUp ? Section::performance : Section::protection;
    const std::string name(info(action).title);
    const ActivityType type = isTuneUp ? ActivityType::tuneup : ActivityType::security;
    if (!m_env.engine().isSectionAvailable(section)) {
        m_errorMessage = "Couldn't check " + name + ".";
        emit changed();
        co_return;
    }
    auto engine = m_env.sharedEngine();
    const auto stop = actionStop();
    auto future = QtConcurrent::run(&workerPool(), [engine, section, token = stop->get_token()] {
        return captureWork<std::vector<ScanCategory>>([&] { return engine->scan(section, token); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome || outcome->cancelled)
        co_return;
    if (!outcome->value) {
        m_errorMessage =
            PlainError::describe(outcome->error, "finish " + name, AppConfig::deviceNoun);
        emit changed();
        co_return;
    }
    // Sums over all categories: two with 3 and 1 items are recorded as "4 items", a total of 1 as
    // "1 item". Bytes are added with saturation so that huge sizes cannot overflow. They appear
    // only in the text, since a report reclaims nothing and records 0 reclaimed bytes.
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const auto& category : *outcome->value) {
        count += static_cast<std::int64_t>(category.items.size());
        bytes = saturatingAdd(bytes, category.reclaimableBytes());
    }
    // Recorded, not shown: the page has no sheet for a report.
    record(type, section,
           name + ": " + std::to_string(count) + (count == 1 ? " item, " : " items, ") +
               formattedBytes(bytes) + " reclaimable",
           0, count);
    co_await refreshAfterAction();
}

void HalvornModel::dismissActionMessage()
{
    if (!m_actionMessage)
        return;
    m_actionMessage.reset();
    emit changed();
}

QCoro::Task<> HalvornModel::retry()
{
    // Drops a press while a refresh runs. The flag is cleared only after the wait, and only if the
    // model still exists.
    if (m_isRetrying)
        co_return;
    QPointer<HalvornModel> self(this);
    m_isRetrying = true;
    co_await refreshScore();
    if (!self)
        co_return;
    m_isRetrying = false;
    // The card's own text goes once the score can be worked out again.
    if (!m_scoreError)
        m_errorMessage.reset();
    emit changed();
}

} // namespace varnelle
