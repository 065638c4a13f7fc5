/*
 * Turns the newest sample of each ring into short text lines for the menu bar. lines() asks
 * current() for a value that is still fresh and formats it, or puts the measuring text in its
 * place, so the CPU and network lines are filled on every call. The disk line exists only while
 * the counters are readable, and all() leaves it out otherwise.
 */
#include "monitor/MenuBarLiveSummary.h"

#include "core/text/ByteCountFormatting.h"

#include <algorithm>
#include <cmath>

namespace varnelle::MenuBarLiveSummary {
namespace {

template <typename Value> const Value* current(const SampleRing<Value>& ring, double now)
{
    if (ring.isEmpty())
        return nullptr;
    const auto& last = ring.samples().back();
    // A sample exactly staleAfter old still counts: one stamped 100 shows up to 160 and is dropped
    // after that.
    return now - last.at <= staleAfter ? &last.value : nullptr;
}

} // namespace

std::vector<std::string> Lines::all() const
{
    std::vector<std::string> out{cpuAndMemory, network};
    if (disk)
        out.push_back(*disk);
    return out;
}

std::string percent(double fraction)
{
    // Written as a negation so that NaN also ends here as 0% and never reaches the integer cast
    // below.
    if (!(fraction > 0))
        return "0%";
    const double value = std::round(std::min(fraction, 1.0) * 100.0);
    return std::to_string(static_cast<int>(value)) + "%";
}

Lines lines(const SampleRing<VitalsSample>& vitals, const SampleRing<NetworkRateSample>& network,
            const SampleRing<DiskIOSample>& disk, bool diskReadable, double now)
{
    Lines out;
    if (const auto* v = current(vitals, now))
        out.cpuAndMemory =
            "CPU " + percent(v->cpuUsage) + " · Memory " + percent(v->memoryUsedFraction);
    else
        out.cpuAndMemory = "CPU and memory: " + std::string(measuring);
    if (const auto* n = current(network, now))
        out.network = "Network ↓ " + formattedBytes(n->downBytesPerSec) + "/s · ↑ " +
                      formattedBytes(n->upBytesPerSec) + "/s";
    else
        out.network = "Network: " + std::string(measuring);
    if (diskReadable) {
        if (const auto* d = current(disk, now))
            out.disk = "Disk read " + formattedBytes(d->readBytesPerSec) + "/s · write " +
                       formattedBytes(d->writeBytesPerSec) + "/s";
        else
            out.disk = "Disk: " + std::string(measuring);
    }
    return out;
}

} // namespace varnelle::MenuBarLiveSummary
