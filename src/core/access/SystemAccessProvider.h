#pragma once

#include "core/access/AccessGrant.h"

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
    // Main thread: may show a chooser and wait for the person's answer. True when granted.
    // A chooser belongs to `asker`, the page that asks (none: the active window), and closes
    // when that page goes; the page may be gone when this returns.
    virtual bool requestAccess(AccessGrant::Scope scope, QObject* asker) = 0;

    // The grants not given right now, in the provider's order.
    std::vector<AccessGrant> missingAccessGrants();
};

} // namespace varnelle
