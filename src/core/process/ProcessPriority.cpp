/*
 * Converts priorities to and from JSON strings, taking the spelling for both directions from
 * kProcessPriorities.
 */
#include "core/process/ProcessPriority.h"

#include "core/base/Errors.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnelle {

std::optional<ProcessPriority> processPriorityFromRaw(std::string_view raw)
{
    for (const auto& entry : kProcessPriorities)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, ProcessPriority priority)
{
    j = std::string(rawValue(priority));
}

void from_json(const nlohmann::json& j, ProcessPriority& priority)
{
    // Tested before get_ref, which would otherwise raise the JSON library's own type error in
    // place of a DecodingError.
    if (!j.is_string())
        throw DecodingError("a process priority must be a string");
    const auto parsed = processPriorityFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown process priority: " + j.get<std::string>());
    // Reached only after both checks, so a failed read leaves the caller's value untouched.
    priority = *parsed;
}

} // namespace varnelle
