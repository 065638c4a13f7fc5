#include "platform/PidFd.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <csignal>
#include <map>
#include <set>

#include <linux/capability.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

#ifndef SYS_pidfd_open
constexpr long SYS_pidfd_open = 434;
#endif
#ifndef SYS_pidfd_send_signal
constexpr long SYS_pidfd_send_signal = 424;
#endif

} // namespace

std::optional<PidFd> PidFd::open(pid_t pid, int* error)
{
    if (pid <= 0) {
        if (error)
            *error = EINVAL;
        return std::nullopt;
    }
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    // pidfd_open always sets close-on-exec.
    return PidFd(static_cast<int>(fd));
}

PidFd::PidFd(PidFd&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

PidFd& PidFd::operator=(PidFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

PidFd::~PidFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int PidFd::sendSignal(int signal) const
{
    const long result = retryOnInterrupt(
        [&] { return ::syscall(SYS_pidfd_send_signal, m_fd, signal, nullptr, 0); });
    return result == 0 ? 0 : errno;
}

bool PidFd::hasEnded() const
{
    pollfd entry{m_fd, POLLIN, 0};
    const int ready = retryOnInterrupt([&] { return ::poll(&entry, 1, 0); });
    return ready > 0 && (entry.revents & (POLLIN | POLLHUP)) != 0;
}

ProcessControl::ProcessControl(ProcFs procFs) : m_procFs(std::move(procFs)) {}

std::optional<ProcessIdentity> ProcessControl::identify(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const auto reading = m_procFs.readProcess(pid, ProcFs::Detail::owner);
    if (!reading || reading->stat.isZombie() || !reading->uid)
        return std::nullopt;
    // The walk reuses a uid while the process keeps its start time and owner; before a signal
    // the real uid comes from status itself, bracketed by two readings of the same start time.
    const auto status = m_procFs.status(pid);
    const auto again = m_procFs.stat(pid);
    if (!status || !status->realUid || !again || again->startTicks != reading->stat.startTicks ||
        again->isZombie())
        return std::nullopt;
    return ProcessIdentity{pid, reading->stat.startTicks, *status->realUid};
}

bool ProcessControl::matches(const ProcessIdentity& identity) const
{
    // The pid and start time make the process; its owner may change while it runs (a setuid
    // program that switches its real uid is still the same, running process).
    const auto now = identify(identity.pid);
    return now && now->pid == identity.pid && now->startTicks == identity.startTicks;
}

bool ProcessControl::ownedAsSampled(const ProcessIdentity& identity) const
{
    const auto now = identify(identity.pid);
    return now && now->uid == identity.uid;
}

bool ProcessControl::isRunning(const ProcessIdentity& identity) const
{
    if (identity.pid <= 0)
        return false;
    int error = 0;
    const auto fd = PidFd::open(identity.pid, &error);
    if (!fd && error == ESRCH)
        return false;
    // The start time tells the sampled process from a later one at the same pid; a pidfd
    // says nothing here, as holding one does not keep the pid from being reused.
    return matches(identity);
}

std::optional<PidFd> ProcessControl::openMatching(const ProcessIdentity& identity,
                                                  ControlResult& refusal) const
{
    refusal = {ControlOutcome::gone, ESRCH};
    if (identity.pid <= 0)
        return std::nullopt;
    int error = 0;
    auto fd = PidFd::open(identity.pid, &error);
    if (!fd) {
        if (error != ESRCH)
            refusal = {ControlOutcome::failed, error};
        return std::nullopt;
    }
    if (!matches(identity))
        return std::nullopt;
    // A process that changed hands since it was checked is not acted on: the check allowed
    // the owner it had then.
    if (!ownedAsSampled(identity)) {
        refusal = {ControlOutcome::notPermitted, EPERM};
        return std::nullopt;
    }
    return fd;
}

ControlResult ProcessControl::sendSignal(const ProcessIdentity& identity, int signal) const
{
    ControlResult refusal;
    const auto fd = openMatching(identity, refusal);
    if (!fd)
        return refusal;
    const int result = fd->sendSignal(signal);
    if (result == 0)
        return {ControlOutcome::done, 0};
    if (result == ESRCH)
        return {ControlOutcome::gone, ESRCH};
    if (result == EPERM)
        return {ControlOutcome::notPermitted, EPERM};
    return {ControlOutcome::failed, result};
}

bool ProcessControl::mayLowerNiceTo(int nice)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || 20 - static_cast<long long>(limit.rlim_cur) <= nice))
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}

ControlResult ProcessControl::setNice(const ProcessIdentity& identity, int nice) const
{
    ControlResult refusal;
    const auto fd = openMatching(identity, refusal);
    if (!fd)
        return refusal;
    // Nice values belong to threads on Linux: every thread gets it, including threads that
    // start while the list is walked (a second pass catches them). What each had is kept, to
    // set back a number that turns out to have been another process's by then.
    std::set<pid_t> done;
    std::map<pid_t, int> changed;
    int firstError = 0;
    for (int pass = 0; pass < 3; ++pass) {
        bool sawNew = false;
        for (const pid_t tid : m_procFs.threadIDs(identity.pid)) {
            if (!done.insert(tid).second)
                continue;
            sawNew = true;
            errno = 0;
            const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
            if (before == -1 && errno != 0)
                continue; // ended meanwhile
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
                changed.emplace(tid, before);
            else if (errno != ESRCH && firstError == 0)
                firstError = errno;
        }
        if (!sawNew)
            break;
    }
    if (done.empty())
        return {ControlOutcome::gone, ESRCH};

    // The checks above came before the change: the process may have ended since, and its
    // numbers gone to others. Only a process that still runs, with the thread still its own,
    // is known to have taken the change.
    const bool ended = fd->hasEnded();
    std::set<pid_t> own;
    if (!ended)
        for (const pid_t tid : m_procFs.threadIDs(identity.pid))
            own.insert(tid);
    ControlResult result{ControlOutcome::done, 0};
    for (const auto& [tid, before] : changed) {
        if (own.contains(tid) || before == nice)
            continue;
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if ((now == -1 && errno != 0) || now != nice)
            continue; // nobody has the number now, or its holder has a priority of its own
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), before) == 0)
            ++result.setBack;
        else
            ++result.leftChanged;
    }
    if (ended) {
        result.outcome = ControlOutcome::gone;
        result.error = ESRCH;
        return result;
    }
    if (firstError == EPERM || firstError == EACCES) {
        result.outcome = ControlOutcome::notPermitted;
        result.error = firstError;
    } else if (firstError != 0) {
        result.outcome = ControlOutcome::failed;
        result.error = firstError;
    }
    return result;
}

std::optional<int> ProcessControl::nice(const ProcessIdentity& identity) const
{
    const auto stat = m_procFs.stat(identity.pid);
    if (!stat || stat->isZombie() || stat->startTicks != identity.startTicks)
        return std::nullopt;
    return static_cast<int>(stat->nice);
}

} // namespace varnelle::platform
