#pragma once

#include "core/network/CounterSample.h"

#include <optional>

namespace varnelle {

// Cumulative byte counters the memory watch reads on every tick. Called on a worker thread;
// implementations carry their own locks.
class LiveCountersReading {
public:
    virtual ~LiveCountersReading() = default;

    // Received and sent bytes of the default network interface; none when unreadable.
    virtual std::optional<CounterSample> networkCounters() = 0;
    // Read and written bytes of the physical disks; none when unreadable.
    virtual std::optional<CounterSample> diskCounters() = 0;
};

} // namespace varnelle
