/*
 * Decides what the application list displays: how many rows, whether usage figures appear, and
 * which sort orders are offered. Each rule depends only on its arguments.
 */
#include "monitor/PerformanceListPresentation.h"

#include <algorithm>

namespace varnelle::PerformanceListPresentation {

std::vector<AppProcessGroup> visible(const std::vector<AppProcessGroup>& groups, bool showAll)
{
    if (showAll || groups.size() <= defaultCap)
        return groups;
    // The early return guarantees more than defaultCap groups, so the end iterator stays in range:
    // 9 groups give the first 8.
    return {groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(defaultCap)};
}

bool showsUsage(const std::vector<RunningProcess>& processes,
                const std::vector<AppProcessGroup>& groups)
{
    if (!groups.empty() || processes.empty())
        return true;
    return std::any_of(processes.begin(), processes.end(),
                       [](const RunningProcess& p) { return p.usageReadable; });
}

std::vector<PerformanceSort> availableSorts(bool groupsEmpty, bool showsUsage,
                                            bool networkAttributed)
{
    if (!showsUsage)
        return {};
    if (groupsEmpty)
        return {PerformanceSort::cpu, PerformanceSort::memory};
    // Network is offered only when traffic can be attributed; name always closes the list once
    // there are groups.
    std::vector<PerformanceSort> sorts{PerformanceSort::cpu, PerformanceSort::memory};
    if (networkAttributed)
        sorts.push_back(PerformanceSort::network);
    sorts.push_back(PerformanceSort::name);
    return sorts;
}

} // namespace varnelle::PerformanceListPresentation
