#pragma once

#include "monitor/PerformanceCard.h"

#include <optional>
#include <string>

namespace varnelle {

// The confirmation texts of a card's quit and force-quit actions; none for a card that cannot
// be quit.
namespace PerformanceCardCopy {

std::optional<std::string> quitTitle(const PerformanceCard& card);
std::optional<std::string> quitMessage(const PerformanceCard& card);
std::optional<std::string> forceQuitTitle(const PerformanceCard& card);
std::optional<std::string> forceQuitMessage(const PerformanceCard& card);

} // namespace PerformanceCardCopy

} // namespace varnelle
