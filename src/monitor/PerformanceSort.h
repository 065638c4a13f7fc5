#pragma once

#include "core/process/AppProcessGroup.h"
#include "core/process/ProcessSort.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// How the person orders the application list of the performance page. Stored as the case name.
enum class PerformanceSort { cpu, memory, network, name };

struct PerformanceSortInfo {
    PerformanceSort value;
    std::string_view rawValue;
    std::string_view label;
    // The order the engine's grouping is asked for.
    ProcessSort engineSort;
    // The engine cannot produce this order: the caller sorts the whole list it received.
    bool needsFullList;
};

inline constexpr std::array<PerformanceSortInfo, 4> kPerformanceSorts{{
    {PerformanceSort::cpu, "cpu", "CPU", ProcessSort::cpu, false},
    {PerformanceSort::memory, "memory", "Memory", ProcessSort::memory, false},
    {PerformanceSort::network, "network", "Network", ProcessSort::memory, true},
    {PerformanceSort::name, "name", "Name", ProcessSort::memory, true},
}};

constexpr const PerformanceSortInfo& info(PerformanceSort sort)
{
    return kPerformanceSorts[static_cast<std::size_t>(sort)];
}

constexpr std::string_view rawValue(PerformanceSort sort)
{
    return info(sort).rawValue;
}

constexpr std::optional<PerformanceSort> performanceSortFromRaw(std::string_view raw)
{
    for (const auto& entry : kPerformanceSorts)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

// The groups in this order; every order is stable. `network` maps group ids to bytes per
// second.
std::vector<AppProcessGroup> apply(PerformanceSort sort, std::vector<AppProcessGroup> groups,
                                   const std::map<std::string, std::int64_t>& network);

// The groups in this order, steady from one sample to the next: the groups of `shown` keep
// their order unless one's figure clearly passes the one before it (by more than a tenth, and
// more than one processor point, one megabyte or one kilobyte a second), and new groups join
// at their place in the order. Names never wobble: that order is the plain one.
std::vector<AppProcessGroup> applySteadily(PerformanceSort sort,
                                           std::vector<AppProcessGroup> groups,
                                           const std::map<std::string, std::int64_t>& network,
                                           const std::vector<AppProcessGroup>& shown);

// The same for the processes of one list (by processor or memory; any other order is by
// memory), keyed by pid and start.
std::vector<RunningProcess> steadyProcesses(PerformanceSort sort,
                                            std::vector<RunningProcess> processes,
                                            const std::vector<RunningProcess>& shown);

} // namespace varnelle
