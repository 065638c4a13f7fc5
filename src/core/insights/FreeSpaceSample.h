#pragma once

#include "core/base/Hashing.h"
#include "core/settings/JsonDates.h"

#include <QHashFunctions>
#include <QUuid>

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One reading of the free space on the volume that holds the home folder.
struct FreeSpaceSample {
    QUuid id;
    Date at;
    // Space available to the person, and the volume's capacity.
    std::int64_t freeBytes = 0;
    std::int64_t totalBytes = 0;

    bool operator==(const FreeSpaceSample&) const = default;
};

// {"id": upper-case UUID, "at": seconds since 2001-01-01 UTC, "freeBytes", "totalBytes"};
// decoding requires every key and throws DecodingError otherwise.
void to_json(nlohmann::json& j, const FreeSpaceSample& sample);
void from_json(const nlohmann::json& j, FreeSpaceSample& sample);

} // namespace varnelle

template <> struct std::hash<varnelle::FreeSpaceSample> {
    std::size_t operator()(const varnelle::FreeSpaceSample& s) const noexcept
    {
        std::size_t seed = qHash(s.id);
        varnelle::hashCombine(seed, s.at);
        varnelle::hashCombine(seed, s.freeBytes);
        varnelle::hashCombine(seed, s.totalBytes);
        return seed;
    }
};
