/*
 * Turns what is known of a volume into a connection kind, and converts kinds to and from JSON by
 * raw name. One table serves both directions: it is indexed when writing and searched when
 * reading.
 */
#include "core/disk/DiskConnectionKind.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

// rawValue and label index the table by the enum's number. With the network and unknown rows
// swapped, a network volume would be stored as "unknown".
static_assert(
    [] {
        for (std::size_t i = 0; i < kDiskConnectionKinds.size(); ++i)
            if (static_cast<std::size_t>(kDiskConnectionKinds[i].value) != i)
                return false;
        return true;
    }(),
    "kDiskConnectionKinds must list the kinds in declaration order");

std::optional<DiskConnectionKind> diskConnectionKindFromRaw(std::string_view raw)
{
    for (const auto& entry : kDiskConnectionKinds)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

DiskConnectionKind classifyDiskConnection(std::optional<bool> isInternal,
                                          std::optional<bool> isRemovable,
                                          std::optional<bool> isEjectable, bool isNetwork)
{
    if (isNetwork)
        return DiskConnectionKind::network;
    if (!isInternal)
        return DiskConnectionKind::unknown;
    // Reached only when isInternal is known. Absent flags count as false here, so isInternal =
    // true with both others absent gives internalFixed.
    const bool removable = isRemovable.value_or(false) || isEjectable.value_or(false);
    if (*isInternal)
        return removable ? DiskConnectionKind::internalRemovable
                         : DiskConnectionKind::internalFixed;
    return removable ? DiskConnectionKind::externalRemovable : DiskConnectionKind::externalFixed;
}

void to_json(nlohmann::json& j, DiskConnectionKind kind)
{
    j = std::string(rawValue(kind));
}

void from_json(const nlohmann::json& j, DiskConnectionKind& kind)
{
    kind = jsoncoding::decodeEnum(j, "connection kind", diskConnectionKindFromRaw);
}

} // namespace varnelle
