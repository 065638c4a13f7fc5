/*
 * Checks how access tokens are served, refreshed and stored. StoredTokenProvider runs over an
 * in-memory store and a scripted refresher that numbers its tokens, and a new provider is built
 * for each call, so state carries over only through what the providers share. The keyring test
 * uses a private session bus and depends on its order: first with nobody answering, then with a
 * fake keyring attached to the same bus.
 */
#include "CloudTestSupport.h"
#include "FakeSecretService.h"
#include "common/PrivateSessionBus.h"

#include "cloud/CloudCredentials.h"
#include "cloud/RefreshTokenKeeper.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sstream>
#include <thread>
#include <utility>

namespace varnelle::test {
namespace {

class ScriptedRefresher : public CloudTokenRefresher {
public:
    std::atomic<int> calls{0};
    bool fail = false;
    std::optional<std::string> newRefresh;
    std::chrono::milliseconds delay{0};
    CloudCredential refresh(const CloudCredential& credential) override
    {
        // Counted before the delay and the failure, so failed attempts count too. The number goes
        // into the token: "fresh-2" proves a second refresh.
        ++calls;
        // Keeps a refresh in progress long enough for other threads to ask for a token meanwhile.
        std::this_thread::sleep_for(delay);
        if (fail)
            throw std::runtime_error("token endpoint down");
        return {"fresh-" + std::to_string(calls.load()), newRefresh, std::nullopt,
                credential.scopes};
    }
};

class StoredTokenProviderTest : public ::testing::Test {
protected:
    // Returns a new provider with its time frozen at `now`; the store and refresher are the
    // fixture's.
    StoredTokenProvider tokens(Clock::time_point now = at(1000))
    {
        return StoredTokenProvider(CloudProviderID::dropbox, store, refresher,
                                   [now] { return now; });
    }
    // Overwrites the stored credential directly, which resets the state between steps.
    void stored(std::optional<Clock::time_point> expiresAt,
                std::optional<std::string> refresh = "r")
    {
        store->save({"a", refresh, expiresAt, {"s"}}, CloudProviderID::dropbox);
    }
    std::shared_ptr<InMemoryCloudTokenStore> store = std::make_shared<InMemoryCloudTokenStore>();
    std::shared_ptr<ScriptedRefresher> refresher = std::make_shared<ScriptedRefresher>();
};

TEST_F(StoredTokenProviderTest, RefreshesAtExpiryAndAfterARejectionOfTheStoredToken)
{
    EXPECT_THROW(tokens().accessToken(), CloudProviderError) << "not connected";

    // The provider's clock reads 1000. An expiry of 1001 is still ahead, so "a" is served; an
    // expiry of exactly 1000 already counts as expired and triggers a refresh.
    stored(at(1001));
    EXPECT_EQ(tokens().accessToken(), "a");
    stored(at(1000));
    EXPECT_EQ(tokens().accessToken(), "fresh-1");
    EXPECT_EQ(store->load(CloudProviderID::dropbox)->refreshToken, "r")
        << "a refresh answer without a refresh token keeps the old one";

    stored(std::nullopt);
    EXPECT_EQ(tokens().accessToken(), "a");
    // The argument is the token the server refused. "someone-else" is not the stored one, so the
    // stored token is worth trying and the count stays at 1. Passing "a" matches it and forces
    // refresh number 2.
    EXPECT_EQ(tokens().accessToken("someone-else"), "a");
    EXPECT_EQ(refresher->calls, 1);
    EXPECT_EQ(tokens().accessToken("a"), "fresh-2");

    // Without a refresh token a rejected access token cannot be replaced, so the caller gets
    // `unauthorized`.
    stored(std::nullopt, std::nullopt);
    try {
        tokens().accessToken("a");
        FAIL();
    } catch (const CloudProviderError& error) {
        EXPECT_EQ(error, CloudProviderError::unauthorized());
    }

    stored(at(0));
    refresher->fail = true;
    // The refresher's exception passes through unchanged, and the stored credential survives for a
    // later try.
    EXPECT_THROW(tokens().accessToken(), std::runtime_error);
    EXPECT_EQ(store->load(CloudProviderID::dropbox)->accessToken, "a");

    // The refresh token is preferred for revoking; the access token is used only when there is
    // none.
    stored(std::nullopt, "r");
    EXPECT_EQ(tokens().revocableToken(), "r");
    stored(std::nullopt, std::nullopt);
    EXPECT_EQ(tokens().revocableToken(), "a");
}

TEST_F(StoredTokenProviderTest, ConcurrentRequestsShareOneRefresh)
{
    stored(at(0));
    refresher->delay = 50ms;
    std::vector<std::string> seen(4);
    {
        std::vector<std::jthread> threads;
        // Every thread builds its own provider, so sharing one refresh has to work across
        // instances. The jthreads join at the end of this block, before `seen` is read.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { seen[i] = tokens().accessToken(); });
    }
    EXPECT_EQ(refresher->calls, 1);
    for (const auto& token : seen)
        EXPECT_EQ(token, "fresh-1");
}

TEST(CloudCredentialTest, NeverShowsItsTokensAndRoundTrips)
{
    const CloudCredential credential{
        "secret-access", "secret-refresh", at(1'700'000'000), {"a", "b"}};
    std::ostringstream text;
    text << credential;
    EXPECT_EQ(text.str(), "CloudCredential([redacted])");
    // GoogleTest prints values when an assertion fails, so its printer must give the redacted form
    // too.
    EXPECT_EQ(::testing::PrintToString(credential), "CloudCredential([redacted])");
    EXPECT_EQ(CloudCredential::fromJson(credential.toJson()), credential);
    EXPECT_THROW(CloudCredential::fromJson("not json"), DecodingError);
    EXPECT_THROW(CloudCredential::fromJson(R"({"accessToken":"a"})"), DecodingError);
}

TEST(SecretServiceCloudTokenStoreTest, KeepsCredentialsInTheKeyringOnlyAndFailsWithoutOne)
{
    // The keyring library keeps the first session bus it meets for the life of the process,
    // so only the first run of this test in a process can point it at a bus of its own.
    static bool ranBefore = false;
    if (std::exchange(ranBefore, true))
        GTEST_SKIP() << "the process's session bus is fixed after the first run";
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    // Serves as the data directory, so that a credential file written there would show up in the
    // final check.
    QTemporaryDir home;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", home.path().toUtf8().constData(), 1);
    SecretServiceCloudTokenStore store("org.varnelle.test");
    const CloudCredential first{"a1", "r1", at(1'700'000'000), {"s"}};

    // Nobody on the bus: the keyring cannot be reached, and nothing is kept anywhere else.
    try {
        store.save(first, CloudProviderID::dropbox);
        FAIL() << "saved without a keyring";
    } catch (const CloudCredentialStoreError& error) {
        EXPECT_EQ(error.kind(), CloudCredentialStoreError::Kind::keychain);
    }
    // An unreachable keyring throws, while a missing item gives nullopt, so callers can tell the
    // two apart.
    EXPECT_THROW(store.load(CloudProviderID::dropbox), CloudCredentialStoreError);

    // The same store object works from here on, so the earlier failure is not remembered.
    FakeSecretService keyring(bus.connect());
    store.save(first, CloudProviderID::dropbox);
    // Has no refresh token or expiry, so reading it back equal shows that nothing of `first` was
    // merged in.
    const CloudCredential second{"a2", std::nullopt, std::nullopt, {"s", "t"}};
    store.save(second, CloudProviderID::dropbox);
    store.save(first, CloudProviderID::oneDrive);
    EXPECT_EQ(store.load(CloudProviderID::dropbox), second);
    EXPECT_EQ(store.load(CloudProviderID::oneDrive), first);
    EXPECT_EQ(store.load(CloudProviderID::googleDrive), std::nullopt);
    const auto items = keyring.items();
    ASSERT_EQ(items.size(), 2) << "saving again replaces the provider's item";
    for (const auto& item : items) {
        EXPECT_EQ(item.attributes.value("service"), "org.varnelle.test");
        EXPECT_TRUE(item.attributes.value("account") == "dropbox" ||
                    item.attributes.value("account") == "oneDrive");
    }

    store.remove(CloudProviderID::dropbox);
    // Removing an item that is already gone is not an error.
    EXPECT_NO_THROW(store.remove(CloudProviderID::dropbox));
    EXPECT_EQ(store.load(CloudProviderID::dropbox), std::nullopt);
    EXPECT_EQ(store.load(CloudProviderID::oneDrive), first);

    // The account's refresh token goes through the same keyring, beside the cloud items.
    SecretServiceTokenKeeper keeper;
    EXPECT_EQ(keeper.load(), std::nullopt);
    // The keeper reports success as a bool, where the cloud store throws on failure.
    EXPECT_TRUE(keeper.save("refresh-1"));
    EXPECT_TRUE(keeper.save("refresh-2"));
    EXPECT_EQ(keeper.load(), "refresh-2");
    EXPECT_EQ(keyring.items().size(), 2) << "one cloud item and one account item";
    keeper.clear();
    EXPECT_EQ(keeper.load(), std::nullopt);
    EXPECT_EQ(store.load(CloudProviderID::oneDrive), first) << "the account's clear keeps others";
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
} // namespace varnelle::test
