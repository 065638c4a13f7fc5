#pragma once

#include "platform/KeptFile.h"
#include "platform/ProcFs.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnelle::platform {

// Memory that holds compressed pages: the RAM zram devices use (mem_used_total of mm_stat)
// plus the zswap pool. None when the machine has neither. The devices are listed on every
// reading (one may be added or removed at any time); their files are read through handles
// kept from one reading to the next, shared by copies of this reader.
class CompressedMemory {
public:
    explicit CompressedMemory(std::filesystem::path sysRoot = "/sys");

    std::optional<std::int64_t> bytes(const std::optional<MemInfo>& memInfo) const;

private:
    struct Kept {
        explicit Kept(const std::filesystem::path& sysRoot)
            : zswapEnabled(sysRoot / "module/zswap/parameters/enabled", true, 16)
        {
        }
        ~Kept();

        std::mutex lock;      // guards what follows
        int blockFolder = -1; // /sys/block, listed again from its start at every reading
        std::map<std::string, std::unique_ptr<KeptFile>> devices;
        KeptFile zswapEnabled;
    };

    // The zram devices /sys/block lists now. Called with the lock held.
    std::vector<std::string> zramDevices() const;

    std::filesystem::path m_sysRoot;
    std::shared_ptr<Kept> m_kept;
};

} // namespace varnelle::platform
