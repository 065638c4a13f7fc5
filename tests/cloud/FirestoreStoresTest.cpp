/*
 * Checks that activity events and AI reports are written, read back, validated and erased
 * correctly, by running the real stores against the fake servers over loopback HTTP. Most tests
 * build a Stores, whose session is a plain settable value, and then compare what the store returns
 * with the documents and calls the fake recorded. The conversion functions payload(), event() and
 * checkId() are also called directly for edge cases. The last test swaps the fixed session for a
 * real authentication service, to cover account deletion across both servers.
 */
#include "cloud/FirestoreStores.h"
#include "cloud/AccountTestSupport.h"
#include "cloud/FakeAuthService.h"
#include "cloud/FakeDocumentService.h"
#include "cloud/FirebaseAuthService.h"

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono_literals;

namespace {

// A session whose answer the test sets: replacing the account changes uid or token, and resetting
// it means nobody is signed in. The default token carries the id-u1- prefix that the document fake
// demands for paths under quillory/u1.
class FixedSession : public AccountSession {
public:
    std::optional<SignedInToken> signedIn(std::stop_token) override { return account; }
    std::optional<SignedInToken> account = SignedInToken{"u1", "id-u1-1"};
};

// Member order matters. config() reads the fake's port while client is being initialised, so fake
// must come first, and both stores need client and session to exist already.
struct Stores {
    FakeDocumentService fake;
    std::shared_ptr<FixedSession> session = std::make_shared<FixedSession>();
    std::shared_ptr<DocumentClient> client = std::make_shared<DocumentClient>(config());
    FirestoreActivityStore activity{client, session};
    FirestoreAiReportStore reports{client, session};

    CloudConfig config() { return emulatedConfig({}, fake.server().hostAndPort()); }
};

// Takes microseconds so that a test can set a time with a fraction of a millisecond.
Date after1970(std::chrono::microseconds since)
{
    return Date(since);
}

// Only id and time vary, so tests can tell events apart by those two alone.
ActivityEvent eventAt(std::string id, std::int64_t ms)
{
    return ActivityEvent(std::move(id), ActivityType::scan, std::nullopt, std::nullopt, "system",
                         "Scanned", 1024, 3, Date(std::chrono::milliseconds(ms)), "Desk", "Linux");
}

} // namespace

TEST(FirestoreStoresTest, RecordsAndReadsTheNewestOfTheAccount)
{
    Stores s;
    for (int i = 1; i <= 5; ++i)
        s.activity.record(eventAt("e" + std::to_string(i), i * 1000), {});
    // Same id again: the document's fields are replaced.
    ActivityEvent changed = eventAt("e2", 9000);
    changed.summary = "Changed";
    s.activity.record(changed, {});
    EXPECT_EQ(s.fake.documents.size(), 5u);

    // Times are now 1000, 9000, 3000, 4000 and 5000 for e1 to e5, so the newest three are e2, e5
    // and e4.
    const std::vector<ActivityEvent> newest = s.activity.recent(3, {});
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest[0], changed);
    EXPECT_EQ(newest[1].id, "e5");
    EXPECT_EQ(newest[2].id, "e4");
    EXPECT_EQ(s.fake.documents.at("quillory/u1/activity/e1").size(), 9u);

    // Another account's token is refused by the service's rules; nobody signed in sends nothing.
    s.session->account = SignedInToken{"u1", "id-u2-1"};
    EXPECT_EQ(
        messageOf([&] { s.activity.recent(3, {}); }),
        "The activity service didn't accept this sign-in. Sign out, sign back in, then try again.");
    s.session->account.reset();
    // Counted after the refused request, so the equality at the end proves that the signed-out
    // calls never reached the server.
    const auto calls = s.fake.calls.size();
    EXPECT_EQ(messageOf([&] { s.activity.record(eventAt("x", 1), {}); }),
              "You must be signed in to read or write activity.");
    EXPECT_EQ(messageOf([&] { s.activity.recent(3, {}); }),
              "You must be signed in to read or write activity.");
    EXPECT_EQ(messageOf([&] {
                  s.reports.submit(AiReport{"r", "", "", "", {}, "", ""}, {});
              }),
              "You must be signed in to report an answer.");
    EXPECT_EQ(s.fake.calls.size(), calls);
}

TEST(FirestoreStoresTest, TimesAreWholeMillisecondsTruncatedTowardZero)
{
    EXPECT_EQ(FirestoreActivityStore::payload(eventAt("a", 0)).at("at"),
              DocumentClient::integer(0));
    ActivityEvent e = eventAt("a", 0);
    // 2000.9 ms is stored as 2000. The negative case tells truncation from rounding down: -2000.9
    // must give -2000, where flooring would give -2001.
    e.at = after1970(2'000'900us);
    EXPECT_EQ(FirestoreActivityStore::payload(e)["at"]["integerValue"], "2000");
    e.at = after1970(-2'000'900us);
    EXPECT_EQ(FirestoreActivityStore::payload(e)["at"]["integerValue"], "-2000");

    Stores s;
    s.reports.submit(AiReport{"r1", "Wrong", "Q?", "A.", after1970(2'000'900us), "Desk", "Linux"},
                     {});
    const nlohmann::json& stored = s.fake.documents.at("quillory/u1/ai_reports/r1");
    // The report's id appears only in the document path, so six of its seven members are stored as
    // fields.
    EXPECT_EQ(stored.size(), 6u);
    EXPECT_FALSE(stored.contains("id"));
    EXPECT_EQ(stored["at"]["integerValue"], "2000");
    EXPECT_EQ(stored["reason"]["stringValue"], "Wrong");
}

TEST(FirestoreStoresTest, ReadsForgivingDocumentsAndDropsBrokenOnes)
{
    const auto str = DocumentClient::string;
    const nlohmann::json base = {{"type", str("Tune-Up")},
                                 {"section", str("system")},
                                 {"summary", str("s")},
                                 {"deviceName", str("Desk")},
                                 {"at", DocumentClient::integer(2001)}};
    // Returns a copy of the base document with one field changed; passing null removes that field
    // instead.
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json fields = base;
        if (value.is_null())
            fields.erase(key);
        else
            fields[key] = value;
        return fields;
    };

    // Missing optional fields take defaults, and the id falls back to the document name. "Tune-Up"
    // is recognised as a known type while rawType keeps the spelling as stored.
    const auto plain = FirestoreActivityStore::event(base, "doc");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "doc");
    EXPECT_EQ(plain->at, Date(2001ms));
    EXPECT_EQ(plain->platform, "macOS");
    EXPECT_EQ(plain->itemCount, 0);
    EXPECT_EQ(plain->type, ActivityType::tuneup);
    EXPECT_EQ(plain->rawType, "Tune-Up");

    // A non-empty id field wins over the document name. With neither available the event is
    // dropped, as it is when a required text field is missing or of the wrong kind.
    EXPECT_EQ(FirestoreActivityStore::event(with("id", str("own")), "doc")->id, "own");
    EXPECT_EQ(FirestoreActivityStore::event(with("id", str("")), "doc")->id, "doc");
    EXPECT_FALSE(FirestoreActivityStore::event(base, ""));
    EXPECT_FALSE(FirestoreActivityStore::event(with("deviceName", nullptr), "doc"));
    EXPECT_FALSE(FirestoreActivityStore::event(with("summary", DocumentClient::integer(3)), "doc"));
    const auto unknown = FirestoreActivityStore::event(with("type", str("teleport")), "doc");
    EXPECT_EQ(unknown->type, std::nullopt);
    EXPECT_EQ(unknown->rawType, "teleport");
    // A number of the wrong kind does not drop the event: text and the fractional 1.5 read as 0,
    // while the whole double 4096.0 is accepted.
    EXPECT_EQ(FirestoreActivityStore::event(with("reclaimedBytes", str("12")), "d")->reclaimedBytes,
              0);
    EXPECT_EQ(FirestoreActivityStore::event(with("reclaimedBytes", {{"doubleValue", 1.5}}), "d")
                  ->reclaimedBytes,
              0);
    EXPECT_EQ(FirestoreActivityStore::event(with("reclaimedBytes", {{"doubleValue", 4096.0}}), "d")
                  ->reclaimedBytes,
              4096);
    EXPECT_EQ(FirestoreActivityStore::event(with("at", nullptr), "d")->at, Date());

    // Through the service: a broken document is left out, the others keep their order.
    Stores s;
    // The fake returns all three documents, so leaving out b is the store's doing. The
    // newest-first order then puts a, at 3, before c, at 1.
    s.fake.documents["quillory/u1/activity/a"] = with("at", DocumentClient::integer(3));
    s.fake.documents["quillory/u1/activity/b"] = with("deviceName", nullptr);
    s.fake.documents["quillory/u1/activity/c"] = with("at", DocumentClient::integer(1));
    const auto events = s.activity.recent(100, {});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "a");
    EXPECT_EQ(events[1].id, "c");
}

TEST(FirestoreStoresTest, ChecksAndEncodesEveryPathSegment)
{
    Stores s;
    for (const std::string& bad :
         {std::string(), std::string("a/b"), std::string("."), std::string(".."),
          std::string("__x__"), std::string(1501, 'a')}) {
        // Prints the size on failure, as one of the ids is 1501 characters long.
        EXPECT_THROW(DocumentClient::checkId(bad), PlainLanguageError) << bad.size();
        EXPECT_THROW(s.activity.record(eventAt(bad, 1), {}), PlainLanguageError);
    }
    // The limit itself, 1500, is still allowed, and so is a leading double underscore without a
    // closing one.
    EXPECT_NO_THROW(DocumentClient::checkId(std::string(1500, 'a')));
    EXPECT_NO_THROW(DocumentClient::checkId("__x"));
    // No call was logged, so bad ids are rejected before anything is sent.
    EXPECT_TRUE(s.fake.calls.empty());

    // The id holds a literal %2F. Its percent sign has to be sent as %25, giving %252F, so that
    // the server's single decoding restores %2F and not a slash that would split the path. The é
    // becomes its two UTF-8 bytes, %C3%A9.
    s.activity.record(eventAt("a b%2F?é#", 1), {});
    EXPECT_TRUE(s.fake.documents.contains("quillory/u1/activity/a b%2F?é#"));
    EXPECT_TRUE(
        s.fake.server().requests().back().rawPath.endsWith("/activity/a%20b%252F%3F%C3%A9%23"))
        << s.fake.server().requests().back().rawPath.toStdString();
    EXPECT_EQ(s.activity.recent(5, {}).front().id, "a b%2F?é#");
}

TEST(FirestoreStoresTest, DeletingTheAccountErasesItsDocumentsFirst)
{
    FakeAuthService auth;
    Stores s;
    // Only the authentication address is set here; document traffic goes through the client that
    // Stores made with its own configuration.
    const CloudConfig config = emulatedConfig(auth.server().hostAndPort(), {});
    auto service =
        std::make_shared<FirebaseAuthService>(AuthRestClient(config), nullptr, nullptr, nullptr);
    // The callback captures s by reference, so s is declared before the service and outlives it.
    service->setAccountDataEraser([&](const SignedInToken& account, std::stop_token stop) {
        eraseAccountData(*s.client, account, stop);
    });
    FirestoreActivityStore activity(s.client, service);
    FirestoreAiReportStore reports(s.client, service);

    // The first account registered gets uid u1 and a token starting with id-u1-, which is what the
    // document fake requires for the writes below.
    const AuthUser user = service->registerAccount("ada@example.test", "secret-pass", {});
    activity.record(eventAt("e1", 1), {});
    activity.record(eventAt("e2", 2), {});
    reports.submit(AiReport{"r1", "Wrong", "Q", "A", {}, "Desk", "Linux"}, {});
    // Placed directly in the map under another uid, to show that erasing stops at the account's
    // own documents.
    s.fake.documents["quillory/other/activity/keep"] = nlohmann::json::object();
    ASSERT_EQ(s.fake.documents.size(), 4u);

    service->deleteAccount({});
    EXPECT_EQ(s.fake.documents.size(), 1u);
    EXPECT_TRUE(s.fake.documents.contains("quillory/other/activity/keep"));
    // Deleting the account is the last authentication call made, and afterwards the service counts
    // as signed out.
    EXPECT_EQ(auth.calls.back(), "accounts:delete");
    EXPECT_EQ(auth.accountCount(), 0u);
    EXPECT_EQ(messageOf([&] { activity.recent(3, {}); }),
              "You must be signed in to read or write activity.");
    (void)user;
}
