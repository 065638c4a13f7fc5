#pragma once

#include "core/base/Hashing.h"
#include "core/base/Saturating.h"

#include <cstdint>
#include <string>

namespace varnelle {

// How one application's memory changed over a stretch of time.
struct AppMemoryTrend {
    std::string appName;
    std::int64_t fromBytes = 0;
    std::int64_t toBytes = 0;
    double seconds = 0;

    // Negative when the application shrank.
    std::int64_t growthBytes() const { return saturatingSub(toBytes, fromBytes); }

    // Growth relative to the start; 0 when the start is not above 0.
    double growthFraction() const
    {
        if (fromBytes <= 0)
            return 0;
        return static_cast<double>(growthBytes()) / static_cast<double>(fromBytes);
    }

    bool operator==(const AppMemoryTrend&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::AppMemoryTrend> {
    std::size_t operator()(const varnelle::AppMemoryTrend& t) const noexcept
    {
        return varnelle::hashAll(t.appName, t.fromBytes, t.toBytes, t.seconds);
    }
};
