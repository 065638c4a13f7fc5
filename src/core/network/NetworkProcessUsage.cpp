/*
 * Builds the network record of a single process, sums its byte counts and converts it to and from
 * JSON, with the start time as the one optional part.
 */
#include "core/network/NetworkProcessUsage.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"

#include <algorithm>

namespace varnelle {

NetworkProcessUsage NetworkProcessUsage::make(std::string id, std::int32_t pid, std::string name,
                                              std::int64_t downloadBytes, std::int64_t uploadBytes,
                                              NetworkThroughput throughput,
                                              std::int64_t connectionCount, bool isTerminable,
                                              std::optional<Date> startedAt)
{
    // Aggregate initialization goes by declaration order, so reordering the struct's fields means
    // reordering this list. The two byte counts share a type, and a swap between them would pass
    // the compiler unnoticed.
    return {std::move(id),
            pid,
            std::move(name),
            std::max<std::int64_t>(downloadBytes, 0),
            std::max<std::int64_t>(uploadBytes, 0),
            throughput,
            std::max<std::int64_t>(connectionCount, 0),
            isTerminable,
            startedAt};
}

std::int64_t NetworkProcessUsage::totalBytes() const
{
    // The sum saturates, since overflow of a signed integer is undefined.
    return saturatingAdd(downloadBytes, uploadBytes);
}

void to_json(nlohmann::json& j, const NetworkProcessUsage& p)
{
    j = nlohmann::json{{"id", p.id},
                       {"pid", p.pid},
                       {"name", p.name},
                       {"downloadBytes", p.downloadBytes},
                       {"uploadBytes", p.uploadBytes},
                       {"throughput", p.throughput},
                       {"connectionCount", p.connectionCount},
                       {"isTerminable", p.isTerminable}};
    // An unknown start time leaves the key out altogether, so a reader must accept its absence.
    if (p.startedAt)
        j["startedAt"] = dateToJson(*p.startedAt);
}

void from_json(const nlohmann::json& j, NetworkProcessUsage& p)
{
    using namespace jsoncoding;
    requireObject(j, "a process's network use");
    // A failed read throws before the final move, which keeps the caller's record intact.
    NetworkProcessUsage out;
    out.id = required<std::string>(j, "id");
    out.pid = required<std::int32_t>(j, "pid");
    out.name = required<std::string>(j, "name");
    out.downloadBytes = required<std::int64_t>(j, "downloadBytes");
    out.uploadBytes = required<std::int64_t>(j, "uploadBytes");
    out.throughput = required<NetworkThroughput>(j, "throughput");
    out.connectionCount = required<std::int64_t>(j, "connectionCount");
    out.isTerminable = required<bool>(j, "isTerminable");
    // A missing key and an explicit null both leave startedAt empty. The test for end has to come
    // before the iterator is dereferenced.
    if (const auto it = j.find("startedAt"); it != j.end() && !it->is_null())
        out.startedAt = dateFromJson(*it);
    p = std::move(out);
}

} // namespace varnelle
