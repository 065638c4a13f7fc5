#include "monitor/TerminationPolicy.h"

#include "core/process/ProtectedProcess.h"

#include <algorithm>
#include <unordered_set>

#include <unistd.h>

namespace varnelle {

TerminationPolicy TerminationPolicy::current()
{
    return TerminationPolicy{
        ::getuid(), ::getpid(), ancestorsOf(::getpid(), platform::ProcFs()),
        std::make_shared<SessionProcesses>(platform::ProcFs(), SessionProcesses::sessionBus()),
        std::make_shared<OwnProcesses>(platform::ProcFs(), ::getuid(), ::getpid())};
}

bool TerminationPolicy::isPersons(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                                  std::optional<std::uint64_t> startTicks) const
{
    if (kernelThread || !owner || *owner != userID)
        return false;
    return !own || own->owns(pid, *owner, startTicks);
}

std::vector<pid_t> TerminationPolicy::ancestorsOf(pid_t pid, const platform::ProcFs& proc)
{
    std::vector<pid_t> chain;
    std::unordered_set<pid_t> seen{pid};
    for (;;) {
        const auto stat = proc.stat(pid);
        if (!stat || stat->ppid <= 1 || !seen.insert(stat->ppid).second)
            break;
        pid = stat->ppid;
        chain.push_back(pid);
    }
    return chain;
}

ProgramSight TerminationPolicy::sightOf(pid_t pid, const platform::ProcFs& proc,
                                        std::optional<uid_t> owner)
{
    if (proc.isUndumpable(pid))
        return ProgramSight::hidden;
    if (const auto effective = owner ? proc.effectiveOwner(pid) : std::nullopt;
        effective && effective != owner)
        return ProgramSight::hidden;
    return ProgramSight::shown;
}

bool TerminationPolicy::mayRenice(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                                  std::string_view name, std::optional<std::string_view> executable,
                                  std::optional<std::uint64_t> startTicks, ProgramSight sight) const
{
    return mayTerminate(pid, owner, kernelThread, name, std::nullopt, executable, startTicks,
                        sight);
}

bool TerminationPolicy::mayTerminate(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                                     std::string_view name,
                                     const std::optional<std::string>& bundleID,
                                     std::optional<std::string_view> executable,
                                     std::optional<std::uint64_t> startTicks,
                                     ProgramSight sight) const
{
    // As root every process would pass the owner test, system daemons included.
    if (runsAsRoot())
        return false;
    if (pid <= 1 || pid == selfPID || kernelThread)
        return false;
    // Only the person's own processes: not another account's, nor their account's in another
    // login (a second desktop, a remote shell), whatever page asks.
    if (!isPersons(pid, owner, kernelThread, startTicks))
        return false;
    if (std::find(ancestors.begin(), ancestors.end(), pid) != ancestors.end())
        return false;
    // What hides its program can't be told from a key agent under another name; ending one
    // drops the keys the person loaded.
    if (sight == ProgramSight::hidden)
        return false;
    if (ProtectedProcess::isProtected(name, bundleID, executable))
        return false;
    // The names are a backstop; the rule finds the session's parts whatever they are called.
    return !session || !session->contains(pid, startTicks);
}

} // namespace varnelle
