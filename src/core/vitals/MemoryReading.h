#pragma once

#include "core/base/Hashing.h"
#include "core/settings/JsonDates.h"
#include "core/vitals/MemoryPressure.h"

#include <cstdint>
#include <optional>

namespace varnelle {

// One memory sample for the memory-pressure rules.
struct MemoryReading {
    Date at;
    MemoryPressure pressure = MemoryPressure::normal;
    // Memory in use as a share of physical memory (the vitals' memoryUsedFraction).
    double usedFraction = 0;
    std::optional<std::int64_t> swapUsedBytes;

    bool operator==(const MemoryReading&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::MemoryReading> {
    std::size_t operator()(const varnelle::MemoryReading& r) const noexcept
    {
        return varnelle::hashAll(r.at, r.pressure, r.usedFraction, r.swapUsedBytes);
    }
};
