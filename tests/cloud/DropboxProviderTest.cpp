/*
 * Checks how the Dropbox provider builds its requests and turns replies into pages, removals and
 * errors, using a local HTTP server whose `handler` each test sets. The first tests call the
 * provider directly and inspect both the mapped page and the raw request the server received. The
 * last two put the real scan engine on top, to show that mapped errors lead to the right retries,
 * checkpoints and resumption. Tokens, server and recorded events come from ProviderFixture, so
 * request counts add up over a whole test even when provider() is called again.
 */
#include "ProviderFixture.h"

#include "cloud/DropboxProvider.h"

#include <nlohmann/json.hpp>

#include <set>

namespace varnelle::test {
namespace {

class DropboxProviderTest : public ProviderFixture {
protected:
    // Makes a new provider on each call, but over the same HTTP client and endpoint, and with the
    // clock function fixed to one moment. `ns` is the namespace sent in the path-root header, and
    // without it the header is left out.
    std::shared_ptr<DropboxProvider> provider(std::optional<std::string> ns = std::nullopt,
                                              int limit = 500)
    {
        return std::make_shared<DropboxProvider>(http, tokenProvider(CloudProviderID::dropbox),
                                                 endpoint(), ns, limit,
                                                 [] { return at(1'700'000'000); });
    }
};

// A Dropbox of `pages` pages of two files each; the cursor names the next page.
ServerReply dropboxPages(const ReceivedRequest& r, int pages)
{
    // The first listing request carries no cursor and means page 1. Continue requests carry the
    // page number as text: with four pages, cursor "3" returns ids "id:3-0" and "id:3-1" and the
    // cursor "4".
    int index = 1;
    if (r.target == "/2/files/list_folder/continue")
        index = std::stoi(nlohmann::json::parse(r.body)["cursor"].get<std::string>());
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < 2; ++i)
        entries.push_back({{".tag", "file"},
                           {"id", "id:" + std::to_string(index) + "-" + std::to_string(i)},
                           {"name", "f"},
                           {"size", 1}});
    const bool more = index < pages;
    return {200,
            {},
            nlohmann::json{{"entries", entries},
                           {"cursor", more ? std::to_string(index + 1) : "final"},
                           {"has_more", more}}
                .dump()};
}

TEST_F(DropboxProviderTest, ListsPagesAndMapsEntries)
{
    handler = [](const ReceivedRequest& r) {
        if (r.target == "/2/files/list_folder")
            return ServerReply{200, {}, R"({"entries":[
                {".tag":"file","id":"id:1","name":"a.txt","size":12,"path_display":"/A/a.txt",
                 "server_modified":"2024-03-01T12:30:00Z","client_modified":"2020-01-01T00:00:00Z",
                 "content_hash":"h1"},
                {".tag":"folder","id":"id:2","name":"A","size":99,"path_display":"/A"},
                {".tag":"deleted","name":"b","path_lower":"/a/b.txt","path_display":"/A/B.txt"},
                {".tag":"deleted","path_display":"/A/C.txt"},
                {".tag":"shortcut","id":"id:3"},
                {".tag":"file","id":"id:4","client_modified":"2024-03-01T12:30:00Z"}],
                "cursor":"c1","has_more":true})"};
        return ServerReply{200, {}, R"({"entries":[],"cursor":"c2","has_more":false})"};
    };
    auto dropbox = provider();
    const auto first = dropbox->listPage(std::nullopt, {});
    // Six entries were sent; the one with the unknown tag "shortcut" is dropped without an error.
    ASSERT_EQ(first.entries.size(), 5u);
    const auto& file = itemAt(first, 0);
    EXPECT_EQ(file.path, "/A/a.txt");
    EXPECT_EQ(file.sizeBytes, 12);
    EXPECT_EQ(file.contentHash, "h1");
    // The server's time is preferred over client_modified, which says 2020 for this file.
    EXPECT_EQ(file.modifiedAt, CloudDates::parse(std::string("2024-03-01T12:30:00Z")));
    EXPECT_TRUE(itemAt(first, 1).isFolder);
    // The folder came with a size of 99, which is ignored because folders have none.
    EXPECT_EQ(itemAt(first, 1).sizeBytes, std::nullopt);
    // Removals carry no id here, just a path: path_lower when it is given, otherwise path_display
    // as in the next entry.
    EXPECT_EQ(std::get<CloudRemoval>(first.entries[2]), (CloudRemoval{std::nullopt, "/a/b.txt"}));
    EXPECT_EQ(std::get<CloudRemoval>(first.entries[3]), (CloudRemoval{std::nullopt, "/A/C.txt"}));
    EXPECT_EQ(itemAt(first, 4).modifiedAt, file.modifiedAt) << "client_modified stands in";
    EXPECT_EQ(itemAt(first, 4).name, "");
    // has_more was true, so the cursor leads to the next page; on the last page the same field
    // becomes the settled cursor instead.
    EXPECT_EQ(first.next, CloudCursor{"c1"});
    EXPECT_EQ(first.settled, std::nullopt);

    const auto last = dropbox->listPage(CloudCursor{"c1"}, {});
    EXPECT_EQ(last.next, std::nullopt);
    EXPECT_EQ(last.settled, CloudCursor{"c2"});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // Compared as exact text, which works because nlohmann::json writes object keys in sorted
    // order. An empty path stands for the root of the Dropbox.
    EXPECT_EQ(requests[0].body,
              R"({"include_deleted":false,"include_mounted_folders":true,)"
              R"("include_non_downloadable_files":true,"limit":500,"path":"","recursive":true})");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(bearer(requests[0]), "Bearer old");
    EXPECT_EQ(requests[0].headers.count("dropbox-api-path-root"), 0u);
    EXPECT_EQ(requests[1].target, "/2/files/list_folder/continue");
    // Continue requests send the cursor alone; the listing options belong to the first request.
    EXPECT_EQ(requests[1].body, R"({"cursor":"c1"})");
}

TEST_F(DropboxProviderTest, PageLimitAndNamespaceHeader)
{
    handler = [](const ReceivedRequest&) {
        return ServerReply{200, {}, R"({"cursor":"c","has_more":false})"};
    };
    // Limits are clamped to 1 through 2000, so 0 and -5 are sent as 1, and 5000 as 2000.
    for (const auto& [asked, sent] :
         std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {5000, 2000}, {500, 500}}) {
        provider(std::nullopt, asked)->listPage(std::nullopt, {});
        EXPECT_EQ(nlohmann::json::parse(server.requests().back().body)["limit"], sent) << asked;
    }
    // The quote and the brace in this namespace would end the JSON early if it were pasted in as
    // text; the header must carry them escaped inside the string.
    provider(std::string("12345\"}"))->listPage(std::nullopt, {});
    EXPECT_EQ(server.requests().back().headers.at("dropbox-api-path-root"),
              R"({".tag":"root","root":"12345\"}"})");
}

TEST_F(DropboxProviderTest, MapsFailures)
{
    const std::vector<FailureCase> cases{
        {{409, {}, R"({"error":{".tag":"reset"}})"}, CloudProviderError::cursorExpired()},
        {{409, {}, R"({"error":{".tag":"other"}})"},
         CloudProviderError::requestFailed(409, R"({"error":{".tag":"other"}})")},
        {{409, {}, ""}, CloudProviderError::requestFailed(409, "")},
        {{429, {{"Retry-After", "7"}}, ""}, CloudProviderError::rateLimited(7)},
        {{503, {}, ""}, CloudProviderError::transient(503, std::nullopt)},
        {{200, {}, R"({"entries":[{".tag":"file","id":"x"}],"cursor":""})"},
         CloudProviderError::malformedResponse("list_folder returned no cursor")},
        {{200, {}, R"({"entries":[],"cursor":""})"},
         CloudProviderError::malformedResponse("list_folder returned no cursor")},
        {{200, {}, "not json"},
         CloudProviderError::malformedResponse("list_folder body did not decode")},
        {{200, {}, R"({"entries":[{"id":"x"}],"cursor":"c"})"},
         CloudProviderError::malformedResponse("list_folder body did not decode")},
        {{200, {}, R"({"entries":[{".tag":"file","size":"big"}],"cursor":"c"})"},
         CloudProviderError::malformedResponse("list_folder body did not decode")},
        {{200, {}, R"({"entries":[{".tag":"file"}],"cursor":"c"})"},
         CloudProviderError::malformedResponse("entry without an id")},
        {{204, {}, ""}, CloudProviderError::requestFailed(204, "")},
    };
    auto dropbox = provider();
    expectFailures(*dropbox, cases, CloudCursor{"c"});
}

TEST_F(DropboxProviderTest, RefreshesOnceAfterA401)
{
    handler = [](const ReceivedRequest& r) {
        // Accepts just the refreshed token, so the first request with the stored "old" token has
        // to fail.
        if (bearer(r) != "Bearer new")
            return ServerReply{401, {}, ""};
        return ServerReply{200, {}, R"({"cursor":"c","has_more":false})"};
    };
    provider()->listPage(std::nullopt, {});
    // The sequence is a 401 with the old token, one refresh, and the same request again with the
    // new token: two requests.
    EXPECT_EQ(refresher->calls, 1);
    EXPECT_EQ(server.requestCount(), 2u);
    const auto stored = tokens->load(CloudProviderID::dropbox);
    EXPECT_EQ(stored->accessToken, "new");
    EXPECT_EQ(stored->refreshToken, "refresh") << "an answer without a refresh token keeps it";

    // Now the refreshed token is refused as well. The provider sends, refreshes, sends again and
    // then gives up, which brings the total from 2 to 4 instead of looping.
    handler = [](const ReceivedRequest&) { return ServerReply{401, {}, ""}; };
    EXPECT_THROW(provider()->listPage(std::nullopt, {}), CloudProviderError);
    EXPECT_EQ(server.requestCount(), 4u) << "sent at most twice";
}

TEST_F(DropboxProviderTest, Revokes)
{
    handler = [](const ReceivedRequest& r) {
        // Other paths get 404, so success below also proves that the right address was called.
        return ServerReply{r.target == "/2/auth/token/revoke" ? 200 : 404, {}, "null"};
    };
    EXPECT_EQ(provider()->revoke({}), CloudRevocationOutcome::revokedAtProvider());
    // The revoke call takes no arguments, so neither a body nor a content type is sent.
    EXPECT_EQ(server.requests().back().body, "");
    EXPECT_EQ(server.requests().back().headers.count("content-type"), 0u);
    handler = [](const ReceivedRequest&) {
        return ServerReply{409, {}, R"({"error":{".tag":"reset"}})"};
    };
    try {
        provider()->revoke({});
        FAIL();
    } catch (const CloudProviderError& error) {
        // The listing maps this same body to cursorExpired, but a revocation has no cursor, so
        // here it stays a plain failed request.
        EXPECT_EQ(error.kind(), CloudProviderError::Kind::requestFailed);
    }
}

TEST_F(DropboxProviderTest, EngineRetriesA429ThenResumesAnInterruptedListingFromItsCheckpoint)
{
    std::atomic<int> calls{0};
    handler = [&](const ReceivedRequest& r) {
        // The second request, for page 2, is refused once. The first scan therefore makes four
        // requests: page 1, the refusal, page 2 and page 3.
        if (++calls == 2)
            return ServerReply{429, {{"Retry-After", "3"}}, ""};
        return dropboxPages(r, 4);
    };
    auto dropbox = provider();
    const auto failed = scanWithEngine(dropbox, CloudScanMode::continueIfPossible, [](int page) {
        if (page == 3)
            throw std::runtime_error("stopped by the consumer");
    });
    EXPECT_EQ(failed, "stopped by the consumer");
    EXPECT_EQ(clock->sleeps, std::vector<double>{3}) << "Retry-After is honoured";
    // Pages 1 and 2 with two files each; page 3 was refused by the consumer and does not count.
    EXPECT_EQ(delivered.size(), 4u);

    // `delivered` is deliberately left alone, because the check at the end needs the entries of
    // both scans.
    events.clear();
    ASSERT_EQ(scanWithEngine(dropbox), std::nullopt);
    EXPECT_EQ(events.front(), CloudScanEvent::started(true));
    // Index 4 is the first request of the second scan, and it asks again for page 3, the page that
    // was not accepted.
    EXPECT_EQ(nlohmann::json::parse(server.requests()[4].body)["cursor"], "3");
    EXPECT_EQ(summary->pages, 2);
    EXPECT_EQ(summary->settledCursor, CloudCursor{"final"});
    // Every entry of the drive arrived across the two scans.
    std::set<std::string> ids;
    for (const auto& e : delivered)
        ids.insert(std::get<CloudItem>(e).id);
    // Four pages of two files. Being a set, it shows that nothing is missing, whatever is
    // delivered twice.
    EXPECT_EQ(ids.size(), 8u);
}

TEST_F(DropboxProviderTest, EngineGivesUpAfterARunOfServerErrorsAndRefusesARedirect)
{
    handler = [](const ReceivedRequest&) { return ServerReply{503, {}, ""}; };
    EXPECT_EQ(scanWithEngine(provider()), "gave up after retries (last HTTP 503)");
    // The first attempt and six retries, after which the error names the last status.
    EXPECT_EQ(server.requestCount(), 7u);
    EXPECT_TRUE(checkpoints->exists(CloudProviderID::dropbox));

    handler = [this](const ReceivedRequest&) {
        // Points back to the same server, so a followed redirect would show up there as an extra
        // request.
        return ServerReply{307, {{"Location", origin() + "/2/files/list_folder"}}, ""};
    };
    EXPECT_EQ(scanWithEngine(provider(), CloudScanMode::fullRescan), "request failed (HTTP 307): ");
    // One more than the 7 before: the redirect was neither followed nor retried.
    EXPECT_EQ(server.requestCount(), 8u);
}

} // namespace
} // namespace varnelle::test
