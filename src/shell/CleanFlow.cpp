#include "shell/CleanFlow.h"

#include "core/access/SystemConfirmation.h"
#include "core/base/Saturating.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/OwnedFuture.h"
#include "shell/WorkOutcome.h"

#include <QtConcurrent>

namespace varnelle {

CleanFlow::CleanFlow(Section section, AppEnvironment& env, QObject* parent)
    : QObject(parent), m_section(section), m_env(env)
{
    connect(&m_env.systemConfirmation(), &SystemConfirmation::isActiveChanged, this, [this] {
        if (isRunning())
            emit changed();
    });
}

// A run under way is not stopped here: once begun it belongs to the environment.
CleanFlow::~CleanFlow() = default;

bool CleanFlow::canStop() const
{
    return isRunning() && m_stop && !m_stopRequested && !m_env.systemConfirmation().isActive();
}

void CleanFlow::setPhase(Phase phase)
{
    m_phase = phase;
    emit changed();
}

void CleanFlow::review(std::vector<ScanItem> plan)
{
    if (m_phase == Phase::run)
        return;
    m_plan = std::move(plan);
    setPhase(Phase::review);
}

void CleanFlow::closeReview()
{
    if (m_phase != Phase::review)
        return;
    m_plan.clear();
    setPhase(Phase::plan);
}

void CleanFlow::confirm(std::vector<ScanItem> items)
{
    // The review may have left already: its sheet goes first, then hands over the answer.
    if (m_phase == Phase::run)
        return;
    m_plan.clear();
    if (items.empty()) {
        if (m_phase == Phase::review)
            setPhase(Phase::plan);
        return;
    }
    start(std::move(items));
}

void CleanFlow::start(std::vector<ScanItem> items)
{
    if (m_phase == Phase::run || items.empty())
        return;
    m_plan.clear();
    setPhase(Phase::run);
    // The clean begins on the next turn of the loop, so a flow that goes before then cleans
    // nothing: the call goes with its context object.
    QMetaObject::invokeMethod(
        this,
        [this, items = std::move(items)]() mutable {
            if (m_underWay)
                return; // a caller's own run() came first
            beginRun(items);
            auto task = clean(std::move(items));
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
}

void CleanFlow::beginRun(const std::vector<ScanItem>& items)
{
    m_plan.clear();
    m_outcome.reset();
    m_runningBytes = 0;
    for (const auto& item : items)
        m_runningBytes = saturatingAdd(m_runningBytes, item.bytes);
    m_stop = std::make_shared<std::stop_source>();
    m_stopRequested = false;
    m_phase = Phase::run;
    m_underWay = true;
    emit runStarted();
    emit changed();
}

QCoro::Task<> CleanFlow::run(std::vector<ScanItem> items)
{
    // One run at a time: a second would take the Stop from the first, and the first one's end
    // would mark the flow idle while the second still moves files.
    if (items.empty() || m_underWay)
        co_return;
    beginRun(items);
    auto cleaning = clean(std::move(items));
    co_await cleaning;
}

QCoro::Task<> CleanFlow::clean(std::vector<ScanItem> items)
{
    auto stop = m_stop;
    auto future = QtConcurrent::run(
        &workerPool(), [engine = m_env.sharedEngine(), items, token = stop->get_token()] {
            return captureWork<CleanupResult>([&] { return engine->clean(items, token); });
        });
    // From here on nothing of this flow is touched but through `self`: the page may go while
    // the engine works. The clean still ends under the environment, which tells every result
    // and records it; when the environment goes too (the window closes), the clean is asked
    // to stop, and what it moved stays in the Trash.
    AppEnvironment& env = m_env;
    const Section section = m_section;
    QPointer<CleanFlow> self(this);
    auto cleaning = OwnedFuture(&env, future);
    const auto ended = co_await cleaning;
    if (!ended) {
        stop->request_stop();
        co_return;
    }
    auto finishing =
        finish(self, env, section,
               Outcome{std::move(items), ended->value, ended->cancelled, ended->error});
    co_await finishing;
}

QCoro::Task<> CleanFlow::finish(QPointer<CleanFlow> self, AppEnvironment& env, Section section,
                                Outcome outcome)
{
    if (outcome.result) {
        const CleanupResult& result = *outcome.result;
        // Every other result in the application follows what went; the page of this flow
        // applies the outcome itself, once, and so is told which flow this was while it lives.
        env.cleanNotices().announce(CleanedItems::from(outcome.asked, result), self.data());
        auto recorded = ActivityRecording::record(
            env.activityStore(),
            ActivityRecording::event(ActivityType::cleanup, section, result.summary(),
                                     result.reclaimedBytes, result.removedItemCount,
                                     env.engine().deviceName()));
        if (!self)
            co_return; // the record is written on its own
        auto writing = OwnedFuture(self.data(), recorded);
        const bool written = co_await writing;
        if (!written)
            co_return;
    }
    if (!self)
        co_return;
    CleanFlow& flow = *self;
    flow.m_outcome = outcome;
    flow.m_runningBytes = 0;
    flow.m_stop.reset();
    flow.m_stopRequested = false;
    flow.m_underWay = false;
    flow.m_phase = Phase::outcome;
    emit flow.finished(outcome);
    if (self)
        emit self->changed();
}

void CleanFlow::stop()
{
    if (!canStop())
        return;
    m_stopRequested = true;
    m_stop->request_stop();
    emit changed();
}

} // namespace varnelle
