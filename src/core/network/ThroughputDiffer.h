#pragma once

#include "core/network/CounterSample.h"
#include "core/network/NetworkThroughput.h"

#include <cstdint>
#include <map>
#include <optional>

namespace varnelle {

// Turns successive readings of one pair of counters into a rate. A rate that cannot be worked
// out honestly (first reading, another source, too short or too long an interval, a counter
// that went down) is unmeasured, never zero.
class ThroughputDiffer {
public:
    static constexpr double minimumInterval = 0.05;
    static constexpr double maximumInterval = 120;

    NetworkThroughput rate(const CounterSample& sample);
    void reset() { m_previous.reset(); }
    bool hasBaseline() const { return m_previous.has_value(); }
    const std::optional<CounterSample>& previous() const { return m_previous; }

    // The rate of one direction: the difference over the interval, rounded half away from
    // zero, never negative.
    static std::int64_t ratePerSecond(std::int64_t difference, double interval);

private:
    std::optional<CounterSample> m_previous;
};

// The same for a map of per-process counters, with their aggregate.
class ProcessThroughputDiffer {
public:
    struct Result {
        std::map<std::int32_t, NetworkThroughput> perProcess;
        NetworkThroughput aggregate = NetworkThroughput::unknown();
        std::int64_t contributingProcessCount = 0;

        bool operator==(const Result&) const = default;
    };

    Result rates(const std::map<std::int32_t, ByteCounters>& current, double at);
    void reset();
    bool hasBaseline() const { return m_previousAt.has_value(); }

private:
    std::map<std::int32_t, ByteCounters> m_previous;
    std::optional<double> m_previousAt;
};

} // namespace varnelle
