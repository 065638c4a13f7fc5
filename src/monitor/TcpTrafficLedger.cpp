#include "monitor/TcpTrafficLedger.h"

#include "core/base/Saturating.h"

#include <unordered_map>

namespace varnelle {

std::vector<TcpTrafficLedger::ProcessKey> TcpTrafficLedger::processesWithTraffic() const
{
    std::vector<ProcessKey> out;
    for (const auto& [key, entry] : m_entries)
        if (!entry.open.empty() || entry.retired.received > 0 || entry.retired.sent > 0)
            out.push_back(key);
    return out;
}

std::map<TcpTrafficLedger::ProcessKey, TcpTrafficLedger::Totals>
TcpTrafficLedger::update(const std::vector<Holding>& holdings,
                         const std::vector<platform::TcpSocketCounters>& sockets)
{
    std::unordered_map<std::uint64_t, const platform::TcpSocketCounters*> byInode;
    byInode.reserve(sockets.size());
    for (const auto& socket : sockets)
        byInode.emplace(socket.inode, &socket);

    // Which process each socket counts for: the lowest pid that holds it.
    std::unordered_map<std::uint64_t, ProcessKey> owner;
    for (const auto& holding : holdings)
        for (const auto inode : holding.socketInodes) {
            if (!byInode.count(inode))
                continue;
            auto [it, fresh] = owner.emplace(inode, holding.process);
            if (!fresh && holding.process.first < it->second.first)
                it->second = holding.process;
        }

    std::map<ProcessKey, Entry> next;
    std::map<ProcessKey, Totals> out;
    for (const auto& holding : holdings) {
        Entry entry;
        if (const auto old = m_entries.find(holding.process); old != m_entries.end())
            entry.retired = old->second.retired;
        std::map<std::uint64_t, ByteCounters> open;
        for (const auto inode : holding.socketInodes) {
            const auto it = owner.find(inode);
            if (it == owner.end() || it->second != holding.process)
                continue;
            const auto* socket = byInode.at(inode);
            open[inode] = ByteCounters{socket->receivedBytes, socket->sentBytes};
        }
        // Sockets seen last time and gone now closed: their last counters stay in the total.
        // One another process holds now counts for that process alone, whole: its counters
        // run from the socket's start, so keeping them here too would count them twice.
        if (const auto old = m_entries.find(holding.process); old != m_entries.end())
            for (const auto& [inode, counters] : old->second.open)
                if (!open.count(inode) && !owner.count(inode)) {
                    entry.retired.received =
                        saturatingAdd(entry.retired.received, counters.received);
                    entry.retired.sent = saturatingAdd(entry.retired.sent, counters.sent);
                }
        Totals totals;
        totals.counters = entry.retired;
        for (const auto& [inode, counters] : open) {
            totals.counters.received = saturatingAdd(totals.counters.received, counters.received);
            totals.counters.sent = saturatingAdd(totals.counters.sent, counters.sent);
        }
        totals.connectionCount = static_cast<std::int64_t>(open.size());
        entry.open = std::move(open);
        next[holding.process] = std::move(entry);
        out[holding.process] = totals;
    }
    m_entries = std::move(next);
    return out;
}

} // namespace varnelle
