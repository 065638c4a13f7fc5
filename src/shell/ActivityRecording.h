#pragma once

#include "core/activity/ActivityEvent.h"

#include <QFuture>

#include <memory>

namespace varnelle {

class ActivityStore;

namespace ActivityRecording {

// Records the event on a worker, since a store blocks; a failure, or no store at all (no
// account service in this build yet), drops the record silently. The future ends when the
// store has answered.
QFuture<void> record(std::shared_ptr<ActivityStore> store, ActivityEvent event);

// A new event for this device: a fresh id, now, the engine's device name, the platform label.
ActivityEvent event(ActivityType type, Section section, std::string summary,
                    std::int64_t reclaimedBytes, std::int64_t itemCount, std::string deviceName);

} // namespace ActivityRecording
} // namespace varnelle
