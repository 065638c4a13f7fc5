#pragma once

#include "core/process/AppProcessGroup.h"
#include "core/process/ProcessActionError.h"
#include "core/process/ProcessSort.h"

#include <stop_token>
#include <utility>
#include <vector>

namespace varnelle {

// Running processes grouped into applications, and quitting an application. Found on the
// engine by dynamic_cast; absent on an engine that cannot group processes.
class AppProcessGrouping {
public:
    virtual ~AppProcessGrouping() = default;

    // At most `limit` groups, heaviest first by `sortedBy`. Blocks while it samples; call it on
    // a worker. Throws CancellationError when stopped, or the implementer's error.
    virtual std::vector<AppProcessGroup> appProcessGroups(int limit, ProcessSort sortedBy,
                                                          std::stop_token stop) = 0;

    // At most `limit` groups, heaviest in memory first, for a caller that reads only each
    // group's id, name and memory: those are as appProcessGroups gives them, the rest may be
    // left empty. An implementer may measure less for it (no processor use, no rows).
    virtual std::vector<AppProcessGroup> appMemoryGroups(int limit, std::stop_token stop)
    {
        return appProcessGroups(limit, ProcessSort::memory, std::move(stop));
    }

    // Asks the application to quit; it may still offer to save its work.
    virtual void quitApp(const AppProcessGroup& group) = 0;

    virtual bool supportsForceQuit() const { return false; }

    // Ends the application at once. Without an implementation of its own this always fails.
    virtual void forceQuitApp(const AppProcessGroup& group)
    {
        (void)group;
        throw ProcessActionError(ProcessActionError::Kind::forceQuitUnavailable);
    }
};

} // namespace varnelle
