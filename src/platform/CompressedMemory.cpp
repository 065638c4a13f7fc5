/*
 * Adds up the memory that zram devices and the zswap pool take. Each reading lists the devices,
 * drops the handles of those that are gone, reads the usage of the rest and then adds the zswap
 * figure from the caller's MemInfo. The open handles live in a shared state whose lock is held for
 * the whole reading, so copies of the reader take turns.
 */
#include "platform/CompressedMemory.h"

#include "platform/SystemError.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace varnelle::platform {

// m_sysRoot is declared before m_kept and so is set first; the shared state must be built from the
// member, as the parameter has been moved from by then.
CompressedMemory::CompressedMemory(std::filesystem::path sysRoot)
    : m_sysRoot(std::move(sysRoot)), m_kept(std::make_shared<Kept>(m_sysRoot))
{
}

CompressedMemory::Kept::~Kept()
{
    if (blockFolder >= 0)
        ::close(blockFolder);
}

std::vector<std::string> CompressedMemory::zramDevices() const
{
    // The kernel's folder is kept open and read again from its start: it lists the devices
    // there are now. Another (a fixture) is opened afresh every time.
    int fd = m_kept->blockFolder;
    // Without the rewind, a kept descriptor would still stand at the end of the last listing and
    // yield no names. If it cannot be rewound, the folder is opened anew below.
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        fd = m_kept->blockFolder = -1;
    }
    const bool kept = fd >= 0;
    if (!kept)
        fd = retryOnInterrupt([&] {
            return ::open((m_sysRoot / "block").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
    if (fd < 0)
        return {};
    std::vector<std::string> out;
    alignas(dirent64) char buffer[4096];
    bool failed = false;
    for (;;) {
        const auto got = retryOnInterrupt([&] { return ::getdents64(fd, buffer, sizeof buffer); });
        failed = got < 0;
        if (got <= 0)
            break;
        // One call fills the buffer with several records of varying length; d_reclen leads from
        // one to the next.
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name.rfind("zram", 0) == 0)
                out.emplace_back(name);
        }
    }
    // Kept while it reads well; only the kernel's folder is kept (see KeptFile).
    if (!failed && (kept || KeptFile::onKernelFileSystem(fd))) {
        m_kept->blockFolder = fd;
    } else {
        ::close(fd);
        m_kept->blockFolder = -1;
    }
    return out;
}

std::optional<std::int64_t> CompressedMemory::bytes(const std::optional<MemInfo>& memInfo) const
{
    // Kept apart from the total so that a device using 0 bytes gives 0, while a machine with
    // nothing to count gives none.
    bool present = false;
    std::int64_t total = 0;
    std::lock_guard lock(m_kept->lock);
    const auto listed = zramDevices();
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
        // mem_used_total is the third column of mm_stat. A device whose figure is missing or
        // negative is left out of the sum.
        const auto used = parseInt64(nthWord(*text, 2));
        if (!used || *used < 0)
            continue;
        present = true;
        // On overflow the builtin stores the wrapped result, so the total is set to the largest
        // value instead.
        if (__builtin_add_overflow(total, *used, &total))
            total = INT64_MAX;
    }
    const auto enabled = m_kept->zswapEnabled.read();
    const bool zswapOn = enabled && (trimmed(*enabled) == "Y" || trimmed(*enabled) == "1");
    // A pool that still holds pages counts even when zswap is switched off; one that is switched
    // on counts even at 0 bytes.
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
