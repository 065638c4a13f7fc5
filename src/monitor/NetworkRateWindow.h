#pragma once

#include "core/network/CounterSample.h"
#include "core/network/NetworkSnapshot.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace varnelle {

// One rate per app, per process, for the interface and for the traffic that stays on this
// computer, all worked out over the same stretch of time from the cumulative byte counts of
// the readings it has seen. A reading's own rates are replaced, so every view of one reading
// shows the same figure for an app, and a rate does not jump with when a socket happened to
// be dumped: it is the bytes moved over the last few seconds divided by those seconds.
// A rate that cannot be worked out (no earlier reading of the same counter, or a counter
// that went down) stays unmeasured, never zero.
class NetworkRateWindow {
public:
    // Readings at most this old are the baseline of the rates; with a reading every two
    // seconds the rates span about four.
    static constexpr double span = 5.0;

    // Forgets every reading: the next one's rates are unmeasured.
    void reset();
    // Records a reading taken at monotonic time `at` (with the loopback interface's counters
    // when known) and rewrites every rate in it. A reading older than the newest recorded
    // one is measured against the readings before it and kept out of the window.
    void apply(NetworkSnapshot& snapshot, std::optional<ByteCounters> loopback, double at);
    // How fast data moves between programs of this computer, as of the last reading; the
    // loopback counts each byte as both sent and received, so either direction is all of it.
    // Unmeasured when unknown.
    const NetworkThroughput& local() const { return m_local; }

private:
    // A process is the same process while its pid and start time are.
    using ProcessKey = std::pair<std::int32_t, std::int64_t>;
    struct Reading {
        double at = 0;
        CounterSample interface;
        std::optional<ByteCounters> loopback;
        std::map<ProcessKey, ByteCounters> processes;
    };

    static ProcessKey keyOf(const NetworkProcessUsage& process);
    static Reading readingOf(const NetworkSnapshot& snapshot, std::optional<ByteCounters> loopback,
                             double at);

    std::deque<Reading> m_readings; // oldest first
    NetworkThroughput m_local = NetworkThroughput::unknown();
};

} // namespace varnelle
