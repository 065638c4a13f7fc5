#include "monitor/TcpTrafficLedger.h"

#include "core/base/Saturating.h"

#include <algorithm>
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

namespace {

ByteCounters atLeast(const ByteCounters& a, const ByteCounters& b)
{
    return {std::max(a.received, b.received), std::max(a.sent, b.sent)};
}

void addCounters(ByteCounters& total, const ByteCounters& more)
{
    total.received = saturatingAdd(total.received, more.received);
    total.sent = saturatingAdd(total.sent, more.sent);
}

} // namespace

void TcpTrafficLedger::forget(const std::vector<std::uint64_t>& inodes)
{
    for (const auto inode : inodes)
        m_retired.erase(inode);
}

std::map<TcpTrafficLedger::ProcessKey, TcpTrafficLedger::Totals>
TcpTrafficLedger::update(const std::vector<Holding>& holdings,
                         const std::vector<platform::TcpSocketCounters>& sockets,
                         const std::vector<Closed>& closed)
{
    // The last counters of freed sockets a reading saw, with where they may count.
    struct Freed {
        ByteCounters counters;
        std::optional<ProcessKey> holder;
    };
    std::unordered_map<std::uint64_t, Freed> last;
    for (const auto& socket : closed)
        if (socket.inode != 0) {
            auto& freed = last[socket.inode];
            freed.counters = atLeast(freed.counters, socket.counters);
            freed.holder = socket.holder;
        }

    std::unordered_map<std::uint64_t, ByteCounters> byInode;
    byInode.reserve(sockets.size());
    for (const auto& socket : sockets) {
        ByteCounters counters{socket.receivedBytes, socket.sentBytes};
        // Freed after the dump listed it: what it ended with is the later figure.
        if (const auto it = last.find(socket.inode); it != last.end())
            counters = atLeast(counters, it->second.counters);
        byInode.emplace(socket.inode, counters);
    }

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
    for (const auto& holding : holdings) {
        Entry entry;
        const auto old = m_entries.find(holding.process);
        std::map<std::uint64_t, ByteCounters> open;
        for (const auto inode : holding.socketInodes) {
            const auto it = owner.find(inode);
            if (it == owner.end() || it->second != holding.process)
                continue;
            open[inode] = byInode.at(inode);
            if (last.count(inode) || (old != m_entries.end() && old->second.freed.count(inode)))
                entry.freed.insert(inode);
        }
        if (old != m_entries.end())
            entry.retired = old->second.retired;
        // Sockets seen last time and gone now closed: their last counters stay in the total,
        // the kernel's figure from when it freed them when it came, else to be topped up when
        // it does. One another process holds now counts for that process alone, whole: its
        // counters run from the socket's start, so keeping them here too would count them
        // twice.
        if (old != m_entries.end())
            for (const auto& [inode, counters] : old->second.open)
                if (!open.count(inode) && !owner.count(inode)) {
                    if (const auto freed = last.find(inode); freed != last.end()) {
                        addCounters(entry.retired, atLeast(counters, freed->second.counters));
                        last.erase(freed);
                    } else {
                        addCounters(entry.retired, counters);
                        if (!old->second.freed.count(inode))
                            m_retired[inode] = Retired{holding.process, counters};
                    }
                }
        entry.open = std::move(open);
        next[holding.process] = std::move(entry);
    }

    // Freed sockets retired in an earlier round get what they moved since. One no round
    // placed counts whole for its likely holder, when it has one; one the dump still lists
    // (freed after it was read) stays with its holder.
    const auto addFor = [&next](const ProcessKey& process, const ByteCounters& counters) {
        if (const auto entry = next.find(process); entry != next.end())
            addCounters(entry->second.retired, counters);
    };
    for (const auto& [inode, freed] : last) {
        if (byInode.count(inode))
            continue;
        const auto it = m_retired.find(inode);
        if (it == m_retired.end()) {
            if (freed.holder && !owner.count(inode))
                addFor(*freed.holder, freed.counters);
            continue;
        }
        const auto& before = it->second.counters;
        addFor(it->second.process,
               ByteCounters{std::max<std::int64_t>(freed.counters.received - before.received, 0),
                            std::max<std::int64_t>(freed.counters.sent - before.sent, 0)});
        m_retired.erase(it);
    }
    for (const auto& socket : closed)
        if (socket.inode == 0 && socket.holder)
            addFor(*socket.holder, socket.counters);
    // Processes that are forgotten take their sockets' pending counters with them.
    for (auto it = m_retired.begin(); it != m_retired.end();)
        if (!next.count(it->second.process))
            it = m_retired.erase(it);
        else
            ++it;

    std::map<ProcessKey, Totals> out;
    for (const auto& [process, entry] : next) {
        Totals totals;
        totals.counters = entry.retired;
        for (const auto& [inode, counters] : entry.open)
            addCounters(totals.counters, counters);
        totals.connectionCount = static_cast<std::int64_t>(entry.open.size());
        out[process] = totals;
    }
    m_entries = std::move(next);
    return out;
}

} // namespace varnelle
