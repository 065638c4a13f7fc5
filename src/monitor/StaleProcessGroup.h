#pragma once

#include "core/base/Hashing.h"
#include "core/process/RunningProcess.h"
#include "core/settings/JsonDates.h"
#include "monitor/StaleReason.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// Seconds since the process started; none without a start time.
std::optional<double> elapsedRunTime(const RunningProcess& process, Date now);

// Stale processes shown together under one friendly name. Identified by id().
struct StaleProcessGroup {
    std::string friendlyName;
    StaleReason reason = StaleReason::orphanedBuildDaemon;
    // Most memory first.
    std::vector<RunningProcess> instances;

    StaleProcessGroup() = default;
    // Stores the instances sorted by memory, highest first (stable).
    StaleProcessGroup(std::string friendlyName, StaleReason reason,
                      std::vector<RunningProcess> instances);

    // "<reason>|<friendly name>".
    std::string id() const;
    int instanceCount() const { return static_cast<int>(instances.size()); }
    bool isTerminable() const;
    std::int64_t combinedMemoryBytes() const;
    // The longest run time among the instances with a start time.
    std::optional<double> longestElapsed(Date now) const;
    std::optional<double> longestElapsed() const;

    bool operator==(const StaleProcessGroup&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::StaleProcessGroup> {
    std::size_t operator()(const varnelle::StaleProcessGroup& g) const noexcept
    {
        return varnelle::hashAll(g.friendlyName, static_cast<int>(g.reason), g.instances);
    }
};
