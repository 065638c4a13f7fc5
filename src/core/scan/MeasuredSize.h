#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Sizes as a person reads them, saying so when a figure is only a floor: a folder measured by
// a bounded walk that a cap, an unreadable folder or a stop cut short holds more than it says.
namespace MeasuredSize {

// Why a figure is a lower bound, for descriptions and tooltips.
inline constexpr std::string_view lowerBoundReason =
    "Only part of this could be measured \u2014 it is very large or deep, or some of it can't be "
    "read \u2014 so it holds at least this much.";

// "at least 1.93 GB" for a lower bound, else "1.93 GB".
std::string text(std::int64_t bytes, bool isLowerBound);
std::string text(const ScanItem& item);
// "≥ 1.93 GB" for a lower bound, else "1.93 GB": for a tile too small for words.
std::string compact(const ScanItem& item);

// Whether any item that counts toward the total is a lower bound, so the sum is one too.
bool anyLowerBound(const std::vector<ScanItem>& items);
bool anyLowerBound(const std::vector<ScanCategory>& categories);

} // namespace MeasuredSize
} // namespace varnelle
