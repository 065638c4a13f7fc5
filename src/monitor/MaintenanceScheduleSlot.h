#pragma once

#include "monitor/MaintenanceSchedule.h"

#include <memory>

namespace varnelle {

// The one place that holds the running maintenance schedule, so an application never runs two:
// putting a new schedule in invalidates the one it replaces. main() makes it and hands it to
// the engine and to its own AutoMaintenance. Main thread only.
class MaintenanceScheduleSlot {
public:
    void replace(std::unique_ptr<MaintenanceSchedule> schedule);
    // Invalidates the held schedule and empties the slot.
    void clear();
    const MaintenanceSchedule* current() const { return m_schedule.get(); }

private:
    std::unique_ptr<MaintenanceSchedule> m_schedule;
};

} // namespace varnelle
