/*
 * Builds a group of stale processes and derives its figures from the instances whenever they are
 * asked for, so nothing is cached that could go out of step with them.
 */
#include "monitor/StaleProcessGroup.h"

#include "core/base/Saturating.h"

#include <algorithm>
#include <chrono>

namespace varnelle {

std::optional<double> elapsedRunTime(const RunningProcess& process, Date now)
{
    if (!process.startedAt)
        return std::nullopt;
    // Negative when the start time lies after `now`.
    return std::chrono::duration<double>(now - *process.startedAt).count();
}

StaleProcessGroup::StaleProcessGroup(std::string friendlyName, StaleReason reason,
                                     std::vector<RunningProcess> instances)
    : friendlyName(std::move(friendlyName)), reason(reason), instances(std::move(instances))
{
    // `this->` is needed: the plain name means the parameter, which has already been moved from.
    std::stable_sort(this->instances.begin(), this->instances.end(),
                     [](const auto& a, const auto& b) { return a.memoryBytes > b.memoryBytes; });
}

std::string StaleProcessGroup::id() const
{
    return std::string(rawValue(reason)) + "|" + friendlyName;
}

bool StaleProcessGroup::isTerminable() const
{
    // One terminable instance is enough; an empty group is not terminable.
    return std::any_of(instances.begin(), instances.end(),
                       [](const RunningProcess& p) { return p.isTerminable; });
}

std::int64_t StaleProcessGroup::combinedMemoryBytes() const
{
    std::int64_t total = 0;
    // The sum stops at the integer limit instead of overflowing.
    for (const auto& p : instances)
        total = saturatingAdd(total, p.memoryBytes);
    return total;
}

std::optional<double> StaleProcessGroup::longestElapsed(Date now) const
{
    std::optional<double> longest;
    // Instances without a start time are passed over; if none has one, the result is empty.
    for (const auto& p : instances)
        if (auto elapsed = elapsedRunTime(p, now); elapsed && (!longest || *elapsed > *longest))
            longest = elapsed;
    return longest;
}

std::optional<double> StaleProcessGroup::longestElapsed() const
{
    return longestElapsed(std::chrono::system_clock::now());
}

} // namespace varnelle
