#pragma once

#include "core/base/Saturating.h"
#include "core/scan/ScanCategory.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The figure and caption of a result tile for a set of scanned categories.
struct CleanupFigure {
    // A formatted byte count, or "Nothing".
    std::string value;
    std::string caption;
    // 0 when the figure shows review bytes or nothing.
    std::int64_t safeBytes = 0;
    std::int64_t reviewBytes = 0;

    // The caption of a figure still growing during a scan.
    static constexpr std::string_view liveCaption = "found so far";

    // Safe bytes when there are any, else review bytes, else "Nothing".
    static CleanupFigure make(const std::vector<ScanCategory>& categories);

    std::int64_t reclaimableBytes() const { return saturatingAdd(safeBytes, reviewBytes); }
    bool hasSafe() const { return safeBytes > 0; }
    // Anything at all reclaimable, safe or not.
    bool hasReview() const { return reclaimableBytes() > 0; }

    bool operator==(const CleanupFigure&) const = default;
};

} // namespace varnelle
