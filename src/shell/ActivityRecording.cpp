/*
 * Builds activity events and hands them to a store on the worker pool, so that a slow or failing
 * store does not hold up the work being recorded.
 */
#include "shell/ActivityRecording.h"

#include "core/activity/ActivityStore.h"
#include "core/base/WorkerPool.h"
#include "core/settings/AppConfig.h"

#include <QUuid>
#include <QtConcurrent>

namespace varnelle::ActivityRecording {

QFuture<void> record(std::shared_ptr<ActivityStore> store, ActivityEvent event)
{
    if (!store)
        return QtFuture::makeReadyFuture();
    // The lambda owns a reference to the store and the event itself, so both outlast the caller.
    // Exceptions stop inside it, so the future finishes normally and waiters see no error.
    return QtConcurrent::run(&workerPool(), [store = std::move(store), event = std::move(event)] {
        try {
            store->record(event, {});
        } catch (...) {
            // Not signed in, or the store failed: the work it records still stands.
        }
    });
}

ActivityEvent event(ActivityType type, Section section, std::string summary,
                    std::int64_t reclaimedBytes, std::int64_t itemCount, std::string deviceName)
{
    // The time is taken when the event is built, so waiting for a free worker does not shift it.
    return ActivityEvent(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), type,
                         std::nullopt, section, std::nullopt, std::move(summary), reclaimedBytes,
                         itemCount, std::chrono::system_clock::now(), std::move(deviceName),
                         std::string(AppConfig::platformLabel));
}

} // namespace varnelle::ActivityRecording
