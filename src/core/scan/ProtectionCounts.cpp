/*
 * Tallies all items in one pass; the groups overlap, so they need not add up to the full count.
 */
#include "core/scan/ProtectionCounts.h"

namespace varnelle {

ProtectionCounts protectionCounts(const std::vector<ScanCategory>& categories)
{
    ProtectionCounts counts;
    for (const auto& category : categories)
        for (const auto& item : category.items) {
            ++counts.all;
            const bool threat = item.kind == ItemKind::threat;
            if (threat)
                ++counts.threats;
            if (item.kind == ItemKind::privacyTrace)
                ++counts.traces;
            // A removable threat adds to toResolve, a fixed one to neither count, and a privacy
            // trace that can't be removed to toRecognise.
            if (item.isRemovable && (threat || item.kind == ItemKind::privacyTrace))
                ++counts.toResolve;
            else if (!threat && !item.isRemovable)
                ++counts.toRecognise;
        }
    return counts;
}

} // namespace varnelle
