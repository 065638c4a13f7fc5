#include "cloud/AccountTestSupport.h"
#include "cloud/AuthRestClient.h"
#include "cloud/DocumentClient.h"
#include "cloud/FakeHttpServer.h"

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono;

namespace {

// Whatever expiry a reply states, a session is renewed within a day and never dated before
// now: numbers past the clock's range once wrapped (undefined behaviour) into either.
TEST(AuthReplies, ExpiryStaysWithinADayWhateverTheReplySays)
{
    const struct {
        const char* expiresIn;
        seconds least;
        seconds most;
    } cases[] = {
        {R"("3600")", 3540s, 3540s},
        {R"(3600)", 3540s, 3540s},
        {R"("99999999999999999999")", 86340s, 86340s},
        {R"(18446744073709551615)", 86340s, 86340s},
        {R"("-9223372036854775808")", 0s, 0s},
        {R"(-9223372036854775807)", 0s, 0s},
        {R"("soon")", 0s, 0s},
        {R"(1.5e300)", 3540s, 3540s}, // not a whole number: the usual hour
    };
    for (const auto& c : cases) {
        const auto reply = nlohmann::json::parse(std::string(R"({"localId":"u","idToken":"t",)") +
                                                 R"("expiresIn":)" + c.expiresIn + "}");
        const auto before = system_clock::now();
        const auto session = AuthRestClient::sessionFromReply(reply);
        const auto after = system_clock::now();
        EXPECT_GE(session.expiresAt, before + c.least) << c.expiresIn;
        EXPECT_LE(session.expiresAt, after + c.most) << c.expiresIn;
    }
    EXPECT_THROW(AuthRestClient::sessionFromReply(nlohmann::json::parse(R"({"idToken":"t"})")),
                 AuthServiceError);
    EXPECT_THROW(AuthRestClient::tokensFromReply("not json"), AuthServiceError);
}

// Members of another kind than the service's are passed over, never thrown as a JSON error.
TEST(DocumentReplies, MembersOfAnotherKindArePassedOver)
{
    const auto query = nlohmann::json::parse(R"([
        {"document": {"name": 7, "fields": [1]}},
        {"document": {"name": "projects/p/databases/(default)/documents/a/b%201",
                      "fields": {"x": {"stringValue": "y"}}}},
        {"document": "no"}, 3])");
    std::vector<StoredDocument> documents;
    ASSERT_NO_THROW(documents = DocumentClient::documentsFromQuery(query));
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].id, "");
    EXPECT_EQ(documents[0].fields, nlohmann::json::object());
    EXPECT_EQ(documents[1].id, "b 1");

    std::string next = "old";
    const auto page = nlohmann::json::parse(
        R"({"documents": [{"name": null}, {"name": "x/y"}], "nextPageToken": 5})");
    std::vector<std::string> ids;
    ASSERT_NO_THROW(ids = DocumentClient::idsFromPage(page, next));
    EXPECT_EQ(ids, (std::vector<std::string>{"", "y"}));
    EXPECT_EQ(next, "");
}

// A listing whose every page names the same next page ends instead of asking forever.
TEST(DocumentReplies, AListingThatRepeatsItsPageEnds)
{
    int pages = 0;
    FakeHttpServer server([&](const FakeRequest&) {
        ++pages;
        return FakeResponse{200, R"({"documents": [{"name": "c/d"}], "nextPageToken": "again"})"};
    });
    const DocumentClient client(emulatedConfig({}, server.hostAndPort()));
    const auto ids = client.ids({"users"}, "id-u1-1", {});
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "d"}));
}

} // namespace
