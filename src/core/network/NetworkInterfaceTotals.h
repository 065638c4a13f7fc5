/*
 * Declares a value type for an interface's name and byte counters, with equality, hashing and JSON
 * conversion.
 */
#pragma once

#include "core/base/Hashing.h"

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The cumulative counters of the measured network interface.
struct NetworkInterfaceTotals {
    std::string interfaceName;
    std::int64_t downloadBytes = 0;
    std::int64_t uploadBytes = 0;

    // Negative counts become 0.
    static NetworkInterfaceTotals make(std::string interfaceName, std::int64_t downloadBytes,
                                       std::int64_t uploadBytes);

    std::int64_t totalBytes() const;

    // The defaulted comparison takes in new fields by itself.
    bool operator==(const NetworkInterfaceTotals&) const = default;
};

void to_json(nlohmann::json& j, const NetworkInterfaceTotals& t);
void from_json(const nlohmann::json& j, NetworkInterfaceTotals& t);

} // namespace varnelle

template <> struct std::hash<varnelle::NetworkInterfaceTotals> {
    std::size_t operator()(const varnelle::NetworkInterfaceTotals& t) const noexcept
    {
        // These are the fields operator== compares, so equal values hash alike; a new field has to
        // be added here by hand to affect the hash.
        return varnelle::hashAll(t.interfaceName, t.downloadBytes, t.uploadBytes);
    }
};
