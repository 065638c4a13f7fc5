/*
 * Clamps, sums, formats and converts transfer rates. The display methods choose between the
 * placeholder and formatted text by isMeasured, so the numbers of an unmeasured rate are not
 * shown.
 */
#include "core/network/NetworkThroughput.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"
#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle {

std::string RateFormatting::string(std::int64_t bytesPerSecond)
{
    // A rate of -20 is formatted as 0 bytes before the suffix is added.
    return formattedBytes(std::max<std::int64_t>(bytesPerSecond, 0)) + "/s";
}

NetworkThroughput NetworkThroughput::make(std::int64_t downloadBytesPerSec,
                                          std::int64_t uploadBytesPerSec, bool isMeasured)
{
    return {std::max<std::int64_t>(downloadBytesPerSec, 0),
            std::max<std::int64_t>(uploadBytesPerSec, 0), isMeasured};
}

std::int64_t NetworkThroughput::totalBytesPerSec() const
{
    return saturatingAdd(downloadBytesPerSec, uploadBytesPerSec);
}

std::string NetworkThroughput::downloadDisplay() const
{
    // The placeholder is a string_view, which converts to std::string only explicitly; without
    // that, the two branches would have no common type.
    return isMeasured ? formattedRate(downloadBytesPerSec) : std::string(measuringPlaceholder);
}

std::string NetworkThroughput::uploadDisplay() const
{
    return isMeasured ? formattedRate(uploadBytesPerSec) : std::string(measuringPlaceholder);
}

std::string NetworkThroughput::totalDisplay() const
{
    // Adds the raw rates before formatting, so the total does not inherit the rounding of two
    // separate texts.
    return isMeasured ? formattedRate(totalBytesPerSec()) : std::string(measuringPlaceholder);
}

void to_json(nlohmann::json& j, const NetworkThroughput& t)
{
    j = nlohmann::json{{"downloadBytesPerSec", t.downloadBytesPerSec},
                       {"uploadBytesPerSec", t.uploadBytesPerSec},
                       {"isMeasured", t.isMeasured}};
}

void from_json(const nlohmann::json& j, NetworkThroughput& t)
{
    using namespace jsoncoding;
    requireObject(j, "a throughput");
    // Going through make applies the clamp to loaded values too: -10 becomes 0. The reads finish
    // before the assignment, so a throwing read leaves t untouched.
    t = NetworkThroughput::make(required<std::int64_t>(j, "downloadBytesPerSec"),
                                required<std::int64_t>(j, "uploadBytesPerSec"),
                                optional<bool>(j, "isMeasured").value_or(true));
}

} // namespace varnelle
