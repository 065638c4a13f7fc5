#pragma once

#include "core/base/Hashing.h"
#include "core/process/ProcessPriority.h"
#include "core/process/ProcessRole.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// One running process. Identified by its pid.
struct RunningProcess {
    std::int32_t pid = 0;
    std::string name;
    // Processor use over the sampling interval in percent of one core (two busy cores: 200).
    double cpuPercent = 0;
    // Resident memory.
    std::int64_t memoryBytes = 0;
    // Whether the person may end it from this application.
    bool isTerminable = false;
    ProcessRole role = ProcessRole::other;
    std::optional<std::string> detail;
    std::optional<std::string> appName;
    std::optional<ProcessPriority> priority;
    // Whether it belongs to a running application that is not in front and is hidden or not a
    // regular application.
    bool isBackground = false;
    // Whether its processor time and memory could be read.
    bool usageReadable = false;
    std::optional<Date> startedAt;
    std::optional<std::string> commandLine;

    // One line about the process: "<role label> · <detail> · pid <pid>", without the detail
    // when it is absent or empty.
    std::string roleSummary() const;

    bool operator==(const RunningProcess&) const = default;
};

// What tells a process from a later one given the same pid, as the id of a list row:
// "<pid>@<start in microseconds since the epoch>", or "<pid>@" when the start is unknown.
std::string processRowID(std::int32_t pid, const std::optional<Date>& startedAt);

} // namespace varnelle

template <> struct std::hash<varnelle::RunningProcess> {
    std::size_t operator()(const varnelle::RunningProcess& p) const noexcept
    {
        return varnelle::hashAll(p.pid, p.name, p.cpuPercent, p.memoryBytes, p.isTerminable, p.role,
                                 p.detail, p.appName, p.priority, p.isBackground, p.usageReadable,
                                 p.startedAt, p.commandLine);
    }
};
