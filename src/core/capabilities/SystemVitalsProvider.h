#pragma once

#include "core/vitals/SystemVitals.h"

namespace varnelle {

// One reading of the machine's processor and memory.
class SystemVitalsProvider {
public:
    virtual ~SystemVitalsProvider() = default;

    // Throws the implementer's error when the reading fails.
    virtual SystemVitals captureVitals() = 0;
};

} // namespace varnelle
