/*
 * Turns scan categories into plain data for display and draws nothing. DuskmapSummary::of makes
 * the sentences, chart segments and tiles from the largest counted items, while
 * DuskmapAdvancedItems::of makes the filter counts, the treemap and the list. Both flatten the
 * categories through allItems and order the result with DuskmapSorts. The functions keep no state
 * and work on copies, so the caller's categories stay as they were.
 */
#include "features/duskmap/DuskmapLayers.h"

#include "core/scan/MeasuredSize.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/HumanScale.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace varnelle {

namespace DuskmapMeasure {

std::int64_t bytes(const std::vector<ScanCategory>& categories)
{
    return measuredBytes(categories);
}

std::pair<std::string, std::string> tile(const std::vector<ScanCategory>& categories)
{
    const std::int64_t measured = bytes(categories);
    // Zero or less gets fixed wording in place of a formatted size.
    if (measured <= 0)
        return {"Nothing", "Nothing to map"};
    return {MeasuredSize::text(measured, MeasuredSize::anyLowerBound(categories)),
            std::string(caption)};
}

} // namespace DuskmapMeasure

std::vector<ScanItem> allItems(const std::vector<ScanCategory>& categories)
{
    std::vector<ScanItem> out;
    for (const ScanCategory& category : categories)
        out.insert(out.end(), category.items.begin(), category.items.end());
    return out;
}

bool isFolder(const ScanItem& item)
{
    // An exact, case-sensitive match; an item with no detail therefore counts as a file.
    return item.detail && *item.detail == "Folder";
}

namespace DuskmapFilter {

std::vector<ScanItem> apply(const std::string& key, const std::vector<ScanItem>& items)
{
    // Any other key, "all" included, passes everything through, so an unknown key hides nothing.
    if (key != "folders" && key != "files")
        return items;
    const bool folders = key == "folders";
    std::vector<ScanItem> out;
    for (const ScanItem& item : items) {
        // One test serves both keys: for "files" the flag is false, and the items for which
        // isFolder is false match it.
        if (isFolder(item) == folders)
            out.push_back(item);
    }
    return out;
}

std::vector<Option> options(const std::vector<ScanItem>& items)
{
    const int all = static_cast<int>(items.size());
    // Files are the remainder, so the two counts add up to the whole: 10 items with 4 folders give
    // 6 files.
    const int folders = static_cast<int>(std::count_if(items.begin(), items.end(), isFolder));
    return {
        {"all", "All", all}, {"folders", "Folders", folders}, {"files", "Files", all - folders}};
}

} // namespace DuskmapFilter

namespace DuskmapSorts {

DuskmapSort fromKey(const std::string& key)
{
    // An unknown key falls back to size.
    return key == "name" ? DuskmapSort::name : DuskmapSort::size;
}

std::string key(DuskmapSort sort)
{
    return sort == DuskmapSort::name ? "name" : "size";
}

std::string title(DuskmapSort sort)
{
    return sort == DuskmapSort::name ? "Name" : "Largest";
}

std::vector<ScanItem> apply(DuskmapSort sort, std::vector<ScanItem> items)
{
    if (sort == DuskmapSort::size) {
        // Items of equal size keep the order they came in.
        std::stable_sort(items.begin(), items.end(),
                         [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
        return items;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QString> names;
    names.reserve(items.size());
    for (const ScanItem& item : items)
        names.push_back(QString::fromStdString(item.displayName));
    // Sorts positions instead of items, so names[i] keeps belonging to items[i] throughout. Names
    // C, A, B give the order 1, 2, 0, and the items are then moved out once each in that order.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return collator.compare(names[a], names[b]) < 0;
    });
    std::vector<ScanItem> out;
    out.reserve(items.size());
    for (std::size_t i : order)
        out.push_back(std::move(items[i]));
    return out;
}

} // namespace DuskmapSorts

DuskmapAdvancedItems DuskmapAdvancedItems::of(const std::vector<ScanCategory>& categories,
                                              const std::string& filter, const std::string& sort)
{
    const std::vector<ScanItem> all = allItems(categories);
    const DuskmapSort order = DuskmapSorts::fromKey(sort);
    std::vector<ScanItem> measured;
    std::vector<ScanItem> unmeasured;
    // The filter returns its own copy, so moving out of it leaves the full set intact for the
    // filter counts below.
    for (ScanItem& item : DuskmapFilter::apply(filter, all))
        (item.isSizeMeasured ? measured : unmeasured).push_back(std::move(item));

    // The largest first, whatever the order asked for; then that order.
    measured = DuskmapSorts::apply(DuskmapSort::size, std::move(measured));
    // Cuts by size first and only then applies the requested order. With a limit of 2, sizes 5, 9
    // and 7 keep 9 and 7 even when sorting by name. The smaller of limit and count keeps the range
    // inside a short list.
    auto largest = [&](std::size_t limit) {
        std::vector<ScanItem> top(measured.begin(),
                                  measured.begin() + std::min(limit, measured.size()));
        return DuskmapSorts::apply(order, std::move(top));
    };

    DuskmapAdvancedItems out;
    // Counted over the unfiltered items, so the numbers do not change with the chosen filter.
    out.filters = DuskmapFilter::options(all);
    out.treemap = largest(treemapLimit);
    out.list = largest(listLimit);
    // Items without a measured size follow the measured ones, outside listLimit, and are left out
    // of the treemap.
    for (ScanItem& item : DuskmapSorts::apply(order, std::move(unmeasured)))
        out.list.push_back(std::move(item));
    return out;
}

DuskmapSummary DuskmapSummary::of(const std::vector<ScanCategory>& categories,
                                  const std::optional<std::string>& folderName)
{
    DuskmapSummary out;
    for (const ScanItem& item : allItems(categories)) {
        if (item.countsTowardTotal)
            out.counted.push_back(item);
    }
    // The headline, the first four tiles and the remainder below all rely on this descending
    // order.
    out.counted = DuskmapSorts::apply(DuskmapSort::size, std::move(out.counted));
    out.total = DuskmapMeasure::bytes(categories);
    out.totalIsLowerBound = MeasuredSize::anyLowerBound(out.counted);

    // The total and its lower-bound flag are already set here; segments and tiles stay empty.
    if (out.counted.empty()) {
        out.headline = "Nothing measurable here.";
        out.support = "Duskmap found no accessible files to chart.";
        return out;
    }
    const ScanItem& biggest = out.counted.front();
    const std::string place = folderName ? "in " + *folderName : "here";
    out.headline = biggest.displayName + " is the biggest thing " + place + ".";
    out.support = "It holds " + MeasuredSize::text(biggest) + " \u2014 " +
                  HumanScale::comparison(biggest.bytes);
    if (auto share = HumanScale::share(biggest.bytes, out.total,
                                       std::string(DuskmapMeasure::sentenceShareLabel)))
        out.support += ", and " + *share;
    out.support += ".";

    const std::size_t shown = std::min<std::size_t>(4, out.counted.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const ScanItem& item = out.counted[i];
        out.segments.push_back(
            {item.id, item.displayName, static_cast<double>(item.bytes), static_cast<int>(i)});
        // The fraction is relative to the biggest item, not to the total: 50 bytes beside a
        // biggest of 200 gives 0.25. A biggest item of zero bytes would mean dividing by zero, so
        // it gives 0.
        double fraction = biggest.bytes >= 1
                              ? static_cast<double>(item.bytes) / static_cast<double>(biggest.bytes)
                              : 0.0;
        fraction = std::clamp(fraction, 0.0, 1.0);
        // When no share can be stated, the tile names the kind of item instead.
        std::string fact =
            HumanScale::share(item.bytes, out.total, std::string(DuskmapMeasure::chipShareLabel))
                .value_or(isFolder(item) ? "folder" : "file");
        out.tiles.push_back({item.id, item.displayName, MeasuredSize::text(item), fraction,
                             std::move(fact), static_cast<int>(i),
                             "Opens the Advanced layer at " + item.displayName});
    }
    // Everything past the first four becomes one segment: sizes 10, 8, 6, 4, 2, 1 leave a rest of
    // 3. It takes the index -1, since 0 to 3 belong to the shown items, and is omitted when the
    // rest adds up to nothing.
    std::int64_t rest = 0;
    for (std::size_t i = 4; i < out.counted.size(); ++i)
        rest += out.counted[i].bytes;
    if (out.counted.size() >= 5 && rest >= 1)
        out.segments.push_back({"rest", "everything else", static_cast<double>(rest), -1});
    return out;
}

std::string duskmapCountingNote(bool drillDown)
{
    return drillDown ? "Each size is measured on this Mac, folder by folder. To free space, use "
                       "Cleanup or Pellwick."
                     : "Each size is what this Mac reports about its own storage. To free space, "
                       "use Cleanup or Pellwick.";
}

} // namespace varnelle
