/*
 * Holds the state of the one scan or cleanup run and turns it into what the orb shows. A scan goes
 * through beginScan, scanEntered and scanCompleted for its sections, then finishScan; a cleanup
 * goes through beginRun, updateRun and finishRun. These set their fields first and then move the
 * phase, whose signals make listeners read display, work and caption again. stop only asks the
 * registered task to cancel, and the phase stays busy until finishStop runs. Paths reported by
 * scanning code pass through the throttled progressSink and reach the model on the main thread.
 */
#include "shell/ScanRunModel.h"

#include "core/access/SystemConfirmation.h"
#include "core/base/MonotonicClock.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/scan/CleanupResult.h"
#include "core/text/ByteCountFormatting.h"
#include "shell/ActivityRecording.h"
#include "shell/OwnedFuture.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace varnelle {

// The flag is set before the signal, so a slot that calls finish again returns at once and
// finished goes out a single time.
void ScanRunTask::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

ScanRunModel::ScanRunModel(std::shared_ptr<MaintenanceEngine> engine,
                           std::shared_ptr<ActivityStore> activityStore,
                           SystemConfirmation& confirmation, std::function<double()> clock,
                           QObject* parent)
    : QObject(parent), m_engine(std::move(engine)), m_activityStore(std::move(activityStore)),
      m_confirmation(confirmation),
      m_clock(clock ? std::move(clock) : [] { return MonotonicClock::system().seconds(); })
{
    // Both sources feed display, so their changes are passed on as changed even though no field of
    // this model moved.
    connect(&m_confirmation, &SystemConfirmation::isActiveChanged, this,
            [this] { emit changed(); });
    connect(&m_intents, &OrbIntentStore::intentChanged, this, [this] { emit changed(); });
}

bool ScanRunModel::confirmationActive() const
{
    return m_confirmation.isActive();
}

ScanRunModel::~ScanRunModel() = default;

// phaseChanged goes out only for a phase that differs, but changed goes out regardless, because
// callers set counts, captions and summaries just before this call and those need redrawing even
// when the phase is equal.
void ScanRunModel::setPhase(RunPhase phase)
{
    const bool differs = !(phase == m_phase);
    m_phase = phase;
    if (differs)
        emit phaseChanged();
    emit changed();
}

void ScanRunModel::publish(const OrbIntent& intent)
{
    m_intents.publish(intent);
}

void ScanRunModel::withdraw(Section section)
{
    m_intents.withdraw(section);
}

const OrbIntent* ScanRunModel::intent(Section section) const
{
    return m_intents.intent(section);
}

OrbDisplay ScanRunModel::fullScanDisplay()
{
    return OrbDisplay::make(OrbVerb::scan, QString(), std::nullopt, true, true, false, false,
                            QStringLiteral("Start scan"), QStringLiteral("Scan"));
}

// A busy run wins over every page, so its state shows whichever section is selected. While a
// system confirmation is up the orb is disabled, matching stop, which refuses then too. With no
// selection, or a page without an intent, the orb offers the full scan.
OrbDisplay ScanRunModel::display(std::optional<Section> selected) const
{
    if (m_phase.isBusy()) {
        OrbDisplay d = m_phase.display(caption(), m_readyTaskCount);
        return confirmationActive() ? d.disabled() : d;
    }
    if (selected == Section::halvorn) {
        // Work the overview runs beside the run (a quick action) offers its own Stop there
        // while the run is not busy.
        if (const OrbIntent* published = intent(Section::halvorn))
            return published->display();
        // With nothing safe to clean, pressing the orb only ends the run: it says "Done"
        // beside its caption rather than offering a review of nothing.
        if (m_phase.kind() == RunPhase::Kind::ready && m_readyTaskCount < 1)
            return RunPhase::done().display(caption(), 0);
        return m_phase.display(caption(), m_readyTaskCount);
    }
    if (selected)
        if (const OrbIntent* published = intent(*selected))
            return published->display();
    return fullScanDisplay();
}

// Unlike display, this leaves out an intent published for the overview: with no busy run,
// Section::halvorn reports none.
OrbWork ScanRunModel::work(std::optional<Section> selected) const
{
    if (m_phase.isBusy())
        return m_phase.work();
    if (selected && selected != Section::halvorn)
        if (const OrbIntent* published = intent(*selected))
            return published->work;
    return OrbWork::none;
}

QString ScanRunModel::caption() const
{
    using Kind = RunPhase::Kind;
    // Stopping comes first because the phase still reads scanning or running until finishStop has
    // run.
    if (m_isStopping)
        return QStringLiteral("Stopping — waiting for active work to finish…");
    if (m_phase.isBusy() && confirmationActive())
        return QString::fromUtf8(SystemConfirmation::orbCaption.data(),
                                 qsizetype(SystemConfirmation::orbCaption.size()));
    switch (m_phase.kind()) {
    case Kind::scanning:
        return QStringLiteral("Scanning all sections…");
    case Kind::running:
        return QStringLiteral("Processing reviewed items…");
    case Kind::idle:
        return QString();
    case Kind::ready:
        if (m_readyDetail)
            return *m_readyDetail;
        return QString::number(m_readyTaskCount) +
               (m_readyTaskCount == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks")) +
               QStringLiteral(" ready to run");
    // A recorded summary takes precedence over the byte count. Without one, 0 bytes and 1 finding
    // give "Nothing removed — 1 finding left to review", while 0 bytes and 0 findings give the
    // all-done text.
    case Kind::done: {
        const QString left = QString::number(m_findingsLeft) +
                             (m_findingsLeft == 1 ? QStringLiteral(" finding left to review")
                                                  : QStringLiteral(" findings left to review"));
        if (m_cleanupSummary)
            return QString::fromStdString(*m_cleanupSummary) +
                   (m_findingsLeft > 0 ? QStringLiteral(" ") + left + QStringLiteral(".")
                                       : QString());
        if (m_lastReclaimedBytes < 1)
            return m_findingsLeft > 0 ? QStringLiteral("Nothing removed — ") + left
                                      : QStringLiteral("All done — nothing needed removing");
        return QStringLiteral("Processed — ") +
               QString::fromStdString(formattedBytes(m_lastReclaimedBytes)) +
               (m_findingsLeft > 0 ? QStringLiteral("; ") + left : QString());
    }
    }
    return QString();
}

void ScanRunModel::activate()
{
    ++m_activationTicket;
    emit activationTicketChanged();
    emit changed();
}

// The flag is set before the signal, so a listener can consume the request from inside its slot,
// and one that comes later still finds it waiting. Several requests before a consume count as one.
void ScanRunModel::requestFullScan()
{
    m_pendingFullScan = true;
    emit fullScanRequested();
    emit changed();
}

bool ScanRunModel::consumeFullScanRequest()
{
    if (!m_pendingFullScan)
        return false;
    m_pendingFullScan = false;
    emit changed();
    return true;
}

// A negative count becomes 0, which makes scanCompleted skip the fraction and so never divide by
// zero.
void ScanRunModel::beginScan(int sectionCount)
{
    m_total = std::max(sectionCount, 0);
    m_completed = 0;
    m_activeSection.reset();
    m_livePath.setPath(std::nullopt);
    m_readyTaskCount = 0;
    m_liveness.begin(now());
    setPhase(RunPhase::scanning(0));
}

void ScanRunModel::scanEntered(Section section)
{
    m_activeSection = section;
    m_livePath.setPath(std::nullopt);
    m_liveness.touch(now());
    emit changed();
}

// The index is zero-based: finishing index 2 of 8 sections makes 3 completed and a fraction of
// 0.375.
void ScanRunModel::scanCompleted(int sectionIndex)
{
    m_liveness.touch(now());
    m_completed = sectionIndex + 1;
    if (m_total >= 1)
        setPhase(RunPhase::scanning(double(m_completed) / double(m_total)));
    else
        emit changed();
}

void ScanRunModel::finishScan(int readyTaskCount, std::optional<QString> detail)
{
    m_liveness.freeze(now());
    m_activeSection.reset();
    m_livePath.setPath(std::nullopt);
    m_readyTaskCount = readyTaskCount;
    m_readyDetail = std::move(detail);
    setPhase(RunPhase::ready());
}

// Clearing the last run's summary and bytes matters beyond the caption: finishStop records both,
// and would otherwise credit a stopped run with earlier results.
void ScanRunModel::beginRun()
{
    m_cleanupSummary.reset();
    m_lastReclaimedBytes = 0;
    m_findingsLeft = 0;
    m_readyDetail.reset();
    setPhase(RunPhase::running(0));
}

void ScanRunModel::updateRun(double progress)
{
    // std::clamp would let NaN through, since its comparisons with NaN are false. Infinity also
    // becomes 0 here, not 1.
    if (!std::isfinite(progress))
        progress = 0;
    setPhase(RunPhase::running(std::clamp(progress, 0.0, 1.0)));
}

void ScanRunModel::recordCleanupOutcome(const CleanupResult& result)
{
    m_lastReclaimedBytes = result.reclaimedBytes;
    m_cleanupSummary = result.summary();
    emit changed();
}

// The summary from recordCleanupOutcome is kept, so the caption still prefers it; the byte count
// given here replaces the recorded one.
void ScanRunModel::finishRun(std::int64_t reclaimedBytes, std::int64_t findingsLeft)
{
    m_lastReclaimedBytes = reclaimedBytes;
    m_findingsLeft = std::max<std::int64_t>(findingsLeft, 0);
    m_readyTaskCount = 0;
    setPhase(RunPhase::done());
}

void ScanRunModel::reset()
{
    m_liveness.reset();
    m_task = nullptr;
    m_activeSection.reset();
    m_livePath.setPath(std::nullopt);
    m_completed = 0;
    m_total = 0;
    m_readyTaskCount = 0;
    m_readyDetail.reset();
    setPhase(RunPhase::idle());
}

void ScanRunModel::registerTask(ScanRunTask* task)
{
    m_task = task;
}

// Does nothing when no run is busy, when a stop is already under way, or while a system
// confirmation is up.
void ScanRunModel::stop()
{
    if (!m_phase.isBusy() || m_isStopping || confirmationActive())
        return;
    m_isStopping = true;
    // Copied now because reset may clear the counters before the task winds down, and the activity
    // entry must tell how far the scan had come.
    const bool stoppedScan = m_phase.kind() == RunPhase::Kind::scanning;
    const int completed = m_completed;
    const int total = m_total;
    m_liveness.freeze(now());
    QPointer<ScanRunTask> task = m_task;
    // The run's own token is the whole Stop, so a page's scan holding the engine meanwhile
    // goes on.
    if (task)
        task->cancel();
    emit changed();

    // The follow-up runs once the run's own work has wound down, never inside this call.
    if (task && !task->isFinished()) {
        // Both connections may fire for one task, first on finishing and then on deletion;
        // m_isStopping, cleared by the first finishStop, turns the second into nothing.
        connect(
            task, &ScanRunTask::finished, this,
            [this, stoppedScan, completed, total] { finishStop(stoppedScan, completed, total); },
            Qt::SingleShotConnection);
        // A task deleted without finishing counts as ended.
        connect(
            task, &QObject::destroyed, this,
            [this, stoppedScan, completed, total] {
                if (m_isStopping)
                    finishStop(stoppedScan, completed, total);
            },
            Qt::SingleShotConnection);
        return;
    }
    // Reached with no task, or with one that ended during cancel. Queuing keeps finishStop out of
    // the caller's stack here as well.
    QMetaObject::invokeMethod(
        this, [this, stoppedScan, completed, total] { finishStop(stoppedScan, completed, total); },
        Qt::QueuedConnection);
}

QCoro::Task<> ScanRunModel::finishStop(bool stoppedScan, int completed, int total)
{
    if (!m_isStopping)
        co_return;
    m_task = nullptr;
    m_activeSection.reset();
    m_livePath.setPath(std::nullopt);
    // Assigned directly rather than through setPhase, so that m_isStopping is already false when
    // the signals go out and listeners don't read the stopping caption again.
    if (m_phase.isBusy())
        m_phase = RunPhase::idle();
    m_isStopping = false;
    emit phaseChanged();
    emit changed();

    ActivityEvent event;
    if (stoppedScan) {
        const std::string summary =
            "Scan stopped after " + std::to_string(completed) + " of " + std::to_string(total) +
            (total == 1 ? " section" : " sections") + "; results are incomplete.";
        event = ActivityRecording::event(ActivityType::scan, Section::halvorn, summary, 0,
                                         completed, m_engine->deviceName());
    } else {
        // The fallback sentence is used when the run was stopped before any outcome was recorded;
        // beginRun had then left the bytes at 0.
        event = ActivityRecording::event(
            ActivityType::cleanup, Section::halvorn,
            m_cleanupSummary.value_or("Cleanup stopped; remaining items were not processed."),
            m_lastReclaimedBytes, 0, m_engine->deviceName());
    }
    auto recorded = ActivityRecording::record(m_activityStore, std::move(event));
    if (co_await OwnedFuture(this, recorded))
        emit stopRecorded();
}

std::optional<double> ScanRunModel::elapsedSeconds() const
{
    return m_liveness.elapsed(now());
}

std::optional<double> ScanRunModel::quietSeconds() const
{
    return m_liveness.quietFor(now());
}

void ScanRunModel::noteActivity()
{
    m_liveness.touch(now());
}

// Reports arrive queued, so one may land after its scan ended or after the next section was
// entered. Both checks drop such a path instead of showing it under the wrong section.
void ScanRunModel::report(Section section, const QString& path)
{
    if (m_phase.kind() != RunPhase::Kind::scanning)
        return;
    if (m_activeSection != section)
        return;
    m_liveness.touch(now());
    m_livePath.setPath(path);
}

// Each call makes its own gate, shared by all copies of the returned function, so they are
// throttled together. The clock is copied so that the calling thread needn't touch the model.
std::function<void(Section, const std::string&)> ScanRunModel::progressSink()
{
    auto gate = std::make_shared<ProgressGate>();
    QPointer<ScanRunModel> self(this);
    auto clock = m_clock;
    return [gate, self, clock](Section section, const std::string& path) {
        const auto nanos = static_cast<std::int64_t>(clock() * 1e9);
        {
            std::lock_guard lock(gate->lock);
            // Paths inside the interval are dropped, not kept for later, and the interval runs
            // across sections. A lastPublish of 0 means nothing was published yet, which is why a
            // clock reading of 0 is stored as 1.
            if (gate->lastPublish != 0 && nanos - gate->lastPublish < progressIntervalNanos)
                return;
            gate->lastPublish = nanos == 0 ? 1 : nanos;
        }
        // The guarded pointer is read only on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, section, path = QString::fromStdString(path)] {
                if (self)
                    self->report(section, path);
            },
            Qt::QueuedConnection);
    };
}

} // namespace varnelle
