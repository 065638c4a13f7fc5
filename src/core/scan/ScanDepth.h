#pragma once

#include "core/base/Section.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// How much of the machine a guided scan walks. Each deeper depth adds sections at the end.
enum class ScanDepth { quick, regular, extensive };

struct ScanDepthInfo {
    ScanDepth value;
    std::string_view rawValue;
    std::string_view label;
};

inline constexpr std::array<ScanDepthInfo, 3> kScanDepths{{
    {ScanDepth::quick, "quick", "Quick scan"},
    {ScanDepth::regular, "regular", "Regular scan"},
    {ScanDepth::extensive, "extensive", "Extensive scan"},
}};

constexpr std::string_view rawValue(ScanDepth d)
{
    return kScanDepths[static_cast<std::size_t>(d)].rawValue;
}
constexpr std::string_view label(ScanDepth d)
{
    return kScanDepths[static_cast<std::size_t>(d)].label;
}

// Exact, case-sensitive match of a raw value.
std::optional<ScanDepth> scanDepthFromRaw(std::string_view raw);

// The stored choice, or `extensive` when it is absent or not exactly a raw value.
ScanDepth resolveScanDepth(const std::optional<std::string>& stored);

// The sections the depth walks, in order.
std::vector<Section> sections(ScanDepth depth);

// The depth's sections, in order, that the engine can scan.
std::vector<Section> plannedSections(ScanDepth depth,
                                     const std::function<bool(Section)>& isScannable);

} // namespace varnelle
