#pragma once

#include "core/base/Hashing.h"

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The signed-in account.
struct AuthUser {
    // The account's identifier at the authentication service; always present.
    std::string id;
    std::optional<std::string> displayName;
    std::optional<std::string> email;
    // The address of the account's picture.
    std::optional<std::string> photoURL;

    bool operator==(const AuthUser&) const = default;
};

void to_json(nlohmann::json& j, const AuthUser& user);
void from_json(const nlohmann::json& j, AuthUser& user);

} // namespace varnelle

template <> struct std::hash<varnelle::AuthUser> {
    std::size_t operator()(const varnelle::AuthUser& u) const noexcept
    {
        return varnelle::hashAll(u.id, u.displayName, u.email, u.photoURL);
    }
};
