/*
 * Pins down the exact text that SnapshotJSON::render produces for a health snapshot: key order,
 * indentation, nulls and escaping. Two tests compare whole documents character by character, so a
 * change in layout fails them even if the JSON means the same. Parsing the result with
 * nlohmann::json checks separately that the values survive. The last test covers the status names
 * and the sentence returned when a text can't be written as JSON.
 */
#include "features/insights/SnapshotJSON.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

using Fact = DeviceHealthSnapshot::RecommendationFact;

// Unknown values are written as null and not left out, while the counts and reclaimable bytes
// start at 0 and the recommendations at an empty array. The keys stand in alphabetical order, not
// in the order of the constructor's arguments.
TEST(SnapshotJSON, AnEmptySnapshotWritesEveryFieldWithNulls)
{
    EXPECT_EQ(SnapshotJSON::render(DeviceHealthSnapshot()), "{\n"
                                                            "  \"freeDiskBytes\" : null,\n"
                                                            "  \"hasScanned\" : false,\n"
                                                            "  \"healthScore\" : null,\n"
                                                            "  \"healthStatus\" : null,\n"
                                                            "  \"reclaimableBytes\" : 0,\n"
                                                            "  \"reclaimableItemCount\" : 0,\n"
                                                            "  \"recommendations\" : [],\n"
                                                            "  \"securityFlaggedCount\" : 0,\n"
                                                            "  \"totalDiskBytes\" : null\n"
                                                            "}");
}

TEST(SnapshotJSON, FactsKeepTheirOrderAndTextsAreEscaped)
{
    // The arguments go by position: score 64, no status, reclaimable bytes, 128 items, 2 flagged,
    // free bytes, no total. Both byte counts are too large for a signed 32-bit integer, so a
    // narrowing on the way would show in the text.
    const DeviceHealthSnapshot snapshot(
        true, 64, std::nullopt, 3'420'000'000, 128, 2, 51'200'000'000, std::nullopt,
        {Fact("Clear ~/.cache", "Say \"hi\" \\ tab\there", "2.1 GB", "important"),
         Fact("Clear ~/.cache", "Same title, kept", "1 KB", "info")});
    const std::string text = SnapshotJSON::render(snapshot);
    // Slashes are escaped too, so "~/.cache" comes out as "~\/.cache". JSON allows this, and a
    // parser gives back the plain slash, as the check at the end shows. The two facts share a
    // title, and both must appear in the order given.
    EXPECT_EQ(text, "{\n"
                    "  \"freeDiskBytes\" : 51200000000,\n"
                    "  \"hasScanned\" : true,\n"
                    "  \"healthScore\" : 64,\n"
                    "  \"healthStatus\" : null,\n"
                    "  \"reclaimableBytes\" : 3420000000,\n"
                    "  \"reclaimableItemCount\" : 128,\n"
                    "  \"recommendations\" : [\n"
                    "    {\n"
                    "      \"detail\" : \"Say \\\"hi\\\" \\\\ tab\\there\",\n"
                    "      \"impactLabel\" : \"2.1 GB\",\n"
                    "      \"severity\" : \"important\",\n"
                    "      \"title\" : \"Clear ~\\/.cache\"\n"
                    "    },\n"
                    "    {\n"
                    "      \"detail\" : \"Same title, kept\",\n"
                    "      \"impactLabel\" : \"1 KB\",\n"
                    "      \"severity\" : \"info\",\n"
                    "      \"title\" : \"Clear ~\\/.cache\"\n"
                    "    }\n"
                    "  ],\n"
                    "  \"securityFlaggedCount\" : 2,\n"
                    "  \"totalDiskBytes\" : null\n"
                    "}");
    // Any JSON reader gets the values back.
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.at("recommendations").at(0).at("title"), "Clear ~/.cache");
    EXPECT_EQ(parsed.at("recommendations").at(0).at("detail"), "Say \"hi\" \\ tab\there");
}

TEST(SnapshotJSON, StatusesAndUnwritableTexts)
{
    // std::pair deduces const char* for the literals, so the three pairs have one type despite
    // their different lengths and can share a braced list.
    for (const auto& [status, raw] : {std::pair{HealthStatus::healthy, "healthy"},
                                      std::pair{HealthStatus::attention, "attention"},
                                      std::pair{HealthStatus::critical, "critical"}}) {
        DeviceHealthSnapshot snapshot;
        snapshot.healthStatus = status;
        EXPECT_EQ(nlohmann::json::parse(SnapshotJSON::render(snapshot)).at("healthStatus"), raw);
    }
    DeviceHealthSnapshot broken;
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the title
    // isn't valid UTF-8. render must answer with a fixed sentence instead of throwing, and that
    // sentence is not JSON, so a caller can't count on parsing the result.
    broken.recommendations = {Fact("Bad \xC3\x28 bytes", "d", "1 KB", "info")};
    EXPECT_EQ(SnapshotJSON::render(broken),
              "Could not render the grounding snapshot as JSON on this device.");
}

} // namespace
} // namespace varnelle
