/*
 * Turns a category's raw wire name into its enum value by scanning the shared table for it.
 */
#include "helper/PrivilegedCleanupCategory.h"

namespace varnelle {

std::optional<PrivilegedCleanupCategory> privilegedCleanupCategoryFromRaw(std::string_view raw)
{
    for (const auto& entry : kPrivilegedCleanupCategories)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

} // namespace varnelle
