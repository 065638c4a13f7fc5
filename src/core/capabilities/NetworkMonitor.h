#pragma once

#include "core/network/NetworkSnapshot.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

// The process a stop is meant for, as the page showed it.
struct NetworkStopTarget {
    std::int32_t pid = 0;
    // Its start time: a pid that now names another process gets nothing.
    std::optional<Date> startedAt;
    std::string name;
    // The application's desktop-file ID, through which it may be asked to quit.
    std::optional<std::string> applicationID;
};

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

    // How fast data moves between programs of this computer (the loopback), as of the latest
    // reading: traffic the interface figures of a reading leave out, since it never reaches a
    // network. None when unknown. Call it on a worker, right after a reading.
    virtual std::optional<NetworkThroughput> localTrafficRate() { return std::nullopt; }

    // Whether a stop reaches the process the way its own Quit would (its quit action, or
    // closing its windows), so it can still ask about unsaved work; false when the stop can
    // only be a terminate signal. Asks nothing to quit. May wait a moment: call it on a worker.
    virtual bool canQuitPolitely(const NetworkStopTarget& target) = 0;

    // Asks the process to quit, politely where it can, and waits a moment to see it gone; call
    // it on a worker.
    virtual void terminate(const NetworkStopTarget& target, std::stop_token stop) = 0;
};

} // namespace varnelle
