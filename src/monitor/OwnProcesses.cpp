/*
 * Decides whether a process belongs to the same person as the process given as self, by comparing
 * account, login session and, for root only, display. owns() answers from a cache where it can;
 * otherwise factsOf() reads the process and belongs() compares it with person(), whose facts are
 * read once and kept. The cache is filled and read under the lock.
 */
#include "monitor/OwnProcesses.h"

#include "platform/ProcessSession.h"

namespace varnelle {

bool OwnProcesses::needsDisplay(const Facts& person, const Facts& process)
{
    // True only where belongs() would get as far as comparing displays; the two conditions must
    // stay in step, since a display not read here would count as a mismatch there.
    if (!person.uid || process.uid != person.uid || *person.uid != 0 || !person.display)
        return false;
    return !(person.loginSession && process.loginSession);
}

bool OwnProcesses::belongs(const Facts& person, const Facts& process)
{
    if (!person.uid || !process.uid || *process.uid != *person.uid)
        return false;
    if (person.loginSession && process.loginSession)
        return *process.loginSession == *person.loginSession;
    // Where nothing tells one login of the account from another, the account alone decides.
    if (*person.uid != 0 || !person.display)
        return true;
    // A root process with no display of its own fails here, because an empty optional never equals
    // a set one.
    return process.display == person.display;
}

OwnProcesses::OwnProcesses(platform::ProcFs proc, uid_t uid, pid_t self)
    : m_proc(std::move(proc)), m_uid(uid), m_self(self)
{
}

OwnProcesses::Facts OwnProcesses::factsOf(pid_t pid, std::optional<uid_t> uid) const
{
    Facts facts{uid, platform::ProcessSession::loginSession(m_proc, pid), std::nullopt};
    if (needsDisplay(person(), facts))
        facts.display = platform::ProcessSession::display(m_proc, pid);
    return facts;
}

const OwnProcesses::Facts& OwnProcesses::person() const
{
    std::call_once(m_personOnce, [this] {
        m_person.uid = m_uid;
        m_person.loginSession = platform::ProcessSession::loginSession(m_proc, m_self);
        m_person.display = platform::ProcessSession::display(m_proc, m_self);
    });
    return m_person;
}

bool OwnProcesses::owns(const ProcSample& sample) const
{
    if (sample.kernelThread || !sample.uid || *sample.uid != m_uid)
        return false;
    if (sample.pid == m_self)
        return true;
    std::lock_guard lock(m_lock);
    // The start ticks tell a reused pid from the process judged earlier; on a mismatch the process
    // is judged again and the entry overwritten.
    if (const auto it = m_known.find(sample.pid);
        it != m_known.end() && it->second.first == sample.startTicks)
        return it->second.second;
    // Forget every process once the list grows past what a machine runs; they are read again.
    if (m_known.size() > 16384)
        m_known.clear();
    const bool own = belongs(person(), factsOf(sample.pid, sample.uid));
    m_known[sample.pid] = {sample.startTicks, own};
    return own;
}

bool OwnProcesses::owns(pid_t pid, uid_t uid, std::optional<std::uint64_t> startTicks) const
{
    ProcSample sample;
    sample.pid = pid;
    sample.uid = uid;
    if (!startTicks) {
        const auto stat = m_proc.stat(pid);
        if (!stat)
            return false;
        startTicks = stat->startTicks;
        sample.kernelThread = stat->isKernelThread();
    }
    sample.startTicks = *startTicks;
    return owns(sample);
}

bool OwnProcesses::neverOwns(const ProcSample& sample) const
{
    if (sample.kernelThread)
        return true;
    // Another account's process, or one of unknown uid, gets false here and from owns() as well,
    // so the two are not opposites.
    if (!sample.uid || *sample.uid != m_uid)
        return false;
    return !owns(sample);
}

} // namespace varnelle
