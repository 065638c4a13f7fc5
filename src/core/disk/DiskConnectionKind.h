#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// How a volume is attached. Stored and sent as the case name.
enum class DiskConnectionKind {
    internalFixed,
    internalRemovable,
    externalFixed,
    externalRemovable,
    network,
    unknown,
};

struct DiskConnectionKindInfo {
    DiskConnectionKind value;
    std::string_view rawValue;
    std::string_view label;
};

inline constexpr std::array<DiskConnectionKindInfo, 6> kDiskConnectionKinds{{
    {DiskConnectionKind::internalFixed, "internalFixed", "Internal"},
    {DiskConnectionKind::internalRemovable, "internalRemovable", "Internal (removable)"},
    {DiskConnectionKind::externalFixed, "externalFixed", "External (fixed)"},
    {DiskConnectionKind::externalRemovable, "externalRemovable",
     "External / removable (USB, SD, etc.)"},
    {DiskConnectionKind::network, "network", "Network"},
    {DiskConnectionKind::unknown, "unknown", "Unknown"},
}};

constexpr std::string_view rawValue(DiskConnectionKind k)
{
    return kDiskConnectionKinds[static_cast<std::size_t>(k)].rawValue;
}
constexpr std::string_view label(DiskConnectionKind k)
{
    return kDiskConnectionKinds[static_cast<std::size_t>(k)].label;
}

std::optional<DiskConnectionKind> diskConnectionKindFromRaw(std::string_view raw);

// The kind from what is known of a volume (an absent flag is unknown, not false): network
// first; an unknown internal state gives `unknown`; removable or ejectable makes it removable.
DiskConnectionKind classifyDiskConnection(std::optional<bool> isInternal,
                                          std::optional<bool> isRemovable,
                                          std::optional<bool> isEjectable, bool isNetwork);

void to_json(nlohmann::json& j, DiskConnectionKind kind);
void from_json(const nlohmann::json& j, DiskConnectionKind& kind);

} // namespace varnelle
