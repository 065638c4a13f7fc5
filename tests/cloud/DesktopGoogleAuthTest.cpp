/*
 * Drives a desktop Google sign-in from start to end without a real browser or Google. A Flow joins
 * three parts: a Browser that answers the loopback redirect, a local HTTP server in place of the
 * token endpoint, and the DesktopGoogleAuth under test. The sign-in hands its authorization
 * address to the Browser, receives the redirect through the event loop, then exchanges the code at
 * the local server. The tests vary the redirect, the token answer or the stop token and check the
 * result or the error. The last test covers opening the browser from a worker thread.
 */
#include "cloud/DesktopGoogleAuth.h"
#include "cloud/FakeHttpServer.h"
#include "cloud/GoogleSignInError.h"
#include "core/base/Errors.h"

#include "common/TestSupport.h"

#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Plays the person's browser: reads the authorization address, then, from the event loop the
// sign-in is waiting in, asks the loopback redirect for the query `answer` makes of the state.
struct Browser {
    std::function<QByteArray(const QString& state)> answer;
    QUrl opened;
    // Set to false, it plays a system where no browser can be opened.
    bool opens = true;
    // Kept as a member because the connection is made after open() has returned; a local socket
    // would be destroyed before it could send.
    std::unique_ptr<QTcpSocket> socket;

    bool open(const QUrl& url)
    {
        opened = url;
        if (!opens)
            return false;
        // The browser opened but the person never finishes, so no redirect arrives. The timeout
        // and cancel tests depend on it.
        if (!answer)
            return true;
        // The port and the state come from the authorization address itself, so the reply fits the
        // listener and the attempt that are waiting right now.
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue("redirect_uri"));
        const QByteArray request =
            "GET /?" + answer(query.queryItemValue("state")) +
            " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(redirect.port()) + "\r\n\r\n";
        socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        // The request is copied into the handler, which runs later from the event loop, when the
        // local variable no longer exists.
        QObject::connect(s, &QTcpSocket::connected, s, [s, request] { s->write(request); });
        s->connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        return true;
    }
};

// The order of the members matters: `auth` is built from config(), which asks `tokens` for its
// address, so the server has to be constructed first. The callbacks hold `this`, so a Flow must
// stay where it was created.
struct Flow {
    Browser browser;
    int broughtForward = 0;
    FakeResponse tokenAnswer{200, R"({"id_token":"idt","access_token":"act","expires_in":3599})"};
    // Reads `tokenAnswer` at the time of the request, so a test can change it after the Flow is
    // built.
    FakeHttpServer tokens{[this](const FakeRequest&) { return tokenAnswer; }};
    DesktopGoogleAuth auth{config(),
                           [this](const QUrl& url, std::stop_token) { return browser.open(url); },
                           [this] { ++broughtForward; }, "Varnelle"};

    CloudConfig config()
    {
        CloudConfig c;
        c.apiKey = "k";
        c.project = "p";
        c.googleClientId = "client.apps";
        // The plus sign and the ampersand have special meaning in form bodies and would be damaged
        // if sent without percent-encoding.
        c.googleClientSecret = "public+secret&";
        c.googleToken = tokens.base().toString() + "/token";
        return c;
    }
};

// Runs a sign-in that is expected to fail and returns the kind of failure. Exceptions of other
// types pass through to the test. If nothing is thrown it records a failure and returns
// listenerFailed, a kind that no test here expects.
GoogleSignInError::Kind failureOf(Flow& flow)
{
    try {
        flow.auth.authenticate({});
    } catch (const GoogleSignInError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no GoogleSignInError";
    return GoogleSignInError::Kind::listenerFailed;
}

} // namespace

TEST(DesktopGoogleAuthTest, ExchangesTheCodeBoundToThisAttempt)
{
    Flow flow;
    flow.browser.answer = [](const QString& state) {
        // The code arrives percent-encoded: "4%2F0Ab" has to be decoded to "4/0Ab" and then
        // encoded afresh for the token request.
        return "code=4%2F0Ab&scope=email&state=" + state.toUtf8();
    };
    const GoogleTokens tokens = flow.auth.authenticate({});
    EXPECT_EQ(tokens.idToken, "idt");
    EXPECT_EQ(tokens.accessToken, "act");
    // The application window is brought back once, after the browser has done its part.
    EXPECT_EQ(flow.broughtForward, 1);

    const QUrlQuery authorization(flow.browser.opened);
    EXPECT_EQ(authorization.queryItemValue("scope"), "openid email profile");
    EXPECT_EQ(authorization.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(authorization.queryItemValue("prompt"), "select_account");
    // 86 characters is the length of 64 bytes in base64url without padding, since 512 bits at 6
    // bits a character round up to 86.
    EXPECT_EQ(authorization.queryItemValue("state").size(), 86);
    // Spaces in the scope are sent as %20 and not as a plus sign.
    EXPECT_TRUE(flow.browser.opened.toString(QUrl::FullyEncoded)
                    .contains("scope=openid%20email%20profile"));

    ASSERT_EQ(flow.tokens.requests().size(), 1);
    const FakeRequest& exchange = flow.tokens.requests().front();
    EXPECT_EQ(exchange.headers.value("content-type"), "application/x-www-form-urlencoded");
    const QUrlQuery form(QString::fromUtf8(exchange.body));
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), "4/0Ab");
    EXPECT_EQ(form.queryItemValue("client_secret", QUrl::FullyDecoded), "public+secret&");
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    // OAuth requires the token request to repeat the redirect address used for the authorization,
    // including the port picked for this attempt.
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded),
              authorization.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const std::string verifier = form.queryItemValue("code_verifier").toStdString();
    EXPECT_EQ(verifier.size(), 86u);
    // Ties the two requests together: the browser saw just the SHA-256 challenge, and the verifier
    // behind it is first sent with the code.
    EXPECT_EQ(DesktopGoogleAuth::challengeFor(verifier),
              authorization.queryItemValue("code_challenge").toStdString());
    // A SHA-256 hash has 32 bytes, which take 43 base64url characters without padding.
    EXPECT_EQ(authorization.queryItemValue("code_challenge").size(), 43);
}

TEST(DesktopGoogleAuthTest, JudgesTheRedirectAndTheTokenAnswer)
{
    struct Case {
        const char* name;
        QByteArray query; // "%s" is the state
        FakeResponse token;
        GoogleSignInError::Kind kind;
    };
    // The cases that use this answer have to fail on the redirect alone; a successful token answer
    // makes sure the failure does not come from the exchange.
    const FakeResponse good{200, R"({"id_token":"idt"})"};
    const Case cases[] = {
        {"refused", "error=access_denied&state=%s", good, GoogleSignInError::Kind::cancelled},
        {"other error", "error=server_error&code=abc&state=%s", good,
         GoogleSignInError::Kind::noAuthorizationCode},
        {"empty code", "code=&state=%s", good, GoogleSignInError::Kind::noAuthorizationCode},
        {"refused exchange",
         "code=abc&state=%s",
         {400, R"({"error":"invalid_grant"})"},
         GoogleSignInError::Kind::tokenExchangeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow flow;
        flow.tokenAnswer = c.token;
        const QByteArray query = c.query;
        flow.browser.answer = [query](const QString& state) {
            QByteArray q = query;
            return q.replace("%s", state.toUtf8());
        };
        EXPECT_EQ(failureOf(flow), c.kind);
        // The window comes forward after a failed redirect too, because the person is still
        // looking at the browser.
        EXPECT_EQ(flow.broughtForward, 1);
    }

    Flow refused;
    refused.tokenAnswer = {400, R"({"error":"invalid_grant"})"};
    refused.browser.answer = [](const QString& state) {
        return "code=abc&state=" + state.toUtf8();
    };
    try {
        refused.auth.authenticate({});
    } catch (const GoogleSignInError& e) {
        // The message carries the HTTP status 400 and leaves out the invalid_grant text from the
        // body.
        EXPECT_STREQ(e.what(), "Google sign-in could not be completed (error 400). Try again.");
    }

    Flow noIdToken;
    noIdToken.tokenAnswer = {200, R"({"access_token":"act"})"};
    noIdToken.browser.answer = [](const QString& state) {
        return "code=abc&state=" + state.toUtf8();
    };
    // A successful answer without an id token is a decoding problem, so it surfaces as
    // DecodingError and not as a GoogleSignInError.
    EXPECT_THROW(noIdToken.auth.authenticate({}), DecodingError);

    Flow noBrowser;
    noBrowser.browser.opens = false;
    EXPECT_EQ(failureOf(noBrowser), GoogleSignInError::Kind::browserUnavailable);
}

TEST(DesktopGoogleAuthTest, TimesOutOrStopsWhenNoRedirectComes)
{
    Flow slow;
    // Short, so the test need not sit through the normal waiting time.
    slow.auth.redirectTimeout = std::chrono::milliseconds(40);
    EXPECT_EQ(failureOf(slow), GoogleSignInError::Kind::timedOut);
    // Without a redirect there is nothing to return from, so the window is left alone.
    EXPECT_EQ(slow.broughtForward, 0);

    Flow cancelled;
    std::stop_source stop;
    QObject timerScope; // the timer goes with the test
    // authenticate() blocks this thread but keeps its event loop running, which is what lets the
    // timer fire and request the stop.
    QTimer::singleShot(30, &timerScope, [&] { stop.request_stop(); });
    EXPECT_THROW(cancelled.auth.authenticate(stop.get_token()), CancellationError);
    // Stopping before the redirect means no code was obtained, so the token endpoint is never
    // contacted.
    EXPECT_TRUE(cancelled.tokens.requests().empty());
}

TEST(DesktopGoogleAuthTest, OpensTheBrowserWithoutHoldingTheWindowThread)
{
    // The opener runs on this (the GUI) thread; the worker gets its answer.
    QObject context;
    QUrl seen;
    const auto open = DesktopGoogleAuth::openOnThreadOf(&context, [&](const QUrl& url) {
        seen = url;
        return true;
    });
    // -1 means no answer yet, which keeps it apart from both possible results, 0 and 1.
    std::atomic<int> answer{-1};
    std::jthread worker([&](std::stop_token stop) {
        answer = open(QUrl("https://accounts.example.test/auth"), stop) ? 1 : 0;
    });
    // The opener can run only while this thread handles its events, so the test spins here;
    // joining the worker at this point would block both threads.
    ASSERT_TRUE(test::spinUntil([&] { return answer.load() != -1; }));
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(seen, QUrl("https://accounts.example.test/auth"));
    worker.join();

    // A window that closes stops and joins the sign-in from this thread without running its
    // events first: the opener must give up on the stop instead of waiting for this thread.
    std::atomic<bool> cancelled{false};
    std::jthread blocked([&](std::stop_token stop) {
        try {
            open(QUrl("https://accounts.example.test/auth"), stop);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // Gives the worker time to reach its wait. This thread handles no events meanwhile, so the
    // opener cannot run and the stop is the one way out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    blocked.request_stop();
    blocked.join(); // would hang if the opener waited on this thread
    EXPECT_TRUE(cancelled);

    // With the context gone the opener answers false at once.
    auto* gone = new QObject;
    // The context is deleted after the opener was made, so the loss has to be noticed when the
    // opener is called, not when it is created.
    const auto orphan = DesktopGoogleAuth::openOnThreadOf(gone, [](const QUrl&) { return true; });
    delete gone;
    EXPECT_FALSE(orphan(QUrl("https://accounts.example.test/auth"), {}));
}
