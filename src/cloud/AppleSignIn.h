#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

// What an Apple authorization hands back.
struct AppleCredential {
    // False when the authorization carried another kind of credential.
    bool isAppleID = true;
    // The identity token's bytes; they must be UTF-8 text to be used.
    std::optional<std::string> identityToken;
};

// The system's Sign in with Apple sheet. Blocks until the person answers; throws the
// platform's error (a refusal included) or CancellationError when `stop` is requested.
class AppleSignInProvider {
public:
    virtual ~AppleSignInProvider() = default;
    virtual AppleCredential requestCredential(const std::string& hashedNonce,
                                              std::stop_token stop) = 0;
};

// This computer has no Sign in with Apple; the answer is immediate.
class UnavailableAppleSignIn : public AppleSignInProvider {
public:
    AppleCredential requestCredential(const std::string& hashedNonce,
                                      std::stop_token stop) override;
};

inline constexpr const char* appleUnavailableText =
    "Sign in with Apple isn't available on this computer.";

} // namespace varnelle
