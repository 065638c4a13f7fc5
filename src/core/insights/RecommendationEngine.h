#pragma once

#include "core/insights/Recommendation.h"
#include "core/insights/RecommendationInput.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varnelle {

// Six fixed rules over the latest results, then one sort: most severe first, then the larger
// impact, then the smaller identifier. Pure; never fails.
namespace RecommendationEngine {

inline constexpr double lowDiskRatio = 0.12;
inline constexpr std::int64_t reclaimThreshold = 200'000'000;
inline constexpr std::int64_t reclaimEscalation = 2'000'000'000;
inline constexpr std::int64_t duplicatesEscalation = 200'000'000;
inline constexpr std::int64_t bigItemThreshold = 5'000'000'000;
inline constexpr std::string_view memoryToolID = "freeRAM";

// At most seven, possibly none.
std::vector<Recommendation> recommendations(const RecommendationInput& input);

// The bytes of every removable item of the section's categories (saturating).
std::int64_t reclaimableBytes(const RecommendationInput& input, Section section);

// The largest of the disk map's folders and the clutter items, in that order; the first of
// equal sizes wins.
std::optional<ScanItem> biggestConsumer(const RecommendationInput& input);

// The ranking order: true when `a` comes before `b`.
bool ranksBefore(const Recommendation& a, const Recommendation& b);

} // namespace RecommendationEngine
} // namespace varnelle
