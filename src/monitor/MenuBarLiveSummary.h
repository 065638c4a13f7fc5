#pragma once

#include "monitor/LiveSamples.h"
#include "monitor/SampleRing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The menu bar's three short live lines, from the newest samples of the memory watch's rings.
namespace MenuBarLiveSummary {

inline constexpr double staleAfter = 60;
inline constexpr std::string_view measuring = "Measuring\u2026";

struct Lines {
    std::string cpuAndMemory;
    std::string network;
    std::optional<std::string> disk;

    bool operator==(const Lines&) const = default;
    std::vector<std::string> all() const;
};

// `now` is monotonic seconds, the clock the rings are stamped on.
Lines lines(const SampleRing<VitalsSample>& vitals, const SampleRing<NetworkRateSample>& network,
            const SampleRing<DiskIOSample>& disk, bool diskReadable, double now);
// A fraction as a whole percent, capped at 100 and never below 0: 0.005 → "1%".
std::string percent(double fraction);

} // namespace MenuBarLiveSummary

} // namespace varnelle
