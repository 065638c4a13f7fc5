/*
 * Writes the health summary from fixed sentences and checks model-written summaries against the
 * health status. The summary takes the first case that applies: no scan yet, flagged items,
 * reclaimable space, recommendations, then nothing to report. The order is the priority, so moving
 * a case changes what the person is told first. The agreement check is a plain phrase search that
 * shares no state with the templates.
 */
#include "core/insights/DeviceHealthSummaryTemplate.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/UnicodeText.h"

#include <array>

namespace varnelle {

namespace {

// Adds a plain "s" for every count but 1, giving "0 items", "1 item" and "3 items", so it suits
// only nouns with a regular plural.
std::string counted(std::int64_t count, std::string_view noun)
{
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string reclaimable(const DeviceHealthSnapshot& s)
{
    return formattedBytes(s.reclaimableBytes) + " reclaimable across " +
           counted(s.reclaimableItemCount, "item") + ".";
}

bool needsAttention(std::optional<HealthStatus> status)
{
    // Comparing an empty optional with a value yields false, so an unknown status does not count
    // as needing attention.
    return status == HealthStatus::attention || status == HealthStatus::critical;
}

constexpr std::string_view goodShape =
    "Your device is in good shape \u2014 Varnelle didn't find anything worth flagging right now.";

// Scanned, and nothing flagged, reclaimable or recommended.
std::string nothingToReport(const DeviceHealthSnapshot& s)
{
    if (needsAttention(s.healthStatus)) {
        const std::string text = "Varnelle didn't find anything to clean or flag right now.";
        const std::string status(label(*s.healthStatus));
        // The status can be known without a score; it is then named alone, so the trouble is still
        // mentioned.
        if (!s.healthScore)
            return text + " Health status: " + status + ".";
        return text + " Health score: " + std::to_string(*s.healthScore) + "/100 \u2014 " + status +
               ".";
    }
    if (!s.healthScore)
        return std::string(goodShape);
    return std::string(goodShape) + " Health score: " + std::to_string(*s.healthScore) + "/100.";
}

} // namespace

std::string DeviceHealthSummaryTemplate::summary(const DeviceHealthSnapshot& s)
{
    if (!s.hasScanned) {
        // The sentence further down reads both values, so both must be present before either is
        // dereferenced.
        if (!s.healthScore || !s.healthStatus)
            return "Varnelle hasn't scanned your device yet. Run a scan to see your health score "
                   "and personalized recommendations.";
        return "Your device's current health score is " + std::to_string(*s.healthScore) +
               "/100 (" + UnicodeText::lowercased(label(*s.healthStatus)) +
               "). Run a scan to see exactly what's using space and get tailored "
               "recommendations.";
    }
    if (s.securityFlaggedCount >= 1) {
        std::string text = "Heads up \u2014 Protection flagged " +
                           counted(s.securityFlaggedCount, "item") + " worth reviewing.";
        // Reclaimable space is added as a second sentence, but recommendations are not mentioned
        // once something is flagged.
        if (s.reclaimableBytes >= 1)
            text += " Beyond that, there's " + reclaimable(s);
        return text;
    }
    const auto& facts = s.recommendations;
    if (s.reclaimableBytes > 0) {
        std::string text = "There's " + reclaimable(s);
        if (!facts.empty()) {
            text += " Top priority: " + facts.front().title;
            // The first fact is already named, so it is subtracted: three facts give "plus 2 more
            // suggestions", two give "plus 1 more suggestion".
            if (facts.size() >= 2)
                text += " plus " +
                        counted(static_cast<std::int64_t>(facts.size()) - 1, "more suggestion");
            text += ".";
        }
        return text;
    }
    // Reached only with no reclaimable bytes. Here the count includes the fact that is named.
    if (!facts.empty())
        return "Varnelle has " + counted(static_cast<std::int64_t>(facts.size()), "suggestion") +
               " for you, starting with: " + facts.front().title + ".";
    return nothingToReport(s);
}

bool DeviceHealthSummaryAgreement::agrees(std::string_view summary,
                                          std::optional<HealthStatus> status)
{
    // Phrases in both lists must stay in lower case, because they are searched for in lowercased
    // text.
    static constexpr std::array<std::string_view, 8> contradictHealthy{
        "needs attention", "in poor shape", "in bad shape", "unhealthy",
        "is critical",     "in critical",   "poor health",  "not doing well",
    };
    static constexpr std::array<std::string_view, 10> contradictTrouble{
        "doing well",        "in good shape",      "in great shape", "in excellent shape",
        "in good condition", "in great condition", "in good health", "running well",
        "running smoothly",  "is healthy",
    };
    if (!status)
        return true;
    const std::string text = UnicodeText::lowercased(summary);
    // Generic because the two lists have different lengths and therefore different array types.
    const auto containsAny = [&](const auto& phrases) {
        for (const auto phrase : phrases)
            if (text.find(phrase) != std::string::npos)
                return true;
        return false;
    };
    // Only the healthy status is checked against the trouble phrases; every other status is
    // checked against the praising ones. "Your Mac is running smoothly" thus passes for healthy
    // and fails for critical.
    return *status == HealthStatus::healthy ? !containsAny(contradictHealthy)
                                            : !containsAny(contradictTrouble);
}

} // namespace varnelle
