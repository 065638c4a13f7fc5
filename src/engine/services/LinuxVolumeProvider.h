#pragma once

#include "core/capabilities/DiskVolumeProviding.h"
#include "core/disk/DiskVolumeInfo.h"
#include "core/disk/MountTable.h"
#include "engine/services/FolderAccessGrants.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The mounted volumes for the disk speed test: one entry per file system from the mount
// table, with figures from statvfs, attachment from sysfs and names from /dev/disk. A network
// mount whose statistics do not come back within the time-out is listed without figures; the
// caller never waits longer than that.
class LinuxVolumeProvider : public DiskVolumeProviding {
public:
    // The figures of one mount.
    struct Statistics {
        std::int64_t capacityBytes = 0;
        std::int64_t freeBytes = 0;
        bool readOnly = false;
    };
    using StatFunction = std::function<std::optional<Statistics>(const std::string& mountPath)>;

    struct Environment {
        std::filesystem::path mountInfo = "/proc/self/mountinfo";
        std::filesystem::path sysBlock = "/sys/dev/block";
        std::filesystem::path byUUID = "/dev/disk/by-uuid";
        std::filesystem::path byLabel = "/dev/disk/by-label";
        // The person's login name, for udisks2 mounts under /run/media/<user>.
        std::string userName;
        StatFunction statistics; // statvfs unless a test says otherwise
        std::chrono::milliseconds networkTimeout{2000};
        // Folders tried, in order, when the person cannot write to a volume's root.
        std::vector<std::filesystem::path> fallbackFolders;
        std::function<bool()> isSandboxed;
        std::shared_ptr<FolderAccessGrants> grants;
    };

    explicit LinuxVolumeProvider(Environment environment);

    std::vector<DiskVolumeInfo> listVolumes() override;
    bool needsAccessGrant(const DiskVolumeInfo& volume) override;
    void requestAccess(const DiskVolumeInfo& volume, QObject* asker, Granted done) override;
    std::optional<std::filesystem::path>
    speedTestDirectoryFor(const DiskVolumeInfo& volume) override;
    void endAccess(const DiskVolumeInfo& volume, const std::filesystem::path& directory) override;

    // Whether a mount is one the person would pick: not a pseudo or system mount, not a
    // package manager's image, not the boot partition.
    static bool isListed(const MountEntry& entry, const std::string& userName);

    static std::optional<Statistics> statvfsOf(const std::string& mountPath);

    // Where the startup disk's test writes: the cache folder when it lies on the disk that
    // holds the home folder (or is still to be made there), else the home folder.
    static std::filesystem::path startupTestDirectory(const std::filesystem::path& home,
                                                      const std::filesystem::path& cacheHome);

private:
    std::optional<Statistics> statisticsOf(const MountEntry& entry, bool isNetwork) const;

    Environment m_env;
    MountTable m_mounts;
};

} // namespace varnelle
