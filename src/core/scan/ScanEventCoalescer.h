#pragma once

#include "core/scan/ScanEvent.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnelle {

// Keeps the running totals of every category of the scan in progress and decides, item by
// item, whether a found item and its category's totals go out now: the first `burst`
// publications after a reset go at once, then at most one per interval. Totals always count
// every item; a held-back item is never published later. The budget is shared by all
// categories. Safe from any thread; the caller emits the returned events in order.
class ScanEventCoalescer {
public:
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<std::uint64_t()>;

    static constexpr double defaultInterval = 1.0 / 9.0;
    static constexpr std::int64_t defaultBurst = 24;

    // Negative or non-finite intervals space nothing; a burst below 1 is taken as 1. Without a
    // clock, the process's monotonic clock.
    explicit ScanEventCoalescer(double interval = defaultInterval,
                                std::int64_t burst = defaultBurst, Clock now = {});

    // Records one found item; gives itemFound and categoryUpdated when due, else nothing.
    std::vector<ScanEvent> record(const ScanItem& item, const std::string& categoryID);
    // Corrects the totals for an item measured again (count unchanged); same publication rule.
    std::vector<ScanEvent> revise(const ScanItem& item, const std::string& categoryID,
                                  std::int64_t previousBytes);
    // categoryUpdated for every category whose totals moved since last published, oldest
    // category first. Leaves the budget alone.
    std::vector<ScanEvent> flush();
    // (itemCount, bytes); (0, 0) for an unknown category.
    std::pair<std::int64_t, std::int64_t> totals(const std::string& categoryID) const;
    void reset();

    std::uint64_t intervalNanos() const { return m_intervalNanos; }
    std::int64_t burst() const { return m_burst; }

private:
    struct Running {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        std::int64_t publishedCount = -1;
        std::int64_t publishedBytes = -1;
    };

    Running& entry(const std::string& categoryID);
    std::vector<ScanEvent> publishIfDue(std::uint64_t now, Running& running, const ScanItem& item,
                                        const std::string& categoryID);

    const std::uint64_t m_intervalNanos;
    const std::int64_t m_burst;
    const Clock m_now;

    mutable std::mutex m_lock;
    std::unordered_map<std::string, Running> m_running;
    std::vector<std::string> m_order;
    std::uint64_t m_lastPublish = 0;
    std::int64_t m_publishCount = 0;
};

} // namespace varnelle
