#pragma once

#include "core/base/CompactText.h"
#include "core/base/Hashing.h"
#include "core/base/OptionalText.h"
#include "core/scan/ItemKind.h"

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One found thing that can be shown, selected and, if removable, moved to the Trash. A disk-map
// level holds one per child of a folder, which may be hundreds of thousands: the id, the path
// and the name (all set whole, never edited in place) and the texts that most items lack each
// take the room of a pointer, and the fields pack without padding.
struct ScanItem {
    CompactText id;
    CompactText path;
    CompactText displayName;
    std::int64_t bytes = 0;
    ItemKind kind = ItemKind::other;
    bool isSelectedByDefault = false;
    bool isRemovable = false;
    OptionalText detail;
    // Whether `bytes` is added into the measured totals of its category.
    bool countsTowardTotal = true;
    // False marks a placeholder size that has not been measured.
    bool isSizeMeasured = true;
    // True when `bytes` is only a lower bound: the measuring was cut short (a cap, an
    // unreadable folder or a stop), so there is more than it says.
    bool isLowerBound = false;
    OptionalText version;

    bool operator==(const ScanItem&) const = default;
};

// JSON with the field names as keys; the two trailing flags read as true when missing or null,
// isLowerBound (written only when true) as false.
void to_json(nlohmann::json& j, const ScanItem& item);
void from_json(const nlohmann::json& j, ScanItem& item);

} // namespace varnelle

template <> struct std::hash<varnelle::ScanItem> {
    std::size_t operator()(const varnelle::ScanItem& i) const noexcept
    {
        return varnelle::hashAll(i.id, i.path, i.displayName, i.bytes, i.kind,
                                 i.isSelectedByDefault, i.isRemovable, i.detail,
                                 i.countsTowardTotal, i.isSizeMeasured, i.isLowerBound, i.version);
    }
};
