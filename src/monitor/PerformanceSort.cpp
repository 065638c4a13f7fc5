#include "monitor/PerformanceSort.h"

#include "core/text/LocalizedCompare.h"

#include <algorithm>

namespace varnelle {

std::vector<AppProcessGroup> apply(PerformanceSort sort, std::vector<AppProcessGroup> groups,
                                   const std::map<std::string, std::int64_t>& network)
{
    switch (sort) {
    case PerformanceSort::cpu:
        std::stable_sort(groups.begin(), groups.end(),
                         [](const auto& a, const auto& b) { return a.cpuPercent > b.cpuPercent; });
        break;
    case PerformanceSort::memory:
        std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
            return a.memoryBytes > b.memoryBytes;
        });
        break;
    case PerformanceSort::name:
        std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
            return localizedCaseInsensitiveCompare(a.appName, b.appName) < 0;
        });
        break;
    case PerformanceSort::network: {
        auto rateOf = [&](const AppProcessGroup& g) -> std::optional<std::int64_t> {
            if (auto it = network.find(g.id); it != network.end())
                return it->second;
            return std::nullopt;
        };
        std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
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
