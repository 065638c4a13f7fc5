/*
 * Builds the download and upload counters of one interface, sums them and converts them to and
 * from JSON.
 */
#include "core/network/NetworkInterfaceTotals.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"

#include <algorithm>

namespace varnelle {

NetworkInterfaceTotals NetworkInterfaceTotals::make(std::string interfaceName,
                                                    std::int64_t downloadBytes,
                                                    std::int64_t uploadBytes)
{
    // The values are matched to the struct by position, so their order must follow the
    // declaration; swapping the two counts would still compile.
    return {std::move(interfaceName), std::max<std::int64_t>(downloadBytes, 0),
            std::max<std::int64_t>(uploadBytes, 0)};
}

std::int64_t NetworkInterfaceTotals::totalBytes() const
{
    // Saturating addition avoids signed overflow when both counters are very large.
    return saturatingAdd(downloadBytes, uploadBytes);
}

void to_json(nlohmann::json& j, const NetworkInterfaceTotals& t)
{
    j = nlohmann::json{{"interfaceName", t.interfaceName},
                       {"downloadBytes", t.downloadBytes},
                       {"uploadBytes", t.uploadBytes}};
}

void from_json(const nlohmann::json& j, NetworkInterfaceTotals& t)
{
    using namespace jsoncoding;
    requireObject(j, "interface totals");
    // The target is assigned after the last read, so an exception leaves it unchanged.
    NetworkInterfaceTotals out;
    out.interfaceName = required<std::string>(j, "interfaceName");
    out.downloadBytes = required<std::int64_t>(j, "downloadBytes");
    out.uploadBytes = required<std::int64_t>(j, "uploadBytes");
    t = std::move(out);
}

} // namespace varnelle
