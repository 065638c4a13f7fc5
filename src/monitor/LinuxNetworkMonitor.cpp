#include "monitor/LinuxNetworkMonitor.h"

#include "monitor/NetworkError.h"

namespace varnelle {

LinuxNetworkMonitor::LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                                         std::shared_ptr<LinuxProcessController> controller,
                                         std::shared_ptr<const LinuxAppQuitter> quitter)
    : m_sampler(std::move(sampler)), m_controller(std::move(controller)),
      m_quitter(std::move(quitter))
{
}

NetworkSnapshot LinuxNetworkMonitor::captureNetworkSnapshot(std::stop_token stop)
{
    return m_sampler->capture(stop);
}

void LinuxNetworkMonitor::resetThroughputBaseline()
{
    m_sampler->resetBaseline();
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
