/*
 * Converts a found item to and from JSON and holds its in-memory size to a limit. The writer
 * leaves out keys that carry no information, and the reader fills those gaps with defaults, so the
 * two functions must change together.
 */
#include "core/scan/ScanItem.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

// At this limit 100,000 children take at most about 10.4 MB, not counting text stored elsewhere. A
// new field may need repacking to fit.
static_assert(sizeof(ScanItem) <= 104, "a disk-map level holds one item per child of a folder");

void to_json(nlohmann::json& j, const ScanItem& item)
{
    // This assignment replaces whatever j held, so the optional keys have to be added after it.
    j = nlohmann::json{
        {"id", item.id},
        {"path", item.path},
        {"displayName", item.displayName},
        {"bytes", item.bytes},
        {"kind", item.kind},
        {"isSelectedByDefault", item.isSelectedByDefault},
        {"isRemovable", item.isRemovable},
        {"countsTowardTotal", item.countsTowardTotal},
        {"isSizeMeasured", item.isSizeMeasured},
    };
    if (item.detail)
        j["detail"] = *item.detail;
    if (item.version)
        j["version"] = *item.version;
    if (item.isLowerBound)
        j["isLowerBound"] = true;
}

void from_json(const nlohmann::json& j, ScanItem& item)
{
    using namespace jsoncoding;
    requireObject(j, "a found item");
    // Decode into a fresh value so that a failure leaves the target untouched.
    ScanItem out;
    out.id = required<std::string>(j, "id");
    out.path = required<std::string>(j, "path");
    out.displayName = required<std::string>(j, "displayName");
    out.bytes = required<std::int64_t>(j, "bytes");
    out.kind = required<ItemKind>(j, "kind");
    out.isSelectedByDefault = required<bool>(j, "isSelectedByDefault");
    out.isRemovable = required<bool>(j, "isRemovable");
    out.detail = optional<std::string>(j, "detail");
    // An item without this key counts toward its category's bytes, as it would with the struct's
    // own default.
    out.countsTowardTotal = optional<bool>(j, "countsTowardTotal").value_or(true);
    out.isSizeMeasured = optional<bool>(j, "isSizeMeasured").value_or(true);
    out.isLowerBound = optional<bool>(j, "isLowerBound").value_or(false);
    out.version = optional<std::string>(j, "version");
    item = std::move(out);
}

} // namespace varnelle
