#pragma once

#include "cloud/AccountSession.h"
#include "cloud/AppleSignIn.h"
#include "cloud/AuthRestClient.h"
#include "cloud/DesktopGoogleAuth.h"
#include "cloud/RefreshTokenKeeper.h"
#include "core/account/AuthService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varnelle {

// The account, kept at the hosted authentication service. The session lives in memory; only
// its refresh token is kept, in the Secret Service. Sign-ins and deletion block; call them on
// a worker. currentUser() may be read from any thread.
class FirebaseAuthService : public AuthService, public AccountSession {
public:
    using GoogleSignIn = std::function<GoogleTokens(std::stop_token)>;
    // Deletes what the account stored before the account itself goes.
    using AccountDataEraser = std::function<void(const SignedInToken&, std::stop_token)>;

    class AuthError : public PlainLanguageError {
    public:
        enum class Kind {
            appleCredentialUnavailable,
            appleTokenUnavailable,
            deleteRequiresRecentSignIn
        };
        explicit AuthError(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    // The service deletes an account only for a sign-in of the last five minutes; erasing the
    // account's data and deleting it must both fit in that, so a deletion starts only while
    // the sign-in is at most this old.
    static constexpr std::chrono::seconds deletableSignInAge{4 * 60};

    // `clock` (the steady clock unless a test says) times the sign-in.
    FirebaseAuthService(AuthRestClient client, GoogleSignIn google,
                        std::shared_ptr<AppleSignInProvider> apple,
                        std::shared_ptr<RefreshTokenKeeper> keeper, SteadyClock clock = {});

    void setAccountDataEraser(AccountDataEraser eraser) { m_eraser = std::move(eraser); }
    bool isSetUp() const { return m_client.config().isSetUp(); }

    // Signs back in with a kept refresh token, if there is one and the service takes it.
    std::optional<AuthUser> restore(std::stop_token stop);

    std::optional<AuthUser> currentUser() const override;
    SignInMethods signInMethods() const override;
    AuthUser signInWithGoogle(std::stop_token stop) override;
    AuthUser signInWithApple(std::stop_token stop) override;
    AuthUser signIn(const std::string& email, const std::string& password,
                    std::stop_token stop) override;
    AuthUser registerAccount(const std::string& email, const std::string& password,
                             std::stop_token stop) override;
    void signOut() override;
    void deleteAccount(std::stop_token stop) override;

    std::optional<SignedInToken> signedIn(std::stop_token stop) override;

    // 32 characters from the nonce alphabet, and its SHA-256 as lower-case hex.
    static std::string randomNonce(int length);
    static std::string sha256Hex(const std::string& text);

private:
    // A sign-in with the person's credentials, or one restored from a kept refresh token.
    enum class Origin { credentials, keptToken };
    AuthUser adopt(AuthSession session, Origin origin);
    // Whether the account signed in recently enough for the service to delete it.
    bool signedInRecently() const;
    void requireSetUp() const;

    AuthRestClient m_client;
    GoogleSignIn m_google;
    std::shared_ptr<AppleSignInProvider> m_apple;
    std::shared_ptr<RefreshTokenKeeper> m_keeper;
    AccountDataEraser m_eraser;
    SteadyClock m_clock;

    mutable std::mutex m_mutex;
    std::optional<AuthSession> m_session;
    // When the session's sign-in took place, or nothing when that is not known (a kept
    // sign-in whose token does not say).
    std::optional<std::chrono::steady_clock::time_point> m_signedInAt;
    // The pending Apple request; a new one stops it first.
    std::optional<std::stop_source> m_appleRequest;
    std::optional<std::string> m_appleNonce;
};

} // namespace varnelle
