#include "monitor/LinuxNetworkMonitor.h"

#include "monitor/NetworkError.h"

namespace varnelle {

LinuxNetworkMonitor::LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                                         std::shared_ptr<LinuxProcessController> controller)
    : m_sampler(std::move(sampler)), m_controller(std::move(controller))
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

void LinuxNetworkMonitor::terminate(std::int32_t pid, std::optional<Date> startedAt,
                                    std::stop_token stop)
{
    if (m_sampler->isSandboxed())
        throw NetworkError::notPermitted("the App Store sandbox build");
    if (pid < 1)
        throw NetworkError::notPermitted("an invalid pid");
    m_controller->terminateProcessSince(pid, startedAt);
    m_controller->waitForExit(pid, startedAt, exitWait, stop);
}

} // namespace varnelle
