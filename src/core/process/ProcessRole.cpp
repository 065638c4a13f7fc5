/*
 * Verifies the role table at compile time and converts roles to and from their raw names, alone
 * and as JSON.
 */
#include "core/process/ProcessRole.h"

#include "core/base/Errors.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnelle {

// The header's lookups use the role's number as the row index. If the window and gpu rows changed
// places, label(ProcessRole::window) would answer "Graphics"; this stops the build instead.
static_assert(
    [] {
        for (std::size_t i = 0; i < kProcessRoles.size(); ++i)
            if (static_cast<std::size_t>(kProcessRoles[i].value) != i)
                return false;
        return true;
    }(),
    "kProcessRoles must list the roles in declaration order");

std::optional<ProcessRole> processRoleFromRaw(std::string_view raw)
{
    for (const auto& entry : kProcessRoles)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

std::array<ProcessRole, 12> allProcessRoles()
{
    std::array<ProcessRole, 12> out{};
    for (std::size_t i = 0; i < kProcessRoles.size(); ++i)
        out[i] = kProcessRoles[i].value;
    return out;
}

void to_json(nlohmann::json& j, ProcessRole role)
{
    j = std::string(rawValue(role));
}

void from_json(const nlohmann::json& j, ProcessRole& role)
{
    // Both failures surface as a DecodingError, and the output is assigned only once the name is
    // known.
    if (!j.is_string())
        throw DecodingError("a process role must be a string");
    const auto parsed = processRoleFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown process role: " + j.get<std::string>());
    role = *parsed;
}

} // namespace varnelle
