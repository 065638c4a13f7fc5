#pragma once

#include "core/health/QuickActionOutcome.h"
#include "core/scan/ScanItem.h"

#include <stop_token>
#include <vector>

namespace varnelle {

// The one-tap actions of the health overview. Each blocks while it works: call it on a worker.
// Throws CancellationError when stopped, or the implementer's error.
class HalvornActions {
public:
    virtual ~HalvornActions() = default;

    // The items a tune-up would move to the Trash.
    virtual std::vector<ScanItem> planTuneUp(std::stop_token stop) = 0;
    virtual QuickActionOutcome performTuneUp(const std::vector<ScanItem>& approved,
                                             std::stop_token stop) = 0;
    virtual QuickActionOutcome performSecurityCheck(std::stop_token stop) = 0;
};

} // namespace varnelle
