/*
 * Builds the snapshot of device facts and renders it as the text given to the language model. The
 * constructors reduce recommendations to quotable facts and cap their number; groundingText then
 * collects one line per fact in a fixed order and joins them. Missing values get a sentence of
 * their own, except the disk line, which is left out.
 */
#include "core/insights/DeviceHealthSnapshot.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/OneLineName.h"

#include <cmath>

namespace varnelle {

// Inside the initializers the argument names the parameter and the outer name the member, so each
// text is moved from the parameter into its field.
DeviceHealthSnapshot::RecommendationFact::RecommendationFact(std::string title, std::string detail,
                                                             std::string impactLabel,
                                                             std::string severity)
    : title(std::move(title)), detail(std::move(detail)), impactLabel(std::move(impactLabel)),
      severity(std::move(severity))
{
}

// Copies just the texts and turns the severity into its word, leaving the recommendation itself
// unchanged.
DeviceHealthSnapshot::RecommendationFact::RecommendationFact(const Recommendation& r)
    : title(r.title), detail(r.detail), impactLabel(r.impactLabel),
      severity(std::string(word(r.severity)))
{
}

DeviceHealthSnapshot::DeviceHealthSnapshot(bool hasScanned, std::optional<std::int64_t> healthScore,
                                           std::optional<HealthStatus> healthStatus,
                                           std::int64_t reclaimableBytes,
                                           std::int64_t reclaimableItemCount,
                                           std::int64_t securityFlaggedCount,
                                           std::optional<std::int64_t> freeDiskBytes,
                                           std::optional<std::int64_t> totalDiskBytes,
                                           std::vector<RecommendationFact> recommendations)
    : hasScanned(hasScanned), healthScore(healthScore), healthStatus(healthStatus),
      reclaimableBytes(reclaimableBytes), reclaimableItemCount(reclaimableItemCount),
      securityFlaggedCount(securityFlaggedCount), freeDiskBytes(freeDiskBytes),
      totalDiskBytes(totalDiskBytes), recommendations(std::move(recommendations))
{
    // `this->` is needed: the parameter of the same name hides the member and has already been
    // moved from, so testing it would not measure the stored list. Cutting from the end keeps the
    // most important facts, given that the caller passes them in that order.
    if (this->recommendations.size() > maxRecommendations)
        this->recommendations.resize(maxRecommendations);
}

std::string DeviceHealthSnapshot::groundingText() const
{
    std::vector<std::string> lines;
    // Score and status share one sentence, so if either is missing the score counts as not
    // computed.
    if (healthScore && healthStatus)
        lines.push_back("Overall device health score: " + std::to_string(*healthScore) + "/100 (" +
                        std::string(label(*healthStatus)) + ").");
    else
        lines.emplace_back("Overall device health score: not yet computed.");

    // Without a scan the byte and item counts are only defaults, and printing them would read as a
    // finding of zero.
    if (hasScanned)
        lines.push_back("Reclaimable space found: " + formattedBytes(reclaimableBytes) +
                        " across " + std::to_string(reclaimableItemCount) + " item" +
                        (reclaimableItemCount == 1 ? "" : "s") + ".");
    else
        lines.emplace_back("No scan has been run yet this session, so no reclaimable-space "
                           "total is available.");

    lines.push_back(
        "Security-flagged items needing review: " + std::to_string(securityFlaggedCount) + ".");

    // Requiring a capacity of at least 1 keeps the division below away from zero.
    if (freeDiskBytes && totalDiskBytes && *totalDiskBytes >= 1) {
        // Not clamped: a volume that reports more free space than capacity says so.
        const double percent = std::round(static_cast<double>(*freeDiskBytes) /
                                          static_cast<double>(*totalDiskBytes) * 100.0);
        // With 50 units free of 200 the ratio is 0.25, shown as 25% free. The clamp turns the
        // rounded double into an integer, so no decimals are printed.
        lines.push_back("Free disk space: " + formattedBytes(*freeDiskBytes) + " of " +
                        formattedBytes(*totalDiskBytes) + " (" +
                        std::to_string(clampToInt64(percent)) + "% free).");
    }

    if (recommendations.empty()) {
        lines.emplace_back("Recommendations: none right now.");
    } else {
        lines.emplace_back("Top recommendations, most important first:");
        // Fact texts may carry names from the disk: each stays on its own line.
        std::size_t number = 1;
        // Numbering starts at 1 and follows the stored order, which is what the heading above
        // promises. Each text is flattened separately because a line feed in one could otherwise
        // pass for a new fact.
        for (const auto& fact : recommendations)
            lines.push_back(std::to_string(number++) + ". [" +
                            OneLineName::flattened(fact.severity) + "] " +
                            OneLineName::flattened(fact.title) + " \u2014 " +
                            OneLineName::flattened(fact.detail) +
                            " (Impact: " + OneLineName::flattened(fact.impactLabel) + ")");
    }

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every line but the first, so the text has no trailing line
        // feed.
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace varnelle
