/*
 * Derives transfer rates from cumulative counters by comparing each reading with a stored
 * baseline. Both classes keep state between calls, so readings must be passed in time order and
 * one object must serve one series. A reading that comes too soon leaves the baseline alone; other
 * readings replace it, even when they yield no rate.
 */
#include "core/network/ThroughputDiffer.h"

#include "core/base/Saturating.h"

#include <cmath>

namespace varnelle {

std::int64_t ThroughputDiffer::ratePerSecond(std::int64_t difference, double interval)
{
    // 25 bytes over 10 seconds give 2.5, which rounds to 3. The result is clamped before becoming
    // an integer because converting an out-of-range double is undefined.
    const double value = std::round(static_cast<double>(difference) / interval);
    const auto rate = clampToInt64(value);
    return rate < 0 ? 0 : rate;
}

NetworkThroughput ThroughputDiffer::rate(const CounterSample& sample)
{
    if (!m_previous || m_previous->source != sample.source) {
        m_previous = sample;
        return NetworkThroughput::unknown();
    }
    const double interval = sample.at - m_previous->at;
    // Keeping the baseline lets quick calls add up: readings 0.03 and 0.06 seconds after it give
    // unknown, then a rate over the full 0.06 seconds.
    if (!(interval >= minimumInterval))
        return NetworkThroughput::unknown(); // too early (or not a number): keep the baseline
    if (interval > maximumInterval) {
        m_previous = sample;
        return NetworkThroughput::unknown();
    }
    const auto before = m_previous->counters;
    // The old counters were copied out first. Replacing the baseline before the check below lets
    // the next reading recover after a counter restarts.
    m_previous = sample;
    if (sample.counters.received < before.received || sample.counters.sent < before.sent)
        return NetworkThroughput::unknown();
    return NetworkThroughput::make(
        ratePerSecond(saturatingSub(sample.counters.received, before.received), interval),
        ratePerSecond(saturatingSub(sample.counters.sent, before.sent), interval), true);
}

ProcessThroughputDiffer::Result
ProcessThroughputDiffer::rates(const std::map<std::int32_t, ByteCounters>& current, double at)
{
    Result result;
    // Gives each current pid an entry even when no rate can be told, so callers find the same keys
    // in either case.
    const auto allUnknown = [&] {
        for (const auto& [pid, counters] : current)
            result.perProcess[pid] = NetworkThroughput::unknown();
        return result;
    };
    if (!m_previousAt) {
        m_previous = current;
        m_previousAt = at;
        return allUnknown();
    }
    const double interval = at - *m_previousAt;
    if (!(interval >= ThroughputDiffer::minimumInterval))
        return allUnknown();
    if (interval > ThroughputDiffer::maximumInterval) {
        m_previous = current;
        m_previousAt = at;
        return allUnknown();
    }
    std::int64_t received = 0;
    std::int64_t sent = 0;
    for (const auto& [pid, counters] : current) {
        const auto before = m_previous.find(pid);
        // A pid without a baseline, or with a counter that fell, is left out of the aggregate as
        // well.
        if (before == m_previous.end() || counters.received < before->second.received ||
            counters.sent < before->second.sent) {
            result.perProcess[pid] = NetworkThroughput::unknown();
            continue;
        }
        const auto down = saturatingSub(counters.received, before->second.received);
        const auto up = saturatingSub(counters.sent, before->second.sent);
        // The aggregate sums byte differences and divides once. Two processes with 1 byte each
        // over 3 seconds show 0 apiece, yet together 2/3 rounds to 1.
        received = saturatingAdd(received, down);
        sent = saturatingAdd(sent, up);
        ++result.contributingProcessCount;
        result.perProcess[pid] =
            NetworkThroughput::make(ThroughputDiffer::ratePerSecond(down, interval),
                                    ThroughputDiffer::ratePerSecond(up, interval), true);
    }
    // This must follow the loop, which still reads the old map. Replacing the map whole also
    // forgets pids that are gone.
    m_previous = current;
    m_previousAt = at;
    if (result.contributingProcessCount > 0)
        result.aggregate =
            NetworkThroughput::make(ThroughputDiffer::ratePerSecond(received, interval),
                                    ThroughputDiffer::ratePerSecond(sent, interval), true);
    return result;
}

void ProcessThroughputDiffer::reset()
{
    // Emptying the time is what makes the next call start a new baseline.
    m_previous.clear();
    m_previousAt.reset();
}

} // namespace varnelle
