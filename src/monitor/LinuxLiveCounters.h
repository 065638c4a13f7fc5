#pragma once

#include "core/network/CounterSample.h"
#include "monitor/LinuxNetworkSampler.h"
#include "platform/DiskStats.h"

#include <functional>
#include <optional>

namespace varnelle {

// The raw byte counters behind the memory watch's live rates: the default-route interface
// and the physical disks. Its network sampler is its own, apart from the network page's.
class LinuxLiveCounters {
public:
    struct Options {
        LinuxNetworkSampler::Options network;
        platform::DiskStats disks;
        std::function<double()> clock; // monotonic seconds; the raw clock when empty
    };

    LinuxLiveCounters();
    explicit LinuxLiveCounters(Options options);

    // None when the interface list cannot be read or no interface is up.
    std::optional<CounterSample> networkCounters() const;
    std::optional<CounterSample> diskCounters() const;

private:
    LinuxNetworkSampler m_network;
    platform::DiskStats m_disks;
    std::function<double()> m_clock;
};

} // namespace varnelle
