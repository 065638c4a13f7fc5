#include "platform/CompressedMemory.h"

#include "platform/TextFile.h"

#include <system_error>

namespace varnelle::platform {

CompressedMemory::CompressedMemory(std::filesystem::path sysRoot) : m_sysRoot(std::move(sysRoot))
{
}

std::optional<std::int64_t> CompressedMemory::bytes(const std::optional<MemInfo>& memInfo) const
{
    bool present = false;
    std::int64_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_sysRoot / "block", error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("zram", 0) != 0)
            continue;
        const auto text = readTextFile(it->path() / "mm_stat", 512);
        if (!text)
            continue;
        const auto words = splitWhitespace(*text);
        if (words.size() < 3)
            continue;
        const auto used = parseInt64(words[2]);
        if (!used || *used < 0)
            continue;
        present = true;
        if (__builtin_add_overflow(total, *used, &total))
            total = INT64_MAX;
    }
    const auto enabled = readTextFile(m_sysRoot / "module/zswap/parameters/enabled", 16);
    const bool zswapOn = enabled && (trimmed(*enabled) == "Y" || trimmed(*enabled) == "1");
    if (memInfo && memInfo->zswap && (zswapOn || *memInfo->zswap > 0)) {
        present = true;
        if (__builtin_add_overflow(total, *memInfo->zswap, &total))
            total = INT64_MAX;
    }
    if (!present)
        return std::nullopt;
    return total;
}

} // namespace varnelle::platform
