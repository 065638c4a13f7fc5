#pragma once

#include "core/capabilities/NetworkMonitor.h"
#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxNetworkSampler.h"
#include "monitor/LinuxProcessController.h"

#include <chrono>
#include <memory>

namespace varnelle {

// The network capability: readings from one sampler; stops through the application's own quit
// where the quitter finds one, else SIGTERM, always through the verified process controller.
class LinuxNetworkMonitor : public NetworkMonitor {
public:
    static constexpr std::chrono::milliseconds exitWait{2000};

    LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                        std::shared_ptr<LinuxProcessController> controller,
                        std::shared_ptr<const LinuxAppQuitter> quitter = nullptr);

    bool isNetworkMonitorAvailable() override { return true; }
    NetworkSnapshot captureNetworkSnapshot(std::stop_token stop) override;
    void resetThroughputBaseline() override;
    bool canQuitPolitely(const NetworkStopTarget& target) override;
    // Asks the process to quit, then waits up to exitWait for it to end (whether it did is
    // for the caller's verification to say).
    void terminate(const NetworkStopTarget& target, std::stop_token stop) override;

private:
    std::shared_ptr<LinuxNetworkSampler> m_sampler;
    std::shared_ptr<LinuxProcessController> m_controller;
    std::shared_ptr<const LinuxAppQuitter> m_quitter;
};

} // namespace varnelle
