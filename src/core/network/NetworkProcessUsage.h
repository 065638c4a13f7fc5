#pragma once

#include "core/base/Hashing.h"
#include "core/network/NetworkThroughput.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One process of an application in a network reading. Byte counts are cumulative.
struct NetworkProcessUsage {
    // Unique within its snapshot.
    std::string id;
    std::int32_t pid = 0;
    std::string name;
    std::int64_t downloadBytes = 0;
    std::int64_t uploadBytes = 0;
    NetworkThroughput throughput;
    std::int64_t connectionCount = 0;
    bool isTerminable = false;
    // A stop is verified against the pid and this start time.
    std::optional<Date> startedAt;

    // Negative counts become 0.
    static NetworkProcessUsage make(std::string id, std::int32_t pid, std::string name,
                                    std::int64_t downloadBytes, std::int64_t uploadBytes,
                                    NetworkThroughput throughput, std::int64_t connectionCount,
                                    bool isTerminable, std::optional<Date> startedAt);

    std::int64_t totalBytes() const;

    bool operator==(const NetworkProcessUsage&) const = default;
};

void to_json(nlohmann::json& j, const NetworkProcessUsage& p);
void from_json(const nlohmann::json& j, NetworkProcessUsage& p);

} // namespace varnelle

template <> struct std::hash<varnelle::NetworkProcessUsage> {
    std::size_t operator()(const varnelle::NetworkProcessUsage& p) const noexcept
    {
        return varnelle::hashAll(p.id, p.pid, p.name, p.downloadBytes, p.uploadBytes, p.throughput,
                                 p.connectionCount, p.isTerminable, p.startedAt);
    }
};
