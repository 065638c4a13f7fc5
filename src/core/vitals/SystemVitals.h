#pragma once

#include "core/base/Hashing.h"
#include "core/vitals/MemoryPressure.h"

#include <cstdint>
#include <optional>

namespace varnelle {

// One reading of processor and memory. The three processor shares are fractions (0 to 1) of
// all processor time over the last measuring interval; when `cpuMeasured` is false they are 0
// and mean nothing.
struct SystemVitals {
    double cpuUsage = 0;
    double userCPU = 0;
    double systemCPU = 0;
    int coreCount = 0;
    std::int64_t memoryUsedBytes = 0;
    std::int64_t memoryTotalBytes = 0;
    // The memory footprint of this application's own process.
    std::int64_t appMemoryBytes = 0;
    MemoryPressure memoryPressure = MemoryPressure::normal;
    std::optional<std::int64_t> memoryCompressedBytes;
    std::optional<std::int64_t> swapUsedBytes;
    std::optional<std::int64_t> swapTotalBytes;
    bool cpuMeasured = false;

    // Memory in use as a share of physical memory; 0 when the total is unknown.
    double memoryUsedFraction() const
    {
        if (memoryTotalBytes <= 0)
            return 0;
        return static_cast<double>(memoryUsedBytes) / static_cast<double>(memoryTotalBytes);
    }

    bool operator==(const SystemVitals&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::SystemVitals> {
    std::size_t operator()(const varnelle::SystemVitals& v) const noexcept
    {
        return varnelle::hashAll(v.cpuUsage, v.userCPU, v.systemCPU, v.coreCount, v.memoryUsedBytes,
                                 v.memoryTotalBytes, v.appMemoryBytes, v.memoryPressure,
                                 v.memoryCompressedBytes, v.swapUsedBytes, v.swapTotalBytes,
                                 v.cpuMeasured);
    }
};
