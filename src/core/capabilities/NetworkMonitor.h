#pragma once

#include "core/network/NetworkSnapshot.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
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

    // Stops the process at this pid that started at `startedAt` (the row's start time) and
    // waits to see it gone; call it on a worker. A pid that now names another process gets
    // nothing.
    virtual void terminate(std::int32_t pid, std::optional<Date> startedAt,
                           std::stop_token stop) = 0;
};

} // namespace varnelle
