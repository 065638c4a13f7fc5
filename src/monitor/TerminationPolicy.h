#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Which processes this application may stop or throttle. Never pid 1, a kernel thread, a
// process of another user, a protected session process or this application itself; and when
// the application runs as root it stops nothing at all.
struct TerminationPolicy {
    uid_t userID = 0;
    pid_t selfPID = 0;

    static TerminationPolicy current();

    bool runsAsRoot() const { return userID == 0; }

    bool mayTerminate(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                      std::string_view name,
                      const std::optional<std::string>& bundleID = std::nullopt) const;
    // Throttling is gentler than stopping: root may renice its own processes. Every other rule
    // is the same.
    bool mayRenice(pid_t pid, std::optional<uid_t> owner, bool kernelThread,
                   std::string_view name) const;
    // Command lines are read only for the person's own processes.
    bool mayReadCommandLine(std::optional<uid_t> owner) const
    {
        return owner && *owner == userID;
    }
};

} // namespace varnelle
