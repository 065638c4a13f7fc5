/*
 * Joins a sampler's snapshots with a rate window and stops processes on request. A capture stamps
 * the time, lets the sampler read the counters, then passes the snapshot through the window, whose
 * local rate can be asked for afterwards. Captures, resets and rate queries share that window and
 * touch it only under m_windowLock; stopping a process uses neither.
 */
#include "monitor/LinuxNetworkMonitor.h"

#include "monitor/NetworkError.h"
#include "platform/RawMonotonicClock.h"

#include <algorithm>

namespace varnelle {

LinuxNetworkMonitor::LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                                         std::shared_ptr<LinuxProcessController> controller,
                                         std::shared_ptr<const LinuxAppQuitter> quitter)
    : LinuxNetworkMonitor(std::move(sampler), std::move(controller), std::move(quitter), {}, {})
{
}

LinuxNetworkMonitor::LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                                         std::shared_ptr<LinuxProcessController> controller,
                                         std::shared_ptr<const LinuxAppQuitter> quitter,
                                         std::function<double()> clock,
                                         std::function<std::optional<ByteCounters>()> loopback)
    : m_sampler(std::move(sampler)), m_controller(std::move(controller)),
      m_quitter(std::move(quitter)), m_clock(std::move(clock)), m_loopback(std::move(loopback))
{
    // An empty clock gets a default here, but an empty m_loopback stays empty: captures test it to
    // choose the source of the loopback counters.
    if (!m_clock)
        m_clock = platform::RawMonotonicClock::seconds;
}

NetworkSnapshot LinuxNetworkMonitor::captureNetworkSnapshot(std::stop_token stop)
{
    // Stamped first: the interfaces, the loopback's among them, and the sockets are read right
    // after. Without a reader of its own the loopback comes from the sampler's one reading of
    // the interfaces.
    const double at = m_clock();
    std::optional<ByteCounters> loopback;
    if (m_loopback)
        loopback = m_loopback();
    // The sampler runs before the lock is taken, so a slow capture holds up no rate query. If it
    // throws, on cancellation or unreadable interfaces, the window keeps its earlier state.
    auto snapshot = m_sampler->capture(stop, m_loopback ? nullptr : &loopback);
    std::lock_guard lock(m_windowLock);
    m_window.apply(snapshot, loopback, at);
    return snapshot;
}

void LinuxNetworkMonitor::resetThroughputBaseline()
{
    m_sampler->resetBaseline();
    std::lock_guard lock(m_windowLock);
    m_window.reset();
}

std::optional<NetworkThroughput> LinuxNetworkMonitor::localTrafficRate()
{
    std::lock_guard lock(m_windowLock);
    // No value means not measured, which callers can tell from a measured rate of zero.
    if (!m_window.local().isMeasured)
        return std::nullopt;
    return m_window.local();
}

bool LinuxNetworkMonitor::canQuitPolitely(const NetworkStopTarget& target)
{
    // Sandboxing and a pid below 1 answer false here, while terminate throws for them.
    if (!m_quitter || m_sampler->isSandboxed() || target.pid < 1)
        return false;
    return m_quitter->canQuitPolitely(target.applicationID,
                                      {ProcessTarget{target.pid, target.startedAt}});
}

void LinuxNetworkMonitor::terminate(const NetworkStopTarget& target, std::stop_token stop)
{
    if (m_sampler->isSandboxed())
        throw NetworkError::notPermitted(NetworkError::Refusal::sandboxed);
    if (target.pid < 1)
        throw NetworkError::notPermitted(NetworkError::Refusal::invalidProcess);
    if (m_quitter)
        m_quitter->quit(target.applicationID, {ProcessTarget{target.pid, target.startedAt}},
                        target.name);
    else
        m_controller->terminateProcessSince(target.pid, target.startedAt);
    // The start time goes along with the pid because Linux reuses pids.
    m_controller->waitForExit(target.pid, target.startedAt, exitWait, stop);
}

} // namespace varnelle
