#pragma once

#include "core/process/ProcessActionError.h"
#include "core/process/ProcessSort.h"
#include "core/process/RunningProcess.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// Processes and how to end them.
class ProcessManager {
public:
    virtual ~ProcessManager() = default;

    // At most `limit` processes, heaviest first. Blocks while it samples; call it on a worker.
    virtual std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                                     std::stop_token stop) = 0;

    virtual bool supportsTerminate() const { return true; }
    virtual bool supportsForceTerminate() const { return false; }
    // Why this run of the application ends no process at all, as a sentence for the person,
    // or none when ending one may work. Offering a quit that is always refused helps no one.
    virtual std::optional<std::string> terminateRefusal() const { return std::nullopt; }

    // Asks the process at this pid that started at `startedAt` (the row the person acted on)
    // to end (SIGTERM), and no other: a pid that now names another process gets nothing.
    // Every call names the process it means, because a bare pid may be taken again by another
    // process between the look-up and the signal. Throws the implementer's error on failure.
    virtual void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) = 0;

    // The same, ending the process at once. Without an implementation of its own this always
    // fails.
    virtual void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt)
    {
        (void)pid;
        (void)startedAt;
        throw ProcessActionError(ProcessActionError::Kind::forceQuitUnavailable);
    }

    // When the process now at this pid started, for a caller that has just looked the pid up
    // and acts on it later; none when unknown (the default).
    virtual std::optional<Date> processStartTime(std::int32_t pid)
    {
        (void)pid;
        return std::nullopt;
    }

    virtual bool isProcessRunning(std::int32_t pid) = 0;

    // Whether the process with this pid that started at `startedAt` still runs, so that a
    // reused pid does not pass for it. By default the start time is ignored.
    virtual bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt)
    {
        (void)startedAt;
        return isProcessRunning(pid);
    }
};

} // namespace varnelle
