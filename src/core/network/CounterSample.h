#pragma once

#include "core/base/Hashing.h"

#include <cstdint>
#include <string>

namespace varnelle {

// One reading of a pair of cumulative byte counters: received and sent for a network
// interface or a process, read and written for the disks.
struct ByteCounters {
    std::int64_t received = 0;
    std::int64_t sent = 0;

    bool operator==(const ByteCounters&) const = default;
};

// One timed reading of one source. `source` names what was counted (an interface, a set of
// disks); a change of source means a different counter. `at` is monotonic seconds, never a
// wall-clock time.
struct CounterSample {
    std::string source;
    ByteCounters counters;
    double at = 0;

    bool operator==(const CounterSample&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::ByteCounters> {
    std::size_t operator()(const varnelle::ByteCounters& c) const noexcept
    {
        return varnelle::hashAll(c.received, c.sent);
    }
};

template <> struct std::hash<varnelle::CounterSample> {
    std::size_t operator()(const varnelle::CounterSample& s) const noexcept
    {
        return varnelle::hashAll(s.source, s.counters, s.at);
    }
};
