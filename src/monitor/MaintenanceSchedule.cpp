/*
 * Runs a cleanup scan once per interval and sends its totals to the activity recorder. arm() sets
 * a single timer whose callback starts activity(), which awaits the run and then arms the next
 * timer; the chain ends once the schedule is invalid. The state sits in a shared Alive block, held
 * weakly by the timer and strongly by a running activity, so the schedule object can be destroyed
 * in the middle of a run.
 */
#include "monitor/MaintenanceSchedule.h"

#include "core/base/Saturating.h"
#include "core/base/WorkerPool.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/Plurals.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QUuid>
#include <QtConcurrent>

#include <chrono>

namespace varnelle {

MaintenanceSchedule::MaintenanceSchedule(std::weak_ptr<MaintenanceEngine> engine,
                                         BackgroundRecorderSource recorder, TimerSource& timers)
{
    // Only the timer is set here, so the first scan comes an interval after construction.
    arm(m_alive, std::move(engine), std::move(recorder), timers);
    // Quitting waits for the pool's workers: a scan under way ends first.
    if (auto* app = QCoreApplication::instance()) {
        // Serves as the connection's context object: destroying it with the schedule disconnects
        // the quit handler.
        m_quitWatch = std::make_unique<QObject>();
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_quitWatch.get(),
                         [alive = std::weak_ptr<Alive>(m_alive)] {
                             if (auto held = alive.lock())
                                 held->stop.request_stop();
                         });
    }
}

MaintenanceSchedule::~MaintenanceSchedule()
{
    invalidate();
}

void MaintenanceSchedule::invalidate()
{
    // A run that is stopped here still resumes and reaches arm(), which sees this flag and sets no
    // new timer.
    m_alive->valid = false;
    m_alive->next.cancel();
    m_alive->stop.request_stop();
}

void MaintenanceSchedule::arm(const std::shared_ptr<Alive>& alive,
                              std::weak_ptr<MaintenanceEngine> engine,
                              BackgroundRecorderSource recorder, TimerSource& timers)
{
    if (!alive->valid)
        return;
    // The timer's callback must not own the block, or a pending timer could keep it alive after
    // the schedule is gone.
    std::weak_ptr<Alive> weakAlive = alive;
    alive->next = timers.schedule(
        interval, tolerance,
        [weakAlive, engine = std::move(engine), recorder = std::move(recorder), &timers] {
            auto alive = weakAlive.lock();
            if (!alive || !alive->valid)
                return;
            // The returned task is dropped on purpose: a QCoro coroutine starts at once and
            // carries on without its handle. Its parameters are taken by value, so its frame owns
            // them across each suspension.
            activity(alive, engine, recorder, &timers);
        });
}

QCoro::Task<> MaintenanceSchedule::activity(std::shared_ptr<Alive> alive,
                                            std::weak_ptr<MaintenanceEngine> engine,
                                            BackgroundRecorderSource recorder, TimerSource* timers)
{
    ++alive->runsStarted;
    // The schedule never keeps the engine alive: when it is gone the activity ends at once.
    if (auto strong = engine.lock()) {
        auto run = runScheduledMaintenance(std::move(strong), recorder ? recorder() : nullptr,
                                           alive->stop.get_token());
        co_await run;
    }
    // The next run is due an interval after this one finished, so runs never overlap.
    arm(alive, std::move(engine), std::move(recorder), *timers);
}

std::string MaintenanceSchedule::summary(std::int64_t reclaimableBytes, std::int64_t items)
{
    return "Scheduled maintenance: " + formattedBytes(reclaimableBytes) + " reclaimable across " +
           Plurals::count(items, "item");
}

QCoro::Task<>
MaintenanceSchedule::runScheduledMaintenance(std::shared_ptr<MaintenanceEngine> engine,
                                             BackgroundRecorder recorder, std::stop_token stop)
{
    std::vector<ScanCategory> categories;
    try {
        // The lambda copies the engine pointer and the stop token, so both stay valid on the
        // worker.
        auto scanning = QtConcurrent::run(
            &workerPool(), [engine, stop] { return engine->scan(Section::cleanup, stop); });
        // An exception thrown by the scan on the worker surfaces at this await, inside the try
        // block.
        categories = co_await scanning;
    } catch (...) {
        categories.clear(); // a failed scan is recorded as one that found nothing
    }
    // A stopped run found nothing it can vouch for: it leaves no line in the history.
    if (stop.stop_requested())
        co_return;

    std::int64_t reclaimable = 0;
    std::int64_t items = 0;
    for (const auto& category : categories) {
        // Two categories of 5 MB with 2 items and 7 MB with 1 item add up to 12 MB and 3 items;
        // saturating sums keep huge totals from wrapping negative.
        reclaimable = saturatingAdd(reclaimable, category.reclaimableBytes());
        items = saturatingAdd(items, static_cast<std::int64_t>(category.items.size()));
    }

    if (!recorder)
        co_return;
    ActivityEvent event(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
                        ActivityType::scan, std::nullopt, Section::halvorn, std::nullopt,
                        summary(reclaimable, items), 0, items, std::chrono::system_clock::now(),
                        engine->deviceName(), std::string(AppConfig::platformLabel));
    auto recording = recorder(std::move(event));
    co_await recording;
}

} // namespace varnelle
