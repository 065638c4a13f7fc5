#pragma once

#include "core/base/Hashing.h"
#include "core/base/Section.h"
#include "core/scan/CategoryStatus.h"
#include "core/scan/ScanItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One group of found items within a section, with totals derived on every read.
struct ScanCategory {
    std::string id;
    Section section = Section::cleanup;
    std::string title;
    std::optional<std::string> subtitle;
    std::string iconName;
    std::vector<ScanItem> items;
    CategoryStatus status = CategoryStatus::ready;
    // Present when the category could not be scanned; an empty text still counts.
    std::optional<std::string> notScannedReason;

    bool operator==(const ScanCategory&) const = default;

    // Sums saturate at the 64-bit limits.
    std::int64_t totalBytes() const;
    std::int64_t reclaimableBytes() const;
    std::int64_t measuredBytes() const;
    std::int64_t defaultSelectedBytes() const;
    bool isNotScanned() const { return notScannedReason.has_value(); }
};

// Over a list of categories: the measured bytes of every category, not-scanned ones included.
std::int64_t measuredBytes(const std::vector<ScanCategory>& categories);
// The categories without a not-scanned reason, in list order.
std::vector<ScanCategory> measured(const std::vector<ScanCategory>& categories);
// The categories with a not-scanned reason, in list order.
std::vector<ScanCategory> notScanned(const std::vector<ScanCategory>& categories);

void to_json(nlohmann::json& j, const ScanCategory& category);
void from_json(const nlohmann::json& j, ScanCategory& category);

} // namespace varnelle

template <> struct std::hash<varnelle::ScanCategory> {
    std::size_t operator()(const varnelle::ScanCategory& c) const noexcept
    {
        return varnelle::hashAll(c.id, c.section, c.title, c.subtitle, c.iconName, c.items,
                                 c.status, c.notScannedReason);
    }
};
