/*
 * Decides whether a process is part of the desktop session. contains first looks for the pid among
 * the owners of session bus names, then judges it by its parent's name and its cgroup. Bus owners
 * are kept for a limited time and judgments by pid and start ticks, both under the lock that
 * contains takes.
 */
#include "monitor/SessionProcesses.h"

#include "core/process/SessionProgram.h"
#include "platform/RawMonotonicClock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace varnelle {

SessionProcesses::SessionProcesses(platform::ProcFs proc, BusOwners owners,
                                   std::function<double()> clock)
    : m_proc(std::move(proc)), m_owners(std::move(owners)), m_clock(std::move(clock))
{
    // From here on m_clock can be called without a check; m_owners may stay empty.
    if (!m_clock)
        m_clock = platform::RawMonotonicClock::seconds;
}

SessionProcesses::BusOwners SessionProcesses::sessionBus()
{
    return [] {
        std::vector<std::pair<std::string, pid_t>> owners;
        if (!QCoreApplication::instance())
            return owners;
        auto* bus = QDBusConnection::sessionBus().interface();
        if (!bus)
            return owners;
        const auto names = bus->registeredServiceNames();
        if (!names.isValid())
            return owners;
        // Only the session's own names are asked after: one call each, and few of them.
        for (const auto& name : names.value()) {
            if (name.startsWith(QLatin1Char(':')) ||
                !SessionProgram::isSessionBusName(name.toStdString()))
                continue;
            const auto pid = bus->servicePid(name);
            // A name can lose its owner between the listing and this call, and is then left out.
            if (pid.isValid() && pid.value() > 0)
                owners.emplace_back(name.toStdString(), static_cast<pid_t>(pid.value()));
        }
        return owners;
    };
}

bool SessionProcesses::ownsSessionBusName(pid_t pid) const
{
    const double now = m_clock();
    // The last test covers a clock reading earlier than the stored one, which would otherwise make
    // the list look fresh for too long.
    if (!m_ownersReadAt || now - *m_ownersReadAt >= busOwnersFor || now < *m_ownersReadAt) {
        m_busOwners.clear();
        if (m_owners)
            for (const auto& [name, owner] : m_owners())
                if (SessionProgram::isSessionBusName(name))
                    m_busOwners.insert(owner);
        // Stamped even when no owners came back, so a bus that does not answer is not asked again
        // on every call.
        m_ownersReadAt = now;
    }
    return m_busOwners.count(pid) > 0;
}

bool SessionProcesses::startedOrRunAsSession(pid_t pid) const
{
    SessionProgram::Facts facts;
    std::optional<std::string> parentName;
    // A parent pid of 1 or 0 means init or no parent, so no name is taken from it.
    if (const auto stat = m_proc.stat(pid); stat && stat->ppid > 1)
        if (const auto parent = m_proc.stat(stat->ppid))
            parentName = parent->comm;
    const auto cgroup = m_proc.cgroupPath(pid);
    if (parentName)
        facts.parentName = *parentName;
    if (cgroup)
        facts.cgroup = *cgroup;
    return SessionProgram::holds(facts);
}

bool SessionProcesses::contains(pid_t pid, std::optional<std::uint64_t> startTicks) const
{
    std::lock_guard lock(m_lock);
    // Asked ahead of the stored judgments, because a process can take a bus name after it was
    // first judged.
    if (ownsSessionBusName(pid))
        return true;
    // Without start ticks a later holder of the pid could not be told apart, so this answer is not
    // stored.
    if (!startTicks)
        return startedOrRunAsSession(pid);
    // If pid 500 is stored with ticks 1000 and asked about with 9000, it is another process: it is
    // judged afresh and replaces the entry.
    if (const auto it = m_known.find(pid); it != m_known.end() && it->second.first == *startTicks)
        return it->second.second;
    // Forget every process once the list grows past what a desktop runs; they are read again.
    if (m_known.size() > 16384)
        m_known.clear();
    const bool part = startedOrRunAsSession(pid);
    m_known[pid] = {*startTicks, part};
    return part;
}

} // namespace varnelle
