#include "monitor/TerminationPolicy.h"

#include "core/process/ProtectedProcess.h"

#include <unistd.h>

namespace varnelle {

TerminationPolicy TerminationPolicy::current()
{
    return TerminationPolicy{::getuid(), ::getpid()};
}

bool TerminationPolicy::mayRenice(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                                  std::string_view name) const
{
    if (pid <= 1 || pid == selfPID || kernelThread)
        return false;
    if (!owner || *owner != userID)
        return false;
    return !ProtectedProcess::isProtected(name, std::nullopt);
}

bool TerminationPolicy::mayTerminate(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                                     std::string_view name,
                                     const std::optional<std::string>& bundleID) const
{
    if (runsAsRoot())
        return false;
    if (!mayRenice(pid, owner, kernelThread, name))
        return false;
    return !ProtectedProcess::isProtected(name, bundleID);
}

} // namespace varnelle
