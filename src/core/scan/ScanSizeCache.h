#pragma once

#include "core/base/Hashing.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace varnelle {

// Remembers measured sizes so that an unchanged thing is not measured again. Holds at most
// `capacity` entries and forgets the first stored first (reading does not refresh an entry).
// Safe from any thread.
class ScanSizeCache {
public:
    struct Key {
        std::string path;
        std::optional<Date> modified;
        // A further identity chosen by the caller.
        std::optional<std::string> identity;

        bool operator==(const Key&) const = default;
    };

    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept
        {
            return hashAll(k.path, k.modified, k.identity);
        }
    };

    // A capacity below 1 is taken as 1.
    explicit ScanSizeCache(std::int64_t capacity);

    std::optional<std::int64_t> bytes(const Key& key) const;
    // A key already present keeps its place in the eviction order.
    void store(std::int64_t bytes, const Key& key);
    void removeAll();

    std::size_t capacity() const { return m_capacity; }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::unordered_map<Key, std::int64_t, KeyHash> m_entries;
    std::deque<Key> m_order;
};

} // namespace varnelle

template <> struct std::hash<varnelle::ScanSizeCache::Key> : varnelle::ScanSizeCache::KeyHash {
};
