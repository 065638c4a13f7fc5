#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanCategory.h"
#include "core/vitals/MemoryPressure.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace varnelle {

// What the recommendation rules look at: the latest scan results per section and a few
// readings of the machine.
struct RecommendationInput {
    std::map<Section, std::vector<ScanCategory>> categoriesBySection;
    // Absent when not read.
    std::optional<MemoryPressure> memoryPressure;
    // Free space and capacity of the volume that holds the home folder.
    std::optional<std::int64_t> freeDiskBytes;
    std::optional<std::int64_t> totalDiskBytes;
    // The tool that frees memory can be run.
    bool canFreeMemoryTool = false;

    // Any scan results (an empty list counts), a pressure reading or a free-space figure.
    bool hasAnySignal() const
    {
        return !categoriesBySection.empty() || memoryPressure.has_value() ||
               freeDiskBytes.has_value();
    }

    bool operator==(const RecommendationInput&) const = default;
};

} // namespace varnelle
