/*
 * Holds a health score without its identity, for comparing, hashing and storing as JSON.
 */
#pragma once

#include "core/base/Hashing.h"
#include "core/health/HealthScore.h"
#include "core/health/HealthStatus.h"
#include "core/settings/JsonDates.h"

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One health score the protection watch measured or was handed: its value, status and time.
struct MeasuredScore {
    std::int64_t value = 0;
    HealthStatus status = HealthStatus::healthy;
    Date measuredAt;

    // Leaves out the score's id, so two scores with the same value, status and time give equal
    // results. The time of computing becomes the time of measuring.
    static MeasuredScore from(const HealthScore& score)
    {
        return {score.value, score.status, score.computedAt};
    }

    bool operator==(const MeasuredScore&) const = default;
};

void to_json(nlohmann::json& j, const MeasuredScore& score);
void from_json(const nlohmann::json& j, MeasuredScore& score);

} // namespace varnelle

template <> struct std::hash<varnelle::MeasuredScore> {
    std::size_t operator()(const varnelle::MeasuredScore& s) const noexcept
    {
        // Covers the same three fields as operator==, so equal scores hash alike.
        return varnelle::hashAll(s.value, s.status, s.measuredAt);
    }
};
