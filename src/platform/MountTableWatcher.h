#pragma once

#include "core/disk/VolumeChangeSource.h"

namespace varnelle::platform {

// Watches the process's mount table: the kernel flags /proc/self/mountinfo on every mount
// and unmount (renames re-mount under the new label).
class MountTableWatcher : public VolumeChangeSource {
    Q_OBJECT
public:
    explicit MountTableWatcher(const char* path = "/proc/self/mountinfo",
                               QObject* parent = nullptr);
    ~MountTableWatcher() override;

private:
    int m_fd = -1;
};

} // namespace varnelle::platform
