#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// The two sizes of a disk speed test, in decimal bytes.
enum class DiskSpeedTestSize { oneGigabyte, fiveGigabytes };

inline constexpr DiskSpeedTestSize kDiskSpeedTestSizes[] = {DiskSpeedTestSize::oneGigabyte,
                                                            DiskSpeedTestSize::fiveGigabytes};

std::int64_t testSizeBytes(DiskSpeedTestSize size);
// "1 GB" and "5 GB — stress".
std::string testSizeLabel(DiskSpeedTestSize size);
// "oneGigabyte" and "fiveGigabytes"; parsing accepts only those exact texts.
std::string testSizeRawValue(DiskSpeedTestSize size);
std::optional<DiskSpeedTestSize> testSizeFromRawValue(std::string_view raw);

// One measured pass, speeds in bytes per second.
struct DiskSpeedSample {
    std::int64_t id = 0; // the pass number, from 1
    double writeSpeed = 0;
    double readSpeed = 0;
    bool operator==(const DiskSpeedSample&) const = default;
};

// "—" for no speed, "%.2f GB/s" from 10^9 bytes per second up, "%.0f MB/s" below; the point
// is the decimal mark whatever the locale, and a no-break space keeps the number with its unit.
std::string formattedSpeed(double bytesPerSecond);

} // namespace varnelle
