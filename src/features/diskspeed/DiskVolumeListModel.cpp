#include "features/diskspeed/DiskVolumeListModel.h"

#include "core/base/WorkerPool.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/disk/DiskVolumeGate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

namespace varnelle {

MountTableWatcher::MountTableWatcher(const char* path, QObject* parent) : VolumeChangeSource(parent)
{
    m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        // The flag stays raised until the table is read through again.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
        emit changed();
    });
}

MountTableWatcher::~MountTableWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DiskVolumeListModel::DiskVolumeListModel(std::shared_ptr<DiskVolumeProviding> provider,
                                         WatcherFactory watcher, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_makeWatcher(std::move(watcher))
{
    if (!m_makeWatcher)
        m_makeWatcher = [] { return std::make_unique<MountTableWatcher>(); };
}

DiskVolumeListModel::~DiskVolumeListModel() = default;

void DiskVolumeListModel::refresh()
{
    const auto generation = ++m_generation;
    if (!m_provider) {
        publish(generation, {});
        return;
    }
    QPointer<DiskVolumeListModel> self(this);
    auto provider = m_provider;
    workerPool().start(
        [self, provider, generation] {
            auto volumes = DiskVolumeGate::eligibleVolumes(provider->listVolumes());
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
    if (m_watcher)
        return;
    m_watcher = m_makeWatcher();
    connect(m_watcher.get(), &VolumeChangeSource::changed, this, &DiskVolumeListModel::refresh);
}

void DiskVolumeListModel::stopObserving()
{
    m_watcher.reset();
}

} // namespace varnelle
