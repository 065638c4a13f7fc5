/*
 * Checks GoogleDriveProvider against a loopback HTTPS server: the listing query it sends, how it
 * reads a listing body, which error a failing reply becomes, how it revokes, and how a scan
 * recovers from a refused page token. Tests that go over the network script the replies through
 * `handler`, run the provider, then compare what `server` recorded with the exact text expected.
 * Body parsing is tested through the static `parse`, with no request at all. Providers come from
 * one helper with a fixed clock, so results don't depend on when the tests run.
 */
#include "ProviderFixture.h"

#include "cloud/GoogleDriveProvider.h"

namespace varnelle::test {
namespace {

class GoogleDriveProviderTest : public ProviderFixture {
protected:
    std::shared_ptr<GoogleDriveProvider>
    provider(GoogleDriveProvider::Corpus corpus = GoogleDriveProvider::Corpus::user, int size = 250)
    {
        // The same endpoint is passed twice, so listing and revocation requests both end up in the
        // one server's record.
        return std::make_shared<GoogleDriveProvider>(
            http, tokenProvider(CloudProviderID::googleDrive), endpoint(), endpoint(), corpus, size,
            [] { return at(1'700'000'000); });
    }
};

// `%2C` is a comma and `%28`, `%29` are parentheses. The text is kept encoded because the server
// records the target as sent, without decoding it.
const std::string kFieldsEncoded =
    "nextPageToken%2CincompleteSearch%2Cfiles%28id%2Cname%2CmimeType%2Csize%2CmodifiedTime%"
    "2Cmd5Checksum%2Cparents%29";

TEST_F(GoogleDriveProviderTest, BuildsTheListingQuery)
{
    // An empty object is a valid last page, so listPage succeeds and only the request matters.
    handler = [](const ReceivedRequest&) { return ServerReply{200, {}, "{}"}; };
    // The page size of 5000 goes out as 1000, the upper bound, and the space in the cursor must
    // become `%20`.
    provider(GoogleDriveProvider::Corpus::allDrives, 5000)->listPage(CloudCursor{"tok en"}, {});
    EXPECT_EQ(server.requests().back().target,
              "/drive/v3/files?pageSize=1000&fields=" + kFieldsEncoded +
                  "&q=trashed%20%3D%20false&spaces=drive&corpora=allDrives"
                  "&includeItemsFromAllDrives=true&supportsAllDrives=true&pageToken=tok%20en");
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(bearer(server.requests().back()), "Bearer old");
    // Sizes below 1 are raised to 1. Without a cursor there is no `pageToken`, and the user corpus
    // leaves out the two flags that the allDrives query carries.
    for (const auto& [asked, sent] :
         std::vector<std::pair<int, std::string>>{{0, "1"}, {-5, "1"}, {250, "250"}}) {
        provider(GoogleDriveProvider::Corpus::user, asked)->listPage(std::nullopt, {});
        EXPECT_EQ(server.requests().back().target,
                  "/drive/v3/files?pageSize=" + sent + "&fields=" + kFieldsEncoded +
                      "&q=trashed%20%3D%20false&spaces=drive&corpora=user");
    }
}

TEST_F(GoogleDriveProviderTest, ParsesFiles)
{
    // Sizes arrive as strings. "1234" becomes 1234 and "0" stays a real zero, while "12kB" and ""
    // give no size rather than 12 or 0. Of the parents "p" and "q" the first one is kept, and a
    // missing name reads as empty instead of failing the page.
    const auto page = GoogleDriveProvider::parse(R"({"nextPageToken":"n","files":[
        {"id":"1","name":"a","mimeType":"text/plain","size":"1234","parents":["p","q"],
         "modifiedTime":"2024-03-01T12:30:00.123Z","md5Checksum":"m"},
        {"id":"2","mimeType":"application/vnd.google-apps.folder","size":"0","parents":[]},
        {"id":"3","size":"12kB"},
        {"id":"4","size":""}]})");
    ASSERT_EQ(page.entries.size(), 4u);
    EXPECT_EQ(itemAt(page, 0).sizeBytes, 1234);
    EXPECT_EQ(itemAt(page, 0).parentID, "p");
    EXPECT_EQ(itemAt(page, 0).contentHash, "m");
    EXPECT_TRUE(itemAt(page, 0).modifiedAt.has_value());
    EXPECT_TRUE(itemAt(page, 1).isFolder);
    EXPECT_EQ(itemAt(page, 1).sizeBytes, 0);
    EXPECT_EQ(itemAt(page, 1).parentID, std::nullopt);
    EXPECT_EQ(itemAt(page, 1).name, "");
    EXPECT_EQ(itemAt(page, 2).sizeBytes, std::nullopt);
    EXPECT_EQ(itemAt(page, 3).sizeBytes, std::nullopt);
    EXPECT_EQ(page.next, CloudCursor{"n"});
    EXPECT_FALSE(page.incompleteResults);

    // An empty page token means there are no more pages; taken as a cursor, it would make a scan
    // ask again.
    const auto last = GoogleDriveProvider::parse(R"({"nextPageToken":"","incompleteSearch":true})");
    EXPECT_EQ(last.next, std::nullopt);
    EXPECT_EQ(last.settled, std::nullopt);
    EXPECT_TRUE(last.incompleteResults);

    // The three bodies fail for different reasons: the top level is an array, a file has no id,
    // and a size is a number where a string is required.
    for (const char* bad :
         {"[]", R"({"files":[{"name":"no id"}]})", R"({"files":[{"id":"1","size":5}]})"})
        EXPECT_THROW(GoogleDriveProvider::parse(bad), CloudProviderError) << bad;
}

TEST_F(GoogleDriveProviderTest, MapsFailures)
{
    const std::string pageTokenBody = R"({"error":{"errors":[{"location":"pageToken"}]}})";
    const std::string otherBody = R"({"error":{"errors":[{"location":"q"}]}})";
    const std::string rateBody = R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})";
    // The status alone does not decide the error. A 400 counts as an expired cursor only when the
    // body names `pageToken`, and a 403 is a rate limit only with a matching reason. 503 is worth
    // a retry but 501 is not, and 204 fails although it is a 2xx status.
    const std::vector<FailureCase> cases{
        {{400, {}, pageTokenBody}, CloudProviderError::cursorExpired()},
        {{400, {}, otherBody}, CloudProviderError::requestFailed(400, otherBody)},
        {{403, {{"Retry-After", "30"}}, rateBody}, CloudProviderError::rateLimited(30)},
        {{403, {}, "nope"}, CloudProviderError::permissionDenied("nope")},
        {{429, {}, ""}, CloudProviderError::rateLimited(std::nullopt)},
        {{503, {}, ""}, CloudProviderError::transient(503, std::nullopt)},
        {{501, {}, ""}, CloudProviderError::requestFailed(501, "")},
        {{204, {}, ""}, CloudProviderError::requestFailed(204, "")},
    };
    auto drive = provider();
    expectFailures(*drive, cases);
}

TEST_F(GoogleDriveProviderTest, RevokesWithTheRefreshTokenInAFormBody)
{
    // Other paths get 404, so the call can succeed only by asking for exactly `/revoke`.
    handler = [](const ReceivedRequest& r) {
        return ServerReply{r.target == "/revoke" ? 200 : 404, {}, "x"};
    };
    EXPECT_EQ(provider()->revoke({}), CloudRevocationOutcome::revokedAtProvider());
    const auto request = server.requests().back();
    EXPECT_EQ(request.body, "token=refresh");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.headers.count("authorization"), 0u) << "the token travels in the body only";

    handler = [](const ReceivedRequest&) { return ServerReply{400, {}, ""}; };
    EXPECT_THROW(provider()->revoke({}), CloudProviderError);

    tokens->remove(CloudProviderID::googleDrive);
    // With the tokens removed, revoke must fail before it sends anything, so the count may not
    // move.
    const auto before = server.requestCount();
    try {
        provider()->revoke({});
        FAIL();
    } catch (const CloudProviderError& error) {
        EXPECT_EQ(error, CloudProviderError::notConnected());
    }
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(GoogleDriveProviderTest, EngineListsEveryPageAndRestartsAfterAnExpiredToken)
{
    // Atomic because the handler increments it on the server's thread.
    std::atomic<int> calls{0};
    handler = [&](const ReceivedRequest& r) {
        ++calls;
        // Request 1 returns file "a" and token 2, request 2 is refused as expired, request 3
        // starts over with "a", and request 4 fetches "b". That makes three good pages out of four
        // requests.
        if (calls == 2)
            return ServerReply{400, {}, R"({"error":{"errors":[{"location":"pageToken"}]}})"};
        if (r.target.find("pageToken=2") != std::string::npos)
            return ServerReply{200, {}, R"({"files":[{"id":"b"}]})"};
        return ServerReply{200, {}, R"({"files":[{"id":"a"}],"nextPageToken":"2"})"};
    };
    ASSERT_EQ(scanWithEngine(provider()), std::nullopt);
    EXPECT_EQ(summary->rescans, std::vector<CloudRescanReason>{CloudRescanReason::cursorExpired});
    EXPECT_EQ(summary->pages, 3);
    EXPECT_EQ(summary->settledCursor, std::nullopt);
    EXPECT_EQ(server.requestCount(), 4u);
}

} // namespace
} // namespace varnelle::test
