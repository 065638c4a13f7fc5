#pragma once

#include "core/network/CounterSample.h"
#include "platform/SockDiag.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace varnelle {

// Per-process running totals of TCP bytes. The kernel's per-socket counters vanish when a
// socket closes, so the ledger keeps the last counters of every socket it saw and adds them to
// its process's total once the socket is gone. Processes are keyed by (pid, start time), so a
// reused pid starts from zero.
class TcpTrafficLedger {
public:
    using ProcessKey = std::pair<std::int32_t, std::uint64_t>;

    struct Holding {
        ProcessKey process;
        std::vector<std::uint64_t> socketInodes;
    };

    struct Totals {
        ByteCounters counters;
        std::int64_t connectionCount = 0; // open TCP sockets now
    };

    // One round: the sockets each process holds now and the dump of all TCP sockets. A socket
    // held by several processes (inherited across fork) counts for the lowest pid only, and
    // one that changed hands for its new holder only.
    // Processes that are not in `holdings` are forgotten.
    std::map<ProcessKey, Totals> update(const std::vector<Holding>& holdings,
                                        const std::vector<platform::TcpSocketCounters>& sockets);
    // The processes of the last round that hold a socket or have counted any bytes.
    std::vector<ProcessKey> processesWithTraffic() const;

private:
    struct Entry {
        ByteCounters retired;
        std::map<std::uint64_t, ByteCounters> open;
    };
    std::map<ProcessKey, Entry> m_entries;
};

} // namespace varnelle
