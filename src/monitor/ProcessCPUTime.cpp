/*
 * Turns two readings of a process's CPU time into a percentage, where 100 means one core kept busy
 * for the whole interval. The sample overload chooses which pair of counters to compare and leaves
 * the arithmetic and its checks to the other.
 */
#include "monitor/ProcSample.h"

namespace varnelle::ProcessCPUTime {

std::optional<double> busyPercent(std::uint64_t nanosecondsBefore, std::uint64_t nanosecondsAfter,
                                  double secondsBefore, double secondsAfter)
{
    const double elapsed = secondsAfter - secondsBefore;
    // Written as a negation so that a NaN interval is refused too; the second test keeps the
    // unsigned subtraction from wrapping.
    if (!(elapsed > 0) || nanosecondsAfter < nanosecondsBefore)
        return std::nullopt;
    // 500,000,000 ns over 2 s gives 25.
    return static_cast<double>(nanosecondsAfter - nanosecondsBefore) / (elapsed * 1e9) * 100.0;
}

std::optional<double> busyPercent(const ProcSample& before, const ProcSample& after)
{
    if (before.pid != after.pid || before.startTicks != after.startTicks)
        return std::nullopt; // another process now holds the pid
    // The leader's counter would miss the work of other threads.
    if (before.threadCount == 1 && after.threadCount == 1 && before.leaderRunNanoseconds &&
        after.leaderRunNanoseconds)
        return busyPercent(*before.leaderRunNanoseconds, *after.leaderRunNanoseconds,
                           before.sampledAt, after.sampledAt);
    return busyPercent(before.cpuNanoseconds, after.cpuNanoseconds, before.sampledAt,
                       after.sampledAt);
}

} // namespace varnelle::ProcessCPUTime
