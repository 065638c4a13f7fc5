/*
 * Plans a tune-up, runs it and words its result. plan() picks the safe items from scan categories;
 * run() takes the approved list, filters it again and hands the rest to the actions object.
 * outcome() turns a cleanup result into the summary and counts. Because run() calls performTuneUp,
 * which blocks, it belongs on a worker.
 */
#include "core/health/TuneUp.h"

#include "core/scan/SafeCleanClassifier.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle::TuneUp {

namespace {

std::string counted(std::int64_t n)
{
    return std::to_string(n) + (n == 1 ? " item" : " items");
}

} // namespace

std::string nothingToReclaimMessage()
{
    return "Tune-up: nothing to reclaim \u2014 your " + std::string(AppConfig::deviceNoun) +
           " is already tidy.";
}

std::vector<ScanItem> plan(const std::vector<ScanCategory>& categories)
{
    return SafeCleanClassifier::safeItems(categories);
}

// Tests each approved item anew rather than relying on the plan, so an item that isSafe refuses
// never reaches performTuneUp. The approved order is kept.
std::vector<ScanItem> confirmedSafe(const std::vector<ScanItem>& approved)
{
    std::vector<ScanItem> out;
    for (const auto& item : approved)
        if (SafeCleanClassifier::isSafe(item))
            out.push_back(item);
    return out;
}

QuickActionOutcome outcome(const CleanupResult& result)
{
    // A result without a moved size counts as 0 bytes.
    const auto moved = result.movedBytes.value_or(0);
    // Items gone before the tune-up came to them were not moved: they are said apart.
    const auto gone = std::max<std::int64_t>(0, result.goneItemCount.value_or(0));
    // The removed count includes items already gone. With 5 removed and 2 gone, the summary says 3
    // items moved and adds "2 items were already gone."; with 2 and 2 it says nothing was moved,
    // then mentions the 2.
    const auto n = result.removedItemCount - gone;
    QuickActionOutcome out;
    out.summary = n != 0 ? "Tune-up moved " + formattedBytes(moved) + " to Trash across " +
                               counted(n) + ". Empty Trash later to free that space."
                         : "Tune-up: nothing was moved to the Trash.";
    if (gone > 0)
        out.summary += " " + counted(gone) + (gone == 1 ? " was" : " were") + " already gone.";
    const auto errors = static_cast<std::int64_t>(result.errors.size());
    if (errors >= 1)
        out.summary += " " + counted(errors) + " need review.";
    // Reclaimed and moved bytes stay apart, as moved items still take up space until the Trash is
    // emptied.
    out.reclaimedBytes = result.reclaimedBytes;
    out.movedBytes = moved;
    out.itemCount = n;
    out.errors = result.errors;
    out.removedItemIDs = result.removedItemIDs.value_or(std::vector<std::string>{});
    return out;
}

RunResult run(const std::vector<ScanItem>& approved, HalvornActions& actions, std::stop_token stop)
{
    const auto confirmed = confirmedSafe(approved);
    // With nothing left to move, the actions object is not called and the outcome carries only a
    // message, its counts staying 0.
    if (confirmed.empty()) {
        QuickActionOutcome nothing;
        nothing.summary = nothingToReclaimMessage();
        return {nothing};
    }
    return {actions.performTuneUp(confirmed, std::move(stop))};
}

} // namespace varnelle::TuneUp
