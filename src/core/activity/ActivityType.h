/*
 * Defines the kinds of activity and keeps the stored text, label and symbol of each in one table.
 * The accessors read their row through info(), and the JSON functions use the raw text.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The kind of a line of the activity history.
enum class ActivityType { scan, cleanup, tuneup, security };

struct ActivityTypeInfo {
    ActivityType value;
    // Written to JSON and matched exactly, case included, when read back, so changing one stops
    // earlier stored values from being found.
    std::string_view rawValue;
    std::string_view label;
    std::string_view symbolName;
};

// Rows must follow the enum's order because info() uses the enum's number as the index: tuneup is
// 2 and reads the third row.
inline constexpr std::array<ActivityTypeInfo, 4> kActivityTypes{{
    {ActivityType::scan, "scan", "Scan", "magnifyingglass"},
    {ActivityType::cleanup, "cleanup", "Cleanup", "wand.and.sparkles"},
    {ActivityType::tuneup, "tuneup", "Tune-up", "gauge.with.dots.needle.67percent"},
    {ActivityType::security, "security", "Security check", "shield.lefthalf.filled"},
}};

// `t` must be one of the declared enumerators, since the index is not checked.
constexpr const ActivityTypeInfo& info(ActivityType t)
{
    return kActivityTypes[static_cast<std::size_t>(t)];
}

constexpr std::string_view rawValue(ActivityType t)
{
    return info(t).rawValue;
}
constexpr std::string_view label(ActivityType t)
{
    return info(t).label;
}
constexpr std::string_view symbolName(ActivityType t)
{
    return info(t).symbolName;
}

std::optional<ActivityType> activityTypeFromRaw(std::string_view raw);

void to_json(nlohmann::json& j, ActivityType type);
void from_json(const nlohmann::json& j, ActivityType& type);

} // namespace varnelle

template <> struct std::hash<varnelle::ActivityType> {
    std::size_t operator()(varnelle::ActivityType t) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(t));
    }
};
