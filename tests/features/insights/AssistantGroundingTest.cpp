/*
 * Checks that AssistantGrounding::read turns a snapshot cache, untouched or filled, into the
 * texts, facts and suggestions the assistant works from.
 */
#include "features/insights/AssistantGrounding.h"
#include "core/insights/DeviceHealthSnapshotCache.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

TEST(AssistantGrounding, ReadsTheOverviewsCacheOrAnEmptySnapshot)
{
    DeviceHealthSnapshotCache cache;
    const auto empty = AssistantGrounding::read(cache);
    EXPECT_FALSE(empty.hasScanned);
    EXPECT_EQ(empty.templateSummary,
              "Varnelle hasn't scanned your device yet. Run a scan to see your health score and "
              "personalized recommendations.");
    // A cache that was never updated has to read the same as a default snapshot, so the assistant
    // still gets a grounding text before the first scan.
    EXPECT_EQ(empty.groundingText, DeviceHealthSnapshot().groundingText());
    EXPECT_NE(empty.snapshotJSON.find("\"hasScanned\" : false"), std::string::npos);
    EXPECT_TRUE(empty.facts.empty());
    EXPECT_TRUE(empty.suggestions.empty());

    Recommendation caches;
    caches.title = "Clear app caches";
    caches.detail = "Caches of 14 apps can be rebuilt.";
    caches.systemImage = "trash.fill";
    caches.impactLabel = "2.1 GB";
    caches.severity = Recommendation::Severity::important;
    const DeviceHealthSnapshot snapshot(true, 72, HealthStatus::attention, 2'100'000'000, 9, 0,
                                        std::nullopt, std::nullopt,
                                        {DeviceHealthSnapshot::RecommendationFact(caches)});
    // The snapshot holds one fact while the list repeats the recommendation. The sizes below, one
    // fact and two suggestions, show that facts come from the snapshot and suggestions from the
    // list, with duplicates kept.
    cache.update(snapshot, {caches, caches});
    const auto full = AssistantGrounding::read(cache);
    EXPECT_TRUE(full.hasScanned);
    EXPECT_EQ(full.groundingText, snapshot.groundingText());
    // The severity crosses over as text: the enum value important becomes "important".
    EXPECT_EQ(full.facts, (std::vector<AssistantGrounding::Fact>{
                              {"Clear app caches", "Caches of 14 apps can be rebuilt.", "2.1 GB",
                               "important"}}));
    EXPECT_EQ(full.suggestions.size(), 2u);
    EXPECT_EQ(full.suggestions[0].systemImage, "trash.fill");
}

} // namespace
} // namespace varnelle
