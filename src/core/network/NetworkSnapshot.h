#pragma once

#include "core/base/Hashing.h"
#include "core/network/NetworkAppUsage.h"
#include "core/network/NetworkInterfaceTotals.h"
#include "core/network/NetworkThroughput.h"
#include "core/settings/JsonDates.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One network reading: the measured interface and the applications that use it.
struct NetworkSnapshot {
    NetworkInterfaceTotals totals;
    std::vector<NetworkAppUsage> apps;
    NetworkThroughput throughput;
    Date capturedAt;
    bool perAppAvailable = false;
    bool terminationAvailable = false;
    // Why the per-application breakdown failed, when it did.
    std::optional<std::string> note;

    // The part of the interface rate no measured application accounts for; absent when it
    // cannot be told (no per-app figures, unmeasured rates, or applications above the total).
    std::optional<NetworkThroughput> unattributedRate() const;
    std::vector<NetworkProcessUsage> allProcesses() const;
    std::int64_t totalConnectionCount() const;
    std::vector<NetworkAppUsage> appsByRate() const;
    // Highest cumulative total first; equal totals keep the sampler's order.
    std::vector<NetworkAppUsage> appsByTotal() const;

    bool operator==(const NetworkSnapshot&) const = default;
};

namespace NetworkRateOrdering {
// Measured before unmeasured, then higher rate, then higher total, then name (localized,
// case ignored); a stable sort, so what compares equal keeps its order.
std::vector<NetworkAppUsage> byRate(std::vector<NetworkAppUsage> apps);
} // namespace NetworkRateOrdering

void to_json(nlohmann::json& j, const NetworkSnapshot& s);
void from_json(const nlohmann::json& j, NetworkSnapshot& s);

} // namespace varnelle

template <> struct std::hash<varnelle::NetworkSnapshot> {
    std::size_t operator()(const varnelle::NetworkSnapshot& s) const noexcept
    {
        return varnelle::hashAll(s.totals, s.apps, s.throughput, s.capturedAt, s.perAppAvailable,
                                 s.terminationAvailable, s.note);
    }
};
