/*
 * Turns the kernel's running sector counts per block device into byte counts and narrows them to
 * whole physical disks. parse() works on text alone, while physicalDisks() feeds it the file under
 * the proc root and then filters the result, first by name and then by a lookup under the sys
 * root.
 */
#include "platform/DiskStats.h"

#include "platform/TextFile.h"

#include <array>

namespace varnelle::platform {
namespace {

// Saturates instead of overflowing: above 18014398509481983 sectors the product no longer fits a
// signed 64-bit number.
std::int64_t sectorsToBytes(std::uint64_t sectors)
{
    if (sectors > static_cast<std::uint64_t>(INT64_MAX) / 512)
        return INT64_MAX;
    return static_cast<std::int64_t>(sectors) * 512;
}

} // namespace

DiskStats::DiskStats(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : m_procRoot(std::move(procRoot)), m_sysRoot(std::move(sysRoot))
{
}

bool DiskStats::isVirtualName(std::string_view name)
{
    // Matched as prefixes, so "md" covers md0 and md127 alike; substr() shortens itself for names
    // shorter than the prefix.
    constexpr std::array<std::string_view, 6> prefixes = {"loop", "ram", "zram",
                                                          "dm-",  "md",  "nbd"};
    for (const auto prefix : prefixes)
        if (name.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

std::vector<DiskCounters> DiskStats::parse(std::string_view text)
{
    std::vector<DiskCounters> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        // A last line without a newline is still parsed, and the emptied text then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto words = splitWhitespace(line);
        // major minor name reads merged sectors-read ms writes merged sectors-written ...
        if (words.size() < 10)
            continue;
        const auto major = parseUInt64(words[0]);
        const auto minor = parseUInt64(words[1]);
        // For "8 0 sda 100 0 2048 5 50 0 1024", word 5 gives 1048576 bytes read and word 9 gives
        // 524288 written.
        const auto readSectors = parseUInt64(words[5]);
        const auto writtenSectors = parseUInt64(words[9]);
        if (!major || !minor || !readSectors || !writtenSectors)
            continue;
        out.push_back({std::string(words[2]), static_cast<unsigned>(*major),
                       static_cast<unsigned>(*minor), sectorsToBytes(*readSectors),
                       sectorsToBytes(*writtenSectors)});
    }
    return out;
}

std::optional<std::vector<DiskCounters>> DiskStats::physicalDisks() const
{
    const auto text = readTextFile(m_procRoot / "diskstats", 4 << 20);
    if (!text)
        return std::nullopt;
    std::vector<DiskCounters> out;
    for (auto& disk : parse(*text)) {
        // A slash in the name would add a level to the path looked up below.
        if (isVirtualName(disk.name) || disk.name.find('/') != std::string::npos)
            continue;
        // Partitions are not in /sys/block; virtual block devices have no "device" link.
        if (!pathExists(m_sysRoot / "block" / disk.name / "device"))
            continue;
        out.push_back(std::move(disk));
    }
    return out;
}

} // namespace varnelle::platform
