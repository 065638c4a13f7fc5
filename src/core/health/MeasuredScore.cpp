/*
 * Writes and reads a measured score as a JSON object with three required keys.
 */
#include "core/health/MeasuredScore.h"

#include <nlohmann/json.hpp>

namespace varnelle {

void to_json(nlohmann::json& j, const MeasuredScore& score)
{
    j = {{"value", score.value},
         {"status", score.status},
         {"measuredAt", dateToJson(score.measuredAt)}};
}

void from_json(const nlohmann::json& j, MeasuredScore& score)
{
    // at() throws on a missing key. The value is neither clamped nor checked against the status.
    score.value = j.at("value").get<std::int64_t>();
    score.status = j.at("status").get<HealthStatus>();
    score.measuredAt = dateFromJson(j.at("measuredAt"));
}

} // namespace varnelle
