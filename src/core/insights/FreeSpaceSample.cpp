/*
 * Converts a free-space reading to and from JSON, with the time stored as a number of seconds
 * rather than as text. Encoder and decoder must agree on the keys and on that time base, or stored
 * histories become unreadable.
 */
#include "core/insights/FreeSpaceSample.h"

#include "core/insights/HistoryCoding.h"
#include "core/settings/JsonCoding.h"
#include "core/settings/ReferenceDate.h"

namespace varnelle {

void to_json(nlohmann::json& j, const FreeSpaceSample& sample)
{
    j = nlohmann::json{{"id", HistoryCoding::uuidText(sample.id)},
                       {"at", secondsSinceReferenceDate(sample.at)},
                       {"freeBytes", sample.freeBytes},
                       {"totalBytes", sample.totalBytes}};
}

void from_json(const nlohmann::json& j, FreeSpaceSample& sample)
{
    using namespace jsoncoding;
    requireObject(j, "a free-space reading");
    // Assigned to the caller's sample only after every field has decoded, so an exception leaves
    // it unchanged.
    FreeSpaceSample out;
    out.id = requiredUuid(j, "id");
    out.at = HistoryCoding::requiredTime(j, "at");
    out.freeBytes = required<std::int64_t>(j, "freeBytes");
    out.totalBytes = required<std::int64_t>(j, "totalBytes");
    sample = out;
}

} // namespace varnelle
