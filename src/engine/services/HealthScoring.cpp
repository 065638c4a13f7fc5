/*
 * Turns free disk space, reclaimable bytes and memory pressure into a health score from 0 to 100,
 * and sums up the findings of a security check in one sentence. score() starts from a base set by
 * the free share and subtracts two penalties; volumeFreeFraction() measures that share. Nothing is
 * kept between calls.
 */
#include "engine/services/HealthScoring.h"

#include "core/base/Errors.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <sys/statvfs.h>

namespace varnelle::HealthScoring {

namespace {

// (free share below which the base applies, base)
constexpr std::array<std::pair<double, int>, 5> kBands{{
    {0.02, 65},
    {0.05, 75},
    {0.10, 82},
    {0.15, 90},
    {0.20, 95},
}};

} // namespace

int baseScore(double freeFraction)
{
    for (const auto& [below, base] : kBands)
        if (freeFraction < below)
            return base;
    return 100;
}

int reclaimablePenalty(std::int64_t reclaimableBytes)
{
    if (reclaimableBytes <= 0)
        return 0;
    // Whole points only, as the division drops the remainder. The cap is applied in 64 bits,
    // before the cast to int.
    return static_cast<int>(
        std::min<std::int64_t>(reclaimableBytes / bytesPerPoint, maxReclaimablePenalty));
}

int pressurePenalty(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::warning:
        return 10;
    case MemoryPressure::critical:
        return 20;
    case MemoryPressure::normal:
        break;
    }
    return 0;
}

HealthScore score(double freeFraction, std::int64_t reclaimableBytes, MemoryPressure pressure,
                  Date computedAt, QUuid id)
{
    // With 4% free, nothing reclaimable and critical pressure this is 75 - 0 - 20 = 55.
    const int value =
        baseScore(freeFraction) - reclaimablePenalty(reclaimableBytes) - pressurePenalty(pressure);
    return HealthScore(id, std::clamp(value, 0, 100), std::nullopt, computedAt);
}

double volumeFreeFraction(const std::filesystem::path& path)
{
    struct statvfs info {};
    if (platform::retryOnInterrupt([&] { return ::statvfs(path.c_str(), &info); }) != 0)
        throw PlainLanguageError(PlainError::describe(
            platform::errnoText(errno), "measure your disk's free space", AppConfig::deviceNoun));
    // Converted before multiplying, so a huge volume can't overflow an integer.
    const double total = static_cast<double>(info.f_blocks) * static_cast<double>(info.f_frsize);
    // Some virtual file systems report no blocks; they count as entirely free, which also avoids
    // dividing by zero.
    if (!(total > 0))
        return 1.0;
    // f_bavail leaves out blocks reserved for root, so it is what the person can really use.
    const double available =
        static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    return std::clamp(available / total, 0.0, 1.0);
}

std::string securityCheckSummary(std::int64_t flagged, std::int64_t resolvable)
{
    if (flagged == 0)
        return "Security Check: no suspicious startup items or privacy traces found.";
    auto summary = "Security Check flagged " + std::to_string(flagged) +
                   (flagged == 1 ? " item to review" : " items to review");
    if (resolvable > 0)
        summary += " \u2014 " + std::to_string(resolvable) + " can be resolved now";
    return summary;
}

QuickActionOutcome securityCheckOutcome(const std::vector<ScanCategory>& categories)
{
    QuickActionOutcome outcome;
    std::int64_t flagged = 0;
    for (const auto& category : categories)
        for (const auto& item : category.items) {
            // Every item counts as flagged, but only removable ones are offered for resolving.
            ++flagged;
            if (item.isRemovable)
                outcome.remediableItems.push_back(item);
        }
    outcome.itemCount = flagged;
    outcome.summary =
        securityCheckSummary(flagged, static_cast<std::int64_t>(outcome.remediableItems.size()));
    return outcome;
}

} // namespace varnelle::HealthScoring
