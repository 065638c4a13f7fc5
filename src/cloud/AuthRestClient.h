#pragma once

#include "cloud/CloudConfig.h"
#include "core/account/AuthUser.h"
#include "core/base/Errors.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

// A refusal of the authentication service. The numeric code names the condition the
// interface cares about; the text is what the person reads.
class AuthServiceError : public PlainLanguageError {
public:
    AuthServiceError(int code, std::string serviceCode);

    int code() const { return m_code; }
    // The service's own short code, for instance "EMAIL_EXISTS".
    const std::string& serviceCode() const { return m_serviceCode; }

    static constexpr int requiresRecentLogin = 17014;

private:
    int m_code;
    std::string m_serviceCode;
};

// A signed-in session: the short-lived ID token, the refresh token that renews it, and the
// account it belongs to.
struct AuthSession {
    AuthUser user;
    std::string idToken;
    std::string refreshToken;
    std::chrono::system_clock::time_point expiresAt;
};

// The hosted authentication service's REST interface. Each call blocks on a local event loop.
class AuthRestClient {
public:
    explicit AuthRestClient(CloudConfig config) : m_config(std::move(config)) {}

    AuthSession signUp(const std::string& email, const std::string& password,
                       std::stop_token stop) const;
    AuthSession signInWithPassword(const std::string& email, const std::string& password,
                                   std::stop_token stop) const;
    // Signs in with an identity provider's tokens ("google.com", "apple.com").
    AuthSession signInWithProvider(const std::string& providerId, const std::string& idToken,
                                   const std::string& accessToken, const std::string& nonce,
                                   std::stop_token stop) const;
    // A fresh ID token for a kept refresh token, with the account's profile.
    AuthSession refresh(const std::string& refreshToken, std::stop_token stop) const;
    void deleteAccount(const std::string& idToken, std::stop_token stop) const;

    const CloudConfig& config() const { return m_config; }

    // Readers of what the service answers, on their own so any bytes can be tried on them.
    // Each throws AuthServiceError ("MALFORMED_REPLY", "USER_NOT_FOUND") for a reply it cannot
    // use; a session's expiry always lies within a day from now.
    // A sign-up or sign-in reply: the account, its tokens and their expiry.
    static AuthSession sessionFromReply(const nlohmann::json& reply);
    // The token endpoint's reply body: the tokens and their expiry, no account.
    static AuthSession tokensFromReply(const QByteArray& body);
    // An account lookup's reply: its first user.
    static AuthUser userFromLookup(const nlohmann::json& reply);
    // How long before an ID token was issued its account signed in (its "iat" less its
    // "auth_time"), read from the token's claims; nothing for a token without them. A renewed
    // token keeps the time of the sign-in it renews, so this tells a kept sign-in's age
    // without trusting this computer's clock.
    // Ages beyond `signInAgeLimit` read as that limit.
    static std::optional<std::chrono::seconds> signInAgeAtIssue(const std::string& idToken);
    static constexpr std::chrono::seconds signInAgeLimit{366LL * 24 * 3600};
    // The short code of an error body: {"error":{"message":"WEAK_PASSWORD : Password..."}}
    // or, from the token endpoint, {"error":"invalid_grant","error_description":"..."}.
    static std::string serviceCodeOf(const QByteArray& body);

private:
    nlohmann::json post(const QUrl& base, const QString& method, const nlohmann::json& body,
                        std::stop_token stop) const;
    AuthSession passwordSession(const char* method, const std::string& email,
                                const std::string& password, std::stop_token stop) const;
    AuthUser lookup(const std::string& idToken, std::stop_token stop) const;

    CloudConfig m_config;
};

} // namespace varnelle
