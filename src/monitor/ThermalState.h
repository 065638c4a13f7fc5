#pragma once

#include "platform/ThermalZones.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The machine's thermal state. Linux has no single system value: it is derived from the
// thermal zones and their trip points, and is `unknown` where there are none (virtual
// machines), which the interface shows as such.
enum class ThermalState { nominal, fair, serious, critical, unknown };

std::string_view label(ThermalState state);
std::string_view consumerLabel(ThermalState state);
double ringFraction(ThermalState state);
std::string guidance(ThermalState state);

// The worst state over all zones that report a temperature and have trip points: at or above
// a critical or hot trip is critical, at or above a passive trip (where the kernel starts to
// throttle) is serious, at or above an active trip (a fan level) is fair, below them nominal.
ThermalState thermalStateFromZones(const std::vector<platform::ThermalZone>& zones);

// This machine's state, read from its zones now. Blocks on sysfs reads: call on a worker.
ThermalState readThermalState();

} // namespace varnelle
