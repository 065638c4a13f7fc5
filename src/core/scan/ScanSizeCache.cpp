/*
 * Keeps sizes in a map beside a queue of the same keys in order of first storage. Both change
 * together under one mutex, so each stored key stands in the queue once.
 */
#include "core/scan/ScanSizeCache.h"

#include <algorithm>

namespace varnelle {

ScanSizeCache::ScanSizeCache(std::int64_t capacity)
    : m_capacity(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1)))
{
}

std::optional<std::int64_t> ScanSizeCache::bytes(const Key& key) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

void ScanSizeCache::store(std::int64_t bytes, const Key& key)
{
    std::lock_guard lock(m_lock);
    if (!m_entries.contains(key)) {
        m_order.push_back(key);
        // The new key is last and the capacity at least 1, so it is never dropped here: at
        // capacity 2, storing C after A and B erases A.
        while (m_order.size() > m_capacity) {
            m_entries.erase(m_order.front());
            m_order.pop_front();
        }
    }
    m_entries[key] = bytes;
}

void ScanSizeCache::removeAll()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
    m_order.clear();
}

} // namespace varnelle
