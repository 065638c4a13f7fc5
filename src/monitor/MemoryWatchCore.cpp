/*
 * Decides at each step whether the readings call for a memory warning and whether that warning is
 * new. A step folds any swept groups into the trail and the last-seen map, adds the reading to the
 * history, then has MemoryPressureWatch judge history, trends and heaviest application together.
 * No lock is taken, so calls must not overlap.
 */
#include "monitor/MemoryWatchCore.h"

#include "core/vitals/MemoryPressureWatch.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <unordered_set>

namespace varnelle {

namespace {

double secondsBetween(Date from, Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

void MemoryWatchCore::record(const std::vector<AppProcessGroup>& groups, Date now)
{
    // The views point into the ids in groups, which outlives this set.
    std::unordered_set<std::string_view> seen;
    seen.reserve(groups.size());
    for (const auto& group : groups) {
        seen.insert(group.id);
        auto& samples = m_trail[group.id];
        samples.push_back({now, group.memoryBytes});
        // A sample 181 seconds old is dropped and one of exactly 180 is kept; the one just added
        // has age 0, so the trail is not left empty.
        std::erase_if(
            samples, [&](const TrailSample& s) { return secondsBetween(s.at, now) > trendWindow; });
    }
    // A group absent from one sweep loses its whole trail, so its trend starts afresh if it
    // returns.
    const auto gone = [&seen](const auto& entry) { return !seen.contains(entry.first); };
    std::erase_if(m_trail, gone);
    // Updated in place: the same applications come back sample after sample.
    std::erase_if(m_lastGroups, gone);
    for (const auto& group : groups) {
        auto& last = m_lastGroups[group.id];
        last.name = group.appName;
        last.bytes = group.memoryBytes;
    }
}

std::vector<AppMemoryTrend> MemoryWatchCore::trends() const
{
    std::vector<AppMemoryTrend> result;
    for (const auto& [id, samples] : m_trail) {
        if (samples.empty())
            continue;
        const double span = secondsBetween(samples.front().at, samples.back().at);
        // Samples 59 seconds apart give no trend, 60 seconds apart they do.
        if (!(span >= minimumTrendSpan))
            continue;
        const auto seen = m_lastGroups.find(id);
        result.push_back({seen != m_lastGroups.end() ? seen->second.name : id,
                          samples.front().bytes, samples.back().bytes, span});
    }
    return result;
}

MemoryWatchCore::Outcome
MemoryWatchCore::step(const SystemVitals& vitals,
                      const std::optional<std::vector<AppProcessGroup>>& groups, Date now)
{
    return stepWith(vitals, groups ? &*groups : nullptr, now);
}

MemoryWatchCore::Outcome MemoryWatchCore::step(const SystemVitals& vitals,
                                               const std::vector<AppProcessGroup>& groups, Date now)
{
    return stepWith(vitals, &groups, now);
}

MemoryWatchCore::Outcome MemoryWatchCore::stepWith(const SystemVitals& vitals,
                                                   const std::vector<AppProcessGroup>* groups,
                                                   Date now)
{
    // Null means no sweep this time and keeps the earlier groups, whereas an empty list erases
    // them all.
    if (groups)
        record(*groups, now);

    m_history.push_back(
        {now, vitals.memoryPressure, vitals.memoryUsedFraction(), vitals.swapUsedBytes});
    m_history = MemoryPressureWatch::trimmed(m_history, now);

    std::optional<std::string> heaviest;
    std::int64_t heaviestBytes = 0;
    for (const auto& [id, seen] : m_lastGroups) {
        // On equal sizes the first id in map order wins; the test for an unset value lets a group
        // of 0 bytes qualify.
        if (!heaviest || seen.bytes > heaviestBytes) {
            heaviest = seen.name;
            heaviestBytes = seen.bytes;
        }
    }

    auto warning = MemoryPressureWatch::evaluate(m_history, trends(), heaviest, now);
    if (!warning) {
        // Forgetting the key lets the same warning be announced again if it comes back after a
        // calm step.
        m_alertedKey.reset();
        return {};
    }

    const std::string key = warning->key();
    Outcome outcome;
    outcome.warning = warning;
    // Keys A, A, B notify on the first and third step; an unset key differs from any string.
    if (m_alertedKey != key) {
        outcome.shouldNotify = true;
        if (warning->appName) {
            for (const auto& [id, seen] : m_lastGroups) {
                // The warning carries a name but no id, so the id is looked up here; if two groups
                // share the name, the first in id order is taken.
                if (seen.name == *warning->appName) {
                    outcome.focusGroupID = id;
                    break;
                }
            }
        }
    }
    m_alertedKey = key;
    return outcome;
}

void MemoryWatchCore::reset()
{
    m_history.clear();
    m_alertedKey.reset();
    m_trail.clear();
    m_lastGroups.clear();
}

} // namespace varnelle
