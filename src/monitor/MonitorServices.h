#pragma once

#include "monitor/LinuxAppGrouping.h"
#include "monitor/LinuxNetworkMonitor.h"
#include "monitor/LinuxNetworkSampler.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/LinuxVitalsSampler.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace varnelle {

// The process, vitals and network members behind the engine's monitoring capabilities: one
// process sampler and identity resolver shared by the process list, the application groups
// and the network sampler, and a vitals sampler of the engine's own (the memory watch keeps
// another, so neither disturbs the other's processor baseline).
class MonitorServices {
public:
    struct Environment {
        platform::ProcFs proc;
        std::filesystem::path sysRoot = "/sys";
        // The classic (sandboxed) edition when empty.
        std::function<bool()> isSandboxed;
        // Ask applications to quit through their quit action and windows (the session bus and
        // the X server) before any SIGTERM.
        bool politeQuit = true;
    };

    MonitorServices();
    explicit MonitorServices(Environment environment);

    LinuxVitalsSampler& vitals() { return m_vitals; }
    LinuxProcessController& processes() { return *m_controller; }
    LinuxAppGrouping& grouping() { return *m_grouping; }
    // Created on first use, with the shared identity resolver.
    LinuxNetworkMonitor& network();

private:
    Environment m_environment;
    LinuxVitalsSampler m_vitals;
    std::shared_ptr<LinuxProcessSampler> m_sampler;
    std::shared_ptr<LinuxProcessIdentityResolver> m_resolver;
    std::shared_ptr<LinuxProcessController> m_controller;
    // The applications' own quit, shared by the application groups and the network stops.
    std::shared_ptr<const LinuxAppQuitter> m_quitter;
    std::unique_ptr<LinuxAppGrouping> m_grouping;
    std::once_flag m_networkOnce;
    std::unique_ptr<LinuxNetworkMonitor> m_network;
};

} // namespace varnelle
