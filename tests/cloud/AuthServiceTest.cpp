/*
 * Checks FirebaseAuthService from sign-up to account deletion against FakeAuthService, which the
 * configuration reaches through the emulator address. The fake records the calls it gets and can
 * be told to treat a token as stale, so the tests can tell a refusal made locally from one made by
 * the server. Refresh tokens go to a MemoryKeeper, and a second service built on the same keeper
 * stands for a relaunch. Google and Apple sign-in are replaced by a callback and a provider that
 * the tests script, and time by a clock they move.
 */
#include "cloud/AccountTestSupport.h"
#include "cloud/FakeAuthService.h"
#include "cloud/FirebaseAuthService.h"
#include "cloud/GoogleSignInError.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Keeps the refresh token in memory, as the Secret Service would between launches.
class MemoryKeeper : public RefreshTokenKeeper {
public:
    std::optional<std::string> load() override { return token; }
    // Saving succeeds here without exception, so these tests cover no failing keyring. The token
    // is public so that a test can read it or plant one.
    bool save(const std::string& t) override
    {
        token = t;
        return true;
    }
    void clear() override { token.reset(); }
    std::optional<std::string> token;
};

CloudConfig configFor(FakeAuthService& fake)
{
    // Only the auth address is given; the empty second argument leaves the documents service
    // without an emulator. The tenant is set so that a test can see it arrive at the fake.
    CloudConfig config = emulatedConfig(fake.server().hostAndPort(), {});
    config.tenant = "tenant-1";
    return config;
}

// Every log line of the test, to show no secret reaches the log.
QStringList* logged = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Outside the test that collects lines the pointer is null and messages are dropped.
    if (logged)
        logged->append(message);
}

// The order of the members matters: service is built last because its initialiser uses fake, apple
// and keeper. Its Google callback looks up google through this at the time of the call, so a test
// can replace the function after the service exists, and must set it before a Google sign-in.
struct Fixture {
    FakeAuthService fake;
    std::shared_ptr<MemoryKeeper> keeper = std::make_shared<MemoryKeeper>();
    std::function<GoogleTokens(std::stop_token)> google;
    std::shared_ptr<AppleSignInProvider> apple = std::make_shared<UnavailableAppleSignIn>();
    FirebaseAuthService service{AuthRestClient(configFor(fake)),
                                [this](std::stop_token s) { return google(s); }, apple, keeper};
};

} // namespace

TEST(AuthServiceTest, EmailAccountLifecycle)
{
    // Declared before the fixture, so the list outlives the service whose messages it collects.
    QStringList lines;
    logged = &lines;
    const auto previous = qInstallMessageHandler(capture);
    Fixture f;
    std::stop_source stop;

    const AuthUser registered =
        f.service.registerAccount("ada@example.test", "secret-pass", stop.get_token());
    EXPECT_EQ(f.service.currentUser(), registered);
    EXPECT_EQ(registered.email, "ada@example.test");
    EXPECT_EQ(f.fake.lastTenant, "tenant-1");
    // The kept refresh token is the fake's "rt-" followed by the account's id, which ties what was
    // stored to this registration.
    EXPECT_EQ(f.keeper->token, "rt-" + registered.id);

    EXPECT_EQ(messageOf([&] {
                  f.service.registerAccount("ada@example.test", "another-pass", stop.get_token());
              }),
              "The email address is already in use by another account.");
    // "short" has five characters, one fewer than the six the message asks for.
    EXPECT_EQ(messageOf([&] {
                  f.service.registerAccount("bob@example.test", "short", stop.get_token());
              }),
              "The password must be 6 characters long or more.");
    EXPECT_EQ(messageOf([&] {
                  f.service.registerAccount("not-an-address", "long-enough", stop.get_token());
              }),
              "The email address is badly formatted.");

    // Signing out has to clear the kept token as well as the current user, or the next restore()
    // would bring the account back.
    f.service.signOut();
    EXPECT_EQ(f.service.currentUser(), std::nullopt);
    EXPECT_EQ(f.keeper->token, std::nullopt);

    EXPECT_EQ(
        messageOf([&] { f.service.signIn("ada@example.test", "wrong-pass", stop.get_token()); }),
        "The password is invalid or the user does not have a password.");
    EXPECT_EQ(f.service.currentUser(), std::nullopt);
    EXPECT_EQ(
        messageOf([&] { f.service.signIn("nobody@example.test", "whatever", stop.get_token()); }),
        "There is no user record corresponding to this identifier. The user may have been "
        "deleted.");

    // The same id shows that this is the account registered above and not a new one.
    EXPECT_EQ(f.service.signIn("ada@example.test", "secret-pass", stop.get_token()).id,
              registered.id);

    // Deleting with a sign-in the service finds too old keeps the account and says what to do.
    const std::string token = f.service.signedIn(stop.get_token())->idToken;
    // The refusal comes from the fake's stale set: once that is cleared, the same sign-in deletes
    // the account without signing in again.
    f.fake.stale.insert(token);
    EXPECT_EQ(messageOf([&] { f.service.deleteAccount(stop.get_token()); }),
              "For your security, sign in again before deleting your account: choose Sign out "
              "from the account menu, sign back in, then choose Delete Account again.");
    EXPECT_TRUE(f.service.currentUser());
    f.fake.stale.clear();
    f.service.deleteAccount(stop.get_token());
    EXPECT_EQ(f.service.currentUser(), std::nullopt);
    EXPECT_EQ(f.fake.accountCount(), 0u);
    // Nobody signed in: nothing to delete, no request.
    const auto calls = f.fake.calls.size();
    f.service.deleteAccount(stop.get_token());
    EXPECT_EQ(f.fake.calls.size(), calls);

    // The earlier handler is put back before the lines are examined, so nothing is appended while
    // the loop walks the list.
    qInstallMessageHandler(previous);
    logged = nullptr;
    // Without this check an idle capture would let the loop below pass on an empty list.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("secret-pass") || line.contains("wrong-pass"))
            << line.toStdString();
        // Prefixes are searched for instead of whole tokens, so a later token or a shortened one
        // is caught too.
        EXPECT_FALSE(line.contains("id-u") || line.contains("rt-u")) << line.toStdString();
    }
}

// The service deletes an account only for a recent sign-in. The account's data is erased
// before the account goes, so a sign-in too old for the deletion, or of an age nobody can
// tell, must stop everything before the eraser runs: the history stays, the account stays, and
// the person reads how to sign in again.
TEST(AuthServiceTest, AnOldSignInErasesNothingAndKeepsTheAccount)
{
    FakeAuthService fake;
    auto keeper = std::make_shared<MemoryKeeper>();
    // The service reads time through a lambda that refers to this variable, so the test ages a
    // sign-in by adding to it and never sleeps. The variable must outlive both services that use
    // the clock.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(10);
    const auto clock = [&] { return now; };
    FirebaseAuthService service(AuthRestClient(configFor(fake)), {}, nullptr, keeper, clock);
    int erased = 0;
    // The eraser only counts its runs, so a count of 0 shows that no data would have been erased.
    service.setAccountDataEraser([&](const SignedInToken&, std::stop_token) { ++erased; });
    std::stop_source stop;
    const std::string again =
        "For your security, sign in again before deleting your account: choose Sign out from "
        "the account menu, sign back in, then choose Delete Account again.";
    // Counts delete requests that reached the fake. A count of 0 after a refusal means the service
    // decided by itself, before asking.
    const auto deletions = [&] {
        return std::count(fake.calls.begin(), fake.calls.end(), "accounts:delete");
    };

    const AuthUser user =
        service.registerAccount("ada@example.test", "secret-pass", stop.get_token());
    // The ages are 241, 360 and 10800 seconds, the first just one second past four minutes, so the
    // limit has to lie below 241 seconds.
    for (const auto since : {std::chrono::seconds(4 * 60 + 1), std::chrono::seconds(6 * 60),
                             std::chrono::seconds(3 * 3600)}) {
        // The token is fetched after the clock has moved, so the one marked stale is the one the
        // service holds at that moment.
        now += since;
        // As the service would answer it, were it asked.
        fake.stale.insert(service.signedIn(stop.get_token())->idToken);
        EXPECT_EQ(messageOf([&] { service.deleteAccount(stop.get_token()); }), again)
            << since.count() << " s after signing in";
        EXPECT_EQ(erased, 0);
        EXPECT_EQ(deletions(), 0);
        EXPECT_EQ(fake.accountCount(), 1u);
        EXPECT_EQ(service.currentUser(), user);
        // A new sign-in restarts the age. Otherwise the second round would test 241 + 360 = 601
        // seconds and not 360.
        service.signIn("ada@example.test", "secret-pass", stop.get_token());
        fake.stale.clear();
    }

    // A kept sign-in whose token does not say when the person signed in: not known to be
    // recent, so nothing is erased either.
    FirebaseAuthService relaunched(AuthRestClient(configFor(fake)), {}, nullptr, keeper, clock);
    relaunched.setAccountDataEraser([&](const SignedInToken&, std::stop_token) { ++erased; });
    // Must hold before going on: with nobody signed in, deleteAccount() has nothing to delete and
    // would not give the message expected next.
    ASSERT_TRUE(relaunched.restore(stop.get_token()));
    EXPECT_EQ(messageOf([&] { relaunched.deleteAccount(stop.get_token()); }), again);
    EXPECT_EQ(erased, 0);
    EXPECT_EQ(deletions(), 0);

    // Signed in again, within the time the deletion allows: erased, then deleted.
    now += FirebaseAuthService::deletableSignInAge;
    // This is the first service again, last signed in at the end of the loop. The clock has moved
    // by exactly the allowed age since, so the limit itself still counts as recent.
    service.deleteAccount(stop.get_token());
    EXPECT_EQ(erased, 1);
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(fake.accountCount(), 0u);
    EXPECT_EQ(service.currentUser(), std::nullopt);
}

// The sign-in's age as an ID token's own claims give it: seconds from "auth_time" to "iat".
TEST(AuthServiceTest, ReadsTheSignInAgeFromTheTokensClaims)
{
    // Builds a token of three parts divided by dots: a fixed first part, the claims in unpadded
    // base64url as JWTs carry them, and an empty signature.
    const auto token = [](const std::string& claims) {
        const QByteArray part = QByteArray::fromStdString(claims).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return "eyJhbGciOiJub25lIn0." + part.toStdString() + ".";
    };
    using std::chrono::seconds;
    // The first case gives 1700000090 - 1700000000 = 90 seconds. An enormous but representable
    // difference is cut to signInAgeLimit, while an "iat" beyond the signed 64-bit range gives no
    // age. Neither does a missing or zero "auth_time", one later than "iat", or one written as a
    // string or a fraction. The last cases fail earlier, as claims that are no JSON object, bad
    // base64 or too few parts.
    const std::vector<std::pair<std::string, std::optional<seconds>>> cases{
        {token(R"({"auth_time":1700000000,"iat":1700000090,"sub":"u1"})"), seconds(90)},
        {token(R"({"auth_time":1700000000,"iat":1700000000})"), seconds(0)},
        {token(R"({"auth_time":1,"iat":9223372036854775807})"), AuthRestClient::signInAgeLimit},
        {token(R"({"auth_time":1,"iat":18446744073709551615})"), std::nullopt},
        {token(R"({"iat":1700000090})"), std::nullopt},
        {token(R"({"auth_time":1700000100,"iat":1700000090})"), std::nullopt},
        {token(R"({"auth_time":"1700000000","iat":1700000090})"), std::nullopt},
        {token(R"({"auth_time":1.7e9,"iat":1700000090})"), std::nullopt},
        {token(R"({"auth_time":0,"iat":1700000090})"), std::nullopt},
        {token("[1,2]"), std::nullopt},
        {token("not json"), std::nullopt},
        {"eyJhbGciOiJub25lIn0.@@@.", std::nullopt},
        {"id-u1-3", std::nullopt},
        {"a.b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [idToken, age] : cases)
        EXPECT_EQ(AuthRestClient::signInAgeAtIssue(idToken), age) << idToken;
}

TEST(AuthServiceTest, RestoresAKeptSignInAndForgetsARefusedOne)
{
    Fixture f;
    std::stop_source stop;
    const AuthUser user =
        f.service.registerAccount("ada@example.test", "secret-pass", stop.get_token());

    // A new service on the same keeper has no user until restore() is called; building it signs
    // nobody in.
    FirebaseAuthService relaunched(AuthRestClient(configFor(f.fake)), {}, nullptr, f.keeper);
    EXPECT_EQ(relaunched.currentUser(), std::nullopt);
    EXPECT_EQ(relaunched.restore(stop.get_token())->id, user.id);
    EXPECT_EQ(relaunched.currentUser()->id, user.id);

    // The fake never issued this token, so restore() is refused. It reports that as no user and
    // not as an exception, and clears the keeper so that the next launch does not try the token
    // again.
    f.keeper->token = "rt-gone";
    FirebaseAuthService refused(AuthRestClient(configFor(f.fake)), {}, nullptr, f.keeper);
    EXPECT_EQ(refused.restore(stop.get_token()), std::nullopt);
    EXPECT_EQ(f.keeper->token, std::nullopt);
}

TEST(AuthServiceTest, GoogleSignInHandsItsTokensToTheServiceAndCancelsQuietly)
{
    Fixture f;
    std::stop_source stop;
    f.google = [](std::stop_token) { return GoogleTokens{"google-ada", std::nullopt}; };
    const AuthUser user = f.service.signInWithGoogle(stop.get_token());
    EXPECT_EQ(user.id, "g-ada");
    EXPECT_EQ(user.displayName, "Ada");

    // A cancelled Google sign-in arrives as CancellationError, which a caller can tell apart and
    // pass over in silence. A timeout is a failure with a text for the person.
    f.google = [](std::stop_token) -> GoogleTokens {
        throw GoogleSignInError(GoogleSignInError::Kind::cancelled);
    };
    EXPECT_THROW(f.service.signInWithGoogle(stop.get_token()), CancellationError);
    f.google = [](std::stop_token) -> GoogleTokens {
        throw GoogleSignInError(GoogleSignInError::Kind::timedOut);
    };
    EXPECT_EQ(messageOf([&] { f.service.signInWithGoogle(stop.get_token()); }),
              "Google sign-in took too long. Try again.");
}

TEST(AuthServiceTest, NotSetUpSaysSoWithoutAnyRequest)
{
    FakeAuthService fake;
    CloudConfig config = configFor(fake);
    // Only the key is missing. The address still leads to the fake, so a request sent by mistake
    // would show up in its calls.
    config.apiKey.clear();
    FirebaseAuthService service(AuthRestClient(config), {}, nullptr, nullptr);
    EXPECT_EQ(messageOf([&] { service.signIn("a@b.test", "secret-pass", {}); }),
              signInNotSetUpText);
    EXPECT_TRUE(fake.calls.empty());
}

namespace {

// Waits for the person until stopped, or answers at once with a fixed credential.
class ScriptedApple : public AppleSignInProvider {
public:
    AppleCredential requestCredential(const std::string& hashedNonce, std::stop_token stop) override
    {
        // Recorded before any waiting. The blocked request has therefore finished with the vector
        // by the time started is set, and the test's thread can use it without a lock.
        nonces.push_back(hashedNonce);
        if (block) {
            started = true;
            // Only the stop token ends the wait. Clearing block affects later requests, not the
            // one already waiting here.
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            throw CancellationError();
        }
        return answer;
    }
    std::atomic<bool> block = false;
    std::atomic<bool> started = false;
    AppleCredential answer;
    std::vector<std::string> nonces;
};

} // namespace

TEST(AuthServiceTest, AppleRequestsAreJudgedAndASecondOneCancelsThePending)
{
    auto apple = std::make_shared<ScriptedApple>();
    FakeAuthService fake;
    FirebaseAuthService service(AuthRestClient(configFor(fake)), {}, apple, nullptr);

    // The first field alone makes this credential unusable, although a token is present.
    apple->answer = {false, "token"};
    EXPECT_EQ(messageOf([&] { service.signInWithApple({}); }),
              "Apple did not return a usable credential.");
    apple->answer = {true, std::nullopt};
    EXPECT_EQ(messageOf([&] { service.signInWithApple({}); }),
              "Apple did not return an identity token.");
    // These two bytes are not valid UTF-8, and such a token is treated like a missing one.
    apple->answer = {true, std::string("\xff\xfe")};
    EXPECT_EQ(messageOf([&] { service.signInWithApple({}); }),
              "Apple did not return an identity token.");
    // A SHA-256 hash is 32 bytes, hence 64 lowercase hex digits: the provider gets the hash and
    // not the nonce behind it.
    for (const std::string& nonce : apple->nonces) {
        EXPECT_EQ(nonce.size(), 64u);
        EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(apple->nonces[0], apple->nonces[1]);

    apple->block = true;
    std::string first;
    std::thread pending([&] { first = messageOf([&] { service.signInWithApple({}); }); });
    // The second request may start only once the first is waiting inside the provider; otherwise
    // there might be no pending one to cancel.
    while (!apple->started)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    apple->block = false;
    apple->answer = {true, std::nullopt};
    // Neither request was given a token that can be stopped, so the stop that ends the first has
    // to come from the service as the second begins.
    EXPECT_EQ(messageOf([&] { service.signInWithApple({}); }),
              "Apple did not return an identity token.");
    // The other thread writes first, so it is read only after the join.
    pending.join();
    EXPECT_EQ(first, CancellationError().what());

    FirebaseAuthService here(AuthRestClient(configFor(fake)), {},
                             std::make_shared<UnavailableAppleSignIn>(), nullptr);
    EXPECT_EQ(messageOf([&] { here.signInWithApple({}); }), appleUnavailableText);
}

TEST(AuthServiceTest, NonceAndEmulatorAddress)
{
    // The value is random, so only its length and its alphabet can be checked.
    const std::string nonce = FirebaseAuthService::randomNonce(32);
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of(
                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._"),
              std::string::npos);
    EXPECT_EQ(FirebaseAuthService::randomNonce(0), "");
    // The published SHA-256 test value for "abc", in lowercase hex.
    EXPECT_EQ(FirebaseAuthService::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    for (const char* accepted : {"127.0.0.1:9099", "localhost:9099", "[::1]:8080"})
        EXPECT_TRUE(CloudConfig::loopbackBase(accepted)) << accepted;
    // Refused in turn are a private address, a public name, a missing port, an added path, a user
    // part and an empty string. The address must be a bare loopback host with a port.
    for (const char* refused : {"10.0.0.2:9099", "example.com:9099", "127.0.0.1",
                                "127.0.0.1:9099/x", "user@127.0.0.1:9099", ""})
        EXPECT_FALSE(CloudConfig::loopbackBase(refused)) << refused;
}
