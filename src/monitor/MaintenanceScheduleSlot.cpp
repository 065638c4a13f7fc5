#include "monitor/MaintenanceScheduleSlot.h"

namespace varnelle {

void MaintenanceScheduleSlot::replace(std::unique_ptr<MaintenanceSchedule> schedule)
{
    // Two schedules would scan twice and record every run twice: stop the old one first.
    if (m_schedule)
        m_schedule->invalidate();
    m_schedule = std::move(schedule);
}

void MaintenanceScheduleSlot::clear()
{
    if (m_schedule)
        m_schedule->invalidate();
    m_schedule.reset();
}

} // namespace varnelle
