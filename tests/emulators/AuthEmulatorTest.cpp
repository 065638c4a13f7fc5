// The account flow against the real hosted-auth emulator (npm's firebase-tools), which the CTest
// fixture serves on loopback (AuthEmulator.sh). The project's own fake (tests/cloud) answers
// the way the client expects; this shows the service's emulator does too.
#include "cloud/AccountTestSupport.h"
#include "cloud/FirebaseAuthService.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <chrono>
#include <optional>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Keeps the refresh token in memory, as the Secret Service would between launches.
class MemoryKeeper : public RefreshTokenKeeper {
public:
    std::optional<std::string> load() override { return token; }
    bool save(const std::string& t) override
    {
        token = t;
        return true;
    }
    void clear() override { token.reset(); }
    std::optional<std::string> token;
};

// "127.0.0.1:<port>" of the running emulator, or nothing when the fixture could not start one.
std::optional<QString> emulatorAddress()
{
    const QString state = qEnvironmentVariable("VARNELLE_AUTH_EMULATOR_STATE");
    QFile file(state + QStringLiteral("/address"));
    if (state.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

FirebaseAuthService serviceAt(const QString& address, std::shared_ptr<MemoryKeeper> keeper,
                              FirebaseAuthService::SteadyClock clock = {})
{
    CloudConfig config = emulatedConfig(address, {});
    config.project = "demo-varnelle";
    return FirebaseAuthService(AuthRestClient(config), {}, nullptr, std::move(keeper),
                               std::move(clock));
}

// The running emulator's address, or the reason the test cannot run.
#define REQUIRE_EMULATOR(address)                                                                  \
    const std::optional<QString> address = emulatorAddress();                                      \
    if (!address) {                                                                                \
        if (qEnvironmentVariableIsSet("VARNELLE_REQUIRE_AUTH_EMULATOR"))                           \
            FAIL() << "the auth emulator did not start (see the auth-emulator-start test)";        \
        GTEST_SKIP() << "the auth emulator is not installed; scripts/test.sh installs it";         \
    }

} // namespace

TEST(AuthEmulator, RegisterSignInRefreshSignOutAndDelete)
{
    REQUIRE_EMULATOR(address);
    auto keeper = std::make_shared<MemoryKeeper>();
    FirebaseAuthService service = serviceAt(*address, keeper);
    std::stop_source stop;
    // An address of its own, so the test can run again against the same emulator.
    const std::string email =
        "ada-" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + "@example.test";

    const AuthUser registered = service.registerAccount(email, "secret-pass", stop.get_token());
    EXPECT_FALSE(registered.id.empty());
    EXPECT_EQ(registered.email, email);
    EXPECT_EQ(service.currentUser(), registered);
    ASSERT_TRUE(keeper->token);

    EXPECT_EQ(messageOf([&] { service.registerAccount(email, "another-pass", stop.get_token()); }),
              "The email address is already in use by another account.");
    EXPECT_EQ(
        messageOf([&] { service.registerAccount("bob-" + email, "short", stop.get_token()); }),
        "The password must be 6 characters long or more.");
    EXPECT_EQ(messageOf([&] {
                  service.registerAccount("not-an-address", "long-enough", stop.get_token());
              }),
              "The email address is badly formatted.");

    // The kept refresh token signs back in after a relaunch, through the token endpoint.
    {
        FirebaseAuthService relaunched = serviceAt(*address, keeper);
        const std::optional<AuthUser> restored = relaunched.restore(stop.get_token());
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->id, registered.id);
        EXPECT_EQ(restored->email, email);
        const std::optional<SignedInToken> token = relaunched.signedIn(stop.get_token());
        ASSERT_TRUE(token);
        EXPECT_EQ(token->userId, registered.id);
        EXPECT_FALSE(token->idToken.empty());
    }

    service.signOut();
    EXPECT_EQ(service.currentUser(), std::nullopt);
    EXPECT_EQ(keeper->token, std::nullopt);

    EXPECT_EQ(messageOf([&] { service.signIn(email, "wrong-pass", stop.get_token()); }),
              "The password is invalid or the user does not have a password.");
    EXPECT_EQ(service.currentUser(), std::nullopt);
    EXPECT_EQ(messageOf([&] { service.signIn("nobody-" + email, "whatever", stop.get_token()); }),
              "There is no user record corresponding to this identifier. The user may have been "
              "deleted.");

    EXPECT_EQ(service.signIn(email, "secret-pass", stop.get_token()).id, registered.id);
    const std::optional<std::string> keptBeforeDeletion = keeper->token;
    ASSERT_TRUE(keptBeforeDeletion);

    service.deleteAccount(stop.get_token());
    EXPECT_EQ(service.currentUser(), std::nullopt);
    EXPECT_EQ(keeper->token, std::nullopt);
    // The account is gone at the service: its address no longer signs in, and its last refresh
    // token no longer restores a session (and is forgotten).
    EXPECT_EQ(messageOf([&] { service.signIn(email, "secret-pass", stop.get_token()); }),
              "There is no user record corresponding to this identifier. The user may have been "
              "deleted.");
    keeper->token = keptBeforeDeletion;
    FirebaseAuthService relaunched = serviceAt(*address, keeper);
    EXPECT_EQ(relaunched.restore(stop.get_token()), std::nullopt);
    EXPECT_EQ(keeper->token, std::nullopt);
}

// Deleting erases the account's data first, so a sign-in too old for the deletion must stop it
// before anything is erased: at the service the account stays and still signs in. A sign-in
// restored from a kept token, minutes old by the service's own token, still deletes.
TEST(AuthEmulator, AnOldSignInErasesNothingAndKeepsTheAccount)
{
    REQUIRE_EMULATOR(address);
    auto keeper = std::make_shared<MemoryKeeper>();
    auto now = std::chrono::steady_clock::now();
    const auto clock = [&] { return now; };
    FirebaseAuthService service = serviceAt(*address, keeper, clock);
    int erased = 0;
    service.setAccountDataEraser([&](const SignedInToken&, std::stop_token) { ++erased; });
    std::stop_source stop;
    const std::string email =
        "old-" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + "@example.test";
    const AuthUser registered = service.registerAccount(email, "secret-pass", stop.get_token());

    now += std::chrono::minutes(6);
    EXPECT_EQ(messageOf([&] { service.deleteAccount(stop.get_token()); }),
              "For your security, sign in again before deleting your account: choose Sign out "
              "from the account menu, sign back in, then choose Delete Account again.");
    EXPECT_EQ(erased, 0);
    EXPECT_EQ(service.currentUser(), registered);
    FirebaseAuthService other = serviceAt(*address, std::make_shared<MemoryKeeper>(), clock);
    EXPECT_EQ(other.signIn(email, "secret-pass", stop.get_token()).id, registered.id);

    // Restored from the kept token right after signing in: the emulator's token says the
    // sign-in is seconds old, so the deletion goes through, data first.
    FirebaseAuthService relaunched = serviceAt(*address, keeper, clock);
    relaunched.setAccountDataEraser([&](const SignedInToken& account, std::stop_token) {
        EXPECT_EQ(account.userId, registered.id);
        ++erased;
    });
    ASSERT_TRUE(relaunched.restore(stop.get_token()));
    ASSERT_TRUE(AuthRestClient::signInAgeAtIssue(relaunched.signedIn(stop.get_token())->idToken));
    relaunched.deleteAccount(stop.get_token());
    EXPECT_EQ(erased, 1);
    EXPECT_EQ(relaunched.currentUser(), std::nullopt);
    EXPECT_EQ(messageOf([&] { other.signIn(email, "secret-pass", stop.get_token()); }),
              "There is no user record corresponding to this identifier. The user may have been "
              "deleted.");
}
