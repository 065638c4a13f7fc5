/*
 * Takes a tune-up through its stages: idle, planning, reviewing, running and idle again. The two
 * coroutines hand the slow work to the worker pool, wait for its outcome and turn it into a stage
 * change, a stored sentence and signals. The plan is held only from the end of planning until the
 * review is answered. An ending that has a sentence stores it before the stage goes idle, because
 * listeners of `changed` may read the job at that moment, and the job tells done, failed and
 * stopped apart by that sentence.
 */
#include "features/halvorn/TuneUpFlow.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/health/HalvornActions.h"
#include "core/health/TuneUp.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/WorkOutcome.h"

#include "shell/OwnedFuture.h"

#include <QPointer>
#include <QtConcurrent>

namespace varnelle {

TuneUpFlow::TuneUpFlow(AppEnvironment& env, QObject* parent) : QObject(parent), m_env(env)
{
    // Direct connections run in the order they were made, so the sentence is stored before the
    // handlers a page attaches later.
    connect(this, &TuneUpFlow::finished, this,
            [this](const QString& message, bool) { m_lastMessage = message; });
    connect(this, &TuneUpFlow::failed, this,
            [this](const QString& message) { m_lastMessage = message; });
}

TuneUpFlow::~TuneUpFlow()
{
    // Its owner (a page) may be half gone already: nobody is told.
    blockSignals(true);
    stop();
}

void TuneUpFlow::stop()
{
    // The request goes to the worker's token first. Only a busy flow then records it, and a second
    // call while stopping emits nothing more.
    if (m_stop)
        m_stop->request_stop();
    if (!isBusy() || m_stopRequested)
        return;
    m_stopRequested = true;
    emit changed();
}

bool TuneUpFlow::isAvailable() const
{
    return m_env.halvornActions() != nullptr;
}

void TuneUpFlow::setStage(Stage stage)
{
    m_stage = stage;
    // Reviewing and idle both clear the request, so a stop asked of the plan cannot make the later
    // run read as stopping.
    if (!isBusy())
        m_stopRequested = false;
    emit changed();
}

QCoro::Task<> TuneUpFlow::start()
{
    auto* actions = m_env.halvornActions();
    if (!actions || m_stage != Stage::idle)
        co_return;
    m_lastMessage.reset();
    m_lastFailed = false;
    setStage(Stage::planning);
    // The shared engine keeps the actions alive while the worker uses them.
    auto engine = m_env.sharedEngine();
    // A stop source stays stopped once asked, so each job gets a new one.
    m_stop = std::make_shared<std::stop_source>();
    auto future = QtConcurrent::run(&workerPool(), [engine, actions, token = m_stop->get_token()] {
        return captureWork<std::vector<ScanItem>>([&] { return actions->planTuneUp(token); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    // Without an outcome the coroutine ends before it touches a member or emits a signal.
    if (!outcome)
        co_return;
    // A stopped plan leaves no sentence, since the last one was cleared above; jobReading() tells
    // that as stopped.
    if (outcome->cancelled) {
        setStage(Stage::idle);
        co_return;
    }
    if (!outcome->value) {
        const auto message = QString::fromStdString(PlainError::describe(
            outcome->error, "look for what a tune-up would remove", AppConfig::deviceNoun));
        m_lastMessage = message;
        m_lastFailed = true;
        setStage(Stage::idle);
        emit failed(message);
        co_return;
    }
    if (outcome->value->empty()) {
        const auto message = QString::fromStdString(TuneUp::nothingToReclaimMessage());
        m_lastMessage = message;
        setStage(Stage::idle);
        emit finished(message, false);
        co_return;
    }
    // The plan is in place before either signal: TuneUpSheet::present() opens nothing when it
    // finds the plan empty.
    m_plan = *outcome->value;
    setStage(Stage::reviewing);
    emit reviewRequested();
}

void TuneUpFlow::dismiss()
{
    // Outside a review this does nothing, so a late close cannot pull a running tune-up back to
    // idle.
    if (m_stage != Stage::reviewing)
        return;
    m_plan.clear();
    setStage(Stage::idle);
}

QCoro::Task<> TuneUpFlow::confirm(std::vector<ScanItem> approved)
{
    auto* actions = m_env.halvornActions();
    if (m_stage != Stage::reviewing || !actions)
        co_return;
    // `approved` is the coroutine's own copy, so clearing the plan leaves it whole. The worker
    // gets a further copy, because the list is needed again once the run ends.
    m_plan.clear();
    setStage(Stage::running);
    auto engine = m_env.sharedEngine();
    m_stop = std::make_shared<std::stop_source>();
    auto future =
        QtConcurrent::run(&workerPool(), [engine, actions, approved, token = m_stop->get_token()] {
            return captureWork<QuickActionOutcome>(
                [&] { return TuneUp::run(approved, *actions, token).finished; });
        });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    if (outcome->cancelled) {
        setStage(Stage::idle);
        co_return;
    }
    if (!outcome->value) {
        const auto message = QString::fromStdString(
            PlainError::describe(outcome->error, "finish the tune-up", AppConfig::deviceNoun));
        m_lastMessage = message;
        m_lastFailed = true;
        setStage(Stage::idle);
        emit failed(message);
        co_return;
    }
    const QuickActionOutcome& done = *outcome->value;
    // The outcome is known before the stage says the run ended, so whoever follows the stage
    // reads it.
    m_lastMessage = QString::fromStdString(done.summary);
    setStage(Stage::idle);
    // What it moved leaves every result that lists it, and sits in the Trash now.
    CleanupResult cleaned;
    cleaned.removedItemIDs = done.removedItemIDs;
    CleanedItems moved = CleanedItems::from(approved, cleaned);
    // With an itemCount of 3 the Trash counts as changed, with 0 it does not; finished() reports
    // `ran` as true either way.
    moved.trashChanged = done.itemCount > 0;
    m_env.cleanNotices().announce(moved);
    ActivityRecording::record(m_env.activityStore(),
                              ActivityRecording::event(ActivityType::tuneup, Section::performance,
                                                       done.summary, done.reclaimedBytes,
                                                       done.itemCount, engine->deviceName()));
    // Sent last, so a page that refreshes on it does so after the notice and the activity entry
    // were handed over.
    emit finished(QString::fromStdString(done.summary), true);
}

JobReading TuneUpFlow::jobReading() const
{
    JobReading reading;
    reading.running = isBusy();
    reading.holds = m_stage == Stage::reviewing;
    reading.title = "Tune-up";
    // A busy or reviewing flow has no outcome yet. Once idle, a stored sentence gives done or
    // failed; none gives stopped, which covers a cancelled job and a declined review alike.
    if (reading.running || reading.holds)
        return reading;
    using Ending = JobOutcome::Ending;
    if (m_lastMessage)
        reading.outcome =
            JobOutcome{m_lastFailed ? Ending::failed : Ending::done, m_lastMessage->toStdString()};
    else
        reading.outcome = JobOutcome{Ending::stopped, "Stopped. Nothing else was moved."};
    return reading;
}

} // namespace varnelle
