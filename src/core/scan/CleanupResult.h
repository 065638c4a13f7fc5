#pragma once

#include "core/base/Hashing.h"
#include "core/scan/ScanCategory.h"
#include "core/settings/JsonDates.h"

#include <QHashFunctions>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// What one clean or tool run did.
struct CleanupResult {
    QUuid id;
    // What was cleaned; the producer decides the form (a clean lists the item kinds involved).
    std::vector<std::string> categoryIds;
    std::int64_t removedItemCount = 0;
    std::int64_t reclaimedBytes = 0;
    Date finishedAt;
    // One plain-language text per failure.
    std::vector<std::string> errors;
    // The ids of the items that were actually removed or moved.
    std::optional<std::vector<std::string>> removedItemIDs;
    std::optional<bool> cancelled;
    std::optional<bool> movedToTrash;
    std::optional<std::int64_t> movedBytes;
    // Of removedItemCount, how many went to the Trash, when the others were deleted for good
    // (items already in the Trash); absent when every item went the same way.
    std::optional<std::int64_t> movedItemCount;
    // Of removedItemCount, how many were gone already when the clean came to them: what was
    // wanted holds, though nothing was moved or deleted for them; absent when none were.
    std::optional<std::int64_t> goneItemCount;

    bool operator==(const CleanupResult&) const = default;

    // reclaimedBytes plus movedBytes, saturating.
    std::int64_t processedBytes() const;
    std::unordered_set<std::string> completedItemIDs() const;
    bool wasCancelled() const { return cancelled.value_or(false); }
    // "Stopped. Moved to Trash: 3 items, 1.2 GB. 1 issue needs review."; with a mixed clean
    // "Moved to Trash: 2 items, 1.2 GB. Deleted for good: 1 item, 40 MB freed."; items gone
    // before the clean came to them are told apart too ("1 item was already gone.").
    std::string summary() const;

    // The categories with every completed item taken out; order, length and every other
    // field unchanged, emptied categories kept.
    std::vector<ScanCategory> retainingUnremoved(const std::vector<ScanCategory>& categories) const;
};

void to_json(nlohmann::json& j, const CleanupResult& result);
void from_json(const nlohmann::json& j, CleanupResult& result);

} // namespace varnelle

template <> struct std::hash<varnelle::CleanupResult> {
    std::size_t operator()(const varnelle::CleanupResult& r) const noexcept
    {
        std::size_t seed = qHash(r.id);
        varnelle::hashCombine(seed, r.categoryIds);
        varnelle::hashCombine(seed, r.removedItemCount);
        varnelle::hashCombine(seed, r.reclaimedBytes);
        varnelle::hashCombine(seed, r.finishedAt);
        varnelle::hashCombine(seed, r.errors);
        varnelle::hashCombine(seed, r.removedItemIDs);
        varnelle::hashCombine(seed, r.cancelled);
        varnelle::hashCombine(seed, r.movedToTrash);
        varnelle::hashCombine(seed, r.movedBytes);
        varnelle::hashCombine(seed, r.movedItemCount);
        varnelle::hashCombine(seed, r.goneItemCount);
        return seed;
    }
};
