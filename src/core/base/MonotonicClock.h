#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace varnelle {

// A monotonic clock that can be replaced in tests, so nothing that waits or measures
// quiet time ever has to sleep there. The system clock reads CLOCK_MONOTONIC.
class MonotonicClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~MonotonicClock() = default;

    // Time since an arbitrary fixed point; never goes backwards.
    virtual Duration now() const = 0;

    // Waits on `cv` (with `lock` held on entry and exit) until `ready()` holds or `timeout`
    // has passed on this clock; returns ready(). A timeout of 0 or less only looks.
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         Duration timeout, const std::function<bool()>& ready) const;

    // now() in seconds, the unit the scan clocks work in.
    double seconds() const;

    // The process's CLOCK_MONOTONIC clock.
    static const MonotonicClock& system();
};

// Seconds (any double) as a duration: non-finite and negative values are 0, huge ones clamp.
MonotonicClock::Duration durationFromSeconds(double seconds);

} // namespace varnelle
