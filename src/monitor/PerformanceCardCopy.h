#pragma once

#include "monitor/PerformanceCard.h"

#include <optional>
#include <string>

namespace varnelle {

// The line under a card's name: why it is shown and, for high processor use, that use on the
// scale it is judged on (one core), since the card's figure is a share of the whole computer.
namespace PerformanceCardCopy {
std::string reasonLine(const PerformanceCard& card);
} // namespace PerformanceCardCopy

// The confirmation texts of a card's quit and force-quit actions; none for a card that cannot
// be quit.
namespace PerformanceCardCopy {

std::optional<std::string> quitTitle(const PerformanceCard& card);
std::optional<std::string> quitMessage(const PerformanceCard& card);
std::optional<std::string> forceQuitTitle(const PerformanceCard& card);
std::optional<std::string> forceQuitMessage(const PerformanceCard& card);

} // namespace PerformanceCardCopy

} // namespace varnelle
