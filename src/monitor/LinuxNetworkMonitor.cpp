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
    if (!m_clock)
        m_clock = platform::RawMonotonicClock::seconds;
    if (!m_loopback)
        m_loopback = [net = platform::NetInterfaces()]() -> std::optional<ByteCounters> {
            const auto interfaces = net.all();
            if (!interfaces)
                return std::nullopt;
            for (const auto& interface : *interfaces)
                if (interface.isLoopback())
                    return ByteCounters{std::max<std::int64_t>(interface.receivedBytes, 0),
                                        std::max<std::int64_t>(interface.sentBytes, 0)};
            return std::nullopt;
        };
}

NetworkSnapshot LinuxNetworkMonitor::captureNetworkSnapshot(std::stop_token stop)
{
    // Stamped and the loopback read first: the interface and the sockets are read right after.
    const double at = m_clock();
    const auto loopback = m_loopback();
    auto snapshot = m_sampler->capture(stop);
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
    if (!m_window.local().isMeasured)
        return std::nullopt;
    return m_window.local();
}

bool LinuxNetworkMonitor::canQuitPolitely(const NetworkStopTarget& target)
{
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
    m_controller->waitForExit(target.pid, target.startedAt, exitWait, stop);
}

} // namespace varnelle
