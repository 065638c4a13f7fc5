#pragma once

#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/settings/UserDefaults.h"
#include "monitor/MaintenanceSchedule.h"
#include "monitor/MaintenanceScheduleSlot.h"
#include "monitor/TimerSource.h"

#include <memory>
#include <string_view>

namespace varnelle {

// The hourly automatic maintenance switch, for the engine to offer as its MaintenanceScheduler.
// The switch lives in the user defaults; the schedule in the application's one slot, which
// outlives this object.
class AutoMaintenance : public MaintenanceScheduler {
public:
    static constexpr std::string_view enabledKey = "varnelle.autoMaintenance.enabled";

    AutoMaintenance(std::weak_ptr<MaintenanceEngine> engine, std::shared_ptr<UserDefaults> defaults,
                    BackgroundRecorderSource recorder, TimerSource& timers,
                    MaintenanceScheduleSlot& slot);

    // Stores the switch; on starts the schedule, off stops it.
    void setAutoMaintenanceEnabled(bool enabled) override;
    // Absent reads as off.
    bool isAutoMaintenanceEnabled() const override;

    // Starts a schedule, replacing (and stopping) whatever the slot held.
    void startBackgroundScheduler();

private:
    std::weak_ptr<MaintenanceEngine> m_engine;
    std::shared_ptr<UserDefaults> m_defaults;
    BackgroundRecorderSource m_recorder;
    TimerSource& m_timers;
    MaintenanceScheduleSlot& m_slot;
};

} // namespace varnelle
