/*
 * Finds a status by its stored text in the shared table and uses that lookup to decode JSON.
 */
#include "core/health/HealthStatus.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

std::optional<HealthStatus> healthStatusFromRaw(std::string_view raw)
{
    // The match is exact and case-sensitive: "healthy" is found, the label "Healthy" is not.
    for (const auto& entry : kHealthStatuses)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, HealthStatus status)
{
    j = std::string(rawValue(status));
}

void from_json(const nlohmann::json& j, HealthStatus& status)
{
    status = jsoncoding::decodeEnum(j, "health status", healthStatusFromRaw);
}

} // namespace varnelle
