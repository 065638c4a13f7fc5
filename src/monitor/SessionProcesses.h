#pragma once

#include "platform/ProcFs.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace varnelle {

// Which processes are parts of the person's desktop session by the session rule (see
// core/process/SessionProgram): started by the session manager, run as one of the session's
// systemd user units, or owning one of the session's well-known bus names. Shared by every
// copy of a termination policy; safe from any thread.
class SessionProcesses {
public:
    // Every well-known name on the session bus with the pid of its owner.
    using BusOwners = std::function<std::vector<std::pair<std::string, pid_t>>()>;

    static constexpr double busOwnersFor = 5; // seconds a reading of the bus's owners stands

    SessionProcesses(platform::ProcFs proc, BusOwners owners, std::function<double()> clock = {});

    // The session bus's owners through the application's connection; none without one.
    static BusOwners sessionBus();

    // Whether the process at `pid` is a part of the session. With its start time, what its
    // parent and control group say is kept for as long as the process runs.
    bool contains(pid_t pid, std::optional<std::uint64_t> startTicks = std::nullopt) const;

private:
    bool ownsSessionBusName(pid_t pid) const;
    bool startedOrRunAsSession(pid_t pid) const;

    platform::ProcFs m_proc;
    BusOwners m_owners;
    std::function<double()> m_clock;
    mutable std::mutex m_lock; // guards what follows
    mutable std::optional<double> m_ownersReadAt;
    mutable std::unordered_set<pid_t> m_busOwners;
    mutable std::unordered_map<pid_t, std::pair<std::uint64_t, bool>> m_known;
};

} // namespace varnelle
