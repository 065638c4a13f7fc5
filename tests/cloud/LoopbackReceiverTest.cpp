/*
 * Plays the browser's part against LoopbackReceiver, which takes the redirect that ends a sign-in
 * and hands its parameters to waitForRedirect. Each test starts a receiver, sends raw HTTP to its
 * port through `exchange`, then checks the answer, the recorded outcome or both. The event loop is
 * spun while a client waits. A receiver settles on one outcome, be it a redirect, an error, a
 * time-out or a stop, and later requests don't change it, so a test that needs a fresh outcome
 * makes a new receiver.
 */
#include "cloud/LoopbackReceiver.h"

#include "common/TestSupport.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace std::chrono_literals;
using varnelle::test::spinEventLoop;
using varnelle::test::spinUntil;

namespace {

// The tests use "s7Kq-_y", which differs in the last character alone, as the wrong state.
const std::string state = "s7Kq-_x";

QByteArray hostOf(const LoopbackReceiver& r)
{
    return "127.0.0.1:" + QByteArray::number(r.port());
}

// The Host header carries the receiver's own address and port, because a request for another host
// is answered with 400.
QByteArray get(const LoopbackReceiver& r, const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + hostOf(r) + "\r\nUser-Agent: t\r\n\r\n";
}

// Sends `request` in the given pieces and returns everything the receiver answered.
QByteArray exchange(const LoopbackReceiver& r, const QList<QByteArray>& pieces, int pauseMs = 0)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, r.port());
    EXPECT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    for (const QByteArray& piece : pieces) {
        client.write(piece);
        // Pushes the piece out now, so that a pause really separates it from the next.
        client.flush();
        if (pauseMs > 0)
            spinEventLoop(pauseMs);
    }
    QByteArray answer;
    // The end of the answer is recognised by the receiver closing the connection, not by
    // Content-Length.
    spinUntil([&] {
        answer += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    });
    // The last read picks up anything still buffered when the loop ended.
    return answer + client.readAll();
}

int statusOf(const QByteArray& answer)
{
    // "HTTP/1.1 " is nine characters, so the status is at 9 to 11. An empty answer gives 0, which
    // matches no expected status.
    return answer.mid(9, 3).toInt();
}

} // namespace

TEST(LoopbackReceiverTest, AnErrorWithAWrongStateEndsTheAttemptCarryingOnlyTheError)
{
    LoopbackReceiver receiver(state, "Varnelle");
    receiver.start();
    exchange(receiver, {get(receiver, "/?error=access_denied&code=abc&state=s7Kq-_y")});
    ASSERT_TRUE(receiver.decided());
    // The error is kept although the state is wrong, but the code sent beside it must not come
    // through.
    EXPECT_EQ(receiver.waitForRedirect(std::chrono::milliseconds(10), {}),
              (LoopbackReceiver::Parameters{{"error", "access_denied"}}));
}

TEST(LoopbackReceiverTest, AnswersEachRequestAndRecordsOnlyTheMatchingRedirect)
{
    struct Case {
        const char* name;
        // A function rather than a finished request, since the Host header needs the port of a
        // receiver that doesn't exist yet when the table is built.
        QByteArray (*request)(const LoopbackReceiver&);
        int status;
        bool decides;
        bool signedInPage;
    };
    // The status and the decision are separate matters. An error with a wrong or missing state is
    // answered with 400 yet ends the attempt, while a code with a wrong state gets 400 and leaves
    // the receiver waiting. An empty code is answered with 200 and decides, but without the
    // signed-in page.
    const Case cases[] = {
        {"right redirect",
         [](const LoopbackReceiver& r) { return get(r, "/?code=abc&state=s7Kq-_x"); }, 200, true,
         true},
        {"wrong state",
         [](const LoopbackReceiver& r) { return get(r, "/?code=abc&state=s7Kq-_y"); }, 400, false,
         false},
        {"no state", [](const LoopbackReceiver& r) { return get(r, "/?code=abc"); }, 400, false,
         false},
        {"other path",
         [](const LoopbackReceiver& r) { return get(r, "/favicon.ico?state=s7Kq-_x&code=a"); }, 404,
         false, false},
        {"no query", [](const LoopbackReceiver& r) { return get(r, "/favicon.ico"); }, 404, false,
         false},
        {"post",
         [](const LoopbackReceiver& r) {
             // Path, code, state and host are all right here, so the method alone causes the
             // refusal.
             return "POST /?code=abc&state=s7Kq-_x HTTP/1.1\r\nHost: " + hostOf(r) +
                    "\r\nContent-Length: 0\r\n\r\n";
         },
         400, false, false},
        {"other host",
         [](const LoopbackReceiver& r) {
             // The port is the right one, so it is the host name that gets this refused.
             return "GET /?code=abc&state=s7Kq-_x HTTP/1.1\r\nHost: evil.example:" +
                    QByteArray::number(r.port()) + "\r\n\r\n";
         },
         400, false, false},
        {"garbage line", [](const LoopbackReceiver&) { return QByteArray("hello\r\n\r\n"); }, 400,
         false, false},
        {"error redirect",
         [](const LoopbackReceiver& r) { return get(r, "/?error=access_denied&state=s7Kq-_x"); },
         200, true, false},
        {"empty code", [](const LoopbackReceiver& r) { return get(r, "/?code=&state=s7Kq-_x"); },
         200, true, false},
        {"error with a wrong state",
         [](const LoopbackReceiver& r) {
             return get(r, "/?error=access_denied&code=abc&state=s7Kq-_y");
         },
         400, true, false},
        {"error without a state",
         [](const LoopbackReceiver& r) { return get(r, "/?error=server_error"); }, 400, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new receiver for each case, as a decision left by an earlier one would hide the
        // result.
        LoopbackReceiver receiver(state, "Varnelle");
        receiver.start();
        const QByteArray answer = exchange(receiver, {c.request(receiver)});
        EXPECT_EQ(statusOf(answer), c.status) << answer.constData();
        EXPECT_EQ(receiver.decided(), c.decides);
        EXPECT_EQ(answer.contains("You're signed in"), c.signedInPage);
        EXPECT_TRUE(answer.contains("Connection: close\r\n"));
        // A 404 has headers only, with nothing after the blank line.
        if (c.status == 404)
            EXPECT_TRUE(answer.endsWith("Content-Length: 0\r\nConnection: close\r\n\r\n"));
    }
}

TEST(LoopbackReceiverTest, DeliversTheFirstValuesOfTheFirstAcceptedRedirect)
{
    LoopbackReceiver receiver(state, "Varnelle");
    receiver.start();
    // Arrives before the wait begins, repeats a name and carries an item without "=".
    exchange(receiver, {get(receiver, "/?code=a%2Bb+c&state=s7Kq-_x&code=second&flag")});
    exchange(receiver, {get(receiver, "/?code=later&state=s7Kq-_x")});
    const auto parameters = receiver.waitForRedirect(50ms);
    // "a%2Bb+c" decodes to "a+b+c": the escaped plus is decoded and the bare plus stays a plus
    // instead of becoming a space. The second "code" loses to the first, "flag" gets an empty
    // value, and the request with "later" arrives after the decision and is ignored.
    EXPECT_EQ(parameters,
              (LoopbackReceiver::Parameters{{"code", "a+b+c"}, {"state", state}, {"flag", ""}}));
}

TEST(LoopbackReceiverTest, WaitsForARequestLineThatArrivesSlowly)
{
    LoopbackReceiver receiver(state, "Varnelle");
    receiver.start();
    const QByteArray request = get(receiver, "/?code=abc&state=s7Kq-_x");
    // The pieces are "GET /?c", then "ode=abc&state=s7Kq-_", then the rest starting with "x". A
    // receiver that judged the line before its end would see a state one character short.
    const QByteArray answer =
        exchange(receiver, {request.left(7), request.mid(7, 20), request.mid(27)}, 150);
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_EQ(receiver.waitForRedirect(10ms).at("code"), "abc");
}

TEST(LoopbackReceiverTest, AStalledClientDoesNotBlockTheRedirect)
{
    LoopbackReceiver receiver(state, "Varnelle");
    receiver.start();
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress::LocalHost, receiver.port());
    ASSERT_TRUE(spinUntil([&] { return stalled.state() == QAbstractSocket::ConnectedState; }));
    // Half a request line, on a connection that stays open until the test ends.
    stalled.write("GET /?code=abc&sta");
    stalled.flush();
    // Gives the receiver time to take up the stalled client before the real redirect comes.
    spinEventLoop(50);
    EXPECT_EQ(statusOf(exchange(receiver, {get(receiver, "/?code=real&state=s7Kq-_x")})), 200);
    EXPECT_EQ(receiver.waitForRedirect(10ms).at("code"), "real");
}

TEST(LoopbackReceiverTest, WaitEndsWithTimeOutStopOrStopRequest)
{
    {
        LoopbackReceiver receiver(state, "Varnelle");
        receiver.start();
        try {
            receiver.waitForRedirect(30ms);
            ADD_FAILURE() << "no time-out";
        } catch (const GoogleSignInError& e) {
            EXPECT_EQ(e.kind(), GoogleSignInError::Kind::timedOut);
        }
        // The outcome stays the first one; a late redirect changes nothing.
        exchange(receiver, {get(receiver, "/?code=abc&state=s7Kq-_x")});
        // Running out of time was itself the outcome, so a second wait throws as well, even though
        // a correct redirect has come in since.
        EXPECT_THROW(receiver.waitForRedirect(10ms), GoogleSignInError);
    }
    {
        LoopbackReceiver receiver(state, "Varnelle");
        receiver.start();
        std::stop_source source;
        QObject timerScope; // the timer goes with this block
        QTimer::singleShot(20, &timerScope, [&] { source.request_stop(); });
        try {
            // The limit of 5 seconds is far beyond the 20 ms timer, so the stop request is what
            // ends the wait.
            receiver.waitForRedirect(5s, source.get_token());
            ADD_FAILURE() << "not cancelled";
        } catch (const GoogleSignInError& e) {
            EXPECT_EQ(e.kind(), GoogleSignInError::Kind::cancelled);
        }
    }
    {
        LoopbackReceiver receiver(state, "Varnelle");
        receiver.start();
        exchange(receiver, {get(receiver, "/?code=abc&state=s7Kq-_x")});
        // Stopping after a redirect has been accepted must not replace it with a cancellation.
        receiver.stop();
        // Lets events left over from the stop run first, so that any effect on the outcome would
        // show.
        spinEventLoop(10);
        EXPECT_EQ(receiver.waitForRedirect(10ms).at("code"), "abc");
    }
}

TEST(LoopbackReceiverTest, PageEscapesTheNameAndCountsBytes)
{
    // The "é" takes two bytes in UTF-8, so a Content-Length counted in characters would be too
    // small; the markup characters have to appear escaped.
    LoopbackReceiver receiver(state, "Varnellé <b>&");
    receiver.start();
    const QByteArray answer = exchange(receiver, {get(receiver, "/?code=abc&state=s7Kq-_x")});
    const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(body.contains("go back to Varnellé &lt;b&gt;&amp;."));
    EXPECT_FALSE(body.contains("<b>"));
    EXPECT_TRUE(answer.contains("Content-Length: " + QByteArray::number(body.size()) + "\r\n"));
    // An empty name falls back to "the app".
    EXPECT_TRUE(LoopbackReceiver::page(true, {}).contains("go back to the app."));
}
