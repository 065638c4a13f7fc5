#pragma once

#include "core/base/Hashing.h"
#include "core/health/HealthStatus.h"
#include "core/settings/JsonDates.h"

#include <QHashFunctions>
#include <QUuid>

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One computed health score.
struct HealthScore {
    QUuid id;
    std::int64_t value = 0;
    HealthStatus status = HealthStatus::critical;
    Date computedAt;

    HealthScore() = default;
    // Clamps `value` to 0…100; without a status, derives it from the clamped value. A given
    // status is kept even when it does not match the value.
    HealthScore(QUuid id, std::int64_t value, std::optional<HealthStatus> status, Date computedAt);

    bool operator==(const HealthScore&) const = default;
};

// Decoding keeps the stored value and status exactly as read.
void to_json(nlohmann::json& j, const HealthScore& score);
void from_json(const nlohmann::json& j, HealthScore& score);

} // namespace varnelle

template <> struct std::hash<varnelle::HealthScore> {
    std::size_t operator()(const varnelle::HealthScore& s) const noexcept
    {
        std::size_t seed = qHash(s.id);
        varnelle::hashCombine(seed, s.value);
        varnelle::hashCombine(seed, s.status);
        varnelle::hashCombine(seed, s.computedAt);
        return seed;
    }
};
