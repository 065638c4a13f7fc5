/*
 * Answers questions about one network reading: which rate is left over after the applications,
 * which processes and connections there are in total, and how the applications rank. The queries
 * are const and work on copies or running sums, so the stored order of apps never changes. Ranking
 * by rate is delegated to NetworkRateOrdering, which can also sort a list that belongs to no
 * snapshot.
 */
#include "core/network/NetworkSnapshot.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"
#include "core/text/LocalizedCompare.h"

#include <algorithm>

namespace varnelle {

std::optional<NetworkThroughput> NetworkSnapshot::unattributedRate() const
{
    if (!perAppAvailable || !throughput.isMeasured)
        return std::nullopt;
    // Starts from the interface rate and takes off each measured application. With 1000 down and
    // 200 up, applications at 600/50 and 300/100 leave 100 down and 50 up.
    std::int64_t down = throughput.downloadBytesPerSec;
    std::int64_t up = throughput.uploadBytesPerSec;
    bool anyMeasured = false;
    for (const auto& app : apps) {
        // The share of an unmeasured application stays in the remainder, since its stored numbers
        // say nothing about its traffic.
        if (!app.throughput.isMeasured)
            continue;
        anyMeasured = true;
        down = saturatingSub(down, app.throughput.downloadBytesPerSec);
        up = saturatingSub(up, app.throughput.uploadBytesPerSec);
    }
    // An empty list passes this test, and the whole interface rate is then unattributed. A list
    // with no measured entry does not, because nothing could be subtracted.
    if (!anyMeasured && !apps.empty())
        return std::nullopt;
    // One negative direction discards both, rather than being clamped to 0 and passing for a real
    // remainder.
    if (down < 0 || up < 0)
        return std::nullopt;
    return NetworkThroughput{down, up, true};
}

std::vector<NetworkProcessUsage> NetworkSnapshot::allProcesses() const
{
    std::vector<NetworkProcessUsage> out;
    for (const auto& app : apps)
        out.insert(out.end(), app.processes.begin(), app.processes.end());
    return out;
}

std::int64_t NetworkSnapshot::totalConnectionCount() const
{
    std::int64_t total = 0;
    for (const auto& app : apps)
        total = saturatingAdd(total, app.connectionCount);
    return total;
}

std::vector<NetworkAppUsage> NetworkSnapshot::appsByRate() const
{
    return NetworkRateOrdering::byRate(apps);
}

std::vector<NetworkAppUsage> NetworkSnapshot::appsByTotal() const
{
    auto out = apps;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.totalBytes() > b.totalBytes(); });
    return out;
}

std::vector<NetworkAppUsage> NetworkRateOrdering::byRate(std::vector<NetworkAppUsage> apps)
{
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        // When the flags differ the measured entry wins outright, so past this point both entries
        // are measured or both are not.
        if (a.throughput.isMeasured != b.throughput.isMeasured)
            return a.throughput.isMeasured;
        // Two unmeasured entries skip the rate comparison and are ranked by cumulative total, then
        // by name.
        if (a.throughput.isMeasured) {
            const auto ra = a.throughput.totalBytesPerSec();
            const auto rb = b.throughput.totalBytesPerSec();
            if (ra != rb)
                return ra > rb;
        }
        if (a.totalBytes() != b.totalBytes())
            return a.totalBytes() > b.totalBytes();
        return localizedCaseInsensitiveCompare(a.appName, b.appName) < 0;
    });
    return apps;
}

void to_json(nlohmann::json& j, const NetworkSnapshot& s)
{
    j = nlohmann::json{{"totals", s.totals},
                       {"apps", s.apps},
                       {"throughput", s.throughput},
                       {"capturedAt", dateToJson(s.capturedAt)},
                       {"perAppAvailable", s.perAppAvailable},
                       {"terminationAvailable", s.terminationAvailable}};
    jsoncoding::putOptional(j, "note", s.note);
}

void from_json(const nlohmann::json& j, NetworkSnapshot& s)
{
    using namespace jsoncoding;
    requireObject(j, "a network snapshot");
    // The snapshot is assembled apart and moved at the end, so a failure in a nested record does
    // not leave the target half filled.
    NetworkSnapshot out;
    out.totals = required<NetworkInterfaceTotals>(j, "totals");
    out.apps = required<std::vector<NetworkAppUsage>>(j, "apps");
    out.throughput = required<NetworkThroughput>(j, "throughput");
    out.capturedAt = requiredDate(j, "capturedAt");
    out.perAppAvailable = required<bool>(j, "perAppAvailable");
    out.terminationAvailable = required<bool>(j, "terminationAvailable");
    out.note = optional<std::string>(j, "note");
    s = std::move(out);
}

} // namespace varnelle
