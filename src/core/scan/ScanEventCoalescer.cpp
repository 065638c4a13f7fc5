/*
 * Keeps a count and a byte sum per category and turns each recorded item into the events its
 * caller should emit. record() and revise() read the clock, take the one mutex, update the sums
 * and then let publishIfDue() decide against a budget shared by all categories. Each category also
 * remembers the totals last sent out, so flush() can report just those that moved since. reset()
 * empties the totals and refills the burst.
 */
#include "core/scan/ScanEventCoalescer.h"

#include "core/base/MonotonicClock.h"
#include "core/base/Saturating.h"

#include <algorithm>

namespace varnelle {

namespace {

std::uint64_t systemNanos()
{
    return static_cast<std::uint64_t>(MonotonicClock::system().now().count());
}

} // namespace

// A burst of at least 1 makes the first publication after a reset due whatever the clock says. An
// empty clock is replaced here because calling an empty std::function throws.
ScanEventCoalescer::ScanEventCoalescer(double interval, std::int64_t burst, Clock now)
    : m_intervalNanos(static_cast<std::uint64_t>(durationFromSeconds(interval).count())),
      m_burst(std::max<std::int64_t>(burst, 1)), m_now(now ? std::move(now) : Clock(systemNanos))
{
}

ScanEventCoalescer::Running& ScanEventCoalescer::entry(const std::string& categoryID)
{
    // A new entry starts with published values of -1, which differ from its zero totals, so
    // flush() reports it even when nothing has been added to it.
    auto [it, inserted] = m_running.try_emplace(categoryID);
    if (inserted)
        m_order.push_back(categoryID);
    // The reference survives later insertions, since a rehash of an unordered_map does not move
    // its elements.
    return it->second;
}

std::vector<ScanEvent> ScanEventCoalescer::publishIfDue(std::uint64_t now, Running& running,
                                                        const ScanItem& item,
                                                        const std::string& categoryID)
{
    // The clock is read before the lock is taken, so a concurrent caller may hold a reading
    // older than the last publication; that counts as no time passed, never as a wrap-around.
    const std::uint64_t elapsed = now > m_lastPublish ? now - m_lastPublish : 0;
    // With the defaults the interval is about 111 ms: after 24 publications, an item 50 ms after
    // the last one is held back and one 120 ms after it goes out.
    const bool due = m_publishCount < m_burst || m_lastPublish == 0 || elapsed >= m_intervalNanos;
    if (!due)
        return {};
    // Taking the larger time keeps an older reading, published within the burst, from moving the
    // mark back and letting the next item out too early.
    m_lastPublish = std::max(m_lastPublish, now);
    ++m_publishCount;
    running.publishedCount = running.count;
    running.publishedBytes = running.bytes;
    std::vector<ScanEvent> out;
    out.reserve(2);
    out.push_back(ScanEvent::itemFound(item));
    out.push_back(ScanEvent::categoryUpdated(categoryID, running.count, running.bytes));
    return out;
}

std::vector<ScanEvent> ScanEventCoalescer::record(const ScanItem& item,
                                                  const std::string& categoryID)
{
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    auto& running = entry(categoryID);
    running.count = saturatingAdd(running.count, 1);
    if (item.countsTowardTotal)
        running.bytes = saturatingAdd(running.bytes, item.bytes);
    return publishIfDue(now, running, item, categoryID);
}

std::vector<ScanEvent> ScanEventCoalescer::revise(const ScanItem& item,
                                                  const std::string& categoryID,
                                                  std::int64_t previousBytes)
{
    const auto now = m_now();
    std::lock_guard lock(m_lock);
    auto& running = entry(categoryID);
    // Only the difference is added: a size that goes from 100 to 160 adds 60, and one that shrinks
    // to 70 takes away 30. previousBytes must therefore be the amount already in the sum for this
    // item.
    if (item.countsTowardTotal)
        running.bytes = saturatingAdd(running.bytes, saturatingSub(item.bytes, previousBytes));
    return publishIfDue(now, running, item, categoryID);
}

std::vector<ScanEvent> ScanEventCoalescer::flush()
{
    std::lock_guard lock(m_lock);
    std::vector<ScanEvent> out;
    // The map has no order of its own, so m_order supplies it. at() finds each id because entry()
    // adds to both containers and reset() clears both under the lock.
    for (const auto& id : m_order) {
        auto& running = m_running.at(id);
        if (running.count == running.publishedCount && running.bytes == running.publishedBytes)
            continue;
        running.publishedCount = running.count;
        running.publishedBytes = running.bytes;
        out.push_back(ScanEvent::categoryUpdated(id, running.count, running.bytes));
    }
    return out;
}

std::pair<std::int64_t, std::int64_t>
ScanEventCoalescer::totals(const std::string& categoryID) const
{
    std::lock_guard lock(m_lock);
    // A lookup with find() adds no entry, so asking about an unknown category does not make
    // flush() report it.
    const auto it = m_running.find(categoryID);
    if (it == m_running.end())
        return {0, 0};
    return {it->second.count, it->second.bytes};
}

void ScanEventCoalescer::reset()
{
    std::lock_guard lock(m_lock);
    m_running.clear();
    m_order.clear();
    m_lastPublish = 0;
    m_publishCount = 0;
}

} // namespace varnelle
