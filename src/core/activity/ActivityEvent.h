#pragma once

#include "core/activity/ActivityType.h"
#include "core/base/Hashing.h"
#include "core/base/Section.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One line of the activity history. The stored texts of kind and section are kept even when
// they name no known type or section.
struct ActivityEvent {
    std::string id;
    std::optional<ActivityType> type;
    std::string rawType;
    std::optional<Section> section;
    std::string rawSection;
    std::string summary;
    std::int64_t reclaimedBytes = 0;
    std::int64_t itemCount = 0;
    Date at;
    std::string deviceName;
    std::string platform;

    ActivityEvent() = default;
    // A raw text that is not given becomes the typed value's raw value, or "unknown" when
    // that is absent too. Nothing checks that raw and typed values agree.
    ActivityEvent(std::string id, std::optional<ActivityType> type,
                  std::optional<std::string> rawType, std::optional<Section> section,
                  std::optional<std::string> rawSection, std::string summary,
                  std::int64_t reclaimedBytes, std::int64_t itemCount, Date at,
                  std::string deviceName, std::string platform);

    bool operator==(const ActivityEvent&) const = default;

    // The type's label, or "Activity" without a type.
    std::string_view typeLabel() const;
    // The type's symbol, or "clock.arrow.circlepath" without a type.
    std::string_view typeSymbolName() const;
};

void to_json(nlohmann::json& j, const ActivityEvent& event);
void from_json(const nlohmann::json& j, ActivityEvent& event);

} // namespace varnelle

template <> struct std::hash<varnelle::ActivityEvent> {
    std::size_t operator()(const varnelle::ActivityEvent& e) const noexcept
    {
        return varnelle::hashAll(e.id, e.type, e.rawType, e.section, e.rawSection, e.summary,
                                 e.reclaimedBytes, e.itemCount, e.at, e.deviceName, e.platform);
    }
};
