/*
 * Answers a probe in stages that go from cheap text checks to real file access. The path's text is
 * matched against the mount table first, and a non-local mount ends the probe there. Otherwise
 * statfs shows whether the path can be reached, realpath finds the mount that really holds it, and
 * for local mounts sysfs supplies the disk's removable and ejectable flags. Wherever a mount entry
 * is known, isNonLocal alone decides locality.
 */
#include "core/scan/ScanScopeProber.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/vfs.h>

namespace varnelle {

namespace {

struct MagicName {
    unsigned long magic;
    std::string_view name;
};

// Names for the statfs magic numbers, used only when the mount table has no entry.
constexpr std::array<MagicName, 12> kMagicNames{{
    {0xEF53, "ext4"},
    {0x01021994, "tmpfs"},
    {0x9123683E, "btrfs"},
    {0x58465342, "xfs"},
    {0x6969, "nfs"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb3"},
    {0x65735546, "fuse"},
    {0x4d44, "vfat"},
    {0x794c7630, "overlay"},
    {0x2011BAB0, "exfat"},
    {0x5346544e, "ntfs"},
}};

std::string nameOfMagic(unsigned long magic)
{
    for (const auto& entry : kMagicNames)
        if (entry.magic == magic)
            return std::string(entry.name);
    // This name is not on the network list, so a file system with an unlisted magic number counts
    // as local in probe().
    return "unknown";
}

std::optional<std::string> readFirstLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    // Nullopt means the file could not be opened; an empty file gives an empty string instead.
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line);
    return line;
}

// Works on the text and follows no links, so the path itself is not touched: "/home/a/../b/"
// becomes "/home/b".
std::string lexicalAbsolute(const std::filesystem::path& path)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    return ScanScope::normalise(absolute.lexically_normal().string());
}

void fillFromMount(ScanScope::Probe& probe, const MountEntry& entry)
{
    probe.filesystemType = entry.filesystemType;
    probe.volumeIsLocal = !ScanScopeProber::isNonLocal(entry);
}

} // namespace

ScanScopeProber::ScanScopeProber(std::filesystem::path mountInfoPath, std::filesystem::path sysRoot)
    : m_mounts(std::move(mountInfoPath)), m_sysRoot(std::move(sysRoot))
{
}

ScanScopeProber& ScanScopeProber::system()
{
    static ScanScopeProber prober;
    return prober;
}

std::optional<ScanScope::Probe>
ScanScopeProber::networkMountProbe(const std::filesystem::path& path)
{
    const auto entry = m_mounts.mountFor(lexicalAbsolute(path));
    if (!entry || !isNonLocal(*entry))
        return std::nullopt;
    ScanScope::Probe result;
    fillFromMount(result, *entry);
    return result;
}

bool ScanScopeProber::hasNetworkMount()
{
    for (const auto& entry : m_mounts.entries())
        if (isNonLocal(entry))
            return true;
    return false;
}

ScanScope::Probe ScanScopeProber::probe(const std::filesystem::path& path)
{
    // Must stay ahead of statfs and realpath, the first calls here that touch the path.
    if (auto network = networkMountProbe(path))
        return *network;
    ScanScope::Probe result;
    const auto lexical = lexicalAbsolute(path);

    struct statfs fs {};
    // Only ENOENT marks the path absent. Any failure leaves filesystemType unset, which tells
    // ScanScopeDeviceCache not to keep the answer for the whole device.
    if (::statfs(path.c_str(), &fs) != 0) {
        result.isAbsent = errno == ENOENT;
        return result;
    }

    // The lexical path stands in when realpath fails. Given a null buffer, realpath allocates its
    // result, hence the free.
    std::string canonical = lexical;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        canonical = resolved;
        std::free(resolved);
    }
    // Looking up the resolved path means that a link into another mount is judged by the mount it
    // leads to.
    const auto entry = m_mounts.mountFor(canonical);
    if (!entry) {
        // Without a mount entry there is no device number to look up, so the removable and
        // ejectable answers stay unset.
        result.filesystemType = nameOfMagic(static_cast<unsigned long>(fs.f_type));
        result.volumeIsLocal = !ScanScope::isNetworkFilesystemType(*result.filesystemType);
        return result;
    }
    fillFromMount(result, *entry);
    if (result.volumeIsLocal == true) {
        const auto facts = diskFacts(*entry);
        result.volumeIsRemovable = facts.removable;
        result.volumeIsEjectable = facts.ejectable;
        // The mount point overrides sysfs, even where sysfs answered false or nothing.
        if (isRemovableMediaMountPoint(entry->mountPoint))
            result.volumeIsEjectable = true;
    }
    return result;
}

bool ScanScopeProber::isNonLocal(const MountEntry& entry)
{
    if (ScanScope::isNetworkFilesystemType(entry.filesystemType))
        return true;
    std::string type = entry.filesystemType;
    for (auto& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // fuseblk (NTFS, exFAT through FUSE) and any FUSE type mounted from a real disk are local.
    const bool blockDevice = entry.major != 0 && entry.source.starts_with("/dev/");
    // A "fuse." type with major 0 is non-local, while the same type with major 8 and source
    // "/dev/sdb1" is local. "fuseblk" has no dot and so never matches.
    return type.starts_with("fuse.") && !blockDevice;
}

bool ScanScopeProber::isRemovableMediaMountPoint(std::string_view mountPoint)
{
    for (std::string_view base : {std::string_view("/media/"), std::string_view("/run/media/")}) {
        if (!mountPoint.starts_with(base))
            continue;
        // Below the user's folder, not the folder itself.
        const auto rest = mountPoint.substr(base.size());
        const auto slash = rest.find('/');
        // For "/media/user/STICK" the rest is "user/STICK": the slash is at 4 and 5 is below the
        // length 10, so it matches. "/media/user" has no slash and "/media/user/" has nothing
        // after it, so both fail.
        return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size();
    }
    return false;
}

ScanScopeProber::DiskFacts ScanScopeProber::diskFacts(const MountEntry& entry) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto byNumber =
        m_sysRoot / "dev/block" / (std::to_string(entry.major) + ":" + std::to_string(entry.minor));
    // Major 8 and minor 1 give "dev/block/8:1" under the sysfs root. Major 0 is skipped because it
    // belongs to no real block device.
    if (entry.major != 0 && fs::exists(byNumber, ec))
        return factsOfDevice(byNumber, 0);
    // Some file systems on a real disk, such as btrfs, report major 0, so the source's name is the
    // second way to the device.
    if (entry.source.starts_with("/dev/")) {
        const auto byName = m_sysRoot / "class/block" / fs::path(entry.source).filename();
        if (fs::exists(byName, ec))
            return factsOfDevice(byName, 0);
        return {};
    }
    if (entry.major == 0)
        return {false, false}; // no block device behind it
    return {};
}

ScanScopeProber::DiskFacts ScanScopeProber::factsOfDevice(const std::filesystem::path& deviceDir,
                                                          int depth) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves the sysfs link to the device's real directory, whose path names the bus that is
    // searched for below.
    auto device = fs::canonical(deviceDir, ec);
    if (ec)
        return {};
    // A partition's directory lies inside its disk's, so ".../sdb/sdb1" leads to ".../sdb", where
    // the "removable" file is.
    const auto disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;

    // A mapped device (encryption, LVM) is as removable as the disk beneath it.
    const auto slaves = disk / "slaves";
    if (depth < 4 && disk.filename().string().starts_with("dm-") && fs::is_directory(slaves, ec)) {
        // The loop returns on its first entry. With an empty or unreadable directory, or at depth
        // 4, the mapped device answers for itself.
        for (const auto& slave : fs::directory_iterator(slaves, ec))
            return factsOfDevice(slave.path(), depth + 1);
    }

    DiskFacts facts;
    if (auto removable = readFirstLine(disk / "removable"))
        facts.removable = *removable == "1";

    bool ejectable = false;
    // The disk path is canonical, so the root must be too. Comparing relative to it keeps folder
    // names above the root from matching "usb" or "mmc".
    auto sysRoot = fs::canonical(m_sysRoot, ec);
    if (ec)
        sysRoot = m_sysRoot;
    // Walks from the root towards the disk, and the first matching component settles the answer:
    // "usb1" anywhere on the way makes the disk ejectable.
    for (const auto& component : disk.lexically_relative(sysRoot)) {
        const auto name = component.string();
        if (name.starts_with("usb")) {
            ejectable = true;
            break;
        }
        if (name.starts_with("mmc")) {
            // A card in a reader comes out; soldered eMMC storage reports type "MMC".
            const auto type = readFirstLine(disk / "device/type");
            ejectable = type && *type == "SD";
            break;
        }
    }
    facts.ejectable = ejectable;
    return facts;
}

} // namespace varnelle
