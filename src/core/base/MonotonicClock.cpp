/*
 * Reads CLOCK_MONOTONIC as nanoseconds and builds seconds() and the default waitFor() around the
 * virtual interface. A subclass that replaces now() changes seconds() with it, but the default
 * waitFor() still counts its timeout on the standard library's steady clock, so a clock with its
 * own time has to override that as well.
 */
#include "core/base/MonotonicClock.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace varnelle {

namespace {

class SystemMonotonicClock final : public MonotonicClock {
public:
    Duration now() const override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
};

} // namespace

bool MonotonicClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             Duration timeout, const std::function<bool()>& ready) const
{
    if (timeout <= Duration::zero())
        return ready();
    // std::condition_variable waits on the steady clock, which is CLOCK_MONOTONIC here.
    return cv.wait_for(lock, timeout, ready);
}

double MonotonicClock::seconds() const
{
    return std::chrono::duration<double>(now()).count();
}

const MonotonicClock& MonotonicClock::system()
{
    static const SystemMonotonicClock clock;
    return clock;
}

MonotonicClock::Duration durationFromSeconds(double seconds)
{
    // Positive infinity also becomes zero here rather than the upper clamp.
    if (!std::isfinite(seconds) || seconds <= 0)
        return MonotonicClock::Duration::zero();
    constexpr double maxSeconds = 9.2e9; // well inside the nanosecond range of int64
    // Converting a double beyond the int64 range is undefined behaviour, so the value is capped
    // first: 9.2e9 s is 9.2e18 ns, just under the limit of about 9.223e18, and 1e12 s gives that
    // same duration.
    if (seconds >= maxSeconds)
        return std::chrono::duration_cast<MonotonicClock::Duration>(
            std::chrono::duration<double>(maxSeconds));
    return std::chrono::duration_cast<MonotonicClock::Duration>(
        std::chrono::duration<double>(seconds));
}

} // namespace varnelle
