#pragma once

#include "core/base/Saturating.h"
#include "core/scan/ScanItem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnelle {

// What a one-tap action of the health overview did.
struct QuickActionOutcome {
    // One sentence for the person.
    std::string summary;
    // Freed outright.
    std::int64_t reclaimedBytes = 0;
    // Moved to the Trash.
    std::int64_t movedBytes = 0;
    std::int64_t itemCount = 0;
    // Items still left for the person to resolve.
    std::vector<ScanItem> remediableItems;
    // Failure texts, shown unchanged.
    std::vector<std::string> errors;
    // The ids of the found items it removed or moved, so results that list them can let go.
    std::vector<std::string> removedItemIDs;

    std::int64_t processedBytes() const { return saturatingAdd(reclaimedBytes, movedBytes); }
};

} // namespace varnelle
