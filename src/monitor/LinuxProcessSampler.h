#pragma once

#include "core/process/ProcessSort.h"
#include "core/process/RunningProcess.h"
#include "monitor/BootTime.h"
#include "monitor/ProcSample.h"
#include "monitor/TerminationPolicy.h"
#include "platform/ProcFs.h"
#include "platform/ProcessFileCache.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <vector>

namespace varnelle {

// The processes of the latest two samples: their identities, and the program each ran, so a
// later quit or throttle checks against the process the person saw and not whatever holds its
// pid by then. Two samples, because a refresh samples anew before its rows reach the screen:
// a click on a row of the list still shown must find that list's process.
class SampledIdentities {
public:
    struct Seen {
        platform::ProcessIdentity identity;
        platform::ProgramImage image;
    };

    // The latest sample: `samples`, and `others` that it found still running without reading
    // them again, as an earlier sample saw them.
    void replace(const std::vector<ProcSample>& samples,
                 const std::vector<const ProcSample*>& others = {});
    // The process at this pid in the latest sample.
    std::optional<platform::ProcessIdentity> find(std::int32_t pid) const;
    // The process with this pid and start time, as the latest sample or the one before saw it.
    std::optional<Seen> find(std::int32_t pid, std::uint64_t startTicks) const;

private:
    using Generation = std::unordered_map<std::int32_t, Seen>;
    mutable std::mutex m_lock;
    Generation m_latest;
    Generation m_previous;
};

// Lists the processes from /proc and measures their processor use over a quarter-second
// window on the raw monotonic clock.
class LinuxProcessSampler {
public:
    using Waiter = std::function<void(std::chrono::milliseconds, std::stop_token)>;

    struct Options {
        platform::ProcFs proc;
        TerminationPolicy policy = TerminationPolicy::current();
        std::function<double()> clock; // monotonic seconds; the raw clock when empty
        Waiter wait;                   // waits out the window; a stop-aware sleep when empty
        // The boot time every start date is worked out from; when empty, the one reading of
        // the system's /proc all samplers share (one of its own for another root). Whatever else
        // dates processes shares it (bootTime()).
        std::shared_ptr<const BootTime> bootTime;
    };

    static constexpr std::size_t maxProcesses = 8192;
    static constexpr std::chrono::milliseconds measuringWindow{250};
    static constexpr double reuseAfter = 1;
    static constexpr double reuseWithin = 10;

    LinuxProcessSampler();
    explicit LinuxProcessSampler(Options options);

    // Every readable process, in pid order, at most maxProcesses. Remembers their identities.
    std::vector<ProcSample> sampleProcesses() const;

    // Whether the caller has no use for a process's figures for as long as it runs: a
    // judgement that may not change while the process does (its pid and start time).
    using Uncounted = std::function<bool(const ProcSample&)>;
    struct CountedSample {
        // Every readable process but those ruled out, in pid order.
        std::vector<ProcSample> counted;
        // How many running processes were ruled out, now or at an earlier sample.
        std::size_t ruledOut = 0;
    };
    // As sampleProcesses, for a caller that counts only some processes. A process `uncounted`
    // ruled out is left out, and at later samples, while its kept handle shows it still runs,
    // it is not read again at all. Its identity stays remembered as last read.
    CountedSample sampleCountedProcesses(const Uncounted& uncounted) const;
    // A cheap second reading of the same processes (processor times only).
    std::vector<ProcSample> resample(const std::vector<ProcSample>& first) const;
    // The percent of one core per process that exists in both readings (same pid and start
    // time). The readings are `first` and, when the previous call's `first` was taken between
    // reuseAfter and reuseWithin seconds before, that one: a caller sampling every two seconds
    // then measures over its own period, as top does, and reads nothing twice. Otherwise it
    // waits the measuring window and takes a second reading. Throws CancellationError when
    // stopped.
    std::map<std::int32_t, double>
    cpuPercents(const std::vector<ProcSample>& first,
                const std::function<std::vector<ProcSample>()>& resampleAction,
                std::stop_token stop) const;
    // The same for a reading the caller shares: it is kept for the next call as it is, where
    // the one above keeps a copy.
    std::map<std::int32_t, double>
    cpuPercents(std::shared_ptr<const std::vector<ProcSample>> first,
                const std::function<std::vector<ProcSample>()>& resampleAction,
                std::stop_token stop) const;
    // The heaviest processes. Throws VitalsError::processListUnavailable for an empty list.
    std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                             std::stop_token stop) const;
    std::optional<Date> startTime(std::int32_t pid) const;
    // The date of a start time in clock ticks since boot.
    std::optional<Date> startDate(std::uint64_t startTicks) const
    {
        return m_options.bootTime->dateOfStart(startTicks);
    }
    // The one boot time behind every start date this sampler and its controller give.
    const std::shared_ptr<const BootTime>& bootTime() const { return m_options.bootTime; }

    const TerminationPolicy& policy() const { return m_options.policy; }
    const platform::ProcFs& procFs() const { return m_options.proc; }
    // The stat files of the processes it walks, kept open between readings: another sampler
    // of the same processes reads through them rather than opening its own.
    const std::shared_ptr<platform::ProcessFileCache>& processFiles() const { return m_files; }
    const SampledIdentities& sampledIdentities() const { return *m_identities; }
    // How many times a sample read a process's program (see sampleProcesses).
    std::uint64_t programLookupCount() const;
    double now() const { return m_options.clock(); }

private:
    CountedSample sample(const Uncounted* uncounted) const;
    // The program of a process that may be stopped, read when the process is new to the
    // sampler or may have run another since (see programOf in the source).
    std::optional<std::string> programOf(const ProcSample& sample) const;

    static std::map<std::int32_t, double> percentsBetween(const std::vector<ProcSample>& before,
                                                          const std::vector<ProcSample>& after);

    Options m_options;
    mutable std::mutex m_lastLock;
    mutable std::shared_ptr<const std::vector<ProcSample>> m_last;
    std::shared_ptr<SampledIdentities> m_identities = std::make_shared<SampledIdentities>();
    // The stat files of the processes walked, kept open between readings.
    std::shared_ptr<platform::ProcessFileCache> m_files;
    // The program each process that may be stopped was found to run, with what tells that
    // it still runs it: its start time and where the kernel mapped the program.
    struct KnownProgram {
        std::uint64_t startTicks = 0;
        platform::ProgramImage image;
        std::optional<std::string> path;
        std::uint64_t seenInSample = 0;
    };
    mutable std::mutex m_programLock;
    mutable std::unordered_map<std::int32_t, KnownProgram> m_programs;
    mutable std::uint64_t m_sampleNumber = 0;
    mutable std::uint64_t m_programLookups = 0;
    // The processes a counted sample ruled out, as last read.
    mutable std::mutex m_ruledOutLock;
    mutable std::unordered_map<std::int32_t, ProcSample> m_ruledOut;
};

} // namespace varnelle
