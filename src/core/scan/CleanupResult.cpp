/*
 * Turns the outcome of a clean into a text for the user, a filtered category list and JSON. Bytes
 * moved to the Trash and bytes freed are held in separate fields, because moved files still take
 * their space; processedBytes adds the two. retainingUnremoved works from the set that
 * completedItemIDs builds, so it depends on removedItemIDs having been filled in. The two JSON
 * functions are a pair and must keep the same key names.
 */
#include "core/scan/CleanupResult.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"
#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle {

std::int64_t CleanupResult::processedBytes() const
{
    return saturatingAdd(reclaimedBytes, movedBytes.value_or(0));
}

std::unordered_set<std::string> CleanupResult::completedItemIDs() const
{
    // An absent list gives an empty set, and retainingUnremoved then takes nothing out.
    if (!removedItemIDs)
        return {};
    return {removedItemIDs->begin(), removedItemIDs->end()};
}

// Joins up to four pieces in a fixed order: the stop notice, what happened to the items, how many
// were already gone, and how many issues there were. An absent movedToTrash counts as false.
std::string CleanupResult::summary() const
{
    const bool trashed = movedToTrash.value_or(false);
    std::string out;
    if (wasCancelled())
        out += "Stopped. ";
    const auto part = [&out](std::string_view verb, std::int64_t count, std::int64_t bytes,
                             std::string_view after = {}) {
        out += verb;
        out += ": ";
        out += std::to_string(count);
        out += count == 1 ? " item" : " items";
        out += ", ";
        out += formattedBytes(bytes);
        out += after;
        out += ".";
    };
    // Items already gone were neither moved nor deleted: they are told apart below.
    const std::int64_t gone = std::max<std::int64_t>(0, goneItemCount.value_or(0));
    // With movedToTrash true, removedItemCount 4, goneItemCount 1 and movedItemCount 2, handled is
    // 3: two items are told as moved, 3 - 2 = 1 as deleted for good, and one as already gone.
    const std::int64_t handled = removedItemCount - gone;
    // A run that handled nothing but has no errors and no gone items does not enter here; it falls
    // through to a plain count of 0 items.
    if (handled == 0 && (!errors.empty() || gone > 0)) {
        // Every item failed or was gone: nothing went to the Trash, whatever way it was meant
        // to go. A deletion for good that stopped part-way still freed what it deleted.
        out += "Nothing was moved to the Trash or deleted";
        if (reclaimedBytes > 0)
            out += " whole. Deleted for good in part: " + formattedBytes(reclaimedBytes) + " freed";
        out += ".";
    } else if (trashed && movedItemCount && *movedItemCount < handled) {
        // What moved to the Trash still takes its space; only what was deleted is freed.
        part("Moved to Trash", *movedItemCount, movedBytes.value_or(0));
        out += ' ';
        part("Deleted for good", handled - *movedItemCount, reclaimedBytes, " freed");
    } else {
        // All items went the same way: the moved bytes are shown when they were recorded for a
        // Trash run, otherwise reclaimedBytes is used.
        part(trashed ? "Moved to Trash" : "Removed", handled,
             trashed && movedBytes ? *movedBytes : reclaimedBytes);
    }
    if (gone > 0)
        out += " " + std::to_string(gone) +
               (gone == 1 ? " item was already gone." : " items were already gone.");
    if (!errors.empty()) {
        const bool one = errors.size() == 1;
        out += " " + std::to_string(errors.size());
        out += one ? " issue needs review." : " issues need review.";
    }
    return out;
}

std::vector<ScanCategory>
CleanupResult::retainingUnremoved(const std::vector<ScanCategory>& categories) const
{
    const auto completed = completedItemIDs();
    if (completed.empty())
        return categories;
    // The caller's list stays untouched; only the item vectors inside this copy shrink.
    auto out = categories;
    for (auto& category : out)
        std::erase_if(category.items,
                      [&](const ScanItem& item) { return completed.contains(item.id); });
    return out;
}

void to_json(nlohmann::json& j, const CleanupResult& result)
{
    j = nlohmann::json{
        {"id", jsoncoding::uuidToJson(result.id)},     {"categoryIds", result.categoryIds},
        {"removedItemCount", result.removedItemCount}, {"reclaimedBytes", result.reclaimedBytes},
        {"finishedAt", dateToJson(result.finishedAt)}, {"errors", result.errors},
    };
    jsoncoding::putOptional(j, "removedItemIDs", result.removedItemIDs);
    jsoncoding::putOptional(j, "cancelled", result.cancelled);
    jsoncoding::putOptional(j, "movedToTrash", result.movedToTrash);
    jsoncoding::putOptional(j, "movedBytes", result.movedBytes);
    jsoncoding::putOptional(j, "movedItemCount", result.movedItemCount);
    jsoncoding::putOptional(j, "goneItemCount", result.goneItemCount);
}

void from_json(const nlohmann::json& j, CleanupResult& result)
{
    using namespace jsoncoding;
    requireObject(j, "a cleanup result");
    // Everything is read into a local first, so an exception on a bad field leaves result as it
    // was.
    CleanupResult out;
    out.id = requiredUuid(j, "id");
    out.categoryIds = required<std::vector<std::string>>(j, "categoryIds");
    out.removedItemCount = required<std::int64_t>(j, "removedItemCount");
    out.reclaimedBytes = required<std::int64_t>(j, "reclaimedBytes");
    out.finishedAt = requiredDate(j, "finishedAt");
    out.errors = required<std::vector<std::string>>(j, "errors");
    out.removedItemIDs = optional<std::vector<std::string>>(j, "removedItemIDs");
    out.cancelled = optional<bool>(j, "cancelled");
    out.movedToTrash = optional<bool>(j, "movedToTrash");
    out.movedBytes = optional<std::int64_t>(j, "movedBytes");
    out.movedItemCount = optional<std::int64_t>(j, "movedItemCount");
    out.goneItemCount = optional<std::int64_t>(j, "goneItemCount");
    result = std::move(out);
}

} // namespace varnelle
