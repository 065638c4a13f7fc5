/*
 * Holds the chart points for processor and memory, network and disk, together with the table of
 * selectable chart windows. A disk point is converted from the same throughput result that
 * describes network traffic. The window table serves both lookups: by enumerator, used as an
 * index, and by raw string, searched entry by entry.
 */
#pragma once

#include "core/network/NetworkThroughput.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnelle {

// Processor and memory in one chart sample.
struct VitalsSample {
    double cpuUsage = 0;
    double memoryUsedFraction = 0;

    bool operator==(const VitalsSample&) const = default;
};

struct NetworkRateSample {
    std::int64_t downBytesPerSec = 0;
    std::int64_t upBytesPerSec = 0;

    bool operator==(const NetworkRateSample&) const = default;
};

struct DiskIOSample {
    std::int64_t readBytesPerSec = 0;
    std::int64_t writeBytesPerSec = 0;

    bool operator==(const DiskIOSample&) const = default;

    // The disk rate comes from the same differ as the network's, received being read.
    static std::optional<DiskIOSample> from(const NetworkThroughput& throughput)
    {
        // An unmeasured interval gives no sample, so a missing baseline is not charted as an idle
        // disk.
        if (!throughput.isMeasured)
            return std::nullopt;
        return DiskIOSample{throughput.downloadBytesPerSec, throughput.uploadBytesPerSec};
    }
};

// The chart window a person picks.
enum class HistoryRange { oneMinute, fiveMinutes };

struct HistoryRangeInfo {
    HistoryRange value;
    std::string_view rawValue;
    double seconds;
    std::string_view label;
    std::string_view spoken;
};

inline constexpr std::array<HistoryRangeInfo, 2> kHistoryRanges{{
    {HistoryRange::oneMinute, "oneMinute", 60, "1 min", "the last minute"},
    {HistoryRange::fiveMinutes, "fiveMinutes", 300, "5 min", "the last 5 minutes"},
}};

constexpr const HistoryRangeInfo& info(HistoryRange range)
{
    // The enumerator is the index: fiveMinutes is 1 and reads the 300-second entry. Keep the table
    // in the enumerators' order.
    return kHistoryRanges[static_cast<std::size_t>(range)];
}

constexpr std::optional<HistoryRange> historyRangeFromRaw(std::string_view raw)
{
    for (const auto& entry : kHistoryRanges)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

} // namespace varnelle
