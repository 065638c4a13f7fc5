/*
 * Adds up the bytes of all physical disks into one sample, with reads as received and writes as
 * sent.
 */
#include "monitor/DiskIOCounterReader.h"

#include "core/base/Saturating.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace varnelle::DiskIOCounterReader {

std::optional<CounterSample> read(double at, const platform::DiskStats& stats)
{
    // No disks gives no sample, since zero totals would look like counters that fell.
    const auto disks = stats.physicalDisks();
    if (!disks || disks->empty())
        return std::nullopt;
    std::vector<std::pair<unsigned, unsigned>> ids;
    CounterSample sample;
    sample.at = at;
    for (const auto& disk : *disks) {
        sample.counters.received = saturatingAdd(sample.counters.received, disk.readBytes);
        sample.counters.sent = saturatingAdd(sample.counters.sent, disk.writtenBytes);
        ids.emplace_back(disk.major, disk.minor);
    }
    // Sorted by number so that listing order cannot change the source: 259:0 and 8:0 always give
    // "8:0,259:0".
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            sample.source += ",";
        sample.source += std::to_string(ids[i].first) + ":" + std::to_string(ids[i].second);
    }
    return sample;
}

} // namespace varnelle::DiskIOCounterReader
