#include "core/disk/DiskSpeedTypes.h"

#include <cmath>
#include <cstdio>

namespace varnelle {

std::int64_t testSizeBytes(DiskSpeedTestSize size)
{
    return size == DiskSpeedTestSize::oneGigabyte ? 1'000'000'000 : 5'000'000'000;
}

std::string testSizeLabel(DiskSpeedTestSize size)
{
    return size == DiskSpeedTestSize::oneGigabyte ? "1\u00A0GB" : "5\u00A0GB \u2014 stress";
}

std::string testSizeRawValue(DiskSpeedTestSize size)
{
    return size == DiskSpeedTestSize::oneGigabyte ? "oneGigabyte" : "fiveGigabytes";
}

std::optional<DiskSpeedTestSize> testSizeFromRawValue(std::string_view raw)
{
    for (auto size : kDiskSpeedTestSizes)
        if (raw == testSizeRawValue(size))
            return size;
    return std::nullopt;
}

std::string formattedSpeed(double x)
{
    if (!std::isfinite(x) || !(x > 0))
        return "\u2014";
    // snprintf under the "C" numeric locale of a Qt application: a point, no grouping.
    char text[64];
    if (x >= 1e9)
        std::snprintf(text, sizeof text, "%.2f\u00A0GB/s", x / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f\u00A0MB/s", x / 1e6);
    std::string result = text;
    // A locale that swapped the decimal mark must not reach the person.
    for (auto& c : result)
        if (c == ',')
            c = '.';
    return result;
}

} // namespace varnelle
