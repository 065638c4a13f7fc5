/*
 * Words a card's reason as a sentence for display, with the minute count spelled in singular or
 * plural.
 */
#include "monitor/CardReason.h"

namespace varnelle {

std::string CardReason::text() const
{
    switch (kind) {
    case Kind::cpuSustained:
        return "CPU use has been high for " + std::to_string(minutes) + " minute" +
               (minutes == 1 ? "" : "s");
    case Kind::mostMemory:
        return "Using the most memory";
    case Kind::mostCPU:
        return "Using the most CPU";
    case Kind::memoryGrowing:
        return "Memory use is growing quickly";
    case Kind::background:
        return "Background helper";
    // Leaves the switch for the final return, which also gives any value outside the enumeration a
    // text.
    case Kind::heavy:
        break;
    }
    return "One of the heaviest apps running";
}

} // namespace varnelle
