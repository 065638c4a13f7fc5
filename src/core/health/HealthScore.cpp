/*
 * Builds a health score with a value in range and converts scores to and from JSON.
 */
#include "core/health/HealthScore.h"

#include "core/settings/JsonCoding.h"

#include <algorithm>

namespace varnelle {

HealthScore::HealthScore(QUuid id, std::int64_t value, std::optional<HealthStatus> status,
                         Date computedAt)
    : id(id), value(std::clamp<std::int64_t>(value, 0, 100)),
      status(status.value_or(healthStatusForScore(this->value))), computedAt(computedAt)
{
}

void to_json(nlohmann::json& j, const HealthScore& score)
{
    j = nlohmann::json{
        {"id", jsoncoding::uuidToJson(score.id)},
        {"value", score.value},
        {"status", score.status},
        {"computedAt", dateToJson(score.computedAt)},
    };
}

void from_json(const nlohmann::json& j, HealthScore& score)
{
    using namespace jsoncoding;
    requireObject(j, "a health score");
    // Starts from the default constructor, bypassing the clamping one. The caller's score is
    // replaced only after the last field is read.
    HealthScore out;
    out.id = requiredUuid(j, "id");
    out.value = required<std::int64_t>(j, "value");
    out.status = required<HealthStatus>(j, "status");
    out.computedAt = requiredDate(j, "computedAt");
    score = out;
}

} // namespace varnelle
