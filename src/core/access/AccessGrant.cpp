/*
 * Converts access scopes and whole grants to and from JSON, and scopes to and from their raw
 * strings. Both directions read the one table kAccessScopes: rawValue() indexes it by the enum's
 * number, while accessScopeFromRaw() searches it by text. Decoding a grant goes through the scope
 * decoder, so an unknown scope inside a grant also ends in a DecodingError.
 */
#include "core/access/AccessGrant.h"

#include "core/base/Errors.h"

#include <nlohmann/json.hpp>

namespace varnelle {

// rawValue() and opensSystemSettings() index the table by the enum's number, so a misplaced row
// would answer for another scope; this stops the build instead.
static_assert(
    [] {
        for (std::size_t i = 0; i < kAccessScopes.size(); ++i)
            if (static_cast<std::size_t>(kAccessScopes[i].value) != i)
                return false;
        return true;
    }(),
    "kAccessScopes must list the scopes in declaration order");

std::string AccessGrant::id() const
{
    return std::string(rawValue(scope));
}

std::optional<AccessGrant::Scope> accessScopeFromRaw(std::string_view raw)
{
    for (const auto& entry : kAccessScopes)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

std::array<AccessGrant::Scope, 3> allAccessScopes()
{
    return {AccessGrant::Scope::home, AccessGrant::Scope::applications,
            AccessGrant::Scope::fullDiskAccess};
}

void to_json(nlohmann::json& j, AccessGrant::Scope scope)
{
    j = std::string(rawValue(scope));
}

void from_json(const nlohmann::json& j, AccessGrant::Scope& scope)
{
    // Checked first because get_ref below would otherwise throw the JSON library's own type error.
    if (!j.is_string())
        throw DecodingError("an access scope must be a string");
    const auto parsed = accessScopeFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown access scope: " + j.get<std::string>());
    scope = *parsed;
}

void to_json(nlohmann::json& j, const AccessGrant& grant)
{
    j = {{"scope", grant.scope},     {"isGranted", grant.isGranted},
         {"title", grant.title},     {"reason", grant.reason},
         {"benefit", grant.benefit}, {"suggestedPath", grant.suggestedPath}};
}

void from_json(const nlohmann::json& j, AccessGrant& grant)
{
    // at() throws on a missing key and get() on a wrong type; both leave here as DecodingError.
    try {
        grant.scope = j.at("scope").get<AccessGrant::Scope>();
        grant.isGranted = j.at("isGranted").get<bool>();
        grant.title = j.at("title").get<std::string>();
        grant.reason = j.at("reason").get<std::string>();
        grant.benefit = j.at("benefit").get<std::string>();
        grant.suggestedPath = j.at("suggestedPath").get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError(std::string("an access grant is malformed: ") + e.what());
    }
}

} // namespace varnelle
