#pragma once

#include "core/disk/MountTable.h"
#include "core/scan/ScanScope.h"

#include <filesystem>

namespace varnelle {

// Answers what the file system says about a path on Linux: the file-system type and the
// volume's locality from the mount table, whether the path exists from statfs, and whether
// the volume's disk is removable or ejectable from sysfs. Nothing on Linux is a cloud
// placeholder or a dataless stub, so those answers are always false. A path under a network
// mount is judged from the mount table alone and never touched, so a hung server cannot
// block the caller.
class ScanScopeProber {
public:
    // The roots are injectable so tests can answer from fixture files.
    explicit ScanScopeProber(std::filesystem::path mountInfoPath = "/proc/self/mountinfo",
                             std::filesystem::path sysRoot = "/sys");

    ScanScope::Probe probe(const std::filesystem::path& path);

    // The probe of a path whose mount, by the path's text, is not local (a network file system,
    // or a FUSE drive with no disk behind it): judged from the mount table alone, never
    // touched. Nullopt for a path on any other mount.
    std::optional<ScanScope::Probe> networkMountProbe(const std::filesystem::path& path);

    // Whether any mount in the table is not local.
    bool hasNetworkMount();

    // The process's own prober over /proc/self/mountinfo and /sys.
    static ScanScopeProber& system();

    struct DiskFacts {
        std::optional<bool> removable;
        std::optional<bool> ejectable;
    };

    // Removable and ejectable for the block device behind a mount; unknown when sysfs does not
    // know the device, false for file systems without a device (tmpfs, proc, overlay).
    DiskFacts diskFacts(const MountEntry& entry) const;

    // Whether a mount's files live elsewhere: a network file system, or a FUSE file system
    // with no block device behind it (cloud drives whose type names no list can know).
    static bool isNonLocal(const MountEntry& entry);
    // Where udisks2 mounts removable media: under /media/<user>/ or /run/media/<user>/.
    static bool isRemovableMediaMountPoint(std::string_view mountPoint);

private:
    DiskFacts factsOfDevice(const std::filesystem::path& deviceDir, int depth) const;

    MountTable m_mounts;
    std::filesystem::path m_sysRoot;
};

} // namespace varnelle
