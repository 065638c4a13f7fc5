#pragma once

#include "core/health/HalvornActions.h"
#include "core/health/QuickActionOutcome.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// Planning, confirming, running and reporting a tune-up (the safe clean without review).
namespace TuneUp {

// The only outcome of a run: it finished, with what it did.
struct RunResult {
    QuickActionOutcome finished;
};

// "Tune-up: nothing to reclaim — your Mac is already tidy."
std::string nothingToReclaimMessage();

// Exactly the safe items of the categories.
std::vector<ScanItem> plan(const std::vector<ScanCategory>& categories);

// The approved items that are safe, in their given order.
std::vector<ScanItem> confirmedSafe(const std::vector<ScanItem>& approved);

// The report of a clean that a tune-up ran.
QuickActionOutcome outcome(const CleanupResult& result);

// Filters the approved items and, when any is safe, has the engine perform the tune-up; its
// failure passes to the caller unchanged. Blocks while the engine works: call it on a worker.
RunResult run(const std::vector<ScanItem>& approved, HalvornActions& actions, std::stop_token stop);

} // namespace TuneUp

} // namespace varnelle
