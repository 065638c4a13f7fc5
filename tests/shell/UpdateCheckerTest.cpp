/*
 * Runs UpdateChecker against a small HTTPS server on loopback and checks when a release is
 * reported, when the time of a check is stored and when no request goes out. A test scripts the
 * server's raw answer and the stored time, then calls check(), which builds a checker for that
 * feed and spins until its callback has run. Server and checker both work through the test's event
 * loop, so neither gets on unless it is running.
 */
#include "ShellTestSupport.h"

#include "shell/UpdateChecker.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono_literals;

namespace {

// An HTTPS server on loopback with a certificate made for this test and trusted only by the
// checker under test. Each answer is scripted; "hang" never answers.
class TlsServer : public QTcpServer {
public:
    TlsServer()
    {
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                       "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                       "-keyout", key, "-out", cert});
        openssl.waitForFinished(30000);
        QFile c(cert), k(key);
        if (c.open(QIODevice::ReadOnly))
            m_cert = QSslCertificate(&c, QSsl::Pem);
        if (k.open(QIODevice::ReadOnly))
            m_key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        // No port is given, so the system picks a free one and url() reads it back.
        listen(QHostAddress::LocalHost);
    }

    bool ready() const { return !m_cert.isNull() && !m_key.isNull() && isListening(); }
    QUrl url(const QString& host = QStringLiteral("localhost")) const
    {
        return QUrl(QStringLiteral("https://%1:%2/varnelle/advanced-release.json")
                        .arg(host)
                        .arg(serverPort()));
    }
    QSslConfiguration trusting() const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the list of authorities instead of adding to it, so this one certificate is all
        // the checker accepts.
        tls.setCaCertificates({m_cert});
        return tls;
    }

    QByteArray response; // the whole HTTP answer, or "hang"
    int requests = 0;

protected:
    // Takes over the raw descriptor to put a TLS socket on it. Certificate and key have to be set
    // before startServerEncryption() begins the handshake.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            // A request can arrive in pieces, so they are gathered for each socket until the blank
            // line that ends the headers.
            m_pending[socket] += socket->readAll();
            if (!m_pending[socket].contains("\r\n\r\n"))
                return;
            // Counted before the hang check, so a request left without an answer counts too.
            ++requests;
            if (response == "hang")
                return;
            socket->write(response);
            // Closes only after the pending answer has been written.
            socket->disconnectFromHost();
        });
        socket->startServerEncryption();
    }

private:
    QTemporaryDir m_dir;
    QSslCertificate m_cert;
    QSslKey m_key;
    std::map<QSslSocket*, QByteArray> m_pending;
};

// extra is pasted between two headers, so it must consist of whole lines, each with its own CRLF.
QByteArray answer(int status, const QByteArray& body, const QByteArray& extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
           extra + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// build goes in unquoted: 11 becomes a JSON number, while a value with its own quotes becomes a
// string.
QByteArray document(const QByteArray& build, const QByteArray& url)
{
    return R"({"version": "2.0", "build": )" + build + R"(, "url": ")" + url +
           R"(", "summary": "<b>Faster</b> scans"})";
}

struct UpdateTest : ::testing::Test {
    TlsServer server;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    // Read once and given to the checker as its clock, so stored times such as now - 1h are an
    // exact distance from it.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

    // The default build of 10 lies between the 9 and 11 that the feeds offer. The checker is
    // local, so the function must not return before the callback has run.
    std::optional<UpdateChecker::Release> check(bool force = false,
                                                std::optional<std::int64_t> build = 10)
    {
        UpdateChecker::Options options;
        options.feedURL = server.url();
        options.currentBuild = build;
        // A server that never answers is given up on quickly; one that answers is waited for as
        // long as a loaded machine may take over its handshake.
        options.timeout = server.response == "hang" ? 1500ms : 60'000ms;
        options.now = [this] { return now; };
        options.tls = server.trusting();
        UpdateChecker checker(defaults, options);
        bool done = false;
        std::optional<UpdateChecker::Release> result;
        checker.newerRelease(force, [&](auto release) {
            result = release;
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return result;
    }
};

} // namespace

TEST_F(UpdateTest, AnswersOnlyForANewerBuildLinkedOnTheFeedsOwnHostOverHttps)
{
    ASSERT_TRUE(server.ready());
    // The link has no port while the feed's address has one, so this case also shows that only the
    // host is compared.
    const QByteArray local = "https://localhost/varnelle/Varnelle-2.0.deb";
    struct Case {
        const char* name;
        QByteArray response;
        bool newer;
        // True whenever the feed could be read, even if its release is not offered. A failed or
        // unreadable answer stores no time.
        bool recordsTime;
    };
    // The body over the cap is padded with spaces, which JSON allows before a document. It would
    // parse and offer build 11 if the size were not limited.
    const std::vector<Case> cases = {
        {"newer build", answer(200, document("11", local)), true, true},
        {"same build", answer(200, document("10", local)), false, true},
        {"older build", answer(200, document("9", local)), false, true},
        {"foreign host", answer(200, document("11", "https://downloads.example.net/v.deb")), false,
         true},
        {"not https", answer(200, document("11", "http://localhost/v.deb")), false, true},
        {"build as text", answer(200, document("\"11\"", local)), false, false},
        {"garbage", answer(200, "<html>not json"), false, false},
        {"not found", answer(404, document("11", local)), false, false},
        {"redirect to another host",
         answer(302, "",
                "Location: " + server.url(QStringLiteral("127.0.0.1")).toEncoded() + "\r\n"),
         false, false},
        {"body over the cap",
         answer(200, QByteArray(UpdateChecker::maximumBodyBytes + 10, ' ') + document("11", local)),
         false, false},
        {"no answer", "hang", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A time left by the case before would hold back this check as too recent and would also
        // pass for one recorded now.
        defaults->remove(UpdateChecker::lastCheckedKey);
        server.response = c.response;
        const auto release = check();
        EXPECT_EQ(release.has_value(), c.newer);
        if (release) {
            EXPECT_EQ(release->version, QStringLiteral("2.0"));
            EXPECT_EQ(release->build, 11);
            EXPECT_EQ(release->summary, QStringLiteral("<b>Faster</b> scans"));
        }
        EXPECT_EQ(defaults->contains(UpdateChecker::lastCheckedKey), c.recordsTime);
    }
}

TEST_F(UpdateTest, OncePerDayUnlessForcedAndAFutureTimeCountsAsAbsent)
{
    ASSERT_TRUE(server.ready());
    server.response = answer(200, document("11", "https://localhost/v.deb"));
    // One hour is within the day, so the check ends without reaching the server.
    defaults->setDate(UpdateChecker::lastCheckedKey, now - 1h);
    EXPECT_FALSE(check().has_value());
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(check(true).has_value()) << "forced: the day does not matter";

    defaults->setDate(UpdateChecker::lastCheckedKey, now + 48h);
    EXPECT_TRUE(check().has_value()) << "a stored time in the future is not a recent check";

    // Neither of the next two checks may raise this count, although both are forced.
    const int before = server.requests;
    EXPECT_FALSE(check(true, std::nullopt).has_value()) << "no readable build: no request";
    UpdateChecker::Options sandboxed;
    sandboxed.sandboxed = true;
    UpdateChecker checker(defaults, sandboxed);
    bool done = false;
    // The callback still has to come, with no release, so a caller is not left waiting.
    checker.newerRelease(true, [&](auto release) {
        EXPECT_FALSE(release.has_value());
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(server.requests, before);
}

TEST_F(UpdateTest, WithoutAFeedThereIsNoCheckAndNothingIsLookedUp)
{
    // One address for each reason to refuse: empty, not https, not a URL, and https without a
    // host.
    for (const QString& feed : {QString(), QStringLiteral("http://127.0.0.1:1/release.json"),
                                QStringLiteral("not a url"), QStringLiteral("https:///x.json")}) {
        EXPECT_FALSE(UpdateChecker::isConfigured(QUrl(feed))) << feed.toStdString();
        UpdateChecker::Options options;
        options.feedURL = QUrl(feed);
        // A build is set and the check is forced, so neither a missing build nor the daily limit
        // can be what stops it.
        options.currentBuild = 1;
        UpdateChecker checker(defaults, options);
        bool done = false;
        std::optional<UpdateChecker::Release> result;
        checker.newerRelease(true, [&](auto release) {
            result = release;
            done = true;
        });
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_FALSE(result);
        EXPECT_FALSE(defaults->date(UpdateChecker::lastCheckedKey)) << "nothing was asked";
    }
    EXPECT_TRUE(UpdateChecker::isConfigured(server.url()));
}

// The whole text has to be a number: 1.2 is refused, not cut to 1. A sign is allowed, and twenty
// nines exceed 64 bits and give nothing instead of a clamped value.
TEST(UpdateBuildTest, OnlyWholeNumbersAreBuilds)
{
    EXPECT_EQ(UpdateChecker::parseBuild("42"), 42);
    EXPECT_EQ(UpdateChecker::parseBuild("+42"), 42);
    EXPECT_EQ(UpdateChecker::parseBuild("-3"), -3);
    EXPECT_EQ(UpdateChecker::parseBuild("1.2"), std::nullopt);
    EXPECT_EQ(UpdateChecker::parseBuild(""), std::nullopt);
    EXPECT_EQ(UpdateChecker::parseBuild("99999999999999999999"), std::nullopt);
}
