#pragma once

#include "core/base/Hashing.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The text of a byte rate: the byte count in the file style followed by "/s"; a negative rate
// reads as 0.
namespace RateFormatting {
std::string string(std::int64_t bytesPerSecond);
} // namespace RateFormatting

inline std::string formattedRate(std::int64_t bytesPerSecond)
{
    return RateFormatting::string(bytesPerSecond);
}

// A current transfer rate. Until a rate could be worked out it is unmeasured, shown as
// "Measuring…" and never as zero.
struct NetworkThroughput {
    std::int64_t downloadBytesPerSec = 0;
    std::int64_t uploadBytesPerSec = 0;
    bool isMeasured = true;

    static constexpr std::string_view measuringPlaceholder = "Measuring\u2026";

    // Negative rates become 0.
    static NetworkThroughput make(std::int64_t downloadBytesPerSec, std::int64_t uploadBytesPerSec,
                                  bool isMeasured = true);
    static NetworkThroughput idle() { return {0, 0, true}; }
    static NetworkThroughput unknown() { return {0, 0, false}; }

    std::int64_t totalBytesPerSec() const;
    bool isActive() const { return isMeasured && totalBytesPerSec() > 0; }
    bool isMeasuring() const { return !isMeasured; }

    std::string downloadDisplay() const;
    std::string uploadDisplay() const;
    std::string totalDisplay() const;

    bool operator==(const NetworkThroughput&) const = default;
};

// "isMeasured" missing or null reads as measured; negative rates read as 0.
void to_json(nlohmann::json& j, const NetworkThroughput& t);
void from_json(const nlohmann::json& j, NetworkThroughput& t);

} // namespace varnelle

template <> struct std::hash<varnelle::NetworkThroughput> {
    std::size_t operator()(const varnelle::NetworkThroughput& t) const noexcept
    {
        return varnelle::hashAll(t.downloadBytesPerSec, t.uploadBytesPerSec, t.isMeasured);
    }
};
