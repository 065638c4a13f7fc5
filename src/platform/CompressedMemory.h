#pragma once

#include "platform/ProcFs.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnelle::platform {

// Memory that holds compressed pages: the RAM zram devices use (mem_used_total of mm_stat)
// plus the zswap pool. None when the machine has neither.
class CompressedMemory {
public:
    explicit CompressedMemory(std::filesystem::path sysRoot = "/sys");

    std::optional<std::int64_t> bytes(const std::optional<MemInfo>& memInfo) const;

private:
    std::filesystem::path m_sysRoot;
};

} // namespace varnelle::platform
