#pragma once

#include "core/capabilities/HelperState.h"

#include <stop_token>

namespace varnelle {

// The privileged helper as the application sees it.
class PrivilegedHelping {
public:
    virtual ~PrivilegedHelping() = default;

    virtual HelperState helperStateDescription() const = 0;
    virtual void installHelper() = 0;
    virtual void removeHelper() = 0;
    virtual void refreshHelperState() = 0;
    // Asks the helper to drop the page cache. Blocks on the call; make it on a worker. Throws
    // the client's error with the helper's message.
    virtual void purgeMemory(std::stop_token stop) = 0;
};

} // namespace varnelle
