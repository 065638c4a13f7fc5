#pragma once

#include "monitor/ThermalState.h"
#include "platform/ThermalZones.h"

#include <vector>

namespace varnelle {

// The worst state over all zones that report a temperature and have trip points: at or above
// a critical or hot trip is critical, at or above a passive trip (where the kernel starts to
// throttle) is serious, at or above an active trip (a fan level) is fair, below them nominal.
ThermalState thermalStateFromZones(const std::vector<platform::ThermalZone>& zones);

// This machine's state, read from its zones now. Blocks on sysfs reads: call on a worker.
ThermalState readThermalState();

} // namespace varnelle
