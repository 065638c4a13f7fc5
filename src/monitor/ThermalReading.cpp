/*
 * Turns the kernel's thermal zones into one ThermalState. A zone without a temperature or trips is
 * skipped, the others take the highest state among the trips they have reached, and the worst zone
 * decides the result.
 */
#include "monitor/ThermalReading.h"

#include <algorithm>
#include <optional>

namespace varnelle {

ThermalState thermalStateFromZones(const std::vector<platform::ThermalZone>& zones)
{
    // Stays empty until a zone counts. Starting from unknown would not work: it is declared last,
    // so std::max would rank it above critical.
    std::optional<ThermalState> worst;
    for (const auto& zone : zones) {
        if (!zone.milliCelsius || zone.trips.empty())
            continue;
        const long temp = *zone.milliCelsius;
        auto state = ThermalState::nominal;
        for (const auto& trip : zone.trips) {
            if (temp < trip.milliCelsius)
                continue;
            ThermalState reached = ThermalState::nominal;
            if (trip.type == "critical" || trip.type == "hot")
                reached = ThermalState::critical;
            else if (trip.type == "passive")
                reached = ThermalState::serious;
            else if (trip.type == "active")
                reached = ThermalState::fair;
            state = std::max(state, reached);
        }
        worst = worst ? std::max(*worst, state) : state;
    }
    return worst.value_or(ThermalState::unknown);
}

ThermalState readThermalState()
{
    return thermalStateFromZones(platform::ThermalZones().read());
}

} // namespace varnelle
