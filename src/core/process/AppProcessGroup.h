#pragma once

#include "core/base/Hashing.h"
#include "core/process/RunningProcess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The processes of one application, as the performance page and the memory watch show them.
struct AppProcessGroup {
    // The application identity key (desktop or bundle identifier, else its name), or "proc:"
    // followed by a process name for processes of no application.
    std::string id;
    std::string appName;
    std::optional<std::string> bundleID;
    std::optional<std::string> appBundlePath;
    std::string iconSymbol;
    // Resident memory and processor use of every process of the group, listed or not.
    std::int64_t memoryBytes = 0;
    double cpuPercent = 0;
    // The processes shown (at most the heaviest 20 and the main process).
    std::vector<RunningProcess> processes;
    std::optional<std::int32_t> mainPID;
    bool isTerminable = false;
    std::optional<std::string> note;
    // Never less than the number of listed processes; use make() to keep that.
    int totalProcessCount = 0;

    // Builds a group; the stored total is the larger of the given count (the number of listed
    // processes when none is given) and the number of listed processes.
    static AppProcessGroup
    make(std::string id, std::string appName, std::optional<std::string> bundleID,
         std::optional<std::string> appBundlePath, std::string iconSymbol, std::int64_t memoryBytes,
         double cpuPercent, std::vector<RunningProcess> processes,
         std::optional<std::int32_t> mainPID, bool isTerminable, std::optional<std::string> note,
         std::optional<int> totalProcessCount = std::nullopt);

    int processCount() const { return static_cast<int>(processes.size()); }
    bool isMultiProcess() const { return processes.size() > 1; }
    // The process name of a group keyed "proc:<name>".
    std::optional<std::string> processName() const;
    // Every listed process is a background one (false for a group that lists none).
    bool isBackgroundOnly() const;

    bool operator==(const AppProcessGroup&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::AppProcessGroup> {
    std::size_t operator()(const varnelle::AppProcessGroup& g) const noexcept
    {
        return varnelle::hashAll(g.id, g.appName, g.bundleID, g.appBundlePath, g.iconSymbol,
                                 g.memoryBytes, g.cpuPercent, g.processes, g.mainPID,
                                 g.isTerminable, g.note, g.totalProcessCount);
    }
};
