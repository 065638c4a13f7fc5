#pragma once

#include "core/activity/ActivityEvent.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "monitor/TimerSource.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

namespace varnelle {

// Where background work sends its activity records (the activity store, once a window has
// pointed the engine at it). Failures are the recorder's own business.
using BackgroundRecorder = std::function<QCoro::Task<>(ActivityEvent)>;
// Reads the engine's current recorder at run time; an empty function means none is set.
using BackgroundRecorderSource = std::function<BackgroundRecorder()>;

// One hourly background scan of the cleanup section, noted in the activity history. It only
// scans: it never cleans, trashes or asks anything. Runs on the main thread's timers; the scan
// itself runs on a worker.
class MaintenanceSchedule {
public:
    static constexpr std::string_view identifier = "com.brinmoor.varnelle.maintenance";
    static constexpr std::chrono::seconds interval{3600};
    static constexpr std::chrono::seconds tolerance{900};

    MaintenanceSchedule(std::weak_ptr<MaintenanceEngine> engine, BackgroundRecorderSource recorder,
                        TimerSource& timers);
    ~MaintenanceSchedule();
    MaintenanceSchedule(const MaintenanceSchedule&) = delete;
    MaintenanceSchedule& operator=(const MaintenanceSchedule&) = delete;

    // Stops it for good: no further run starts, and a run under way is stopped and records
    // nothing. Quitting the application stops a run under way too.
    void invalidate();
    bool isValid() const { return m_alive->valid; }
    int runsStarted() const { return m_alive->runsStarted; }

    // One scan and its record. A failed scan counts as one that found nothing; a stopped one
    // records nothing.
    static QCoro::Task<> runScheduledMaintenance(std::shared_ptr<MaintenanceEngine> engine,
                                                 BackgroundRecorder recorder, std::stop_token stop);
    // "Scheduled maintenance: 12 MB reclaimable across 3 items".
    static std::string summary(std::int64_t reclaimableBytes, std::int64_t items);

private:
    struct Alive {
        bool valid = true;
        int runsStarted = 0;
        TimerSource::Handle next;
        // The runs' own: requested when the schedule is invalidated or the application quits.
        std::stop_source stop;
    };

    static void arm(const std::shared_ptr<Alive>& alive, std::weak_ptr<MaintenanceEngine> engine,
                    BackgroundRecorderSource recorder, TimerSource& timers);
    static QCoro::Task<> activity(std::shared_ptr<Alive> alive,
                                  std::weak_ptr<MaintenanceEngine> engine,
                                  BackgroundRecorderSource recorder, TimerSource* timers);

    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
    // Hears the application quit while this schedule lives.
    std::unique_ptr<QObject> m_quitWatch;
};

} // namespace varnelle
