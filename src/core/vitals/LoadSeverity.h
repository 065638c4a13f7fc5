#pragma once

#include "core/vitals/MemoryPressure.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace varnelle {

// The overall load level shown to the person (the performance page's badge).
enum class LoadSeverity { normal, elevated, high, critical };

struct LoadSeverityInfo {
    LoadSeverity value;
    std::string_view rawValue;
    std::string_view label;
};

inline constexpr std::array<LoadSeverityInfo, 4> kLoadSeverities{{
    {LoadSeverity::normal, "normal", "Normal"},
    {LoadSeverity::elevated, "elevated", "Elevated"},
    {LoadSeverity::high, "high", "High"},
    {LoadSeverity::critical, "critical", "Critical"},
}};

constexpr std::string_view rawValue(LoadSeverity s)
{
    return kLoadSeverities[static_cast<std::size_t>(s)].rawValue;
}
constexpr std::string_view label(LoadSeverity s)
{
    return kLoadSeverities[static_cast<std::size_t>(s)].label;
}

std::optional<LoadSeverity> loadSeverityFromRaw(std::string_view raw);

// The load level for a pressure level and, when the reading measured it, the busy share of
// the processor (0 to 1). Memory pressure outranks processor load; every threshold is
// inclusive. A load that is not a finite number counts as absent.
LoadSeverity currentLoadSeverity(MemoryPressure memoryPressure, std::optional<double> cpuUsage);

} // namespace varnelle
