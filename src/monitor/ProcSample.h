#pragma once

#include "core/settings/JsonDates.h"
#include "platform/PidFd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// One observation of one process.
struct ProcSample {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::string name;
    std::int64_t resident = 0;
    // The part of the resident bytes that maps files or shared memory (which other processes
    // may map too): statm's third field.
    std::int64_t shared = 0;
    // User plus system time of all threads (clock-tick resolution).
    std::uint64_t cpuNanoseconds = 0;
    // The main thread's run time from schedstat (nanosecond resolution); used instead of the
    // tick count when the process has a single thread.
    std::optional<std::uint64_t> leaderRunNanoseconds;
    std::int64_t threadCount = 0;
    std::int64_t nice = 0;
    std::optional<uid_t> uid;
    std::uint64_t startTicks = 0;
    platform::ProgramImage image;
    bool kernelThread = false;
    bool terminable = false;
    double sampledAt = 0; // monotonic seconds
    std::optional<Date> startedAt;
    bool usageReadable = false;

    bool operator==(const ProcSample&) const = default;

    // The memory every page counts for the process: the resident bytes no other process maps,
    // its own (resident less shared). Summed over a group it counts a page shared between
    // processes (a library, a file, shared memory) not once per process but not at all, so a
    // group never holds more than the computer has in use.
    std::int64_t memoryBytes() const { return resident > shared ? resident - shared : 0; }

    // Pid, start time and owner: what a later signal is checked against.
    std::optional<platform::ProcessIdentity> identity() const
    {
        if (!uid)
            return std::nullopt;
        return platform::ProcessIdentity{pid, startTicks, *uid};
    }
};

namespace ProcessCPUTime {

// Percent of one core between two readings of the same process: none unless time passed and
// the processor time did not go backwards. Two busy cores read about 200.
std::optional<double> busyPercent(std::uint64_t nanosecondsBefore, std::uint64_t nanosecondsAfter,
                                  double secondsBefore, double secondsAfter);

// The processor time to compare between two samples of one process: the precise scheduler
// figure when the process had one thread in both, else the tick-based total of all threads.
std::optional<double> busyPercent(const ProcSample& before, const ProcSample& after);

} // namespace ProcessCPUTime

} // namespace varnelle
