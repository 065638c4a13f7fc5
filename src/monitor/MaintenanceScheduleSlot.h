#pragma once

#include "monitor/MaintenanceSchedule.h"

#include <memory>

namespace varnelle {

// The one place that holds the running maintenance schedule, so a process never runs two:
// putting a new schedule in invalidates the one it replaces. Main thread only.
class MaintenanceScheduleSlot {
public:
    // The process's slot.
    static MaintenanceScheduleSlot& shared();

    void replace(std::unique_ptr<MaintenanceSchedule> schedule);
    // Invalidates the held schedule and empties the slot.
    void clear();
    const MaintenanceSchedule* current() const { return m_schedule.get(); }

private:
    std::unique_ptr<MaintenanceSchedule> m_schedule;
};

} // namespace varnelle
