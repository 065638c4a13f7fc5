#pragma once

#include <string>
#include <string_view>

namespace varnelle {

// The machine's thermal state. Linux has no single system value: it is derived from the
// thermal zones and their trip points, and is `unknown` where there are none (virtual
// machines), which the interface shows as such.
enum class ThermalState { nominal, fair, serious, critical, unknown };

std::string_view label(ThermalState state);
std::string_view consumerLabel(ThermalState state);
double ringFraction(ThermalState state);
std::string guidance(ThermalState state);

} // namespace varnelle
