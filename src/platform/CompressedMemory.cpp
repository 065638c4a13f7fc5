#include "platform/CompressedMemory.h"

#include "platform/TextFile.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace varnelle::platform {

CompressedMemory::CompressedMemory(std::filesystem::path sysRoot)
    : m_sysRoot(std::move(sysRoot)), m_kept(std::make_shared<Kept>(m_sysRoot))
{
}

std::optional<std::int64_t> CompressedMemory::bytes(const std::optional<MemInfo>& memInfo) const
{
    bool present = false;
    std::int64_t total = 0;
    std::vector<std::string> listed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_sysRoot / "block", error), end;
         !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.rfind("zram", 0) == 0)
            listed.push_back(std::move(name));
    }
    std::lock_guard lock(m_kept->lock);
    // A device no longer listed lets its handle go; one listed again later is opened anew.
    std::erase_if(m_kept->devices, [&](const auto& device) {
        return std::find(listed.begin(), listed.end(), device.first) == listed.end();
    });
    for (const auto& name : listed) {
        auto& file = m_kept->devices[name];
        if (!file)
            file = std::make_unique<KeptFile>(m_sysRoot / "block" / name / "mm_stat", true, 512);
        const auto text = file->read();
        if (!text)
            continue;
        const auto used = parseInt64(nthWord(*text, 2));
        if (!used || *used < 0)
            continue;
        present = true;
        if (__builtin_add_overflow(total, *used, &total))
            total = INT64_MAX;
    }
    const auto enabled = m_kept->zswapEnabled.read();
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
