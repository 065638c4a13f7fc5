/*
 * Samples vitals, byte counters and application groups at an interval, feeds the chart histories
 * and publishes the current memory warning. start() launches loop(), which awaits sample() and
 * then pauses, until its token is stopped or the service is gone. sample() gathers a Capture on a
 * worker and applies it to the members after resuming. Switching the setting off does not end the
 * loop: later ticks just clear the state through switchedOff() until it is on again.
 */
#include "monitor/MemoryWatchService.h"

#include "core/base/WorkerPool.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <stdexcept>

namespace varnelle {

namespace {

double seconds(TimerSource::Duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What one tick reads off the main thread.
struct Capture {
    // None when the provider threw; the counters of the same tick are still used.
    std::optional<SystemVitals> vitals;
    std::optional<CounterSample> network;
    std::optional<CounterSample> disk;
    // None when this tick made no sweep, an empty list when the sweep failed. The core keeps its
    // groups in the first case and drops them in the second.
    std::optional<std::vector<AppProcessGroup>> groups;
};

} // namespace

// m_timers is a reference, so a timer source passed in must outlive the service.
MemoryWatchService::MemoryWatchService(Dependencies dependencies, QObject* parent)
    : MemoryWatching(parent), m_deps(std::move(dependencies)),
      m_timers(m_deps.timers ? *m_deps.timers : TimerSource::system())
{
    // Each tick dereferences the settings store, so its absence is refused up front.
    if (!m_deps.defaults)
        throw std::invalid_argument("The memory watch needs the settings store.");
    if (!m_deps.wallClock)
        m_deps.wallClock = [] { return std::chrono::system_clock::now(); };
}

// The casts give null when the engine lacks a capability: without a provider start() does nothing,
// and without grouping no sweep is made.
MemoryWatchService::MemoryWatchService(const std::shared_ptr<MaintenanceEngine>& engine,
                                       std::shared_ptr<UserDefaults> defaults,
                                       std::shared_ptr<NoticePosting> notifications,
                                       QObject* parent)
    : MemoryWatchService(Dependencies{std::dynamic_pointer_cast<SystemVitalsProvider>(engine),
                                      std::dynamic_pointer_cast<AppProcessGrouping>(engine),
                                      nullptr,
                                      std::move(defaults),
                                      nullptr,
                                      std::move(notifications),
                                      nullptr,
                                      {}},
                         parent)
{
}

MemoryWatchService::~MemoryWatchService()
{
    // The loop may be suspended in its pause; it holds only a guarded pointer and a token, so it
    // ends without touching this object.
    if (m_loop)
        m_loop->request_stop();
}

bool MemoryWatchService::isEnabled(const UserDefaults& defaults)
{
    // A setting that was never stored counts as on.
    return defaults.boolValue(enabledKey).value_or(true);
}

void MemoryWatchService::start()
{
    if (m_loop || !m_deps.provider)
        return;
    // Each start gets a fresh stop source. A loop from an earlier start keeps its own stopped
    // token, so stop() followed at once by start() does not revive it.
    m_loop.emplace();
    m_isRunning = true;
    emit runningChanged();
    // The coroutine runs straight into its first tick before returning here, so the running state
    // is set beforehand.
    loop(QPointer<MemoryWatchService>(this), &m_timers, m_loop->get_token());
}

void MemoryWatchService::stop()
{
    if (m_loop) {
        m_loop->request_stop();
        m_loop.reset();
    }
    if (m_isRunning) {
        m_isRunning = false;
        emit runningChanged();
    }
    setMeasuring(false);
}

// The service can be destroyed at either await. Hence the function is static, holds a QPointer and
// tests it again before each use.
QCoro::Task<> MemoryWatchService::loop(QPointer<MemoryWatchService> self, TimerSource* timers,
                                       std::stop_token stop)
{
    while (!stop.stop_requested() && self) {
        auto tick = self->sample();
        co_await tick;
        if (stop.stop_requested() || !self)
            break;
        // The next tick is due an interval after this one finished: ticks never overlap.
        SleepFor pause(*timers, interval, stop);
        co_await pause;
    }
}

void MemoryWatchService::enabledChanged(bool enabled)
{
    // Desktop notifications ask no permission: turning on needs nothing more, and the loop
    // picks the switch up at its next tick.
    if (!enabled)
        switchedOff();
}

void MemoryWatchService::switchedOff()
{
    m_core.reset();
    setWarning(std::nullopt);
    // Zero makes the first tick after switching on sweep the groups again.
    m_tickCount = 0;
    setMeasuring(false);
    // Without these resets, the first rate after switching on would be taken against counters from
    // before the pause.
    m_networkDiffer.reset();
    m_diskDiffer.reset();
    m_networkHistory.removeAll();
    m_diskHistory.removeAll();
    emit historiesChanged();
}

void MemoryWatchService::setWarning(std::optional<MemoryWarning> warning)
{
    if (warning == m_warning)
        return;
    m_warning = std::move(warning);
    emit warningChanged();
}

void MemoryWatchService::setMeasuring(bool measuring)
{
    if (measuring == m_isMeasuring)
        return;
    m_isMeasuring = measuring;
    emit measuringChanged();
}

void MemoryWatchService::recordVitals(const SystemVitals& vitals, double at, bool cpuMeasured)
{
    // Without a processor baseline the usage is only a placeholder 0, which would show as a false
    // dip in the chart.
    if (!cpuMeasured)
        return;
    // A total below 1 gives 0 instead of a division by zero; 4 GB used of 16 GB gives 0.25.
    const double fraction = vitals.memoryTotalBytes < 1
                                ? 0
                                : static_cast<double>(vitals.memoryUsedBytes) /
                                      static_cast<double>(vitals.memoryTotalBytes);
    m_vitalsHistory.append({vitals.cpuUsage, fraction}, at);
    emit historiesChanged();
}

void MemoryWatchService::recordCounters(const std::optional<CounterSample>& network,
                                        const std::optional<CounterSample>& disk, double at)
{
    if (network) {
        const auto rate = m_networkDiffer.rate(*network);
        if (rate.isMeasured)
            m_networkHistory.append({rate.downloadBytesPerSec, rate.uploadBytesPerSec}, at);
    } else {
        // Unreadable counters drop the baseline, so the next good reading starts a new one and no
        // rate spans the gap.
        m_networkDiffer.reset();
    }
    m_diskReadable = disk.has_value();
    if (disk) {
        if (auto sample = DiskIOSample::from(m_diskDiffer.rate(*disk)))
            m_diskHistory.append(*sample, at);
    } else {
        m_diskDiffer.reset();
    }
    emit historiesChanged();
}

QCoro::Task<> MemoryWatchService::sample()
{
    QPointer<MemoryWatchService> self(this);
    if (!isEnabled(*m_deps.defaults)) {
        switchedOff();
        co_return;
    }
    if (!m_deps.provider)
        co_return;
    setMeasuring(true);

    // The count is tested before it is raised, so the first tick sweeps and then every
    // sweepEveryTicks-th one after it.
    const bool sweep = m_deps.grouping && m_tickCount % sweepEveryTicks == 0;
    ++m_tickCount;
    // Taken before the readings start and used to date the core's step; the chart points use the
    // timer source's clock, read after them.
    const Date now = m_deps.wallClock();

    // The worker gets its own shared pointers, not this object, so the sources survive if the
    // service is destroyed during the capture.
    auto provider = m_deps.provider;
    auto counters = m_deps.counters;
    auto grouping = sweep ? m_deps.grouping : nullptr;
    auto reading = QtConcurrent::run(&workerPool(), [provider, counters, grouping] {
        Capture capture;
        try {
            capture.vitals = provider->captureVitals();
        } catch (...) {
        }
        if (counters) {
            capture.network = counters->networkCounters();
            capture.disk = counters->diskCounters();
        }
        if (grouping) {
            try {
                capture.groups = grouping->appMemoryGroups(sweepLimit, {});
            } catch (...) {
                capture.groups.emplace(); // a failed sweep found nothing
            }
        }
        return capture;
    });
    const Capture capture = co_await reading;
    // The members are gone if the service was destroyed while the worker ran.
    if (!self)
        co_return;
    // The switch may have been turned off while the readings were taken.
    if (!isEnabled(*m_deps.defaults)) {
        switchedOff();
        co_return;
    }

    const double at = seconds(m_timers.now());
    // Done before the vitals check, so a failed vitals capture costs no network or disk point.
    recordCounters(capture.network, capture.disk, at);
    if (!capture.vitals)
        co_return;

    // The count was raised above and is 1 on the first tick, which therefore adds no vitals point.
    // Nor does any tick while pageIsFeedingHistory is set.
    if (!pageIsFeedingHistory && m_tickCount > 1)
        recordVitals(*capture.vitals, at, capture.vitals->cpuMeasured);

    const auto outcome = m_core.step(*capture.vitals, capture.groups, now);
    setWarning(outcome.warning);
    if (!outcome.shouldNotify || !outcome.warning)
        co_return;

    // Stored before delivery, so the group id is already there when someone responds to the
    // notice.
    if (outcome.focusGroupID)
        m_deps.defaults->setString(pendingFocusKey, *outcome.focusGroupID);
    // A supplied deliver function replaces the desktop notice altogether.
    if (m_deps.deliver) {
        auto delivering = m_deps.deliver(*outcome.warning);
        co_await delivering;
    } else {
        auto posting = postNotification(*outcome.warning);
        co_await posting;
    }
}

// The warning is taken by value so that the coroutine's frame owns it across the await.
QCoro::Task<> MemoryWatchService::postNotification(MemoryWarning warning)
{
    auto notifications = m_deps.notifications;
    if (!notifications)
        co_return;
    QPointer<MemoryWatchService> self(this);

    DesktopNotice notice;
    // Built from the warning's key, so repeats of one warning share an identifier.
    notice.identifier = std::string(notificationPrefix) + warning.key();
    notice.title = warning.title;
    notice.body = warning.body;
    notice.userInfo.insert(QStringLiteral("section"), QStringLiteral("performance"));
    notice.userInfo.insert(QStringLiteral("app"),
                           QString::fromStdString(warning.appName.value_or(std::string())));

    // The bus calls block; they run on a worker (the client is thread-safe).
    enum class Result { noServer, shown, failed };
    auto posting = QtConcurrent::run(&workerPool(), [notifications, notice] {
        // No notification server on the bus: the warning stays published for the performance
        // page, and nothing is said about it.
        if (!notifications->isAvailable())
            return Result::noServer;
        // An id of 0 from post() counts as a refusal.
        return notifications->post(notice) != 0 ? Result::shown : Result::failed;
    });
    const Result result = co_await posting;
    // Only a refused notice becomes a published error; a missing server and a shown notice both
    // end here.
    if (!self || result != Result::failed)
        co_return;
    m_lastDeliveryError = PlainError::describe("The notification server did not accept it.",
                                               "show the memory warning", AppConfig::deviceNoun);
    emit lastDeliveryErrorChanged();
}

} // namespace varnelle
