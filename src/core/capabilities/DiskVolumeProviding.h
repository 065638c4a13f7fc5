#pragma once

#include "core/disk/DiskVolumeInfo.h"

#include <filesystem>
#include <functional>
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

    // Whether a request was granted.
    using Granted = std::function<void(bool)>;

    // Asks the person for access; may show a folder chooser, so call it on the main thread. It
    // returns without waiting for the person; `done` runs once, on the main thread, with whether
    // access was granted (before this returns when nothing had to be asked). The chooser
    // belongs to `asker`, the page that asks (none: the active window), and closes when that
    // page goes (answering not granted); the page may be gone when `done` runs.
    virtual void requestAccess(const DiskVolumeInfo& volume, QObject* asker, Granted done) = 0;

    // Where the test may write on this volume, or nothing when it may not.
    virtual std::optional<std::filesystem::path>
    speedTestDirectoryFor(const DiskVolumeInfo& volume) = 0;

    // Closes the access opened for a test at `directory`.
    virtual void endAccess(const DiskVolumeInfo& volume,
                           const std::filesystem::path& directory) = 0;
};

} // namespace varnelle
