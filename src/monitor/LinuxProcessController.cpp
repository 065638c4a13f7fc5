#include "monitor/LinuxProcessController.h"

#include "core/settings/AppConfig.h"
#include "monitor/VitalsError.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <exception>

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

bool LinuxProcessController::startsAt(std::uint64_t startTicks, const Date& startedAt) const
{
    // Both dates come from the same tick count and boot time; half a tick absorbs rounding.
    const auto date = m_sampler->startDate(startTicks);
    if (!date)
        return false;
    const double halfTick = 0.5 / static_cast<double>(platform::ProcFs::clockTicksPerSecond());
    return std::fabs(std::chrono::duration<double>(*date - startedAt).count()) < halfTick;
}

bool LinuxProcessController::startedBefore(std::uint64_t startTicks, const Date& startedAt) const
{
    // A pid taken again holds a process younger than the one that had it. A process at the pid
    // that started before `startedAt` means the date names no process that ever held it.
    const auto date = m_sampler->startDate(startTicks);
    if (!date)
        return false;
    const double halfTick = 0.5 / static_cast<double>(platform::ProcFs::clockTicksPerSecond());
    return std::chrono::duration<double>(startedAt - *date).count() >= halfTick;
}

std::optional<platform::ProcessIdentity>
LinuxProcessController::checkedIdentity(std::int32_t pid, std::optional<Date> startedAt,
                                        Purpose purpose) const
{
    const auto& policy = m_sampler->policy();
    if (pid < 1 || pid == policy.selfPID)
        throw VitalsError::notTerminable();
    const auto current = m_control.identify(pid);
    if (!current)
        return std::nullopt; // gone (or a zombie): nothing to do
    if (startedAt) {
        if (startedBefore(current->startTicks, *startedAt))
            throw VitalsError::startUnmatched();
        if (!startsAt(current->startTicks, *startedAt))
            return std::nullopt; // the pid now names another process
    } else {
        // Without a start time only the latest sample can say which process was meant.
        const auto sampled = m_sampler->sampledIdentities().find(pid);
        if (!sampled)
            throw VitalsError::notTerminable();
        if (sampled->startTicks != current->startTicks)
            return std::nullopt;
    }
    const auto stat = m_sampler->procFs().stat(pid);
    if (!stat || stat->startTicks != current->startTicks)
        return std::nullopt;
    // The program the person saw must still be the one running, under the same owner.
    if (const auto seen = m_sampler->sampledIdentities().find(pid, current->startTicks))
        if (seen->image != stat->image || seen->identity.uid != current->uid)
            throw VitalsError::notTerminable();
    // The program counts as well as the name: a process may rename itself, and the kernel
    // cuts a long name short.
    const auto executable = m_sampler->procFs().executablePath(pid);
    const std::optional<std::string_view> program =
        executable ? std::optional<std::string_view>(*executable) : std::nullopt;
    const auto sight = TerminationPolicy::sightOf(pid, m_sampler->procFs(), current->uid);
    const bool allowed =
        purpose == Purpose::terminate
            ? policy.mayTerminate(pid, current->uid, stat->isKernelThread(), stat->comm,
                                  std::nullopt, program, current->startTicks, sight)
            : policy.mayRenice(pid, current->uid, stat->isKernelThread(), stat->comm, program,
                               current->startTicks, sight);
    if (!allowed)
        throw VitalsError::notTerminable();
    return current;
}

void LinuxProcessController::sendSignal(std::int32_t pid, std::optional<Date> startedAt,
                                        int signal) const
{
    const auto identity = checkedIdentity(pid, startedAt, Purpose::terminate);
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

void LinuxProcessController::terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt)
{
    sendSignal(pid, startedAt, SIGTERM);
}

void LinuxProcessController::forceTerminateProcessSince(std::int32_t pid,
                                                        std::optional<Date> startedAt)
{
    sendSignal(pid, startedAt, SIGKILL);
}

void LinuxProcessController::sendEach(const std::vector<ProcessTarget>& targets, int signal) const
{
    std::exception_ptr first;
    for (const auto& target : targets) {
        try {
            sendSignal(target.pid, target.startedAt, signal);
        } catch (const VitalsError&) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void LinuxProcessController::terminateEach(const std::vector<ProcessTarget>& targets) const
{
    sendEach(targets, SIGTERM);
}

void LinuxProcessController::forceTerminateEach(const std::vector<ProcessTarget>& targets) const
{
    sendEach(targets, SIGKILL);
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
    if (!startedAt)
        return isProcessRunning(pid);
    if (pid < 1)
        return false;
    // Judged by the start time alone: whatever the latest sample says about this pid, and
    // whoever owns the process now (one the kernel refuses to signal still runs).
    // The kernel keeps start times in clock ticks, and a pid can be taken again well within a
    // second, so the dates must agree to the tick.
    const auto current = m_control.identify(pid);
    if (!current)
        return false;
    if (!m_sampler->startDate(current->startTicks))
        return isProcessRunning(pid); // no boot time to date it: the latest sample decides
    // A date that no process at this pid ever had is not an answer that it ended: the process
    // may well run, dated otherwise. It counts as running, and a stop says what is wrong.
    if (startedBefore(current->startTicks, *startedAt))
        return true;
    return startsAt(current->startTicks, *startedAt);
}

bool LinuxProcessController::waitForExit(std::int32_t pid, std::optional<Date> startedAt,
                                         std::chrono::milliseconds timeout,
                                         std::stop_token stop) const
{
    std::optional<platform::ProcessIdentity> target;
    if (startedAt) {
        target = m_control.identify(pid);
        if (target && !startsAt(target->startTicks, *startedAt))
            return true; // the process that was meant is gone; another holds the pid
    } else {
        target = m_sampler->sampledIdentities().find(pid);
    }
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

bool LinuxProcessController::mayAsk(const ProcessTarget& target) const
{
    try {
        return checkedIdentity(target.pid, target.startedAt, Purpose::terminate).has_value();
    } catch (const VitalsError&) {
        return false;
    }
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

void LinuxProcessController::setPriority(ProcessPriority priority, std::int32_t pid,
                                         std::optional<Date> startedAt) const
{
    const auto identity = checkedIdentity(pid, startedAt, Purpose::renice);
    if (!identity)
        throw VitalsError::priorityTargetGone();
    const auto result = m_control.setNice(*identity, niceValue(priority));
    switch (result.outcome) {
    case platform::ControlOutcome::done:
        return;
    case platform::ControlOutcome::gone:
        // Ended during the change: its number may have gone to another process, which the
        // change then reached too.
        if (result.leftChanged > 0)
            throw VitalsError::priorityFailed(
                "it quit while its priority was being changed, and another process that took "
                "its place got the new priority too. Varnelle couldn't set that one back");
        if (result.setBack > 0)
            throw VitalsError::priorityFailed(
                "it quit while its priority was being changed. Another process that took its "
                "place got the new priority too, and was set back");
        throw VitalsError::priorityTargetGone();
    case platform::ControlOutcome::notPermitted:
    case platform::ControlOutcome::failed:
        throw VitalsError::priorityFailed(platform::errnoText(result.error));
    }
}

} // namespace varnelle
