#pragma once

#include "core/health/HealthScore.h"
#include "core/health/QuickActionOutcome.h"
#include "core/scan/ScanCategory.h"
#include "core/vitals/MemoryPressure.h"

#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnelle {

// The rules that turn free space, reclaimable space and memory pressure into one health
// score, and a protection scan into the security check's sentence.
namespace HealthScoring {

inline constexpr std::int64_t bytesPerPoint = std::int64_t{1} << 30; // one GiB
inline constexpr int maxReclaimablePenalty = 20;

// By the free share of the startup volume: below 2 % 65, below 5 % 75, below 10 % 82,
// below 15 % 90, below 20 % 95, else 100. A share that is not a number counts as 100.
int baseScore(double freeFraction);
// One point per whole GiB, at most 20.
int reclaimablePenalty(std::int64_t reclaimableBytes);
// 10 at warning, 20 at critical.
int pressurePenalty(MemoryPressure pressure);

HealthScore score(double freeFraction, std::int64_t reclaimableBytes, MemoryPressure pressure,
                  Date computedAt, QUuid id = QUuid::createUuid());

// Available ÷ total of the file system holding `path` (statvfs); 1.0 when it reports no
// total. Throws PlainLanguageError with the system's sentence when it cannot be read.
double volumeFreeFraction(const std::filesystem::path& path);

// "Security Check flagged 3 items to review — 1 can be resolved now", or the all-clear.
std::string securityCheckSummary(std::int64_t flagged, std::int64_t resolvable);
// The security check's outcome over the categories of a protection scan; cleans nothing.
QuickActionOutcome securityCheckOutcome(const std::vector<ScanCategory>& categories);

} // namespace HealthScoring
} // namespace varnelle
