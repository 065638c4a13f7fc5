/*
 * Reads the raw monotonic clock and returns it as fractional seconds.
 */
#include "platform/RawMonotonicClock.h"

#include <cstdint>
#include <ctime>

namespace varnelle::platform {

double RawMonotonicClock::seconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    // Summed in whole nanoseconds before any rounding to double: 2 s and 500,000,000 ns give 2.5.
    const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
                             static_cast<std::uint64_t>(now.tv_nsec);
    return static_cast<double>(nanoseconds) / 1'000'000'000.0;
}

} // namespace varnelle::platform
