#pragma once

#include "core/base/Hashing.h"
#include "core/network/NetworkProcessUsage.h"
#include "core/network/NetworkThroughput.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// Whether an application's rate is moving, standing still or not known yet.
enum class NetworkRateState { active, idle, measuring };

// One application with its processes in a network reading. Byte counts are cumulative.
struct NetworkAppUsage {
    // Unique within its snapshot; selections hold these.
    std::string id;
    std::string appName;
    std::optional<std::string> bundleID;
    std::string iconSymbol;
    std::optional<std::string> appBundlePath;
    std::int64_t downloadBytes = 0;
    std::int64_t uploadBytes = 0;
    NetworkThroughput throughput;
    std::string topProcessName;
    std::int64_t connectionCount = 0;
    std::vector<NetworkProcessUsage> processes;
    // Whether the application may be picked and stopped from the page.
    bool isTerminable = false;
    std::optional<NetworkProcessUsage> mainProcess;

    // Negative counts become 0.
    static NetworkAppUsage make(std::string id, std::string appName,
                                std::optional<std::string> bundleID, std::string iconSymbol,
                                std::optional<std::string> appBundlePath,
                                std::int64_t downloadBytes, std::int64_t uploadBytes,
                                NetworkThroughput throughput, std::string topProcessName,
                                std::int64_t connectionCount,
                                std::vector<NetworkProcessUsage> processes, bool isTerminable,
                                std::optional<NetworkProcessUsage> mainProcess);

    std::int64_t totalBytes() const;
    NetworkRateState rateState() const;

    bool operator==(const NetworkAppUsage&) const = default;
};

void to_json(nlohmann::json& j, const NetworkAppUsage& a);
void from_json(const nlohmann::json& j, NetworkAppUsage& a);

} // namespace varnelle

template <> struct std::hash<varnelle::NetworkAppUsage> {
    std::size_t operator()(const varnelle::NetworkAppUsage& a) const noexcept
    {
        return varnelle::hashAll(a.id, a.appName, a.bundleID, a.iconSymbol, a.appBundlePath,
                                 a.downloadBytes, a.uploadBytes, a.throughput, a.topProcessName,
                                 a.connectionCount, a.processes, a.isTerminable, a.mainProcess);
    }
};
