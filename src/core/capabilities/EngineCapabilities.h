#pragma once

#include "core/capabilities/MaintenanceEngine.h"

#include <memory>

namespace varnelle {

// The engine as one of its optional capability interfaces (SystemVitalsProvider,
// ProcessManager, NetworkMonitor, …), or null when it does not implement it. Asked anew on
// every call, so nothing goes stale; the result shares ownership of the engine.
template <typename Capability>
std::shared_ptr<Capability> capability(const std::shared_ptr<MaintenanceEngine>& engine)
{
    return std::dynamic_pointer_cast<Capability>(engine);
}

} // namespace varnelle
