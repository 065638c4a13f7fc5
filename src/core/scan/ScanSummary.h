#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanCategory.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace varnelle {

// What a section, or a whole run of sections, found. Compared field by field.
struct ScanSummary {
    // Absent for the summary of a multi-section run.
    std::optional<Section> section;
    // In the order in which the scan produced them.
    std::vector<ScanCategory> categories;
    // False when the scan was cancelled.
    bool isComplete = true;

    bool operator==(const ScanSummary&) const = default;

    // Each section's categories, in the order of `categories`.
    std::map<Section, std::vector<ScanCategory>> categoriesBySection() const;
    std::int64_t itemCount() const;
    std::int64_t reclaimableBytes() const;
    // The bytes of every item, whatever its flags.
    std::int64_t totalBytes() const;
};

} // namespace varnelle
