/*
 * Turns growing tick counters into load fractions by differencing each reading against a stored
 * baseline.
 */
#include "monitor/CPUIntervalMeter.h"

#include <cmath>

namespace varnelle {

std::optional<CPUReading> CPUIntervalMeter::reading(const CPUTickCounters& counters, double at)
{
    if (!m_baseline) {
        m_baseline = {counters, at};
        return m_latest;
    }
    const double elapsed = at - m_baseline->second;
    // The baseline stays put here, so frequent calls still add up to a long enough interval.
    if (std::isnan(elapsed) || elapsed < minimumInterval)
        return m_latest;
    const auto before = m_baseline->first;
    // Moved before the checks below, so counters that went backwards become the new starting
    // point.
    m_baseline = {counters, at};
    if (counters.user < before.user || counters.system < before.system ||
        counters.idle < before.idle || counters.nice < before.nice)
        return m_latest;
    const auto user = static_cast<double>(counters.user - before.user);
    const auto system = static_cast<double>(counters.system - before.system);
    const auto idle = static_cast<double>(counters.idle - before.idle);
    const auto nice = static_cast<double>(counters.nice - before.nice);
    const double busy = user + system + nice;
    const double total = busy + idle;
    if (!(total > 0))
        return m_latest;
    // Gains of 30 user, 10 system, 10 nice and 50 idle give 0.5 total, 0.3 user and 0.2 system.
    m_latest = CPUReading{busy / total, user / total, (system + nice) / total};
    return m_latest;
}

void CPUIntervalMeter::reset()
{
    m_baseline.reset();
    m_latest.reset();
}

} // namespace varnelle
