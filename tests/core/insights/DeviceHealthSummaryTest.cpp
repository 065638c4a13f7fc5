/*
 * Checks the fixed-wording summary of a device's health and the test of whether a text contradicts
 * a health status. The first test builds a snapshot for each case, compares the summary with the
 * exact expected text and then feeds it to the agreement check with the same status, so a change
 * of wording in one can break against the other. The second test gives the agreement check
 * free-form sentences, among them negations and odd capitals, to fix how literally it reads.
 */
#include "core/insights/DeviceHealthSummaryTemplate.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using Fact = DeviceHealthSnapshot::RecommendationFact;

// The summary quotes only the first title, so the expected texts name Fix 1 and give the others as
// a count.
std::vector<Fact> summaryFacts(int n)
{
    std::vector<Fact> out;
    for (int i = 1; i <= n; ++i)
        out.emplace_back("Fix " + std::to_string(i), "Detail.", "Reclaim 1 GB", "suggested");
    return out;
}

DeviceHealthSnapshot summarySnapshot(bool scanned, std::optional<std::int64_t> score,
                                     std::optional<HealthStatus> status, std::int64_t bytes = 0,
                                     std::int64_t items = 0, std::int64_t flagged = 0,
                                     int factCount = 0)
{
    // Every snapshot has the same disk figures, 10 of 100, and none of the expected sentences
    // mentions them.
    return DeviceHealthSnapshot(scanned, score, status, bytes, items, flagged, 10, 100,
                                summaryFacts(factCount));
}

const std::string kNotScanned = "Varnelle hasn't scanned your device yet. Run a scan to see your "
                                "health score and personalized recommendations.";
// Used for a healthy or absent status; the other two statuses get the plainer sentence below, so
// that an attention or critical device isn't said to be in good shape.
const std::string kGoodShape = "Your device is in good shape \u2014 Varnelle didn't find anything "
                               "worth flagging right now.";
const std::string kNothing = "Varnelle didn't find anything to clean or flag right now.";

// The order of precedence is: not scanned, flagged items, reclaimable space, suggestions, nothing
// found. The first that applies sets the opening. Reclaimable space is still added after flagged
// items, but suggestions aren't.
TEST(DeviceHealthSummaryTemplate, Branches)
{
    struct Case {
        DeviceHealthSnapshot snapshot;
        std::string expected;
    };
    // Before a scan a score is quoted only together with a status. Later cases rest on small
    // numbers: three facts leave 3 - 1 = 2 more suggestions, two leave 1 and the singular noun,
    // and -5 bytes count as nothing reclaimable, so the summary goes on to the suggestions.
    const Case cases[] = {
        {summarySnapshot(false, {}, {}), kNotScanned},
        {summarySnapshot(false, 72, {}), kNotScanned},
        {summarySnapshot(false, {}, HealthStatus::attention), kNotScanned},
        {summarySnapshot(false, 72, HealthStatus::attention, 5'000, 3, 2, 4),
         "Your device's current health score is 72/100 (needs attention). Run a scan to see "
         "exactly what's using space and get tailored recommendations."},
        {summarySnapshot(false, 95, HealthStatus::healthy),
         "Your device's current health score is 95/100 (healthy). Run a scan to see exactly "
         "what's using space and get tailored recommendations."},
        // Flagged items come first; recommendations are not mentioned.
        {summarySnapshot(true, 60, HealthStatus::attention, 0, 0, 1, 3),
         "Heads up \u2014 Protection flagged 1 item worth reviewing."},
        {summarySnapshot(true, 60, HealthStatus::attention, 2'500'000'000, 1, 3, 3),
         "Heads up \u2014 Protection flagged 3 items worth reviewing. Beyond that, there's "
         "2.5\u00A0GB reclaimable across 1 item."},
        // Reclaimable space, with the first fact and how many more.
        {summarySnapshot(true, 85, HealthStatus::healthy, 300'000'000, 12),
         "There's 300\u00A0MB reclaimable across 12 items."},
        {summarySnapshot(true, 85, HealthStatus::healthy, 300'000'000, 12, 0, 1),
         "There's 300\u00A0MB reclaimable across 12 items. Top priority: Fix 1."},
        {summarySnapshot(true, 85, HealthStatus::healthy, 300'000'000, 12, 0, 2),
         "There's 300\u00A0MB reclaimable across 12 items. Top priority: Fix 1 plus 1 more "
         "suggestion."},
        {summarySnapshot(true, 85, HealthStatus::healthy, 300'000'000, 12, 0, 3),
         "There's 300\u00A0MB reclaimable across 12 items. Top priority: Fix 1 plus 2 more "
         "suggestions."},
        // Nothing reclaimable, but suggestions.
        {summarySnapshot(true, 85, HealthStatus::healthy, 0, 0, 0, 1),
         "Varnelle has 1 suggestion for you, starting with: Fix 1."},
        {summarySnapshot(true, 85, HealthStatus::healthy, -5, 0, 0, 4),
         "Varnelle has 4 suggestions for you, starting with: Fix 1."},
        // Nothing at all: the status decides first.
        {summarySnapshot(true, 91, HealthStatus::healthy), kGoodShape + " Health score: 91/100."},
        {summarySnapshot(true, 91, {}), kGoodShape + " Health score: 91/100."},
        {summarySnapshot(true, {}, {}), kGoodShape},
        {summarySnapshot(true, {}, HealthStatus::healthy), kGoodShape},
        {summarySnapshot(true, 40, HealthStatus::critical),
         kNothing + " Health score: 40/100 \u2014 Critical."},
        {summarySnapshot(true, 65, HealthStatus::attention),
         kNothing + " Health score: 65/100 \u2014 Needs attention."},
        {summarySnapshot(true, {}, HealthStatus::attention),
         kNothing + " Health status: Needs attention."},
        {summarySnapshot(true, {}, HealthStatus::critical), kNothing + " Health status: Critical."},
    };
    for (const auto& c : cases) {
        const auto text = DeviceHealthSummaryTemplate::summary(c.snapshot);
        EXPECT_EQ(text, c.expected);
        // The template never contradicts its own status.
        EXPECT_TRUE(DeviceHealthSummaryAgreement::agrees(text, c.snapshot.healthStatus)) << text;
    }
}

TEST(DeviceHealthSummaryAgreement, PhrasesPerStatus)
{
    const auto healthy = std::optional(HealthStatus::healthy);
    const auto attention = std::optional(HealthStatus::attention);
    const auto critical = std::optional(HealthStatus::critical);
    // With no status there is nothing to contradict, so even an alarming text agrees.
    const std::optional<HealthStatus> none;
    struct Case {
        std::string text;
        std::optional<HealthStatus> status;
        bool agrees;
    };
    // Matching is by phrase, not by meaning, and negation isn't understood: "not doing well" still
    // contains "doing well" and is refused for attention and critical, and it is refused for
    // healthy too. A text with no telling phrase, or an empty one, agrees with the status given.
    const Case cases[] = {
        {"Your Mac Is Healthy overall.", critical, false},
        {"Everything is in GREAT shape.", healthy, true},
        {"It is not doing well.", healthy, false},
        {"It is not doing well.", attention, false},
        {"It is not doing well.", critical, false},
        {"The device is not healthy.", healthy, true},
        {"The device is not healthy.", attention, true},
        {"The device is not healthy.", critical, true},
        {"It looks unhealthy.", none, true},
        {"It looks unhealthy.", healthy, false},
        {"It NEEDS ATTENTION soon.", healthy, false},
        {"Storage is in critical territory.", healthy, false},
        {"The disk is critical.", healthy, false},
        {"Running smoothly today.", attention, false},
        {"It is in excellent shape.", critical, false},
        {"Everything is running well.", attention, false},
        {"Free up space soon; 3 items need review.", attention, true},
        {"Free up space soon; 3 items need review.", healthy, true},
        {"", critical, true},
        {"IN GOOD HEALTH", attention, false}, // no word boundaries, any case
        {"The drive is healthyish.", critical, false},
    };
    // A missing status is printed as none, since dereferencing an empty optional would be
    // undefined.
    for (const auto& c : cases)
        EXPECT_EQ(DeviceHealthSummaryAgreement::agrees(c.text, c.status), c.agrees)
            << c.text << " / " << (c.status ? rawValue(*c.status) : "none");
}

} // namespace
} // namespace varnelle
