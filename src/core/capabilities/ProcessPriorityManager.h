#pragma once

#include "core/process/ProcessPriority.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>

namespace varnelle {

// Reading and changing the scheduling priority of a process.
class ProcessPriorityManager {
public:
    virtual ~ProcessPriorityManager() = default;

    // Nothing when the priority cannot be read.
    virtual std::optional<ProcessPriority> priority(std::int32_t pid) = 0;

    // Whether a priority lowered here can be set back to normal by this run. Where it cannot
    // (on Linux a person may lower a priority without any right, but raising it again needs an
    // administrator's), throttling is for good until the program starts again.
    virtual bool canRestorePriority() const { return true; }

    // Applies the priority's nice value to the process at this pid that started at
    // `startedAt` (the row the person acted on), never to a process that took the pid since.
    // Throws the implementer's error on failure.
    virtual void setPrioritySince(ProcessPriority priority, std::int32_t pid,
                                  std::optional<Date> startedAt) = 0;
};

} // namespace varnelle
