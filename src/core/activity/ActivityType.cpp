/*
 * Finds activity types by their raw text and converts them to and from JSON as that text. Decoding
 * passes activityTypeFromRaw() to decodeEnum() as its lookup, so both directions rest on
 * kActivityTypes.
 */
#include "core/activity/ActivityType.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

std::optional<ActivityType> activityTypeFromRaw(std::string_view raw)
{
    for (const auto& entry : kActivityTypes)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, ActivityType type)
{
    j = std::string(rawValue(type));
}

void from_json(const nlohmann::json& j, ActivityType& type)
{
    type = jsoncoding::decodeEnum(j, "activity type", activityTypeFromRaw);
}

} // namespace varnelle
