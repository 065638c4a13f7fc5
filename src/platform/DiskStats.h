#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::platform {

struct DiskCounters {
    std::string name;
    unsigned major = 0;
    unsigned minor = 0;
    std::int64_t readBytes = 0;
    std::int64_t writtenBytes = 0;

    bool operator==(const DiskCounters&) const = default;
};

// Cumulative read and write bytes of the physical disks in /proc/diskstats: whole disks that
// have a device behind them in /sys/block. Partitions, loop, ram, zram, device-mapper and md
// devices are left out, so no byte is counted twice.
class DiskStats {
public:
    explicit DiskStats(std::filesystem::path procRoot = "/proc",
                       std::filesystem::path sysRoot = "/sys");

    // None when /proc/diskstats cannot be read.
    std::optional<std::vector<DiskCounters>> physicalDisks() const;

    // Every line of the file, unfiltered; sectors are always 512 bytes here.
    static std::vector<DiskCounters> parse(std::string_view text);
    static bool isVirtualName(std::string_view name);

private:
    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
};

} // namespace varnelle::platform
