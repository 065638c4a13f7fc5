#pragma once

#include "core/process/ProcessSort.h"
#include "core/process/RunningProcess.h"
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

// The identities of the processes in the latest sample, so a later quit or throttle checks
// against the process the person saw and not whatever holds its pid by then.
class SampledIdentities {
public:
    void replace(const std::vector<ProcSample>& samples);
    std::optional<platform::ProcessIdentity> find(std::int32_t pid) const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<std::int32_t, platform::ProcessIdentity> m_identities;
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
    };

    static constexpr std::size_t maxProcesses = 8192;
    static constexpr std::chrono::milliseconds measuringWindow{250};

    LinuxProcessSampler();
    explicit LinuxProcessSampler(Options options);

    // Every readable process, in pid order, at most maxProcesses. Remembers their identities.
    std::vector<ProcSample> sampleProcesses() const;
    // A cheap second reading of the same processes (processor times only).
    std::vector<ProcSample> resample(const std::vector<ProcSample>& first) const;
    // Waits the measuring window, then the percent of one core per process that exists in
    // both readings (same pid and start time). Throws CancellationError when stopped.
    std::map<std::int32_t, double>
    cpuPercents(const std::vector<ProcSample>& first,
                const std::function<std::vector<ProcSample>()>& resampleAction,
                std::stop_token stop) const;
    // The heaviest processes. Throws VitalsError::processListUnavailable for an empty list.
    std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                             std::stop_token stop) const;
    std::optional<Date> startTime(std::int32_t pid) const;

    const TerminationPolicy& policy() const { return m_options.policy; }
    const platform::ProcFs& procFs() const { return m_options.proc; }
    const SampledIdentities& sampledIdentities() const { return *m_identities; }
    double now() const { return m_options.clock(); }

private:
    std::optional<Date> dateOfStart(std::uint64_t startTicks,
                                    std::optional<std::int64_t> bootTime) const;

    // The boot time never changes; /proc/stat is costly to generate, so it is read once.
    std::optional<std::int64_t> bootTime() const;

    Options m_options;
    mutable std::once_flag m_bootTimeOnce;
    mutable std::optional<std::int64_t> m_bootTime;
    std::shared_ptr<SampledIdentities> m_identities = std::make_shared<SampledIdentities>();
    // The stat files of the processes walked, kept open between readings.
    std::shared_ptr<platform::ProcessFileCache> m_files;
};

} // namespace varnelle
