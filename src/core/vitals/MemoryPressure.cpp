/*
 * Converts pressure levels to and from their raw names, which are also their JSON form.
 */
#include "core/vitals/MemoryPressure.h"

#include "core/base/Errors.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnelle {

// rawValue() and label() index the table by the enum's number; a misplaced row would silently name
// the wrong level, so the build stops instead.
static_assert(
    [] {
        for (std::size_t i = 0; i < kMemoryPressures.size(); ++i)
            if (static_cast<std::size_t>(kMemoryPressures[i].value) != i)
                return false;
        return true;
    }(),
    "kMemoryPressures must list the levels in declaration order");

std::optional<MemoryPressure> memoryPressureFromRaw(std::string_view raw)
{
    for (const auto& entry : kMemoryPressures)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, MemoryPressure pressure)
{
    j = std::string(rawValue(pressure));
}

void from_json(const nlohmann::json& j, MemoryPressure& pressure)
{
    if (!j.is_string())
        throw DecodingError("a memory-pressure level must be a string");
    const auto parsed = memoryPressureFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown memory-pressure level: " + j.get<std::string>());
    // Assigned only after both checks, so a throw leaves the caller's value as it was.
    pressure = *parsed;
}

} // namespace varnelle
