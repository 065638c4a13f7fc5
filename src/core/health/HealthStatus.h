/*
 * Derives one of three states from a score and gives each state its stored text and its label.
 * Both texts come from one constexpr table, which the lookup by stored text searches as well.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// How the machine stands, from a health score.
enum class HealthStatus { healthy, attention, critical };

// rawValue is the text written to JSON, so changing it affects stored data; label can be reworded
// freely.
struct HealthStatusInfo {
    HealthStatus value;
    std::string_view rawValue;
    std::string_view label;
};

// Entries must stay in the order of the enumerators, because rawValue() and label() index by the
// enum's number: attention is 1 and reads the second row.
inline constexpr std::array<HealthStatusInfo, 3> kHealthStatuses{{
    {HealthStatus::healthy, "healthy", "Healthy"},
    {HealthStatus::attention, "attention", "Needs attention"},
    {HealthStatus::critical, "critical", "Critical"},
}};

constexpr std::string_view rawValue(HealthStatus s)
{
    return kHealthStatuses[static_cast<std::size_t>(s)].rawValue;
}

constexpr std::string_view label(HealthStatus s)
{
    return kHealthStatuses[static_cast<std::size_t>(s)].label;
}

// 80 and above is healthy, 50 to 79 needs attention, anything lower is critical.
constexpr HealthStatus healthStatusForScore(std::int64_t score)
{
    if (score >= 80)
        return HealthStatus::healthy;
    if (score >= 50)
        return HealthStatus::attention;
    return HealthStatus::critical;
}

std::optional<HealthStatus> healthStatusFromRaw(std::string_view raw);

void to_json(nlohmann::json& j, HealthStatus status);
void from_json(const nlohmann::json& j, HealthStatus& status);

} // namespace varnelle

template <> struct std::hash<varnelle::HealthStatus> {
    std::size_t operator()(varnelle::HealthStatus s) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(s));
    }
};
