#pragma once

#include "platform/ProcFs.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace varnelle::platform {

// What makes a process this process and not a later one with the same pid: its start time
// (clock ticks since boot) and the user it runs as.
struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTicks = 0;
    uid_t uid = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

// A process file descriptor: it refers to one process for its whole life, so a signal sent
// through it can never reach a later process that reuses the pid. Holding it does not keep
// the pid from being reused once the process has ended and been reaped; it turns readable
// when the process ends.
class PidFd {
public:
    // pidfd_open(2); none with `error` set when the process is gone (ESRCH) or the kernel
    // lacks the call.
    static std::optional<PidFd> open(pid_t pid, int* error = nullptr);

    PidFd(PidFd&& other) noexcept;
    PidFd& operator=(PidFd&& other) noexcept;
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;
    ~PidFd();

    int fd() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }
    // pidfd_send_signal(2): 0, or the errno value.
    int sendSignal(int signal) const;
    // Whether the process has ended (the descriptor polls readable), without waiting.
    bool hasEnded() const;

private:
    explicit PidFd(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// How a checked signal or priority change ended.
enum class ControlOutcome {
    done,         // sent, or the priority was applied
    gone,         // the process ended, is a zombie, or the pid now names another process
    notPermitted, // EPERM: the process runs, but this user may not act on it
    failed,       // another error; see `error`
};

struct ControlResult {
    ControlOutcome outcome = ControlOutcome::failed;
    int error = 0;
    // A priority change whose process ended during it may have reached processes that took
    // its numbers meanwhile: how many of those were set back, and how many could not be.
    int setBack = 0;
    int leftChanged = 0;

    bool operator==(const ControlResult&) const = default;
};

// Acts on processes only after checking, through a pidfd, that the pid still names the
// process that was sampled (same start time, same uid).
class ProcessControl {
public:
    explicit ProcessControl(ProcFs procFs = ProcFs());

    // The identity of a live process; none when it is gone or a zombie.
    std::optional<ProcessIdentity> identify(pid_t pid) const;
    // True while the sampled process runs: a zombie, a missing pid or a pid reused by another
    // process reads as not running. A process this user may not signal, or whose owner has
    // changed since, still runs.
    bool isRunning(const ProcessIdentity& identity) const;
    // Verifies the identity immediately before pidfd_send_signal; a mismatch sends nothing
    // (gone), as does a changed owner (notPermitted).
    ControlResult sendSignal(const ProcessIdentity& identity, int signal) const;
    // setpriority(2) on every thread of the process, after the same check. Afterwards the
    // process must be shown to have run all along (its pidfd not readable, each changed
    // thread still its own); what may have reached another process that took a number
    // meanwhile is set back where the system allows. A process that ended during the change
    // answers `gone`, with what was set back and what was left.
    ControlResult setNice(const ProcessIdentity& identity, int nice) const;
    // The nice value of the process's main thread; none when it is gone.
    std::optional<int> nice(const ProcessIdentity& identity) const;
    // Whether this process may set a nice value as low as `nice`: anyone may lower a priority
    // (raise the nice value), but raising it back needs CAP_SYS_NICE or an RLIMIT_NICE that
    // reaches that far (a limit of L allows nice values down to 20 − L).
    static bool mayLowerNiceTo(int nice);

private:
    // Same pid and start time: the owner is no part of what makes the process.
    bool matches(const ProcessIdentity& identity) const;
    bool ownedAsSampled(const ProcessIdentity& identity) const;
    // A pidfd of the process, once it is known to be the identified one; else none, with
    // what to answer in `refusal`.
    std::optional<PidFd> openMatching(const ProcessIdentity& identity,
                                      ControlResult& refusal) const;

    ProcFs m_procFs;
};

} // namespace varnelle::platform
