#pragma once

#include "core/JsonDates.h"
#include "core/ProcessPriority.h"
#include "monitor/LinuxProcessSampler.h"
#include "platform/PidFd.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace varnelle {

// Quits, force-quits and throttles processes. No signal ever reaches a bare pid: the process
// the person saw (its pid, start time and uid from the latest sample) is checked through a
// pidfd immediately before every send, and a process that no longer matches counts as already
// closed with nothing sent.
class LinuxProcessController {
public:
    explicit LinuxProcessController(std::shared_ptr<const LinuxProcessSampler> sampler,
                                    platform::ProcessControl control = platform::ProcessControl());

    // SIGTERM. Throws VitalsError (notTerminable, killFailed).
    void terminateProcess(std::int32_t pid) const;
    // SIGKILL. Throws VitalsError.
    void forceTerminateProcess(std::int32_t pid) const;
    bool supportsTerminate() const;
    bool supportsForceTerminate() const { return supportsTerminate(); }

    // A zombie, a vanished pid and a pid reused by another process are not running; a process
    // this user may not signal is.
    bool isProcessRunning(std::int32_t pid) const;
    // The same, and the start time must be within 1 s of `startedAt` when one is given.
    bool isProcessRunning(std::int32_t pid, const std::optional<Date>& startedAt) const;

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
