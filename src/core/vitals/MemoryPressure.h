#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The system's memory-pressure level as the kernel reports it (PSI on Linux).
enum class MemoryPressure { normal, warning, critical };

struct MemoryPressureInfo {
    MemoryPressure value;
    std::string_view rawValue;
    std::string_view label;
};

inline constexpr std::array<MemoryPressureInfo, 3> kMemoryPressures{{
    {MemoryPressure::normal, "normal", "Normal"},
    {MemoryPressure::warning, "warning", "Warning"},
    {MemoryPressure::critical, "critical", "Critical"},
}};

constexpr std::string_view rawValue(MemoryPressure p)
{
    return kMemoryPressures[static_cast<std::size_t>(p)].rawValue;
}
constexpr std::string_view label(MemoryPressure p)
{
    return kMemoryPressures[static_cast<std::size_t>(p)].label;
}

// Exactly one of the three raw values, case-sensitive.
std::optional<MemoryPressure> memoryPressureFromRaw(std::string_view raw);

// JSON: the bare raw value; anything else throws DecodingError.
void to_json(nlohmann::json& j, MemoryPressure pressure);
void from_json(const nlohmann::json& j, MemoryPressure& pressure);

} // namespace varnelle
