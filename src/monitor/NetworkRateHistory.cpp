/*
 * Keeps measured network speeds in a ring and sums the newest ones for the sparkline; listeners
 * are told after each append.
 */
#include "monitor/NetworkRateHistory.h"

#include "core/base/Saturating.h"

namespace varnelle {

bool NetworkRateHistory::record(const NetworkThroughput& throughput, double at)
{
    if (!throughput.isMeasured)
        return false;
    m_ring.append({throughput.downloadBytesPerSec, throughput.uploadBytesPerSec}, at);
    emit ringChanged();
    return true;
}

std::vector<std::int64_t> NetworkRateHistory::recentTotals() const
{
    const auto& samples = m_ring.samples();
    // The size check keeps the unsigned subtraction from wrapping: 11 samples start at index 3, 5
    // samples at 0.
    const auto start = samples.size() > sparklineBars ? samples.size() - sparklineBars : 0;
    std::vector<std::int64_t> totals;
    for (auto i = start; i < samples.size(); ++i)
        totals.push_back(
            saturatingAdd(samples[i].value.downBytesPerSec, samples[i].value.upBytesPerSec));
    return totals;
}

} // namespace varnelle
