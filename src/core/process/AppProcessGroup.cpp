/*
 * Assembles a group of an application's processes and answers questions drawn from its id and
 * process list.
 */
#include "core/process/AppProcessGroup.h"

#include <algorithm>

namespace varnelle {

AppProcessGroup AppProcessGroup::make(
    std::string id, std::string appName, std::optional<std::string> bundleID,
    std::optional<std::string> appBundlePath, std::string iconSymbol, std::int64_t memoryBytes,
    double cpuPercent, std::vector<RunningProcess> processes, std::optional<std::int32_t> mainPID,
    bool isTerminable, std::optional<std::string> note, std::optional<int> totalProcessCount)
{
    // The size must be taken before the vector is moved away below.
    const int listed = static_cast<int>(processes.size());
    AppProcessGroup group;
    group.id = std::move(id);
    group.appName = std::move(appName);
    group.bundleID = std::move(bundleID);
    group.appBundlePath = std::move(appBundlePath);
    group.iconSymbol = std::move(iconSymbol);
    group.memoryBytes = memoryBytes;
    group.cpuPercent = cpuPercent;
    group.processes = std::move(processes);
    group.mainPID = mainPID;
    group.isTerminable = isTerminable;
    group.note = std::move(note);
    // The total is never below the number listed: with 3 processes, a given total of 2 becomes 3,
    // 10 stays 10, and no total gives 3.
    group.totalProcessCount = std::max(totalProcessCount.value_or(listed), listed);
    return group;
}

std::optional<std::string> AppProcessGroup::processName() const
{
    constexpr std::string_view prefix = "proc:";
    // An id shorter than the prefix compares unequal, so substr is not reached. "proc:abc" gives
    // "abc", and "proc:" alone gives an empty string, not nullopt.
    if (id.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return id.substr(prefix.size());
}

bool AppProcessGroup::isBackgroundOnly() const
{
    // all_of is true for an empty range, so without this test a group with no processes would
    // count as background.
    return !processes.empty() &&
           std::all_of(processes.begin(), processes.end(),
                       [](const RunningProcess& p) { return p.isBackground; });
}

} // namespace varnelle
