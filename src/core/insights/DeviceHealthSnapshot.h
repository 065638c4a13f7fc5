#pragma once

#include "core/base/Hashing.h"
#include "core/health/HealthStatus.h"
#include "core/insights/Recommendation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// Everything about the device that the insight features may use: the health score, what the
// last scan found, the free disk space and the top recommendations. The language model sees
// nothing else; it reads this as `groundingText()`.
struct DeviceHealthSnapshot {
    // What the model may quote of one recommendation; never its identifier, symbol, bytes or
    // action.
    struct RecommendationFact {
        std::string title;
        std::string detail;
        std::string impactLabel;
        // "info", "suggested", "important" or "critical".
        std::string severity;

        RecommendationFact() = default;
        RecommendationFact(std::string title, std::string detail, std::string impactLabel,
                           std::string severity);
        explicit RecommendationFact(const Recommendation& recommendation);

        bool operator==(const RecommendationFact&) const = default;
    };

    static constexpr std::size_t maxRecommendations = 12;

    bool hasScanned = false;
    std::optional<std::int64_t> healthScore;
    std::optional<HealthStatus> healthStatus;
    std::int64_t reclaimableBytes = 0;
    std::int64_t reclaimableItemCount = 0;
    std::int64_t securityFlaggedCount = 0;
    // Free space and capacity of the volume that holds the home folder.
    std::optional<std::int64_t> freeDiskBytes;
    std::optional<std::int64_t> totalDiskBytes;
    // Most important first; at most `maxRecommendations`.
    std::vector<RecommendationFact> recommendations;

    // A snapshot with nothing in it.
    DeviceHealthSnapshot() = default;
    // Keeps the first `maxRecommendations` facts; stores everything else as given.
    DeviceHealthSnapshot(bool hasScanned, std::optional<std::int64_t> healthScore,
                         std::optional<HealthStatus> healthStatus, std::int64_t reclaimableBytes,
                         std::int64_t reclaimableItemCount, std::int64_t securityFlaggedCount,
                         std::optional<std::int64_t> freeDiskBytes,
                         std::optional<std::int64_t> totalDiskBytes,
                         std::vector<RecommendationFact> recommendations);

    // The facts as lines joined by "\n", without a trailing line feed. Every fact is one line,
    // whatever its texts hold.
    std::string groundingText() const;

    bool operator==(const DeviceHealthSnapshot&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::DeviceHealthSnapshot::RecommendationFact> {
    std::size_t
    operator()(const varnelle::DeviceHealthSnapshot::RecommendationFact& f) const noexcept
    {
        return varnelle::hashAll(f.title, f.detail, f.impactLabel, f.severity);
    }
};

template <> struct std::hash<varnelle::DeviceHealthSnapshot> {
    std::size_t operator()(const varnelle::DeviceHealthSnapshot& s) const noexcept
    {
        return varnelle::hashAll(s.hasScanned, s.healthScore, s.healthStatus, s.reclaimableBytes,
                                 s.reclaimableItemCount, s.securityFlaggedCount, s.freeDiskBytes,
                                 s.totalDiskBytes, s.recommendations);
    }
};
