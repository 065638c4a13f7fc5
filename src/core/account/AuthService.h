#pragma once

#include "core/account/AuthUser.h"

#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

// The optional account. The sign-in calls block until the flow ends; make them on a worker.
// They throw CancellationError when stopped, or the service's own error.
class AuthService {
public:
    // The ways of signing in that can work in this copy. One that cannot is offered disabled,
    // and `note`, when present, says why before anyone clicks.
    struct SignInMethods {
        bool email = true;
        bool google = true;
        bool apple = true;
        std::optional<std::string> note;
    };

    virtual ~AuthService() = default;

    virtual SignInMethods signInMethods() const { return {}; }

    virtual std::optional<AuthUser> currentUser() const = 0;
    virtual AuthUser signInWithGoogle(std::stop_token stop) = 0;
    virtual AuthUser signInWithApple(std::stop_token stop) = 0;
    virtual AuthUser signIn(const std::string& email, const std::string& password,
                            std::stop_token stop) = 0;
    virtual AuthUser registerAccount(const std::string& email, const std::string& password,
                                     std::stop_token stop) = 0;
    virtual void signOut() = 0;
    virtual void deleteAccount(std::stop_token stop) = 0;
};

} // namespace varnelle
