/*
 * Pins the wording of provider errors and the JSON forms of the cloud models, so that a changed
 * message, key or enum name shows up as a failed comparison.
 */
#include "cloud/CloudProviderModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

TEST(CloudProviderModelsTest, ErrorTexts)
{
    using E = CloudProviderError;
    // Delays are cut to whole seconds, so 2.9 reads as 2s. A transient error leaves its delay out
    // of the text, and an empty detail still keeps the colon and space.
    const std::vector<std::pair<E, std::string>> cases{
        {E::rateLimited(std::nullopt), "rate limited"},
        {E::rateLimited(2.9), "rate limited (retry after 2s)"},
        {E::rateLimited(0), "rate limited (retry after 0s)"},
        {E::transient(503, 10), "temporary failure (HTTP 503)"},
        {E::transient(std::nullopt, std::nullopt), "temporary failure"},
        {E::requestFailed(404, ""), "request failed (HTTP 404): "},
        {E::retriesExhausted(std::nullopt), "gave up after retries"},
        {E::retriesExhausted(429), "gave up after retries (last HTTP 429)"},
        {E::permissionDenied("no"), "permission denied: no"},
        {E::malformedResponse("x"), "unexpected response: x"},
        {E::notConnected(), "not connected"},
        {E::unauthorized(), "the provider rejected the sign-in"},
        {E::cursorExpired(), "the saved position expired"},
        {E::offline(), "offline"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
    // Both print the same text, yet they differ because equality also looks at the retry delay.
    EXPECT_NE(E::transient(std::nullopt, 1), E::transient(std::nullopt, std::nullopt));
}

TEST(CloudProviderModelsTest, JsonForms)
{
    const nlohmann::json cursor = CloudCursor{"abc"};
    EXPECT_EQ(cursor.dump(), R"({"rawValue":"abc"})");
    EXPECT_EQ(cursor.get<CloudCursor>(), CloudCursor{"abc"});

    const nlohmann::json item = CloudItem{"1", "a.txt", {}, {}, {}, false, {}, {}, {}};
    // Fields without a value are left out entirely, while `isFolder` is written even when false.
    EXPECT_EQ(item.dump(), R"({"id":"1","isFolder":false,"name":"a.txt"})");

    EXPECT_EQ(nlohmann::json("googleDrive").get<CloudProviderID>(), CloudProviderID::googleDrive);
    // Provider names are matched with case, and an unknown one throws instead of falling back to a
    // default.
    EXPECT_THROW(nlohmann::json("GoogleDrive").get<CloudProviderID>(), DecodingError);
    // Equal cursors must hash alike, or unordered containers could not find them.
    EXPECT_EQ(std::hash<CloudCursor>{}(CloudCursor{"abc"}),
              std::hash<CloudCursor>{}(CloudCursor{"abc"}));
}

} // namespace
} // namespace varnelle
