#pragma once

#include "core/scan/ScanCategory.h"

#include <cstdint>
#include <vector>

namespace varnelle {

// What a protection scan found, counted once for every page that tells it: the overview's tile
// and the section's own verdict say the same numbers in the same words.
struct ProtectionCounts {
    // Startup items that show a warning sign, removable or not.
    std::int64_t threats = 0;
    std::int64_t traces = 0;
    // Warning signs and privacy traces that can be dealt with now.
    std::int64_t toResolve = 0;
    // Items listed only to be recognised: no warning sign, nothing to remove.
    std::int64_t toRecognise = 0;
    std::int64_t all = 0;

    bool operator==(const ProtectionCounts&) const = default;
};

ProtectionCounts protectionCounts(const std::vector<ScanCategory>& categories);

} // namespace varnelle
