/*
 * Splits the removable items of a scan into safe and review lists and sums each. isSafe() is the
 * single test: isReview() takes the removable items it rejects, so no item lands in both lists.
 * collect() applies either test in category and item order, and the byte totals are sums over
 * those same lists.
 */
#include "core/scan/SafeCleanClassifier.h"

#include "core/base/Saturating.h"

#include <algorithm>

namespace varnelle::SafeCleanClassifier {

namespace {

template <typename Keep>
std::vector<ScanItem> collect(const std::vector<ScanCategory>& categories, Keep keep)
{
    std::vector<ScanItem> out;
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (keep(item))
                out.push_back(item);
    return out;
}

std::int64_t sum(const std::vector<ScanItem>& items)
{
    std::int64_t total = 0;
    for (const auto& item : items)
        total = saturatingAdd(total, item.bytes);
    return total;
}

bool isReview(const ScanItem& item)
{
    return item.isRemovable && !isSafe(item);
}

} // namespace

bool isSafe(const ScanItem& item)
{
    // All three conditions must hold: a removable cache item not selected by default goes to
    // review, as does a selected trash item.
    return item.isRemovable && item.isSelectedByDefault &&
           std::find(tierAKinds.begin(), tierAKinds.end(), item.kind) != tierAKinds.end();
}

std::vector<ScanItem> safeItems(const std::vector<ScanCategory>& categories)
{
    return collect(categories, isSafe);
}

std::vector<ScanItem> reviewItems(const std::vector<ScanCategory>& categories)
{
    return collect(categories, isReview);
}

std::int64_t safeBytes(const std::vector<ScanCategory>& categories)
{
    return sum(safeItems(categories));
}

std::int64_t reviewBytes(const std::vector<ScanCategory>& categories)
{
    return sum(reviewItems(categories));
}

} // namespace varnelle::SafeCleanClassifier
