/*
 * Passes on the snapshot's unattributed rate only when it reaches a whole byte per second.
 */
#include "features/network/NetworkOtherTraffic.h"

namespace varnelle {

std::optional<NetworkThroughput> otherTraffic(const NetworkSnapshot& snapshot)
{
    const auto other = snapshot.unattributedRate();
    if (other && other->totalBytesPerSec() >= 1)
        return other;
    return std::nullopt;
}

} // namespace varnelle
