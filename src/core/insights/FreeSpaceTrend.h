#pragma once

#include "core/insights/FreeSpaceSample.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// When the disk fills at its recent pace: a straight line fitted to the free space since the
// last cleanup, extended to zero. It answers only for a history that is long, recent and
// clearly falling, and stays silent rather than guess. A day is 86,400 seconds.
namespace FreeSpaceTrend {

inline constexpr int minSamples = 5;
inline constexpr double minSpanDays = 2;
inline constexpr std::int64_t cleanupJumpBytes = 1'000'000'000;
inline constexpr double cleanupJumpFraction = 0.02;
inline constexpr int maxDays = 365;
inline constexpr double minDeclineFraction = 0.005;
inline constexpr double maxStaleDays = 7;

// The samples from the one that shows the last cleanup (a rise in free space of at least
// the larger of `cleanupJumpBytes` and `cleanupJumpFraction` of the capacity) to the end, in
// the order given; all of them when there was none.
std::vector<FreeSpaceSample> windowSinceLastCleanup(const std::vector<FreeSpaceSample>& samples);

// Whole days until full, 1 to `maxDays`, or none.
std::optional<int> daysToFull(const std::vector<FreeSpaceSample>& samples, Date now);

// "On pace to fill in about a day." / "… about N days.", or none without a forecast.
std::optional<std::string> caption(const std::vector<FreeSpaceSample>& samples, Date now);

} // namespace FreeSpaceTrend
} // namespace varnelle
