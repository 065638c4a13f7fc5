/*
 * Holds the network page's decisions as free functions that keep no state: which processes a stop
 * acts on, which apps can be picked, how lists are filtered and sorted, and a few texts and the
 * heat scale. The functions work on the app usage values passed in and hand back new results.
 * Filter and sort choices arrive as text keys, and an unknown key falls back to showing everything
 * or sorting by total. Rates count only once measured, so several rules treat "not measured yet"
 * apart from "zero".
 */
#include "features/network/NetworkRules.h"

#include "core/base/KeptOrder.h"

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace NetworkStopPlan {

std::vector<NetworkProcessUsage> targets(const NetworkAppUsage& app)
{
    // A main process decides alone. If it may not be stopped the result is empty, even when other
    // processes of the app could be; those are considered only for an app without a main process.
    if (app.mainProcess) {
        if (app.mainProcess->isTerminable)
            return {*app.mainProcess};
        return {};
    }
    std::vector<NetworkProcessUsage> result;
    for (const auto& process : app.processes)
        if (process.isTerminable)
            result.push_back(process);
    return result;
}

std::optional<NetworkProcessUsage> singleTarget(const NetworkAppUsage& app)
{
    const auto candidates = targets(app);
    if (candidates.empty())
        return std::nullopt;
    // With a main process, targets() returns at most that one, so there is nothing to compare.
    if (app.mainProcess)
        return candidates.front();
    const auto rate = [](const NetworkProcessUsage& p) {
        // An unmeasured process counts as 0, so it cannot beat one with a known rate above 0.
        return p.throughput.isMeasured ? p.throughput.totalBytesPerSec() : 0;
    };
    const NetworkProcessUsage* best = &candidates.front();
    // The strict comparison keeps the earlier process on a tie: rates of 0, 500 and 500 choose the
    // second. The list is not empty here, so the starting pointer is valid.
    for (const auto& candidate : candidates)
        if (rate(candidate) > rate(*best))
            best = &candidate;
    return *best;
}

} // namespace NetworkStopPlan

namespace NetworkSelection {

std::set<std::string> selectableIDs(const std::vector<NetworkAppUsage>& apps)
{
    std::set<std::string> ids;
    for (const auto& app : apps)
        if (app.isTerminable)
            ids.insert(app.id);
    return ids;
}

std::ptrdiff_t hiddenCount(const std::set<std::string>& selection,
                           const std::vector<NetworkAppUsage>& visibleApps)
{
    std::set<std::string> visible;
    for (const auto& app : visibleApps)
        visible.insert(app.id);
    // Counts picks missing from the visible list: picks a, b and c against visible a and d give 2.
    // A pick whose app is gone altogether counts as hidden too.
    return std::count_if(selection.begin(), selection.end(),
                         [&](const std::string& id) { return !visible.contains(id); });
}

} // namespace NetworkSelection

namespace NetworkFilter {

std::vector<NetworkAppUsage> apply(std::string_view key, const std::vector<NetworkAppUsage>& apps)
{
    std::vector<NetworkAppUsage> kept;
    for (const auto& app : apps) {
        // An unmeasured app is neither active nor idle, so both filters drop it. Any other key
        // keeps the whole list, in its order.
        const bool measured = app.throughput.isMeasured;
        const auto rate = app.throughput.totalBytesPerSec();
        if (key == "active" && !(measured && rate > 0))
            continue;
        if (key == "idle" && !(measured && rate <= 0))
            continue;
        kept.push_back(app);
    }
    return kept;
}

} // namespace NetworkFilter

namespace NetworkSorting {

std::optional<NetworkSort> fromRaw(std::string_view raw)
{
    // Compares against raw(), so each key is spelled in one place. A new sort must be added to
    // this list as well as to the switch, or its key would not be recognised.
    for (const auto sort :
         {NetworkSort::total, NetworkSort::download, NetworkSort::upload, NetworkSort::rate})
        if (NetworkSorting::raw(sort) == raw)
            return sort;
    return std::nullopt;
}

std::string_view raw(NetworkSort sort)
{
    switch (sort) {
    case NetworkSort::total:
        return "total";
    case NetworkSort::download:
        return "download";
    case NetworkSort::upload:
        return "upload";
    case NetworkSort::rate:
        return "rate";
    }
    // Reached only by a value outside the enumeration.
    return "total";
}

std::vector<NetworkAppUsage> apply(std::string_view key, std::vector<NetworkAppUsage> apps)
{
    const auto sort = fromRaw(key).value_or(NetworkSort::total);
    const auto by = [&](auto field) {
        // Largest first, and stable, so apps with equal figures keep the order they came in.
        std::stable_sort(apps.begin(), apps.end(),
                         [&](const auto& a, const auto& b) { return field(a) > field(b); });
    };
    switch (sort) {
    case NetworkSort::total:
        by([](const NetworkAppUsage& a) { return a.totalBytes(); });
        break;
    case NetworkSort::download:
        by([](const NetworkAppUsage& a) { return a.downloadBytes; });
        break;
    case NetworkSort::upload:
        by([](const NetworkAppUsage& a) { return a.uploadBytes; });
        break;
    case NetworkSort::rate:
        return NetworkRateOrdering::byRate(std::move(apps));
    }
    return apps;
}

std::vector<NetworkAppUsage> applySteadily(std::string_view key, std::vector<NetworkAppUsage> apps,
                                           const std::vector<std::string>& shownIDs)
{
    auto sorted = apply(key, std::move(apps));
    // With nothing shown before, there is no order to hold on to, so the plain sort stands.
    if (shownIDs.empty())
        return sorted;
    const auto sort = fromRaw(key).value_or(NetworkSort::total);
    // Totals only grow, rates wobble: the floors are a megabyte and a kilobyte a second.
    const SortMargin margin{0.1, sort == NetworkSort::rate ? 1'000.0 : 1'000'000.0};
    // Must read the same figure that apply() sorted by, or the margin would judge apps by
    // something other than the chosen column.
    const auto figure = [sort](const NetworkAppUsage& a) -> double {
        switch (sort) {
        case NetworkSort::total:
            return static_cast<double>(a.totalBytes());
        case NetworkSort::download:
            return static_cast<double>(a.downloadBytes);
        case NetworkSort::upload:
            return static_cast<double>(a.uploadBytes);
        case NetworkSort::rate:
            return a.throughput.isMeasured ? static_cast<double>(a.throughput.totalBytesPerSec())
                                           : 0.0;
        }
        return 0.0;
    };
    // Combines the fresh order with the ids as last shown; the test tells it when one app's figure
    // is clearly above another's.
    return steadyOrder(
        std::move(sorted), shownIDs, [](const NetworkAppUsage& a) { return a.id; },
        [&](const NetworkAppUsage& a, const NetworkAppUsage& b) {
            return margin.clearlyAbove(figure(a), figure(b));
        });
}

} // namespace NetworkSorting

namespace NetworkCopy {

std::string chapterFact(const NetworkAppUsage& app)
{
    // Checked first, so that an app without a measurement is not called idle.
    if (!app.throughput.isMeasured)
        return std::string(NetworkThroughput::measuringPlaceholder);
    const auto rate = app.throughput.totalBytesPerSec();
    if (rate < 1)
        return "idle now";
    return formattedRate(rate);
}

std::string liveEmptyMessage(const std::vector<NetworkAppUsage>& apps)
{
    // An empty list has no measured app either, so it also gets the measuring text.
    const bool anyMeasured = std::any_of(apps.begin(), apps.end(),
                                         [](const auto& app) { return app.throughput.isMeasured; });
    return anyMeasured ? "No app is actively transferring data."
                       : std::string(NetworkThroughput::measuringPlaceholder);
}

} // namespace NetworkCopy

namespace NetworkHeat {

double intensity(std::int64_t value, std::int64_t max)
{
    // Keeps a zero max out of the division and a negative value out of the square root.
    if (max < 1 || value < 1)
        return 0;
    // The square root lifts small shares so they stay distinguishable: 1 percent of the busiest
    // app gives 0.1, and 25 percent gives 0.5. The cap holds the result at 1 if the value exceeds
    // max.
    return std::min(1.0, std::sqrt(static_cast<double>(value) / static_cast<double>(max)));
}

} // namespace NetworkHeat

} // namespace varnelle
