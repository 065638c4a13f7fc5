#pragma once

#include "core/capabilities/HelperState.h"

#include <functional>
#include <stop_token>

class QObject;

namespace varnelle {

// The privileged helper as the application sees it.
class PrivilegedHelping {
public:
    virtual ~PrivilegedHelping() = default;

    virtual HelperState helperStateDescription() const = 0;
    virtual void installHelper() = 0;
    virtual void removeHelper() = 0;
    virtual void refreshHelperState() = 0;
    // Calls `changed` on the main thread whenever the state may have changed, for as long as
    // `receiver` lives. By default the state is never announced.
    virtual void observeHelperState(QObject* receiver, std::function<void()> changed)
    {
        (void)receiver;
        (void)changed;
    }
    // Asks the helper to drop the page cache. Blocks on the call; make it on a worker. Throws
    // the client's error with the helper's message.
    virtual void purgeMemory(std::stop_token stop) = 0;
};

} // namespace varnelle
