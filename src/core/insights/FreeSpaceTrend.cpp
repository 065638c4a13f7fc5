/*
 * Forecasts when the disk fills by fitting a least-squares line to free space against days and
 * dividing the space left by its daily loss. Samples pass through a fixed chain: unreal readings
 * are dropped, the rest is cut at the last cleanup, sorted by time, checked, then fitted. The cut
 * comes before the sort, so the order the caller gives decides what counts as a rise. Nothing is
 * kept between calls.
 */
#include "core/insights/FreeSpaceTrend.h"

#include "core/base/Saturating.h"
#include "core/insights/FreeSpaceHistoryStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle::FreeSpaceTrend {

namespace {

double daysBetween(Date from, Date to)
{
    return std::chrono::duration<double>(to - from).count() / 86'400.0;
}

std::int64_t cleanupThreshold(std::int64_t totalBytes)
{
    // The fraction takes over above 50 GB of capacity: a 500 GB disk needs a rise of 10 GB, while
    // a 40 GB disk gives 0.8 GB and falls back to the fixed 1 GB.
    const auto fraction =
        clampToInt64(std::trunc(static_cast<double>(totalBytes) * cleanupJumpFraction));
    return std::max(cleanupJumpBytes, fraction);
}

} // namespace

std::vector<FreeSpaceSample> windowSinceLastCleanup(const std::vector<FreeSpaceSample>& samples)
{
    if (samples.size() < 2)
        return samples;
    std::size_t start = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const auto rise = saturatingSub(samples[i].freeBytes, samples[i - 1].freeBytes);
        // A later rise overwrites an earlier one, and the window begins with the reading taken
        // after the cleanup, so the jump itself stays out of the fit.
        if (rise >= cleanupThreshold(samples[i].totalBytes))
            start = i;
    }
    return {samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end()};
}

std::optional<int> daysToFull(const std::vector<FreeSpaceSample>& samples, Date now)
{
    std::vector<FreeSpaceSample> real;
    // Filtering comes first because a false reading would distort the differences between
    // neighbours that mark a cleanup.
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(real), [](const auto& s) {
        return FreeSpaceHistoryStore::isRealReading(s.freeBytes, s.totalBytes);
    });
    auto window = windowSinceLastCleanup(real);
    // The span and staleness below rely on the front being the earliest sample and the back the
    // latest.
    std::stable_sort(window.begin(), window.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    if (window.size() < static_cast<std::size_t>(minSamples))
        return std::nullopt;

    const auto& first = window.front();
    const auto& last = window.back();
    const double span = daysBetween(first.at, last.at);
    if (span < minSpanDays || last.freeBytes < 1)
        return std::nullopt;
    // A last sample later than `now` counts as fresh rather than as negative age.
    const double staleness = std::max(0.0, daysBetween(last.at, now));
    if (staleness > maxStaleDays)
        return std::nullopt;

    const double n = static_cast<double>(window.size());
    double meanX = 0;
    double meanY = 0;
    for (const auto& s : window) {
        meanX += daysBetween(first.at, s.at);
        meanY += static_cast<double>(s.freeBytes);
    }
    meanX /= n;
    meanY /= n;
    double sxx = 0;
    double sxy = 0;
    for (const auto& s : window) {
        const double dx = daysBetween(first.at, s.at) - meanX;
        sxx += dx * dx;
        sxy += dx * (static_cast<double>(s.freeBytes) - meanY);
    }
    if (!(sxx > 0))
        return std::nullopt;
    const double slope = sxy / sxx; // bytes a day
    // Written as a negation so that NaN is turned away along with flat or rising space.
    if (!(slope < 0))
        return std::nullopt;
    // Less than half a percent of the capacity lost over the span: a steady disk.
    if (!(-slope * span / static_cast<double>(last.totalBytes) >= minDeclineFraction))
        return std::nullopt;

    // Starts from the last reading, not from the fitted line: 50 GB free at a loss of 5 GB a day
    // gives 10 days, less 2 if that reading is 2 days old, so 8. A negative result means the
    // projected day has already passed.
    const double days = static_cast<double>(last.freeBytes) / -slope - staleness;
    if (!std::isfinite(days) || days < 0 || days > maxDays)
        return std::nullopt;
    // Anything under half a day rounds to 0 and is raised to 1.
    return std::max(1, static_cast<int>(std::round(days)));
}

std::optional<std::string> caption(const std::vector<FreeSpaceSample>& samples, Date now)
{
    const auto days = daysToFull(samples, now);
    if (!days)
        return std::nullopt;
    if (*days == 1)
        return "On pace to fill in about a day.";
    return "On pace to fill in about " + std::to_string(*days) + " days.";
}

} // namespace varnelle::FreeSpaceTrend
