#pragma once

#include "core/capabilities/ProcessManager.h"
#include "core/process/ProcessPriority.h"
#include "core/process/ProcessTarget.h"
#include "core/settings/JsonDates.h"
#include "monitor/LinuxProcessSampler.h"
#include "platform/PidFd.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace varnelle {

// Quits, force-quits and throttles processes. No signal ever reaches a bare pid: every action
// names the process the person saw, by its pid and start time (a row's startedAt, or else the
// latest sample's record of that pid), and that process is checked through a pidfd right
// before the send. A pid now held by another process counts as already closed, with nothing
// sent; a process that has since run another program, or changed owner, is refused. A start
// time later than that of the process at the pid matches no process at all: that is refused
// too, saying so, and never taken for a close.
class LinuxProcessController : public ProcessManager {
public:
    explicit LinuxProcessController(std::shared_ptr<const LinuxProcessSampler> sampler,
                                    platform::ProcessControl control = platform::ProcessControl());

    // The heaviest processes over a quarter-second window (see LinuxProcessSampler).
    std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                             std::stop_token stop) override;
    // SIGTERM to the process at this pid that started at `startedAt` (a row's start time; when
    // the row had none, the process the latest sample saw there). Throws VitalsError
    // (notTerminable, killFailed).
    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override;
    // SIGKILL. Throws VitalsError.
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override;
    // SIGTERM, or SIGKILL, to each target in turn through the same checks: one that is refused
    // does not keep the others from being reached. Throws the first refusal once every target
    // was tried.
    void terminateEach(const std::vector<ProcessTarget>& targets) const;
    void forceTerminateEach(const std::vector<ProcessTarget>& targets) const;
    bool supportsTerminate() const override;
    std::optional<Date> processStartTime(std::int32_t pid) override
    {
        return m_sampler->startTime(pid);
    }
    bool supportsForceTerminate() const override { return supportsTerminate(); }

    // A zombie, a vanished pid and a pid reused by another process are not running; a process
    // this user may not signal is.
    bool isProcessRunning(std::int32_t pid) override;
    // The same, and when `startedAt` is given the process must have started then, to the clock
    // tick: a pid can be taken again well within a second, and a newcomer on it must not pass
    // for the process that was asked to stop. A start time later than that of the process at
    // the pid (one no process there ever had) counts as running: it is no sign of an end.
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override;
    // Waits (up to `timeout`, checking `stop`) until the process at this pid that started at
    // `startedAt` (else the one the latest sample saw there) has ended; returns whether it did.
    bool waitForExit(std::int32_t pid, std::optional<Date> startedAt,
                     std::chrono::milliseconds timeout, std::stop_token stop) const;

    // Whether the process the row showed still runs there and may be asked to end; never
    // throws.
    bool mayAsk(const ProcessTarget& target) const;

    std::optional<ProcessPriority> priority(std::int32_t pid) const;
    // Renices every thread of the process at this pid that started at `startedAt` (as above).
    // Throws VitalsError (notTerminable, priorityFailed).
    void setPriority(ProcessPriority priority, std::int32_t pid,
                     std::optional<Date> startedAt) const;

private:
    enum class Purpose { terminate, renice };
    // The identity to act on, after the identity and policy checks; none when the process the
    // person saw is gone (its pid may name another process now).
    std::optional<platform::ProcessIdentity>
    checkedIdentity(std::int32_t pid, std::optional<Date> startedAt, Purpose purpose) const;
    void sendSignal(std::int32_t pid, std::optional<Date> startedAt, int signal) const;
    void sendEach(const std::vector<ProcessTarget>& targets, int signal) const;
    bool startsAt(std::uint64_t startTicks, const Date& startedAt) const;
    // Whether the process with this start time started before `startedAt`, beyond rounding.
    bool startedBefore(std::uint64_t startTicks, const Date& startedAt) const;

    std::shared_ptr<const LinuxProcessSampler> m_sampler;
    platform::ProcessControl m_control;
};

} // namespace varnelle
