/*
 * Tracks one scan through three states told apart by which fields are set: idle without startedAt,
 * running with it, and frozen once frozenElapsed is set too. begin() enters the running state,
 * touch() renews the activity time and freeze() fixes the duration. The two copy functions turn
 * such times into text.
 */
#include "core/scan/ScanLiveness.h"

#include "core/base/Saturating.h"

#include <cmath>
#include <cstdio>

namespace varnelle {

namespace {

// A clock reading that is not a finite number counts as 0.
double finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double nonNegative(double value)
{
    const double v = finite(value);
    return v < 0 ? 0.0 : v;
}

} // namespace

void ScanLiveness::begin(double now)
{
    startedAt = finite(now);
    lastActivity = finite(now);
    // Dropping the frozen value is what lets touch() and freeze() work again after an earlier run.
    frozenElapsed.reset();
}

void ScanLiveness::touch(double now)
{
    if (startedAt && !frozenElapsed)
        lastActivity = finite(now);
}

void ScanLiveness::freeze(double now)
{
    if (!startedAt || frozenElapsed)
        return;
    // A start at 100 and a freeze at 142.5 give 42.5; a reading before the start gives 0. Later
    // freezes return above and keep the first value.
    frozenElapsed = nonNegative(finite(now) - *startedAt);
    lastActivity.reset();
}

void ScanLiveness::reset()
{
    startedAt.reset();
    lastActivity.reset();
    frozenElapsed.reset();
}

std::optional<double> ScanLiveness::elapsed(double now) const
{
    // Asked first because startedAt stays set after a freeze, and the time would otherwise go on
    // growing.
    if (frozenElapsed)
        return frozenElapsed;
    if (!startedAt)
        return std::nullopt;
    return nonNegative(finite(now) - *startedAt);
}

std::optional<double> ScanLiveness::quietFor(double now) const
{
    if (frozenElapsed || !lastActivity)
        return std::nullopt;
    const double quiet = finite(now) - *lastActivity;
    // The threshold itself counts: after activity at 100, a reading of 114 gives nothing and 115
    // gives 15. The negated form also yields nothing for a NaN.
    if (!(quiet >= stallThreshold))
        return std::nullopt;
    return quiet;
}

namespace ScanLivenessCopy {

std::string clock(double seconds)
{
    // Part seconds are cut, not rounded, so 59.9 reads "0:59", while 3725 reads "1:02:05".
    const std::int64_t n = clampToInt64(std::trunc(finiteOrZero(seconds)));
    const std::int64_t m = n < 0 ? 0 : n;
    char buffer[64];
    if (n < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(m / 60),
                      static_cast<long long>(m % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(m / 3600),
                      static_cast<long long>((m % 3600) / 60), static_cast<long long>(m % 60));
    return buffer;
}

std::string stalled(std::int64_t seconds)
{
    std::string duration;
    // Seconds are padded only behind minutes: 42 gives "42 s" and 65 gives "1 min 05 s".
    if (seconds > 59) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(seconds % 60));
        duration = std::to_string(seconds / 60) + " min " + buffer + " s";
    } else {
        duration = std::to_string(seconds) + " s";
    }
    return "no progress for " + duration + " \u2014 still waiting on this section";
}

} // namespace ScanLivenessCopy

} // namespace varnelle
