#pragma once

namespace varnelle::platform {

// Seconds on the raw monotonic clock (CLOCK_MONOTONIC_RAW): no change of the system time and
// no NTP slewing moves it, so rates computed over it never see a step.
namespace RawMonotonicClock {
double seconds() noexcept;
}

} // namespace varnelle::platform
