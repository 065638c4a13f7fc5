/*
 * Builds the texts of the review sheet and its alert from a list of items. The deciding question
 * is which items are already in the Trash, because cleaning deletes those for good while other
 * files can be restored; isDeletedForGood answers it for the row, the name lists and the
 * destination sentence alike. confirmation and confirmationSummary both end with destination, so a
 * change to its wording shows in both. The functions keep no state and depend only on their
 * arguments.
 */
#include "core/scan/CleanupReview.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/HomePath.h"
#include "core/text/LastCopyKept.h"

#include <algorithm>

namespace varnelle {

namespace {

bool anyOfKind(const std::vector<ScanItem>& items, ItemKind kind)
{
    return std::any_of(items.begin(), items.end(),
                       [kind](const ScanItem& i) { return i.kind == kind; });
}

// Adds with saturation, so a huge selection stops at the limit of the type instead of overflowing.
std::int64_t totalBytes(const std::vector<ScanItem>& items)
{
    std::int64_t sum = 0;
    for (const ScanItem& i : items)
        sum = saturatingAdd(sum, i.bytes);
    return sum;
}

std::string sizeWithBytes(std::int64_t bytes)
{
    // The non-breaking space keeps the exact number and its unit on one line when the text wraps.
    return formattedBytes(bytes) + " (" + std::to_string(bytes) + "\u00A0bytes)";
}

std::string countNoun(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " item" : " items");
}

// Items already in the Trash: cleaning them deletes them for good, since moving them to the
// Trash again would free nothing.
bool isDeletedForGood(const ScanItem& item)
{
    return item.kind == ItemKind::trash;
}

std::size_t deletedForGoodCount(const std::vector<ScanItem>& items)
{
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), isDeletedForGood));
}

// "A, B, C and 2 more reviewed items".
std::string someNames(const std::vector<const ScanItem*>& items)
{
    std::string out;
    // Four items give three names and "1 more reviewed item" (4 - 3 = 1); three or fewer are all
    // named, and an empty list gives an empty text.
    const std::size_t named = std::min<std::size_t>(3, items.size());
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0)
            out += ", ";
        out += items[i]->displayName;
    }
    if (items.size() > 3) {
        const std::size_t more = items.size() - 3;
        out += " and " + std::to_string(more) + " more reviewed item" + (more == 1 ? "" : "s");
    }
    return out;
}

} // namespace

// The pieces are joined without separators, so each carries its own space: the startup sentence
// ends with one, the uninstall sentence begins with one.
std::string CleanupReviewCopy::destination(const std::vector<ScanItem>& items)
{
    std::string out;
    if (anyOfKind(items, ItemKind::loginItem))
        out += "Selected startup settings will be disabled; you can enable them again in Login "
               "Items. ";
    const std::size_t forGood = deletedForGoodCount(items);
    // The check for more than 0 matters for an empty list, where 0 == 0 would otherwise claim that
    // everything is already in the Trash.
    if (forGood > 0 && forGood == items.size()) {
        out += "Selected items are already in the Trash, so they are deleted for good and can't "
               "be restored. This frees their space now.";
    } else if (forGood > 0) {
        // For three items with one in the Trash this reads "1 item is already in the Trash, so it
        // is deleted for good", followed by what happens to the others.
        out += countNoun(forGood) + (forGood == 1 ? " is" : " are") + " already in the Trash, so " +
               (forGood == 1 ? "it is" : "they are") +
               " deleted for good and can't be restored. The other selected files move to "
               "Trash and can be restored there. Their disk space is not freed until Trash is "
               "emptied separately.";
    } else {
        out += "Selected files move to Trash and can be restored there. Disk space is not freed "
               "until Trash is emptied separately.";
    }
    if (anyOfKind(items, ItemKind::application))
        out += " Uninstall moves only the app to the Trash. Its saved data — caches, "
               "preferences, support files — is kept.";
    return out;
}

std::string CleanupReviewCopy::confirmation(const std::vector<ScanItem>& items)
{
    // Holds pointers into items rather than copies; they are used only within this call, while the
    // caller's vector is alive.
    std::vector<const ScanItem*> all, forGood;
    for (const ScanItem& item : items) {
        all.push_back(&item);
        if (isDeletedForGood(item))
            forGood.push_back(&item);
    }
    std::string out = someNames(all);
    out += "\n" + countNoun(items.size()) + ", " + sizeWithBytes(totalBytes(items)) + ".\n";
    // Names them only in a mixed selection: when all items are deleted for good, destination says
    // so for the whole list.
    if (!forGood.empty() && forGood.size() < items.size())
        out += "Deleted for good: " + someNames(forGood) + ".\n";
    out += destination(items);
    return out;
}

// Follows confirmation with spaces in place of line breaks. The items deleted for good are still
// named when only some are, as that is what sets them apart.
std::string CleanupReviewCopy::confirmationSummary(const std::vector<ScanItem>& items)
{
    std::vector<const ScanItem*> forGood;
    for (const ScanItem& item : items)
        if (isDeletedForGood(item))
            forGood.push_back(&item);
    std::string out = countNoun(items.size()) + ", " + sizeWithBytes(totalBytes(items)) + ". ";
    if (!forGood.empty() && forGood.size() < items.size())
        out += "Deleted for good: " + someNames(forGood) + ". ";
    return out + destination(items);
}

std::string CleanupReviewCopy::rowDetail(const ScanItem& item)
{
    auto out = std::string(title(item.kind)) + " · " + sizeWithBytes(item.bytes);
    if (isDeletedForGood(item))
        out += " · Deleted for good";
    return out;
}

std::string CleanupReviewCopy::location(const ScanItem& item, std::string_view home)
{
    const auto folder = HomePath::folderOf(item.path, home);
    // An empty folder must give an empty text, not a lone "In ".
    return folder.empty() ? std::string() : "In " + folder;
}

std::string CleanupReviewCopy::total(const std::vector<ScanItem>& selected)
{
    return "Selected: " + countNoun(selected.size()) + " · " + sizeWithBytes(totalBytes(selected));
}

} // namespace varnelle
