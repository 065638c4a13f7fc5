#pragma once

#include "core/access/AccessGrant.h"

#include <functional>
#include <vector>

class QObject;

namespace varnelle {

// Whatever can list and request access grants. Implemented by the engine with its folder
// grants; screens reach it by dynamic_cast and only when requiresAccessGrants() is true.
class SystemAccessProvider {
public:
    virtual ~SystemAccessProvider() = default;

    virtual bool requiresAccessGrants() const = 0;
    virtual std::vector<AccessGrant> accessGrants() = 0;
    // Whether a request was granted.
    using Granted = std::function<void(bool)>;

    // Main thread: may show a chooser, and returns without waiting for the person. `done` runs
    // once, on the main thread, with whether access was granted: when the person answered, or
    // before this returns when nothing had to be asked. A chooser belongs to `asker`, the page
    // that asks (none: the active window), and closes when that page goes (answering not
    // granted); the page may be gone when `done` runs.
    virtual void requestAccess(AccessGrant::Scope scope, QObject* asker, Granted done) = 0;

    // The grants not given right now, in the provider's order.
    std::vector<AccessGrant> missingAccessGrants();
};

} // namespace varnelle
