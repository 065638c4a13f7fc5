/*
 * Grades the machine's load by testing memory pressure and processor share from the worst level
 * down, and looks levels up by raw name.
 */
#include "core/vitals/LoadSeverity.h"

#include <cmath>

namespace varnelle {

// rawValue() and label() use the enum's number as an index, so a reordered table would return the
// wrong texts.
static_assert(
    [] {
        for (std::size_t i = 0; i < kLoadSeverities.size(); ++i)
            if (static_cast<std::size_t>(kLoadSeverities[i].value) != i)
                return false;
        return true;
    }(),
    "kLoadSeverities must list the levels in declaration order");

std::optional<LoadSeverity> loadSeverityFromRaw(std::string_view raw)
{
    for (const auto& entry : kLoadSeverities)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

LoadSeverity currentLoadSeverity(MemoryPressure memoryPressure, std::optional<double> cpuUsage)
{
    if (cpuUsage && !std::isfinite(*cpuUsage))
        cpuUsage.reset();
    if (memoryPressure == MemoryPressure::critical || (cpuUsage && *cpuUsage >= 0.9))
        return LoadSeverity::critical;
    // Tested before the missing-load case, so a warning gives high even without a processor figure
    // or at a load of 0.2.
    if (memoryPressure == MemoryPressure::warning)
        return LoadSeverity::high;
    if (!cpuUsage)
        return LoadSeverity::normal;
    if (*cpuUsage >= 0.7)
        return LoadSeverity::high;
    if (*cpuUsage >= 0.35)
        return LoadSeverity::elevated;
    return LoadSeverity::normal;
}

} // namespace varnelle
