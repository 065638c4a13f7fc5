#include "monitor/MonitorServices.h"

#include "monitor/LinuxAppQuitter.h"
#include "monitor/X11WindowCloser.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace varnelle {

MonitorServices::MonitorServices() : MonitorServices(Environment{}) {}

MonitorServices::MonitorServices(Environment environment)
    : m_environment(std::move(environment)),
      m_vitals(VitalsSources{m_environment.proc, m_environment.sysRoot, {}, {}})
{
    auto policy = TerminationPolicy::current();
    // One judgement of whose processes they are, read where the rest is read, for every page
    // and every signal.
    policy.own =
        std::make_shared<const OwnProcesses>(m_environment.proc, policy.userID, policy.selfPID);
    LinuxProcessSampler::Options options;
    options.proc = m_environment.proc;
    options.policy = policy;
    m_sampler = std::make_shared<LinuxProcessSampler>(std::move(options));
    m_resolver =
        std::make_shared<LinuxProcessIdentityResolver>(m_environment.proc, nullptr, policy);
    m_controller = std::make_shared<LinuxProcessController>(
        m_sampler, platform::ProcessControl(m_environment.proc));
    // The bus connection belongs to the application's event loop: without an application
    // object there is none to ask through, and quitting falls back to SIGTERM.
    if (m_environment.politeQuit && QCoreApplication::instance())
        m_quitter = std::make_shared<LinuxAppQuitter>(m_sampler, m_controller,
                                                      QDBusConnection::sessionBus(),
                                                      X11WindowCloser::connectOnFirstUse());
    m_grouping = std::make_unique<LinuxAppGrouping>(m_sampler, m_resolver, m_controller, m_quitter);
}

LinuxNetworkMonitor& MonitorServices::network()
{
    std::call_once(m_networkOnce, [this] {
        LinuxNetworkSampler::Options options;
        options.net = platform::NetInterfaces(m_environment.sysRoot, m_environment.proc.root());
        options.proc = m_environment.proc;
        options.policy = m_sampler->policy();
        options.resolver = m_resolver;
        options.isSandboxed = m_environment.isSandboxed;
        // One boot time for the dates the network page shows and those the controller
        // checks a stop against.
        options.bootTime = m_sampler->bootTime();
        options.files = m_sampler->processFiles();
        m_network = std::make_unique<LinuxNetworkMonitor>(
            std::make_shared<LinuxNetworkSampler>(std::move(options)), m_controller, m_quitter);
    });
    return *m_network;
}

} // namespace varnelle
