/*
 * Covers the HTTP layer from its helpers up to real TLS traffic. Tables and single cases pin how
 * retry delays, status codes, query strings and dates are read. The authorised transport then runs
 * over a scripted client and a token source that gives "t1" first and "t2" after a rejection.
 * Last, the Qt client talks to a loopback server, whose request count shows which requests were
 * never sent.
 */
#include "CloudTestSupport.h"
#include "LoopbackHttpsServer.h"

#include "cloud/CloudHTTP.h"
#include "cloud/CloudJson.h"
#include "cloud/QtCloudHTTPClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnelle::test {
namespace {

TEST(CloudHTTPHelpersTest, RetryAfter)
{
    const auto now = at(1'700'000'000);
    struct Case {
        std::optional<std::string> text;
        std::optional<double> seconds;
    };
    // Numbers are read as seconds with surrounding blanks ignored; negative, empty and non-finite
    // texts count as absent. Dates are measured from `now`: 22:14:20 is 60 seconds after 22:13:20,
    // while a past date gives 0 and not a negative delay.
    const std::vector<Case> cases{
        {" 30 ", 30.0},
        {"0", 0.0},
        {"1.5", 1.5},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {std::nullopt, std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        // 1700000000 is Tue, 14 Nov 2023 22:13:20 GMT.
        {"Tue, 14 Nov 2023 22:14:20 GMT", 60.0},
        {"Tue, 14 Nov 2023 22:00:00 GMT", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudRetryAfter::seconds(c.text, now), c.seconds) << c.text.value_or("<none>");
    // Too large for a double, yet treated differently from the text "inf": it yields a value, and
    // that value must be finite.
    const auto huge = CloudRetryAfter::seconds("1e999", now);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isfinite(*huge)) << "an absurd value stays finite";
}

TEST(CloudHTTPHelpersTest, StatusMappingAndSnippet)
{
    const auto now = at(0);
    auto response = [](int status, std::map<std::string, std::string> headers = {}) {
        return CloudHTTPResponse(status, headers, "body");
    };
    EXPECT_EQ(CloudStatusMapping::error(response(401), now), CloudProviderError::unauthorized());
    EXPECT_EQ(CloudStatusMapping::error(response(403), now),
              CloudProviderError::permissionDenied("body"));
    EXPECT_EQ(CloudStatusMapping::error(response(429), now),
              CloudProviderError::rateLimited(std::nullopt));
    EXPECT_EQ(CloudStatusMapping::error(response(429, {{"Retry-After", "7"}}), now),
              CloudProviderError::rateLimited(7));
    // A 502 is worth retrying, but its neighbour 501 is not and is reported as a plain failed
    // request, as is an unfollowed 302.
    EXPECT_EQ(CloudStatusMapping::error(response(502), now),
              CloudProviderError::transient(502, std::nullopt));
    EXPECT_EQ(CloudStatusMapping::error(response(501), now),
              CloudProviderError::requestFailed(501, "body"));
    EXPECT_EQ(CloudStatusMapping::error(response(302), now),
              CloudProviderError::requestFailed(302, "body"));

    // The body is 300 bytes long. The cut keeps 199 letters and the first byte of the two-byte
    // character, and that half becomes the replacement character U+FFFD.
    std::string body(199, 'a');
    body += "\xC3\xA9"; // é straddles the 200-byte cut
    body += std::string(99, 'b');
    EXPECT_EQ(CloudStatusMapping::snippet(body), std::string(199, 'a') + "\xEF\xBF\xBD");
    // Line breaks turn into spaces, so a snippet stays on one line.
    EXPECT_EQ(CloudStatusMapping::snippet("one\ntwo"), "one two");
    EXPECT_EQ(CloudStatusMapping::snippet("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

TEST(CloudHTTPHelpersTest, QueryAndDates)
{
    // A space becomes %20, not a plus sign, and other text is encoded byte by byte from its UTF-8
    // form.
    EXPECT_EQ(CloudQuery::string({{"q", "a b"}, {"x", "\xC3\xA9"}}), "q=a%20b&x=%C3%A9");
    EXPECT_EQ(CloudQuery::string({{"a", "1=2&3"}}), "a=1%3D2%263");
    EXPECT_EQ(CloudQuery::string({}), "");

    const auto base = CloudDates::parse(std::string("2024-03-01T12:30:00Z"));
    ASSERT_TRUE(base);
    // 14:30 at two hours ahead of UTC is the same instant as 12:30Z.
    EXPECT_EQ(CloudDates::parse(std::string("2024-03-01T14:30:00+02:00")), base);
    EXPECT_EQ(CloudDates::parse(std::string("2024-03-01T12:30:00.5Z")), *base + 500ms);
    EXPECT_EQ(CloudDates::parse(std::string("2024-03-01")), std::nullopt);
    EXPECT_EQ(CloudDates::parse(std::nullopt), std::nullopt);
    // Dates the clock cannot hold read as absent instead of overflowing it.
    for (const char* far :
         {"4048-03-01T12:30:00Z", "1500-01-01T00:00:00Z", "9999-12-31T23:59:59.9Z"})
        EXPECT_EQ(CloudDates::parse(std::string(far)), std::nullopt) << far;
    EXPECT_EQ(cloudjson::parseWholeSeconds("4048-03-01T12:30:00Z"), std::nullopt);
    // The end of 2261 still fits: a signed 64-bit count of nanoseconds since 1970 runs out in
    // April 2262.
    EXPECT_TRUE(CloudDates::parse(std::string("2261-12-31T23:59:59Z")));
}

// Answers from a list and records what it was asked.
class ScriptedHTTP : public CloudHTTPClient {
public:
    std::vector<int> statuses;
    std::vector<CloudHTTPRequest> sent;
    CloudHTTPResponse send(const CloudHTTPRequest& request, std::stop_token) override
    {
        sent.push_back(request);
        // The request just recorded picks its own status. at() throws when the list runs out, so
        // an unplanned extra request fails the test.
        const int status = statuses.at(sent.size() - 1);
        return CloudHTTPResponse(status, {}, "");
    }
};

// Gives a different token after a rejection, so the Authorization header shows which call supplied
// it.
class TwoTokens : public CloudAccessTokenProvider {
public:
    std::vector<std::string> rejected;
    std::string accessToken() override { return "t1"; }
    std::string accessToken(const std::string& afterRejecting) override
    {
        rejected.push_back(afterRejecting);
        return "t2";
    }
    std::string revocableToken() override { return "r"; }
};

TEST(CloudAuthorizedTransportTest, ReauthorisesOnceAfterA401)
{
    struct Case {
        std::vector<int> statuses;
        std::optional<int> result; // absent: unauthorized
        size_t requests;
    };
    // A 401 earns exactly one more try with a new token. A second 401 becomes an error, any other
    // second answer is handed back as it is, and a 500 is not retried here at all.
    const std::vector<Case> cases{
        {{401, 200}, 200, 2}, {{401, 401}, std::nullopt, 2}, {{401, 403}, 403, 2}, {{500}, 500, 1}};
    for (const auto& c : cases) {
        auto http = std::make_shared<ScriptedHTTP>();
        http->statuses = c.statuses;
        auto tokens = std::make_shared<TwoTokens>();
        CloudAuthorizedTransport transport(http, tokens);
        CloudHTTPRequest request{CloudHTTPMethod::get, "https://example.invalid/x", {}, {}};
        if (c.result) {
            EXPECT_EQ(transport.send(request, {}).status, *c.result);
        } else {
            EXPECT_THROW(transport.send(request, {}), CloudProviderError);
        }
        // Fatal on purpose: the lines below index into `sent` by this count.
        ASSERT_EQ(http->sent.size(), c.requests);
        EXPECT_EQ(http->sent[0].headers["Authorization"], "Bearer t1");
        if (c.requests == 2) {
            EXPECT_EQ(http->sent[1].headers["Authorization"], "Bearer t2");
            EXPECT_EQ(tokens->rejected, std::vector<std::string>{"t1"});
        }
    }
}

TEST(QtCloudHTTPClientTest, SendsOverVerifiedTlsAndFollowsNoRedirect)
{
    LoopbackHttpsServer server([](const ReceivedRequest& request) {
        if (request.target == "/moved")
            return ServerReply{302, {{"Location", "https://elsewhere.invalid/x"}}, ""};
        return ServerReply{
            200, {{"X-Echo-Method", request.method}, {"Retry-After", "3"}}, "got:" + request.body};
    });
    const auto base = "https://127.0.0.1:" + std::to_string(server.port());
    // Given the test's own authority, which the strict client further down lacks.
    QtCloudHTTPClient client(10, TestCertificates::shared().authority);

    const auto response = client.send(
        {CloudHTTPMethod::post, base + "/echo", {{"Content-Type", "application/json"}}, "{}"}, {});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "got:{}");
    // Header lookup ignores case: the server sent this name as "Retry-After".
    EXPECT_EQ(response.header("retry-after"), "3");
    EXPECT_EQ(response.header("x-echo-method"), "POST");

    const auto moved = client.send(
        {CloudHTTPMethod::get, base + "/moved", {{"Authorization", "Bearer s"}}, {}}, {});
    // The 302 comes back to the caller, so the bearer token does not travel on to the host named
    // in Location.
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(server.requestCount(), 2u) << "the redirect is not followed";

    // A line break inside a value would start a second header, so the client throws before
    // sending. The plain http address is refused in the same way.
    EXPECT_THROW(
        client.send({CloudHTTPMethod::get, base + "/x", {{"X-Bad", "a\r\nX-Injected: 1"}}, {}}, {}),
        CloudHTTPError);
    EXPECT_THROW(client.send({CloudHTTPMethod::get, "http://127.0.0.1:1/x", {}, {}}, {}),
                 CloudHTTPError);
    EXPECT_EQ(server.requestCount(), 2u) << "refused requests are never sent";

    // A client that does not trust the test's authority refuses the server.
    QtCloudHTTPClient strict(10);
    try {
        strict.send({CloudHTTPMethod::get, base + "/x", {}, {}}, {});
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const CloudHTTPError& error) {
        EXPECT_EQ(error.kind(), CloudHTTPError::Kind::transient);
    }
    // The handshake fails before the server has read a request, so the count stands still.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(QtCloudHTTPClientTest, AStopRequestEndsAWaitingRequest)
{
    // Declared before the server because its handler reads this flag, which must outlive it.
    std::atomic<bool> release{false};
    LoopbackHttpsServer server([&](const ReceivedRequest&) {
        while (!release)
            std::this_thread::sleep_for(10ms);
        return ServerReply{200, {}, ""};
    });
    QtCloudHTTPClient client(30, TestCertificates::shared().authority);
    std::stop_source stop;
    // Waits until the server has counted the request, so the stop hits one that is already waiting
    // for its reply.
    std::jthread stopper([&] {
        while (server.requestCount() == 0)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send({CloudHTTPMethod::get,
                              "https://127.0.0.1:" + std::to_string(server.port()) + "/slow",
                              {},
                              {}},
                             stop.get_token()),
                 CancellationError);
    // The handler is still holding its reply here, so the send cannot have ended by being
    // answered.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // Lets the handler's loop finish before the server is destroyed at the end of the test.
    release = true;
}

} // namespace
} // namespace varnelle::test
