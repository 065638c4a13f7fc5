/*
 * Converts an account to and from JSON, with the id required and the other three fields optional.
 * Decoding fills a local value and moves it into `user` last, so a throw midway leaves the
 * caller's account as it was.
 */
#include "core/account/AuthUser.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

void to_json(nlohmann::json& j, const AuthUser& user)
{
    j = nlohmann::json{{"id", user.id}};
    jsoncoding::putOptional(j, "displayName", user.displayName);
    jsoncoding::putOptional(j, "email", user.email);
    jsoncoding::putOptional(j, "photoURL", user.photoURL);
}

void from_json(const nlohmann::json& j, AuthUser& user)
{
    using namespace jsoncoding;
    requireObject(j, "an account");
    AuthUser out;
    out.id = required<std::string>(j, "id");
    out.displayName = optional<std::string>(j, "displayName");
    out.email = optional<std::string>(j, "email");
    out.photoURL = optional<std::string>(j, "photoURL");
    user = std::move(out);
}

} // namespace varnelle
