/*
 * Reads the volume list on a worker thread and hands it to the main thread, where publish stores
 * it and emits changed. Explicit calls and the watcher's signal both go through refresh, which
 * numbers each listing so that a late one can be recognised. Observing only adds triggers:
 * startObserving reads nothing itself.
 */
#include "features/diskspeed/DiskVolumeListModel.h"

#include "core/base/WorkerPool.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/disk/DiskVolumeGate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace varnelle {

DiskVolumeListModel::DiskVolumeListModel(std::shared_ptr<DiskVolumeProviding> provider,
                                         WatcherFactory watcher, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_makeWatcher(std::move(watcher))
{
}

DiskVolumeListModel::~DiskVolumeListModel() = default;

void DiskVolumeListModel::refresh()
{
    const auto generation = ++m_generation;
    // Without a provider the empty list is published at once, so changed fires before this call
    // returns.
    if (!m_provider) {
        publish(generation, {});
        return;
    }
    QPointer<DiskVolumeListModel> self(this);
    auto provider = m_provider;
    workerPool().start(
        [self, provider, generation] {
            auto volumes = DiskVolumeGate::eligibleVolumes(provider->listVolumes());
            // Posted to the application object because the model may be gone by now; self is
            // tested only on the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, volumes = std::move(volumes)]() mutable {
                    if (self)
                        self->publish(generation, std::move(volumes));
                },
                Qt::QueuedConnection);
        },
        QThread::LowPriority);
}

void DiskVolumeListModel::publish(std::uint64_t generation, std::vector<DiskVolumeInfo> volumes)
{
    if (generation != m_generation)
        return; // a newer refresh was started and will publish
    m_volumes = std::move(volumes);
    m_hasLoaded = true;
    emit changed();
}

void DiskVolumeListModel::startObserving()
{
    if (m_watcher || !m_makeWatcher)
        return;
    m_watcher = m_makeWatcher();
    connect(m_watcher.get(), &VolumeChangeSource::changed, this, &DiskVolumeListModel::refresh);
}

void DiskVolumeListModel::stopObserving()
{
    // A listing already under way still publishes.
    m_watcher.reset();
}

} // namespace varnelle
