#pragma once

#include "core/process/ProcessActionError.h"
#include "core/process/ProcessSort.h"
#include "core/process/RunningProcess.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace varnelle {

// Processes and how to end them.
class ProcessManager {
public:
    virtual ~ProcessManager() = default;

    // At most `limit` processes, heaviest first. Blocks while it samples; call it on a worker.
    virtual std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                                     std::stop_token stop) = 0;

    // Asks the process to end (SIGTERM); throws the implementer's error on failure.
    virtual void terminateProcess(std::int32_t pid) = 0;

    virtual bool supportsTerminate() const { return true; }
    virtual bool supportsForceTerminate() const { return false; }

    // Ends the process at once. Without an implementation of its own this always fails.
    virtual void forceTerminateProcess(std::int32_t pid)
    {
        (void)pid;
        throw ProcessActionError(ProcessActionError::Kind::forceQuitUnavailable);
    }

    // Ends the process at this pid that started at `startedAt` (the row the person acted on)
    // and no other: a pid that now names another process gets nothing. Without an
    // implementation of its own this checks the start time and then acts on the pid.
    virtual void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt)
    {
        if (isProcessRunningSince(pid, startedAt))
            terminateProcess(pid);
    }
    virtual void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt)
    {
        if (isProcessRunningSince(pid, startedAt))
            forceTerminateProcess(pid);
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
