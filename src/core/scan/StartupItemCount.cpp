/*
 * Counts login items in one pass over the categories, without merging duplicates.
 */
#include "core/scan/StartupItemCount.h"

namespace varnelle {

std::int64_t startupItemCount(const std::vector<ScanCategory>& categories)
{
    std::int64_t n = 0;
    for (const auto& category : categories)
        for (const auto& item : category.items) {
            // The path alone excludes nothing: the application's own entry still counts while it
            // is removable.
            const bool ownAndOff =
                std::string_view(item.path) == kOwnLoginItemPath && !item.isRemovable;
            if (item.kind == ItemKind::loginItem && !ownAndOff)
                ++n;
        }
    return n;
}

} // namespace varnelle
