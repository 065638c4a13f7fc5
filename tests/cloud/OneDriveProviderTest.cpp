/*
 * Checks OneDriveProvider's delta listing: following links from page to page, refusing links to
 * other origins, mapping failures, giving revocation steps and resuming a scan. A cursor here is a
 * complete URL taken from the previous reply: a nextLink becomes `next` and continues the listing,
 * while a deltaLink becomes `settled` and is where a later scan picks up. The scripted replies
 * therefore build their links from `origin()`, the loopback server's own address, since links
 * elsewhere are not followed. Failures are compared as whole CloudProviderError values, including
 * their text.
 */
#include "ProviderFixture.h"

#include "cloud/OneDriveProvider.h"

#include <nlohmann/json.hpp>

namespace varnelle::test {
namespace {

class OneDriveProviderTest : public ProviderFixture {
protected:
    std::shared_ptr<OneDriveProvider> provider()
    {
        return std::make_shared<OneDriveProvider>(http, tokenProvider(CloudProviderID::oneDrive),
                                                  endpoint(), [] { return at(1'700'000'000); });
    }
};

TEST_F(OneDriveProviderTest, FollowsNextLinksAndSettlesOnTheDeltaLink)
{
    // The first listing is recognised by its `$select` query; any other target gets the empty
    // closing page with the delta link.
    handler = [this](const ReceivedRequest& r) {
        if (r.target.starts_with("/v1.0/me/drive/root/delta?$select"))
            return ServerReply{
                // Each entry covers one rule: "1" has two hashes, "2" is a folder that reports a
                // size, "3" has a folder field that is null, and "4" is marked deleted.
                200,
                {},
                nlohmann::json{
                    {"value",
                     {{{"id", "1"},
                       {"name", "a"},
                       {"size", 5},
                       {"file", {{"hashes", {{"sha1Hash", "s"}, {"quickXorHash", "q"}}}}},
                       {"parentReference",
                        {{"id", "p"}, {"driveId", "d"}, {"path", "/drive/root:"}}}},
                      {{"id", "2"}, {"folder", nlohmann::json::object()}, {"size", 4096}},
                      {{"id", "3"},
                       {"folder", nullptr},
                       {"file", {{"hashes", {{"quickXorHash", "q"}}}}}},
                      {{"id", "4"}, {"deleted", nlohmann::json::object()}, {"name", "gone"}}}},
                    {"@odata.nextLink", origin() + "/v1.0/next?token=2"}}
                    .dump()};
        return ServerReply{200,
                           {},
                           nlohmann::json{{"value", nlohmann::json::array()},
                                          {"@odata.deltaLink", origin() + "/v1.0/delta?token=9"}}
                               .dump()};
    };
    auto drive = provider();
    const auto first = drive->listPage(std::nullopt, {});
    EXPECT_EQ(server.requests().back().target, OneDriveProvider::kStartPathAndQuery);
    ASSERT_EQ(first.entries.size(), 4u);
    // The SHA-1 hash wins when both are present. Item "3" has just the quickXorHash, which is then
    // used instead.
    EXPECT_EQ(itemAt(first, 0).contentHash, "s");
    EXPECT_EQ(itemAt(first, 0).path, "/drive/root:");
    EXPECT_EQ(itemAt(first, 0).driveID, "d");
    EXPECT_EQ(itemAt(first, 0).parentID, "p");
    EXPECT_TRUE(itemAt(first, 1).isFolder);
    // The 4096 reported for the folder is dropped, so folders carry no size.
    EXPECT_EQ(itemAt(first, 1).sizeBytes, std::nullopt);
    EXPECT_FALSE(itemAt(first, 2).isFolder) << "a null folder facet is no folder";
    EXPECT_EQ(itemAt(first, 2).contentHash, "q");
    EXPECT_EQ(itemAt(first, 2).parentID, std::nullopt);
    // A deleted entry becomes a removal that holds its id; the name "gone" is not carried over.
    EXPECT_EQ(std::get<CloudRemoval>(first.entries[3]), (CloudRemoval{"4", std::nullopt}));
    ASSERT_TRUE(first.next);
    EXPECT_EQ(first.settled, std::nullopt);

    // Passing `next` back in sends the link's own path and query, with nothing from the first
    // request added.
    const auto last = drive->listPage(first.next, {});
    EXPECT_EQ(server.requests().back().target, "/v1.0/next?token=2");
    EXPECT_EQ(last.next, std::nullopt);
    EXPECT_EQ(last.settled, CloudCursor{origin() + "/v1.0/delta?token=9"});
}

TEST_F(OneDriveProviderTest, RefusesLinksThatLeaveTheGraphHost)
{
    const auto port = std::to_string(server.port());
    auto drive = provider();
    // Apart from the last, which is no URL, these links stray from the endpoint in one part: the
    // scheme, the host, added user info, another port, or no port, which for https means 443.
    for (const std::string& link : std::vector<std::string>{
             "http://127.0.0.1:" + port + "/v1.0/x", "https://evil.example:" + port + "/v1.0/x",
             "https://user@127.0.0.1:" + port + "/v1.0/x", "https://127.0.0.1:443/v1.0/x",
             "https://127.0.0.1/v1.0/x", std::string("not a link")}) {
        try {
            drive->listPage(CloudCursor{link}, {});
            ADD_FAILURE() << link;
        } catch (const CloudProviderError& error) {
            // Reported as an expired cursor, the error after which the engine starts the listing
            // again.
            EXPECT_EQ(error, CloudProviderError::cursorExpired()) << link;
        }
    }
    // Zero requests shows that a link is checked before anything is sent.
    EXPECT_EQ(server.requestCount(), 0u);

    // These replies all have status 200, so it is the body that fails. A foreign link found in a
    // reply is a malformed response, unlike one passed in as a cursor.
    const auto malformed = [](const nlohmann::json& body, const std::string& text) {
        return FailureCase{{200, {}, body.dump()}, CloudProviderError::malformedResponse(text)};
    };
    // In the third body the nextLink is good, yet the page still fails on its deltaLink, so both
    // are checked. In the last, a single entry without an id fails the whole page.
    expectFailures(
        *drive,
        {malformed({{"@odata.nextLink", "https://evil.example/x"}}, "nextLink is not a Graph link"),
         malformed({{"value", {{{"id", "1"}}}}}, "delta page had neither nextLink nor deltaLink"),
         malformed(
             {{"@odata.nextLink", origin() + "/n"}, {"@odata.deltaLink", "https://evil.example/d"}},
             "deltaLink is not a Graph link"),
         malformed({{"value", {{{"name", "no id"}}}}, {"@odata.deltaLink", origin() + "/d"}},
                   "delta body did not decode")});
}

// A link is sent as it is written, so only a link whose own text starts with the Graph origin
// is followed; "host:" (an empty port) parses to the right host but reads as another origin.
TEST(OneDriveGraphLinkTest, FollowsOnlyLinksWrittenFromTheGraphOrigin)
{
    // Null collaborators will do, because graphURL looks at the link and the endpoint and sends
    // nothing.
    const OneDriveProvider drive(nullptr, nullptr, CloudEndpoint{"graph.microsoft.com", {}},
                                 [] { return std::chrono::system_clock::time_point{}; });
    // Letter case in the scheme and host is ignored. After the origin the link may end or go on
    // with "/" or "?", so "graph.microsoft.com.evil.example" fails although it begins with the
    // right text. Even ":443", the default port for https, is refused.
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://graph.microsoft.com/v1.0/me/drive/root/delta?token=x", true},
        {"HTTPS://Graph.Microsoft.com/v1.0/x", true},
        {"https://graph.microsoft.com", true},
        {"https://graph.microsoft.com?x=1", true},
        {"https://graph.microsoft.com://graph.microsoft.com/v1.0/men=x", false},
        {"https://graph.microsoft.com:/v1.0/x", false},
        {"https://graph.microsoft.com:443/v1.0/x", false},
        {"https://graph.microsoft.com.evil.example/v1.0/x", false},
        {"https://user@graph.microsoft.com/v1.0/x", false},
    };
    for (const auto& [link, followed] : cases)
        EXPECT_EQ(drive.graphURL(link).has_value(), followed) << link;
}

TEST_F(OneDriveProviderTest, MapsFailuresAndGivesManualRevocationSteps)
{
    // 410 means the delta link is gone and calls for a restart, whereas 404 is an ordinary failure
    // that keeps its body. The Retry-After header is found in lower case too.
    const std::vector<FailureCase> cases{
        {{410, {}, ""}, CloudProviderError::cursorExpired()},
        {{404, {}, "missing"}, CloudProviderError::requestFailed(404, "missing")},
        {{429, {{"retry-after", "5"}}, ""}, CloudProviderError::rateLimited(5)},
        {{503, {}, ""}, CloudProviderError::transient(503, std::nullopt)},
        {{501, {}, ""}, CloudProviderError::requestFailed(501, "")},
    };
    auto drive = provider();
    expectFailures(*drive, cases);
    // Revoking needs no stored token here: it returns steps for the user to follow instead of
    // throwing.
    tokens->remove(CloudProviderID::oneDrive);
    const auto outcome = drive->revoke({});
    EXPECT_EQ(outcome.kind, CloudRevocationOutcome::Kind::userMustRevoke);
    EXPECT_EQ(outcome.steps, manualRevocationSteps(CloudProviderID::oneDrive));
}

TEST_F(OneDriveProviderTest, EngineRestartsWhenTheDeltaLinkIsGone)
{
    // Atomic because the test sets it while the server's thread reads it.
    std::atomic<bool> expired{false};
    handler = [&](const ReceivedRequest& r) {
        // Matches the saved delta link but not the starting path, which runs through
        // `/v1.0/me/drive/root/`, so the restart gets through while the old link stays expired.
        if (r.target.starts_with("/v1.0/delta") && expired)
            return ServerReply{410, {}, ""};
        return ServerReply{200,
                           {},
                           nlohmann::json{{"value", {{{"id", "1"}}}},
                                          {"@odata.deltaLink", origin() + "/v1.0/delta?t=1"}}
                               .dump()};
    };
    ASSERT_EQ(scanWithEngine(provider()), std::nullopt);
    expired = true;
    // The first scan takes one request and saves the delta link. This one sends that link, gets
    // 410, and lists again from the start, which makes three requests in all.
    ASSERT_EQ(scanWithEngine(provider()), std::nullopt);
    // Stays true although the checkpoint turned out to be expired, since the scan did begin from
    // it.
    EXPECT_TRUE(summary->resumedFromCheckpoint);
    EXPECT_EQ(summary->rescans, std::vector<CloudRescanReason>{CloudRescanReason::cursorExpired});
    EXPECT_EQ(server.requestCount(), 3u);
}

} // namespace
} // namespace varnelle::test
