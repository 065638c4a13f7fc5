#pragma once

#include "core/base/Hashing.h"
#include "monitor/CardReason.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// What a card can say about an application's network use.
struct NetworkReading {
    enum class Kind { measured, measuring, hidden };

    Kind kind = Kind::hidden;
    std::int64_t bytesPerSec = 0; // only for measured

    bool operator==(const NetworkReading&) const = default;
};

// One application card of the performance page. Identified by `id`, the group's identifier.
struct PerformanceCard {
    std::string id;
    std::string appName;
    std::optional<std::string> bundleID;
    std::optional<std::string> appBundlePath;
    std::string iconSymbol;
    std::int64_t memoryBytes = 0;
    double cpuPercent = 0;
    std::optional<std::int64_t> networkBytesPerSec;
    // Whether traffic can be attributed to applications at all.
    bool networkAttributed = false;
    int processCount = 0;
    CardReason reason;
    bool canQuit = false;
    bool isProtected = false;
    // Relative visual weight: 1 for a normal card, up to 1.8 for the first.
    double emphasis = 1;

    // Hidden when traffic is not attributed, measuring until a rate is known.
    NetworkReading networkReading() const
    {
        if (!networkAttributed)
            return {NetworkReading::Kind::hidden, 0};
        if (!networkBytesPerSec)
            return {NetworkReading::Kind::measuring, 0};
        return {NetworkReading::Kind::measured, *networkBytesPerSec};
    }

    bool operator==(const PerformanceCard&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::PerformanceCard> {
    std::size_t operator()(const varnelle::PerformanceCard& c) const noexcept
    {
        return varnelle::hashAll(c.id, c.appName, c.bundleID, c.appBundlePath, c.iconSymbol,
                                 c.memoryBytes, c.cpuPercent, c.networkBytesPerSec,
                                 c.networkAttributed, c.processCount, c.reason, c.canQuit,
                                 c.isProtected, c.emphasis);
    }
};
