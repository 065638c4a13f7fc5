#pragma once

#include "core/scan/ScanItem.h"

#include <cstddef>
#include <vector>

namespace varnelle {

// Tells ahead of a clean which items of a selection the clean would hold back because they
// are the last copy left of a file, so the review can say so before the person confirms.
class LastCopyChecking {
public:
    virtual ~LastCopyChecking() = default;

    // Indices into `items`, ascending, of the items a clean of exactly `items` would keep.
    virtual std::vector<std::size_t> lastCopiesIn(const std::vector<ScanItem>& items) const = 0;
};

} // namespace varnelle
