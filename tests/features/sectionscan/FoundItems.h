#pragma once

#include "core/scan/ScanCategory.h"

#include <optional>
#include <string>
#include <vector>

namespace varnelle::test {

// A found item as the scans report one; removable and selected by default unless told.
inline ScanItem foundItem(std::string id, std::int64_t bytes, ItemKind kind = ItemKind::cache,
                          bool removable = true, bool byDefault = true)
{
    ScanItem i;
    i.id = id;
    i.path = "/home/p/.cache/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.kind = kind;
    i.isRemovable = removable;
    i.isSelectedByDefault = byDefault;
    return i;
}

// A category titled with its id.
inline ScanCategory foundCategory(std::string id, std::vector<ScanItem> items,
                                  Section section = Section::cleanup,
                                  std::optional<std::string> notScannedReason = std::nullopt)
{
    ScanCategory c;
    c.id = id;
    c.title = std::move(id);
    c.section = section;
    c.items = std::move(items);
    c.notScannedReason = std::move(notScannedReason);
    return c;
}

} // namespace varnelle::test
