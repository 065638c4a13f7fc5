#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The state of a group of found items: announced as `scanning` when its walk starts, handed
// over as `ready` when it is finished.
enum class CategoryStatus { ready, scanning, clean };

struct CategoryStatusInfo {
    CategoryStatus value;
    std::string_view rawValue;
};

inline constexpr std::array<CategoryStatusInfo, 3> kCategoryStatuses{{
    {CategoryStatus::ready, "ready"},
    {CategoryStatus::scanning, "scanning"},
    {CategoryStatus::clean, "clean"},
}};

constexpr std::string_view rawValue(CategoryStatus s)
{
    return kCategoryStatuses[static_cast<std::size_t>(s)].rawValue;
}

std::optional<CategoryStatus> categoryStatusFromRaw(std::string_view raw);

void to_json(nlohmann::json& j, CategoryStatus status);
void from_json(const nlohmann::json& j, CategoryStatus& status);

} // namespace varnelle

template <> struct std::hash<varnelle::CategoryStatus> {
    std::size_t operator()(varnelle::CategoryStatus s) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(s));
    }
};
