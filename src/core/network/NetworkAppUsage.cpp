/*
 * Holds the record of one application's network use, derives its total and rate state, and
 * converts it to and from JSON. Figures from a caller enter through make, which clamps the counts
 * before storing them. totalBytes and rateState keep no cached result, so they follow later
 * changes to the public fields. to_json and from_json share their key names as plain strings, so a
 * key renamed in one must be renamed in the other.
 */
#include "core/network/NetworkAppUsage.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"

#include <algorithm>

namespace varnelle {

NetworkAppUsage NetworkAppUsage::make(std::string id, std::string appName,
                                      std::optional<std::string> bundleID, std::string iconSymbol,
                                      std::optional<std::string> appBundlePath,
                                      std::int64_t downloadBytes, std::int64_t uploadBytes,
                                      NetworkThroughput throughput, std::string topProcessName,
                                      std::int64_t connectionCount,
                                      std::vector<NetworkProcessUsage> processes, bool isTerminable,
                                      std::optional<NetworkProcessUsage> mainProcess)
{
    NetworkAppUsage app;
    app.id = std::move(id);
    app.appName = std::move(appName);
    app.bundleID = std::move(bundleID);
    app.iconSymbol = std::move(iconSymbol);
    app.appBundlePath = std::move(appBundlePath);
    // The explicit template argument is needed because the literal 0 is an int and std::max would
    // not deduce one type from both. A count of -5 is stored as 0, while 5 stays 5.
    app.downloadBytes = std::max<std::int64_t>(downloadBytes, 0);
    app.uploadBytes = std::max<std::int64_t>(uploadBytes, 0);
    app.throughput = throughput;
    app.topProcessName = std::move(topProcessName);
    app.connectionCount = std::max<std::int64_t>(connectionCount, 0);
    app.processes = std::move(processes);
    app.isTerminable = isTerminable;
    app.mainProcess = std::move(mainProcess);
    return app;
}

std::int64_t NetworkAppUsage::totalBytes() const
{
    // A plain + on two large counts could overflow a signed integer, which is undefined behaviour.
    return saturatingAdd(downloadBytes, uploadBytes);
}

NetworkRateState NetworkAppUsage::rateState() const
{
    // This test must come first: an unknown rate carries zeros and would otherwise be reported as
    // idle.
    if (!throughput.isMeasured)
        return NetworkRateState::measuring;
    if (throughput.totalBytesPerSec() <= 0)
        return NetworkRateState::idle;
    return NetworkRateState::active;
}

void to_json(nlohmann::json& j, const NetworkAppUsage& a)
{
    // The nested throughput and process list are converted by their own to_json overloads, which
    // the JSON library finds through the argument types.
    j = nlohmann::json{{"id", a.id},
                       {"appName", a.appName},
                       {"iconSymbol", a.iconSymbol},
                       {"downloadBytes", a.downloadBytes},
                       {"uploadBytes", a.uploadBytes},
                       {"throughput", a.throughput},
                       {"topProcessName", a.topProcessName},
                       {"connectionCount", a.connectionCount},
                       {"processes", a.processes},
                       {"isTerminable", a.isTerminable}};
    jsoncoding::putOptional(j, "bundleID", a.bundleID);
    jsoncoding::putOptional(j, "appBundlePath", a.appBundlePath);
    jsoncoding::putOptional(j, "mainProcess", a.mainProcess);
}

void from_json(const nlohmann::json& j, NetworkAppUsage& a)
{
    using namespace jsoncoding;
    requireObject(j, "an application's network use");
    // Reading into a local leaves the caller's object as it was if one of the reads throws
    // halfway.
    NetworkAppUsage out;
    out.id = required<std::string>(j, "id");
    out.appName = required<std::string>(j, "appName");
    // The fields that are std::optional in the struct are read with optional; the rest go through
    // required.
    out.bundleID = optional<std::string>(j, "bundleID");
    out.iconSymbol = required<std::string>(j, "iconSymbol");
    out.appBundlePath = optional<std::string>(j, "appBundlePath");
    out.downloadBytes = required<std::int64_t>(j, "downloadBytes");
    out.uploadBytes = required<std::int64_t>(j, "uploadBytes");
    out.throughput = required<NetworkThroughput>(j, "throughput");
    out.topProcessName = required<std::string>(j, "topProcessName");
    out.connectionCount = required<std::int64_t>(j, "connectionCount");
    out.processes = required<std::vector<NetworkProcessUsage>>(j, "processes");
    out.isTerminable = required<bool>(j, "isTerminable");
    out.mainProcess = optional<NetworkProcessUsage>(j, "mainProcess");
    a = std::move(out);
}

} // namespace varnelle
