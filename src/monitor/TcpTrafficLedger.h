#pragma once

#include "core/network/CounterSample.h"
#include "platform/SockDiag.h"

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

    // A socket the kernel freed, with the counters it ended with.
    struct Closed {
        // As a reading saw it; 0 for one no reading saw open.
        std::uint64_t inode = 0;
        // For one no round placed: the process it most likely was, which its bytes count for.
        std::optional<ProcessKey> holder;
        ByteCounters counters;
    };

    // One round: the sockets each process holds now, the dump of all TCP sockets and the
    // sockets freed since the last round. A socket held by several processes (inherited across
    // fork) counts for the lowest pid only, and one that changed hands for its new holder only.
    // A freed socket's last counters replace what was last seen of it (never lowering it),
    // whether it is gone from this round's dump or was retired rounds ago; one no round placed
    // counts whole for its likely holder. Processes that are not in `holdings` are forgotten.
    std::map<ProcessKey, Totals> update(const std::vector<Holding>& holdings,
                                        const std::vector<platform::TcpSocketCounters>& sockets,
                                        const std::vector<Closed>& closed = {});
    // The processes of the last round that hold a socket or have counted any bytes.
    std::vector<ProcessKey> processesWithTraffic() const;
    // Stops waiting for the last counters of these sockets: they will not come.
    void forget(const std::vector<std::uint64_t>& inodes);

private:
    struct Entry {
        ByteCounters retired;
        std::map<std::uint64_t, ByteCounters> open;
        // Those of `open` whose last counters came already (freed after the dump listed them).
        std::unordered_set<std::uint64_t> freed;
    };
    std::map<ProcessKey, Entry> m_entries;
    // Sockets retired without their last counters yet: who they counted for, with what.
    struct Retired {
        ProcessKey process;
        ByteCounters counters;
    };
    std::unordered_map<std::uint64_t, Retired> m_retired;
};

} // namespace varnelle
