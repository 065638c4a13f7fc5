/*
 * Pairs raw network and disk byte counters with a monotonic time, so that a caller can work out
 * rates from two samples.
 */
#include "monitor/LinuxLiveCounters.h"

#include "core/base/Errors.h"
#include "monitor/DiskIOCounterReader.h"
#include "platform/RawMonotonicClock.h"

namespace varnelle {

LinuxLiveCounters::LinuxLiveCounters() : LinuxLiveCounters(Options{}) {}

LinuxLiveCounters::LinuxLiveCounters(Options options)
    : m_network(std::move(options.network)), m_disks(std::move(options.disks)),
      m_clock(std::move(options.clock))
{
    if (!m_clock)
        m_clock = platform::RawMonotonicClock::seconds;
}

std::optional<CounterSample> LinuxLiveCounters::networkCounters() const
{
    try {
        const auto reading = m_network.interfaceReading();
        // An empty name means no interface was found, which gives no sample rather than one with
        // zero counts.
        if (reading.name.empty())
            return std::nullopt;
        return CounterSample{reading.name, {reading.inB, reading.outB}, m_clock()};
    } catch (const PlainLanguageError&) {
        // An unreadable interface list becomes a missing sample, so callers need not catch this
        // error.
        return std::nullopt;
    }
}

std::optional<CounterSample> LinuxLiveCounters::diskCounters() const
{
    return DiskIOCounterReader::read(m_clock(), m_disks);
}

} // namespace varnelle
