/*
 * Maps a ThermalState to what the interface shows: two wordings, a ring fill and a sentence of
 * guidance. The functions share no state, and in each of them unknown leaves the switch for the
 * fallback return below it.
 */
#include "monitor/ThermalState.h"

#include "core/settings/AppConfig.h"

#include <algorithm>

namespace varnelle {

std::string_view label(ThermalState state)
{
    // Without a default case, a compiler that warns about unhandled enumerators can point out a
    // state added later.
    switch (state) {
    case ThermalState::nominal:
        return "Nominal";
    case ThermalState::fair:
        return "Fair";
    case ThermalState::serious:
        return "Serious";
    case ThermalState::critical:
        return "Critical";
    case ThermalState::unknown:
        break;
    }
    return "Unknown";
}

std::string_view consumerLabel(ThermalState state)
{
    switch (state) {
    case ThermalState::nominal:
        return "Running cool";
    case ThermalState::fair:
        return "Working normally";
    case ThermalState::serious:
        return "Running warm";
    case ThermalState::critical:
        return "Running hot";
    case ThermalState::unknown:
        break;
    }
    return "Unknown";
}

// The fill shrinks as the state worsens, from 1.0 at nominal to 0.15 at critical. Critical stays
// above zero, which keeps it distinct from unknown at 0.
double ringFraction(ThermalState state)
{
    switch (state) {
    case ThermalState::nominal:
        return 1.0;
    case ThermalState::fair:
        return 0.7;
    case ThermalState::serious:
        return 0.4;
    case ThermalState::critical:
        return 0.15;
    case ThermalState::unknown:
        break;
    }
    return 0;
}

std::string guidance(ThermalState state)
{
    const std::string device(AppConfig::deviceNoun);
    switch (state) {
    case ThermalState::nominal:
        return "Your " + device + " is running at a normal temperature.";
    case ThermalState::fair:
        return "Your " + device + " is slightly warm. It may slow down a little if this continues.";
    case ThermalState::serious:
        return "Your " + device +
               " is warm — Linux may already be slowing things down to cool off.";
    case ThermalState::critical:
        return "Your " + device +
               " is hot. Linux is actively reducing performance to protect the hardware.";
    case ThermalState::unknown:
        break;
    }
    return "Thermal state could not be read.";
}

} // namespace varnelle
