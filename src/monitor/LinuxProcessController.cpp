#include "monitor/LinuxProcessController.h"

#include "core/settings/AppConfig.h"
#include "monitor/VitalsError.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

#include <poll.h>

namespace varnelle {

LinuxProcessController::LinuxProcessController(std::shared_ptr<const LinuxProcessSampler> sampler,
                                               platform::ProcessControl control)
    : m_sampler(std::move(sampler)), m_control(std::move(control))
{
}

bool LinuxProcessController::supportsTerminate() const
{
    return AppConfig::edition() == AppConfig::Edition::advanced;
}

std::optional<platform::ProcessIdentity>
LinuxProcessController::checkedIdentity(std::int32_t pid, Purpose purpose) const
{
    const auto& policy = m_sampler->policy();
    if (pid < 1 || pid == policy.selfPID)
        throw VitalsError::notTerminable();
    const auto sampled = m_sampler->sampledIdentities().find(pid);
    const auto current = m_control.identify(pid);
    if (!current)
        return std::nullopt; // gone (or a zombie): nothing to do
    const auto identity = sampled ? *sampled : *current;
    if (identity != *current)
        return std::nullopt; // the pid now names another process
    const auto stat = m_sampler->procFs().stat(pid);
    const bool kernelThread = !stat || stat->isKernelThread();
    const std::string name = stat ? stat->comm : std::string();
    const bool allowed = purpose == Purpose::terminate
                             ? policy.mayTerminate(pid, identity.uid, kernelThread, name)
                             : policy.mayRenice(pid, identity.uid, kernelThread, name);
    if (!allowed)
        throw VitalsError::notTerminable();
    return identity;
}

void LinuxProcessController::sendSignal(std::int32_t pid, int signal) const
{
    const auto identity = checkedIdentity(pid, Purpose::terminate);
    if (!identity)
        return;
    const auto result = m_control.sendSignal(*identity, signal);
    switch (result.outcome) {
    case platform::ControlOutcome::done:
    case platform::ControlOutcome::gone:
        return;
    case platform::ControlOutcome::notPermitted:
    case platform::ControlOutcome::failed:
        throw VitalsError::killFailed(platform::errnoText(result.error));
    }
}

std::vector<RunningProcess> LinuxProcessController::topProcesses(int limit, ProcessSort sortedBy,
                                                                 std::stop_token stop)
{
    return m_sampler->topProcesses(limit, sortedBy, stop);
}

void LinuxProcessController::terminateProcess(std::int32_t pid)
{
    sendSignal(pid, SIGTERM);
}

void LinuxProcessController::forceTerminateProcess(std::int32_t pid)
{
    sendSignal(pid, SIGKILL);
}

bool LinuxProcessController::isProcessRunning(std::int32_t pid)
{
    if (pid < 1)
        return false;
    if (const auto sampled = m_sampler->sampledIdentities().find(pid))
        return m_control.isRunning(*sampled);
    return m_control.identify(pid).has_value();
}

bool LinuxProcessController::isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt)
{
    if (!isProcessRunning(pid))
        return false;
    if (!startedAt)
        return true;
    const auto now = m_sampler->startTime(pid);
    if (!now)
        return true;
    const auto difference = std::chrono::duration<double>(*now - *startedAt).count();
    return std::fabs(difference) < 1.0;
}

bool LinuxProcessController::waitForExit(std::int32_t pid, std::chrono::milliseconds timeout,
                                         std::stop_token stop) const
{
    const auto identity = m_sampler->sampledIdentities().find(pid);
    const auto target = identity ? identity : m_control.identify(pid);
    if (!target)
        return true;
    const auto fd = platform::PidFd::open(pid);
    if (!fd)
        return !m_control.isRunning(*target);
    // A pidfd turns readable when its process exits; poll in slices so a stop is noticed.
    auto left = timeout;
    while (left.count() > 0 && !stop.stop_requested()) {
        const auto slice = std::min(left, std::chrono::milliseconds(100));
        pollfd entry{fd->fd(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(slice.count()));
        if (ready > 0 || !m_control.isRunning(*target))
            return true;
        left -= slice;
    }
    return !m_control.isRunning(*target);
}

std::optional<ProcessPriority> LinuxProcessController::priority(std::int32_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const auto identity = m_control.identify(pid);
    if (!identity)
        return std::nullopt;
    const auto nice = m_control.nice(*identity);
    if (!nice)
        return std::nullopt;
    return processPriorityForNice(*nice);
}

void LinuxProcessController::setPriority(ProcessPriority priority, std::int32_t pid) const
{
    const auto identity = checkedIdentity(pid, Purpose::renice);
    if (!identity)
        throw VitalsError::priorityFailed(platform::errnoText(ESRCH));
    const auto result = m_control.setNice(*identity, niceValue(priority));
    switch (result.outcome) {
    case platform::ControlOutcome::done:
        return;
    case platform::ControlOutcome::gone:
        throw VitalsError::priorityFailed(platform::errnoText(ESRCH));
    case platform::ControlOutcome::notPermitted:
    case platform::ControlOutcome::failed:
        throw VitalsError::priorityFailed(platform::errnoText(result.error));
    }
}

} // namespace varnelle
