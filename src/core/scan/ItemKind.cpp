/*
 * Converts item kinds to and from their raw strings by way of kItemKinds, and checks the table's
 * order at compile time.
 */
#include "core/scan/ItemKind.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

// info() indexes the table by enum value, so a misplaced row would give a kind another kind's
// texts; this stops the build instead.
static_assert(
    [] {
        for (std::size_t i = 0; i < kItemKinds.size(); ++i)
            if (static_cast<std::size_t>(kItemKinds[i].value) != i)
                return false;
        return true;
    }(),
    "kItemKinds must list the kinds in declaration order");

std::optional<ItemKind> itemKindFromRaw(std::string_view raw)
{
    for (const auto& entry : kItemKinds)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

std::array<ItemKind, 19> allItemKinds()
{
    std::array<ItemKind, 19> out{};
    for (std::size_t i = 0; i < kItemKinds.size(); ++i)
        out[i] = kItemKinds[i].value;
    return out;
}

void to_json(nlohmann::json& j, ItemKind kind)
{
    j = std::string(rawValue(kind));
}

void from_json(const nlohmann::json& j, ItemKind& kind)
{
    // A throw while decoding leaves the caller's kind unchanged.
    kind = jsoncoding::decodeEnum(j, "item kind", itemKindFromRaw);
}

} // namespace varnelle
