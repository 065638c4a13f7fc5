#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

// The signed-in account as the document stores need it: whose collection, and a token the
// document service accepts.
struct SignedInToken {
    std::string userId;
    std::string idToken;
};

class AccountSession {
public:
    virtual ~AccountSession() = default;
    // Nothing when nobody is signed in; renews the token when it is about to expire.
    virtual std::optional<SignedInToken> signedIn(std::stop_token stop) = 0;
};

} // namespace varnelle
