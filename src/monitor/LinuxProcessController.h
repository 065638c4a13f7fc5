#pragma once

#include "core/capabilities/ProcessManager.h"
#include "core/process/ProcessPriority.h"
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

// Quits, force-quits and throttles processes. No signal ever reaches a bare pid: the process
// the person saw (its pid, start time and uid from the latest sample) is checked through a
// pidfd immediately before every send, and a process that no longer matches counts as already
// closed with nothing sent.
class LinuxProcessController : public ProcessManager {
public:
    explicit LinuxProcessController(std::shared_ptr<const LinuxProcessSampler> sampler,
                                    platform::ProcessControl control = platform::ProcessControl());

    // The heaviest processes over a quarter-second window (see LinuxProcessSampler).
    std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                             std::stop_token stop) override;
    // SIGTERM. Throws VitalsError (notTerminable, killFailed).
    void terminateProcess(std::int32_t pid) override;
    // SIGKILL. Throws VitalsError.
    void forceTerminateProcess(std::int32_t pid) override;
    bool supportsTerminate() const override;
    bool supportsForceTerminate() const override { return supportsTerminate(); }

    // A zombie, a vanished pid and a pid reused by another process are not running; a process
    // this user may not signal is.
    bool isProcessRunning(std::int32_t pid) override;
    // The same, and the start time must be within 1 s of `startedAt` when one is given.
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override;
    // Waits (up to `timeout`, checking `stop`) until the process sampled at this pid has
    // ended; returns whether it did.
    bool waitForExit(std::int32_t pid, std::chrono::milliseconds timeout,
                     std::stop_token stop) const;

    std::optional<ProcessPriority> priority(std::int32_t pid) const;
    // Renices every thread. Throws VitalsError (notTerminable, priorityFailed).
    void setPriority(ProcessPriority priority, std::int32_t pid) const;

private:
    enum class Purpose { terminate, renice };
    // The identity to act on, after the policy check; none when the process is already gone.
    std::optional<platform::ProcessIdentity> checkedIdentity(std::int32_t pid,
                                                             Purpose purpose) const;
    void sendSignal(std::int32_t pid, int signal) const;

    std::shared_ptr<const LinuxProcessSampler> m_sampler;
    platform::ProcessControl m_control;
};

} // namespace varnelle
