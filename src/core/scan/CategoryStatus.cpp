/*
 * Maps category statuses to and from their text form through the one table kCategoryStatuses; a
 * text not in it gives nullopt, and from_json passes that lookup to jsoncoding::decodeEnum.
 */
#include "core/scan/CategoryStatus.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

std::optional<CategoryStatus> categoryStatusFromRaw(std::string_view raw)
{
    for (const auto& entry : kCategoryStatuses)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, CategoryStatus status)
{
    j = std::string(rawValue(status));
}

void from_json(const nlohmann::json& j, CategoryStatus& status)
{
    status = jsoncoding::decodeEnum(j, "category status", categoryStatusFromRaw);
}

} // namespace varnelle
