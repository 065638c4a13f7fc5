#pragma once

#include "core/network/NetworkSnapshot.h"

#include <cstdint>
#include <stop_token>

namespace varnelle {

// Network throughput readings and stopping the processes behind them.
class NetworkMonitor {
public:
    virtual ~NetworkMonitor() = default;

    virtual bool isNetworkMonitorAvailable() = 0;

    // One reading. Blocks while it gathers; call it on a worker. Throws CancellationError when
    // stopped, or the implementer's error.
    virtual NetworkSnapshot captureNetworkSnapshot(std::stop_token stop) = 0;

    // Forgets the previous counters, so the next reading's rates are unmeasured.
    virtual void resetThroughputBaseline() = 0;

    // Stops a process and waits to see it gone; call it on a worker.
    virtual void terminate(std::int32_t pid, std::stop_token stop) = 0;
};

} // namespace varnelle
