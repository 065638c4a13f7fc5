/*
 * Tells pseudo file systems from real ones in two stages, cheapest first. The magic number from
 * fstatfs settles most descriptors without reading any file. Only the tmpfs and FUSE magics, which
 * real storage shares, lead on to a scan of mountinfo for the descriptor's device and a comparison
 * by type name. A failed call or a device not found there answers false, so the caller treats the
 * descriptor as an ordinary file system.
 */
#include "platform/PseudoFileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace varnelle::platform {
namespace {

// Magic numbers of <linux/magic.h> that belong only to pseudo file systems.
constexpr std::array<std::uint64_t, 18> kPseudoMagics{
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x1cd1,     // devpts
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x73636673, // securityfs
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x62656570, // configfs
    0xcafe4a11, // bpf
    0x6165676c, // pstore
    0xde5e81e4, // efivarfs
    0x19800202, // mqueue
    0x958458f6, // hugetlbfs
    0x65735543, // fusectl
    0x42494e4d, // binfmt_misc
    0x0187,     // autofs
    0x67596969, // rpc_pipefs
};
constexpr std::uint64_t kNsfsMagic = 0x6e736673;
constexpr std::uint64_t kTmpfsMagic = 0x01021994;
constexpr std::uint64_t kFuseMagic = 0x65735546;

std::optional<std::string> mountTypeForDevice(dev_t device)
{
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return std::nullopt;
    // mountinfo writes the device as decimal "major:minor" in its third field, so the text can be
    // compared directly, for example "0:25".
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor;
        fields >> id >> parent >> majorMinor;
        if (majorMinor != wanted)
            continue;
        std::string field;
        // A varying number of optional fields precedes the lone "-", so the type cannot be found
        // by position; it is the first word after that mark.
        while (fields >> field && field != "-") {
        }
        std::string type;
        if (fields >> type)
            return type;
    }
    return std::nullopt;
}

} // namespace

bool isPseudoFileSystemType(std::string_view type)
{
    // The table's names are all lower case, so only the argument needs folding.
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kPseudoFileSystemTypes.begin(), kPseudoFileSystemTypes.end(), lower) !=
           kPseudoFileSystemTypes.end();
}

bool isPseudoFileSystem(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    // f_type may be a signed word: going through 32 bits first keeps a magic with its top bit set,
    // such as 0xcafe4a11, from being sign-extended and missing the table.
    const auto magic = static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_type));
    if (magic == kNsfsMagic ||
        std::find(kPseudoMagics.begin(), kPseudoMagics.end(), magic) != kPseudoMagics.end())
        return true;
    if (magic != kTmpfsMagic && magic != kFuseMagic)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const auto type = mountTypeForDevice(st.st_dev);
    return type && isPseudoFileSystemType(*type);
}

} // namespace varnelle::platform
