#pragma once

#include "core/process/ProcessPriority.h"

#include <cstdint>
#include <optional>

namespace varnelle {

// Reading and changing the scheduling priority of a process.
class ProcessPriorityManager {
public:
    virtual ~ProcessPriorityManager() = default;

    // Nothing when the priority cannot be read.
    virtual std::optional<ProcessPriority> priority(std::int32_t pid) = 0;

    // Applies the priority's nice value; throws the implementer's error on failure.
    virtual void setPriority(ProcessPriority priority, std::int32_t pid) = 0;
};

} // namespace varnelle
