#pragma once

#include "monitor/OwnProcesses.h"
#include "monitor/SessionProcesses.h"
#include "platform/ProcFs.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Whether a process lets its own user see what it runs. Key agents and keyrings make
// themselves undumpable (platform::ProcFs::isUndumpable), which hides their program: under
// another name (a link to ssh-agent, a copy) nothing would tell what they are. A setuid
// program the person started runs with its owner's rights and hides its program from them
// too: what it does (an upgrade under sudo, a password change) is not theirs to cut short.
enum class ProgramSight { shown, hidden };

// Which processes this application may stop or throttle. Never pid 1, a kernel thread, a
// process that is not the person's (another account's, or their account's in another login or
// outside it as the rule of OwnProcesses tells), a protected session process (listed by name, or a
// part of the session by the session rule), a process that hides its program, an ancestor of this
// application (its session, compositor and terminal chain) or this application itself; and
// when the application runs as root it stops and throttles nothing at all.
struct TerminationPolicy {
    uid_t userID = 0;
    pid_t selfPID = 0;
    // This application's ancestors: quitting one would take the person's session (or at least
    // this application) down with it.
    std::vector<pid_t> ancestors;
    // The parts of the person's session found by rule; none checked when empty.
    std::shared_ptr<const SessionProcesses> session;
    // Which processes are the person's: the one rule every listing, figure and signal asks.
    // Without it the account alone decides.
    std::shared_ptr<const OwnProcesses> own;

    // The current user and process, with the ancestors read from /proc, the session rule
    // over this machine's /proc and session bus, and the person's processes told from /proc.
    static TerminationPolicy current();
    // Whether the process is the person's: their account's, and theirs by `own` when given.
    // Without `startTicks` the process now at the pid is judged.
    bool isPersons(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                   std::optional<std::uint64_t> startTicks = std::nullopt) const;
    // The chain of parents of `pid`, nearest first, without pid 1 and 0.
    static std::vector<pid_t> ancestorsOf(pid_t pid, const platform::ProcFs& proc);

    bool runsAsRoot() const { return userID == 0; }

    // `executable` is the process's program as /proc/<pid>/exe reads, when it was read;
    // `startTicks` its start time, which lets the session rule keep what it read of it.
    bool mayTerminate(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                      std::string_view name,
                      const std::optional<std::string>& bundleID = std::nullopt,
                      std::optional<std::string_view> executable = std::nullopt,
                      std::optional<std::uint64_t> startTicks = std::nullopt,
                      ProgramSight sight = ProgramSight::shown) const;
    // Throttling follows the same rules as stopping.
    bool mayRenice(pid_t pid, std::optional<uid_t> owner, bool kernelThread, std::string_view name,
                   std::optional<std::string_view> executable = std::nullopt,
                   std::optional<std::uint64_t> startTicks = std::nullopt,
                   ProgramSight sight = ProgramSight::shown) const;
    // How a process shows its program, as read from `proc`; `owner`, its real uid where the
    // caller read it, is hidden from when the process runs with another uid's rights.
    static ProgramSight sightOf(pid_t pid, const platform::ProcFs& proc,
                                std::optional<uid_t> owner = std::nullopt);
    // Command lines are read only for the person's own processes.
    bool mayReadCommandLine(std::optional<uid_t> owner) const { return owner && *owner == userID; }
};

} // namespace varnelle
