/*
 * Computes groupings and totals from the categories on each call and stores nothing, so results
 * follow any change to the list. Sums use saturatingAdd because plain signed addition has
 * undefined behaviour on overflow.
 */
#include "core/scan/ScanSummary.h"

#include "core/base/Saturating.h"

namespace varnelle {

std::map<Section, std::vector<ScanCategory>> ScanSummary::categoriesBySection() const
{
    std::map<Section, std::vector<ScanCategory>> out;
    // Indexing creates a section's list on first use, so a section without categories has no key.
    for (const auto& category : categories)
        out[category.section].push_back(category);
    return out;
}

std::int64_t ScanSummary::itemCount() const
{
    std::int64_t total = 0;
    for (const auto& category : categories)
        total = saturatingAdd(total, static_cast<std::int64_t>(category.items.size()));
    return total;
}

std::int64_t ScanSummary::reclaimableBytes() const
{
    std::int64_t total = 0;
    for (const auto& category : categories)
        total = saturatingAdd(total, category.reclaimableBytes());
    return total;
}

std::int64_t ScanSummary::totalBytes() const
{
    std::int64_t total = 0;
    for (const auto& category : categories)
        total = saturatingAdd(total, category.totalBytes());
    return total;
}

} // namespace varnelle
