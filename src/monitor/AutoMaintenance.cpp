/*
 * Stores the maintenance switch and fills or empties the schedule slot to match. Constructing the
 * object starts nothing, even when the stored switch is on.
 */
#include "monitor/AutoMaintenance.h"

namespace varnelle {

AutoMaintenance::AutoMaintenance(std::weak_ptr<MaintenanceEngine> engine,
                                 std::shared_ptr<UserDefaults> defaults,
                                 BackgroundRecorderSource recorder, TimerSource& timers,
                                 MaintenanceScheduleSlot& slot)
    : m_engine(std::move(engine)), m_defaults(std::move(defaults)), m_recorder(std::move(recorder)),
      m_timers(timers), m_slot(slot)
{
}

void AutoMaintenance::setAutoMaintenanceEnabled(bool enabled)
{
    m_defaults->setBool(enabledKey, enabled);
    if (enabled)
        startBackgroundScheduler();
    else
        m_slot.clear();
}

bool AutoMaintenance::isAutoMaintenanceEnabled() const
{
    return m_defaults->boolValue(enabledKey).value_or(false);
}

// Does not consult the switch, so a caller that resumes a stored setting has to test
// isAutoMaintenanceEnabled first.
void AutoMaintenance::startBackgroundScheduler()
{
    m_slot.replace(std::make_unique<MaintenanceSchedule>(m_engine, m_recorder, m_timers));
}

} // namespace varnelle
