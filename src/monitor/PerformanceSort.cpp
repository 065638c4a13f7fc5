#include "monitor/PerformanceSort.h"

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

} // namespace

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
            if (ra.has_value() != rb.has_value())
                return ra.has_value();
            if (ra && *ra != *rb)
                return *ra > *rb;
            return a.memoryBytes > b.memoryBytes;
        });
        break;
    }
    }
    return groups;
}

} // namespace varnelle
