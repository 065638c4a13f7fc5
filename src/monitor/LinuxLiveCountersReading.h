/*
 * Adapts a shared LinuxLiveCounters to the LiveCountersReading interface by forwarding both reads,
 * keeping no samples of its own.
 */
#pragma once

#include "monitor/LinuxLiveCounters.h"
#include "monitor/LiveCountersReading.h"

#include <memory>

namespace varnelle {

// The machine's live counters as the memory watch reads them.
class LinuxLiveCountersReading final : public LiveCountersReading {
public:
    // The pointer must not be null, as both reads dereference it unchecked.
    explicit LinuxLiveCountersReading(std::shared_ptr<const LinuxLiveCounters> counters)
        : m_counters(std::move(counters))
    {
    }

    std::optional<CounterSample> networkCounters() override
    {
        return m_counters->networkCounters();
    }
    std::optional<CounterSample> diskCounters() override { return m_counters->diskCounters(); }

private:
    std::shared_ptr<const LinuxLiveCounters> m_counters;
};

} // namespace varnelle
