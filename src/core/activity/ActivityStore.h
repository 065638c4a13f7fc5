#pragma once

#include "core/activity/ActivityEvent.h"

#include <stop_token>
#include <vector>

namespace varnelle {

// The activity history. Calls block on the store; make them on a worker. They throw
// CancellationError when stopped, or the store's own error.
class ActivityStore {
public:
    virtual ~ActivityStore() = default;

    virtual void record(const ActivityEvent& event, std::stop_token stop) = 0;
    // Newest first, at most `limit`.
    virtual std::vector<ActivityEvent> recent(int limit, std::stop_token stop) = 0;
};

} // namespace varnelle
