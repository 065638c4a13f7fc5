/*
 * Orders application groups and processes for the list, either plainly or steadily against the
 * rows shown before. The plain order sorts by the chosen figure. The steady one starts from that
 * result for groups, then lets the earlier order stand unless a figure differs by a clear margin.
 * Process lists skip the plain sort and are steadied in the order they arrive.
 */
#include "monitor/PerformanceSort.h"

#include "core/base/KeptOrder.h"
#include "core/text/LocalizedCompare.h"

#include <algorithm>

namespace varnelle {

namespace {

// A stable sort that moves each group once: a group carries its processes, and a merge sort
// moves every element through its buffer and back. The engine most often lists the groups in
// the order asked already; such a list is left as it is.
template <typename Less> void sortGroups(std::vector<AppProcessGroup>& groups, Less less)
{
    if (std::is_sorted(groups.begin(), groups.end(), less))
        return;
    // Positions are sorted first, and the groups are moved only afterwards, since the comparison
    // still reads them in place. Each position occurs once, so no group is taken twice.
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less(groups[a], groups[b]); });
    std::vector<AppProcessGroup> sorted;
    sorted.reserve(groups.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(groups[i]));
    groups = std::move(sorted);
}

// The margins a figure must clear before its row passes another. A tenth of the larger figure
// covers the wobble of a sample; the floors keep idle rows, whose small figures wobble most in
// proportion, from trading places at all.
constexpr SortMargin kCPUMargin{0.1, 1.0};          // processor points
// Both parts must be exceeded: 5,500,000 against 4,700,000 bytes differs by more than a tenth but
// by less than the floor, so the rows keep their order.
constexpr SortMargin kMemoryMargin{0.1, 1'000'000}; // bytes
constexpr SortMargin kNetworkMargin{0.1, 1'000};    // bytes a second

// Any sort other than cpu is compared by memory, which the callers below rely on for their
// fallback.
template <typename Item> bool clearlyBefore(PerformanceSort sort, const Item& a, const Item& b)
{
    if (sort == PerformanceSort::cpu)
        return kCPUMargin.clearlyAbove(a.cpuPercent, b.cpuPercent);
    return kMemoryMargin.clearlyAbove(static_cast<double>(a.memoryBytes),
                                      static_cast<double>(b.memoryBytes));
}

} // namespace

std::vector<AppProcessGroup> applySteadily(PerformanceSort sort,
                                           std::vector<AppProcessGroup> groups,
                                           const std::map<std::string, std::int64_t>& network,
                                           const std::vector<AppProcessGroup>& shown)
{
    // The plain order comes first because it is the whole answer for names and for a first
    // showing, and it decides where new groups join.
    auto sorted = apply(sort, std::move(groups), network);
    if (sort == PerformanceSort::name || shown.empty())
        return sorted;
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    for (const auto& group : shown)
        ids.push_back(group.id);
    const auto rateOf = [&](const AppProcessGroup& g) -> std::optional<double> {
        if (auto it = network.find(g.id); it != network.end())
            return static_cast<double>(it->second);
        return std::nullopt;
    };
    return steadyOrder(
        std::move(sorted), ids, [](const AppProcessGroup& g) { return g.id; },
        [&](const AppProcessGroup& a, const AppProcessGroup& b) {
            if (sort != PerformanceSort::network)
                return clearlyBefore(sort, a, b);
            const auto ra = rateOf(a);
            const auto rb = rateOf(b);
            // A known rate beats an unknown one with no margin, as in the plain order, even when
            // the known rate is zero.
            if (ra.has_value() != rb.has_value())
                return ra.has_value();
            // The margin is tested in both directions. Without the second test, a group with a
            // clearly lower rate could still pass on its memory. Rates of 50,000 and 48,000 are
            // within a tenth, so neither test holds and memory decides.
            if (ra && kNetworkMargin.clearlyAbove(*ra, *rb))
                return true;
            if (ra && kNetworkMargin.clearlyAbove(*rb, *ra))
                return false;
            return clearlyBefore(PerformanceSort::memory, a, b);
        });
}

std::vector<RunningProcess> steadyProcesses(PerformanceSort sort,
                                            std::vector<RunningProcess> processes,
                                            const std::vector<RunningProcess>& shown)
{
    if (shown.empty())
        return processes;
    // Network and name have no figure to compare for a process here, so both fall back to memory.
    const auto figureSort = sort == PerformanceSort::cpu ? sort : PerformanceSort::memory;
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    // The start time is part of the key so that a new process reusing a pid does not inherit the
    // old one's row.
    for (const auto& process : shown)
        ids.push_back(processRowID(process.pid, process.startedAt));
    return steadyOrder(
        std::move(processes), ids,
        [](const RunningProcess& p) { return processRowID(p.pid, p.startedAt); },
        [&](const RunningProcess& a, const RunningProcess& b) {
            return clearlyBefore(figureSort, a, b);
        });
}

std::vector<AppProcessGroup> apply(PerformanceSort sort, std::vector<AppProcessGroup> groups,
                                   const std::map<std::string, std::int64_t>& network)
{
    switch (sort) {
    case PerformanceSort::cpu:
        sortGroups(groups,
                   [](const auto& a, const auto& b) { return a.cpuPercent > b.cpuPercent; });
        break;
    case PerformanceSort::memory:
        sortGroups(groups,
                   [](const auto& a, const auto& b) { return a.memoryBytes > b.memoryBytes; });
        break;
    case PerformanceSort::name:
        sortGroups(groups, [](const auto& a, const auto& b) {
            // Strictly below zero, so names that compare equal count as ties and keep their
            // incoming order, as a stable sort needs.
            return localizedCaseInsensitiveCompare(a.appName, b.appName) < 0;
        });
        break;
    case PerformanceSort::network: {
        auto rateOf = [&](const AppProcessGroup& g) -> std::optional<std::int64_t> {
            if (auto it = network.find(g.id); it != network.end())
                return it->second;
            return std::nullopt;
        };
        sortGroups(groups, [&](const auto& a, const auto& b) {
            const auto ra = rateOf(a);
            const auto rb = rateOf(b);
            // Groups without a rate go after all those with one, so a missing rate is not mistaken
            // for zero.
            if (ra.has_value() != rb.has_value())
                return ra.has_value();
            if (ra && *ra != *rb)
                return *ra > *rb;
            // Reached when both rates are unknown or equal, so groups without traffic figures
            // still come out heaviest in memory first.
            return a.memoryBytes > b.memoryBytes;
        });
        break;
    }
    }
    return groups;
}

} // namespace varnelle
