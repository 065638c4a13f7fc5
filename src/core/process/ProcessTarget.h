#pragma once

#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>

namespace varnelle {

// A process as a row showed it: its pid and, when known, when it started.
struct ProcessTarget {
    std::int32_t pid = 0;
    std::optional<Date> startedAt;

    bool operator==(const ProcessTarget&) const = default;
};

} // namespace varnelle
