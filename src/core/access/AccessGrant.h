#pragma once

#include "core/base/Hashing.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One kind of access the application can ask the person for, and whether it is given.
struct AccessGrant {
    enum class Scope { home, applications, fullDiskAccess };

    Scope scope = Scope::home;
    bool isGranted = false;
    std::string title;
    std::string reason;
    std::string benefit;
    // A folder path, or where in the system settings the access is given.
    std::string suggestedPath;

    // The scope's raw value.
    std::string id() const;

    bool operator==(const AccessGrant&) const = default;
};

struct AccessScopeInfo {
    AccessGrant::Scope value;
    std::string_view rawValue;
    bool opensSystemSettings;
};

inline constexpr std::array<AccessScopeInfo, 3> kAccessScopes{{
    {AccessGrant::Scope::home, "home", false},
    {AccessGrant::Scope::applications, "applications", false},
    {AccessGrant::Scope::fullDiskAccess, "fullDiskAccess", true},
}};

constexpr std::string_view rawValue(AccessGrant::Scope scope)
{
    return kAccessScopes[static_cast<std::size_t>(scope)].rawValue;
}

// True only for full disk access, the one grant given outside a folder chooser.
constexpr bool opensSystemSettings(AccessGrant::Scope scope)
{
    return kAccessScopes[static_cast<std::size_t>(scope)].opensSystemSettings;
}

std::optional<AccessGrant::Scope> accessScopeFromRaw(std::string_view raw);
std::array<AccessGrant::Scope, 3> allAccessScopes();

void to_json(nlohmann::json& j, AccessGrant::Scope scope);
void from_json(const nlohmann::json& j, AccessGrant::Scope& scope);
void to_json(nlohmann::json& j, const AccessGrant& grant);
void from_json(const nlohmann::json& j, AccessGrant& grant);

} // namespace varnelle

template <> struct std::hash<varnelle::AccessGrant::Scope> {
    std::size_t operator()(varnelle::AccessGrant::Scope s) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(s));
    }
};

template <> struct std::hash<varnelle::AccessGrant> {
    std::size_t operator()(const varnelle::AccessGrant& g) const noexcept
    {
        return varnelle::hashAll(g.scope, g.isGranted, g.title, g.reason, g.benefit,
                                 g.suggestedPath);
    }
};
