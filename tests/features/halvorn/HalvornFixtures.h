/*
 * Builds scan items, and the categories that hold them, from plain values, so tests can script
 * findings without reading a disk.
 */
#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <string>
#include <vector>

namespace varnelle::test {

// A found item under a made-up home; removable and selected unless told otherwise.
inline ScanItem halvornItem(std::string id, ItemKind kind, std::int64_t bytes,
                            bool removable = true, bool selected = true)
{
    ScanItem i;
    i.id = id;
    // Derived from the id: "cache" gives "/home/person/cache".
    i.path = "/home/person/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.kind = kind;
    i.isRemovable = removable;
    i.isSelectedByDefault = selected;
    return i;
}

inline ScanCategory halvornCategory(std::string id, Section section, std::vector<ScanItem> items)
{
    ScanCategory c;
    c.id = std::move(id);
    c.section = section;
    // Copied from the field, since the parameter has already been moved from.
    c.title = c.id;
    c.items = std::move(items);
    return c;
}

} // namespace varnelle::test
