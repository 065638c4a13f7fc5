/*
 * Converts between clock time points and seconds counted from 2001 by shifting the 1970 epoch, so
 * 0 seconds becomes 978,307,200 after 1970.
 */
#include "core/settings/ReferenceDate.h"

#include <chrono>
#include <cmath>

namespace varnelle {

namespace {
constexpr double referenceEpochSeconds = 978'307'200.0;
} // namespace

double secondsSinceReferenceDate(Date date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count() - referenceEpochSeconds;
}

std::optional<Date> dateFromReferenceSeconds(double seconds)
{
    using namespace std::chrono;
    const double sinceEpoch = seconds + referenceEpochSeconds;
    // A time_point counts in 64-bit ticks: keep well inside that, ±200 years around 1970.
    constexpr double limit = 200.0 * 365.25 * 86'400.0;
    // Tested before the cast, because converting a double that does not fit the integer ticks is
    // undefined; NaN and infinity stop here too.
    if (!std::isfinite(sinceEpoch) || sinceEpoch > limit || sinceEpoch < -limit)
        return std::nullopt;
    return Date(duration_cast<system_clock::duration>(duration<double>(sinceEpoch)));
}

} // namespace varnelle
