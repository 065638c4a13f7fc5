#pragma once

#include "core/base/Hashing.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// How long a scan has run and how long it has been quiet. Every time is seconds on one
// monotonic clock the owner chooses (MonotonicClock::seconds()). Main thread, no lock.
struct ScanLiveness {
    static constexpr double stallThreshold = 15.0;

    std::optional<double> startedAt;
    std::optional<double> lastActivity;
    std::optional<double> frozenElapsed;

    bool operator==(const ScanLiveness&) const = default;

    // Restarts from any state.
    void begin(double now);
    // Only while running.
    void touch(double now);
    // Only while running: fixes the elapsed time and drops the quiet time.
    void freeze(double now);
    void reset();

    std::optional<double> elapsed(double now) const;
    // The quiet time once it reaches the stall threshold; absent below it, when idle or frozen.
    std::optional<double> quietFor(double now) const;
};

// The clock and stall texts of a running scan.
namespace ScanLivenessCopy {
// "m:ss" below an hour, "h:mm:ss" from there; negative or non-finite time reads "0:00".
std::string clock(double seconds);
// "no progress for 42 s — still waiting on this section" (minutes from 60 s on).
std::string stalled(std::int64_t seconds);
} // namespace ScanLivenessCopy

} // namespace varnelle

template <> struct std::hash<varnelle::ScanLiveness> {
    std::size_t operator()(const varnelle::ScanLiveness& l) const noexcept
    {
        return varnelle::hashAll(l.startedAt, l.lastActivity, l.frozenElapsed);
    }
};
