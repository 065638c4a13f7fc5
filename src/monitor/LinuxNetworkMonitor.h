#pragma once

#include "core/capabilities/NetworkMonitor.h"
#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxNetworkSampler.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/NetworkRateWindow.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varnelle {

// The network capability: readings from one sampler, every rate in them worked out over one
// window of the last few seconds; stops through the application's own quit
// where the quitter finds one, else SIGTERM, always through the verified process controller.
class LinuxNetworkMonitor : public NetworkMonitor {
public:
    static constexpr std::chrono::milliseconds exitWait{2000};

    LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                        std::shared_ptr<LinuxProcessController> controller,
                        std::shared_ptr<const LinuxAppQuitter> quitter = nullptr);
    // The same with the clock of the readings (monotonic seconds) and the reader of the
    // loopback counters replaced, for tests.
    LinuxNetworkMonitor(std::shared_ptr<LinuxNetworkSampler> sampler,
                        std::shared_ptr<LinuxProcessController> controller,
                        std::shared_ptr<const LinuxAppQuitter> quitter,
                        std::function<double()> clock,
                        std::function<std::optional<ByteCounters>()> loopback);

    bool isNetworkMonitorAvailable() override { return true; }
    NetworkSnapshot captureNetworkSnapshot(std::stop_token stop) override;
    void resetThroughputBaseline() override;
    std::optional<NetworkThroughput> localTrafficRate() override;
    bool canQuitPolitely(const NetworkStopTarget& target) override;
    // Asks the process to quit, then waits up to exitWait for it to end (whether it did is
    // for the caller's verification to say).
    void terminate(const NetworkStopTarget& target, std::stop_token stop) override;

private:
    std::shared_ptr<LinuxNetworkSampler> m_sampler;
    std::shared_ptr<LinuxProcessController> m_controller;
    std::shared_ptr<const LinuxAppQuitter> m_quitter;
    std::function<double()> m_clock;
    std::function<std::optional<ByteCounters>()> m_loopback;
    std::mutex m_windowLock; // guards what follows
    NetworkRateWindow m_window;
};

} // namespace varnelle
