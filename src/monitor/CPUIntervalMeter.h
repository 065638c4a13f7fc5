#pragma once

#include "core/base/Hashing.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace varnelle {

// Cumulative processor ticks summed over all processors.
struct CPUTickCounters {
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t nice = 0;

    bool operator==(const CPUTickCounters&) const = default;
};

// One processor-load reading: fractions (0 to 1) of all processor time in the interval.
struct CPUReading {
    double total = 0;
    double user = 0;
    double system = 0; // includes nice time

    bool operator==(const CPUReading&) const = default;
};

// Derives processor load from two successive tick readings at least half a second apart.
class CPUIntervalMeter {
public:
    static constexpr double minimumInterval = 0.5;

    // `at` is any monotonic time in seconds. Returns the latest reading (none until one exists).
    std::optional<CPUReading> reading(const CPUTickCounters& counters, double at);
    void reset();
    const std::optional<CPUReading>& latest() const { return m_latest; }

private:
    std::optional<std::pair<CPUTickCounters, double>> m_baseline;
    std::optional<CPUReading> m_latest;
};

} // namespace varnelle

template <> struct std::hash<varnelle::CPUTickCounters> {
    std::size_t operator()(const varnelle::CPUTickCounters& c) const noexcept
    {
        return varnelle::hashAll(c.user, c.system, c.idle, c.nice);
    }
};

template <> struct std::hash<varnelle::CPUReading> {
    std::size_t operator()(const varnelle::CPUReading& r) const noexcept
    {
        return varnelle::hashAll(r.total, r.user, r.system);
    }
};
