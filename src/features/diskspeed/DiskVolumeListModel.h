#pragma once

#include "core/disk/DiskVolumeInfo.h"
#include "core/disk/VolumeChangeSource.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace varnelle {

class DiskVolumeProviding;

// The volumes the disk picker offers besides the startup disk: the provider's listing, run
// off the main thread, kept to the eligible ones in gate order. While observing, every mount
// table change leads to one refresh. Only the most recently started refresh publishes, so a
// slow, older listing never replaces a newer one. Main thread only.
class DiskVolumeListModel : public QObject {
    Q_OBJECT
public:
    using WatcherFactory = std::function<std::unique_ptr<VolumeChangeSource>()>;

    // `provider` may be null (the engine offers no choice of volume). A listing holds it until
    // it ends, so it may outlive the model and the window. Without `watcher` the list is read
    // only when asked.
    explicit DiskVolumeListModel(std::shared_ptr<DiskVolumeProviding> provider,
                                 WatcherFactory watcher = {}, QObject* parent = nullptr);
    ~DiskVolumeListModel() override;

    const std::vector<DiskVolumeInfo>& volumes() const { return m_volumes; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool isObserving() const { return m_watcher != nullptr; }

    // Starts a listing; `changed` follows when it is published.
    void refresh();
    void startObserving();
    void stopObserving();

signals:
    void changed();

private:
    void publish(std::uint64_t generation, std::vector<DiskVolumeInfo> volumes);

    std::shared_ptr<DiskVolumeProviding> m_provider;
    WatcherFactory m_makeWatcher;
    std::unique_ptr<VolumeChangeSource> m_watcher;
    std::vector<DiskVolumeInfo> m_volumes;
    bool m_hasLoaded = false;
    std::uint64_t m_generation = 0;
};

} // namespace varnelle
