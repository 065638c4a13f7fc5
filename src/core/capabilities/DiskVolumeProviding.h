#pragma once

#include "core/disk/DiskVolumeInfo.h"

#include <filesystem>
#include <optional>
#include <vector>

class QObject;

namespace varnelle {

// Mounted volumes for the disk speed test, and access to them.
class DiskVolumeProviding {
public:
    virtual ~DiskVolumeProviding() = default;

    virtual std::vector<DiskVolumeInfo> listVolumes() = 0;

    virtual bool needsAccessGrant(const DiskVolumeInfo& volume) = 0;

    // Asks the person for access; may show a folder chooser, so call it on the main thread.
    // The chooser belongs to `asker`, the page that asks (none: the active window), and closes
    // when that page goes; the page may be gone when this returns. Answers whether access was
    // granted.
    virtual bool requestAccess(const DiskVolumeInfo& volume, QObject* asker) = 0;

    // Where the test may write on this volume, or nothing when it may not.
    virtual std::optional<std::filesystem::path>
    speedTestDirectoryFor(const DiskVolumeInfo& volume) = 0;

    // Closes the access opened for a test at `directory`.
    virtual void endAccess(const DiskVolumeInfo& volume,
                           const std::filesystem::path& directory) = 0;
};

} // namespace varnelle
