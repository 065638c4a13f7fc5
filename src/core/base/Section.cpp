/*
 * Converts sections to and from their raw names, with kSections as the source of both directions.
 * Parsing searches the table and gives nullopt for an unknown name, which from_json() turns into a
 * DecodingError before it has touched its target.
 */
#include "core/base/Section.h"

#include "core/base/Errors.h"

#include <nlohmann/json.hpp>

namespace varnelle {

// info() indexes kSections by enum value, so an entry out of place would give a section another
// one's texts; this stops the build instead.
static_assert([] {
    for (std::size_t i = 0; i < kSections.size(); ++i)
        if (static_cast<std::size_t>(kSections[i].value) != i)
            return false;
    return true;
}(), "kSections must list the sections in declaration order");

std::optional<Section> sectionFromRaw(std::string_view raw)
{
    for (const auto& entry : kSections)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

std::array<Section, 12> allSections()
{
    std::array<Section, 12> out{};
    for (std::size_t i = 0; i < kSections.size(); ++i)
        out[i] = kSections[i].value;
    return out;
}

void to_json(nlohmann::json& j, Section section)
{
    j = std::string(rawValue(section));
}

void from_json(const nlohmann::json& j, Section& section)
{
    if (!j.is_string())
        throw DecodingError("a section must be a string");
    const auto parsed = sectionFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown section: " + j.get<std::string>());
    section = *parsed;
}

} // namespace varnelle
