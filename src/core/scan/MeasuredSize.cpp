/*
 * Formats byte counts with a marker when the count is a floor, and finds whether a sum of items
 * inherits that marker.
 */
#include "core/scan/MeasuredSize.h"

#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle {

std::string MeasuredSize::text(std::int64_t bytes, bool isLowerBound)
{
    return (isLowerBound ? "at least " : "") + formattedBytes(bytes);
}

std::string MeasuredSize::text(const ScanItem& item)
{
    return text(item.bytes, item.isLowerBound);
}

std::string MeasuredSize::compact(const ScanItem& item)
{
    return (item.isLowerBound ? "\u2265 " : "") + formattedBytes(item.bytes);
}

bool MeasuredSize::anyLowerBound(const std::vector<ScanItem>& items)
{
    // A lower-bound item outside the total can't affect the sum, so it is ignored; an empty list
    // gives false.
    return std::ranges::any_of(
        items, [](const ScanItem& item) { return item.countsTowardTotal && item.isLowerBound; });
}

bool MeasuredSize::anyLowerBound(const std::vector<ScanCategory>& categories)
{
    // The inner call picks the item-list overload, and the search ends at the first match.
    return std::ranges::any_of(
        categories, [](const ScanCategory& category) { return anyLowerBound(category.items); });
}

} // namespace varnelle
