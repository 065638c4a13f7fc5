/*
 * Builds activity events, gives them display fallbacks and converts them to and from JSON. Kind
 * and section each travel twice, as a typed optional and as raw text. The raw text is a required
 * field in JSON while the typed value may be absent, and decoding reads each from its own key
 * without deriving one from the other.
 */
#include "core/activity/ActivityEvent.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

// Inside the initialisers the names mean the parameters, not the members. A given raw text wins
// over the typed value: type cleanup without rawType stores "cleanup", type cleanup with rawType
// "x" stores "x", and neither stores "unknown".
ActivityEvent::ActivityEvent(std::string id, std::optional<ActivityType> type,
                             std::optional<std::string> rawType, std::optional<Section> section,
                             std::optional<std::string> rawSection, std::string summary,
                             std::int64_t reclaimedBytes, std::int64_t itemCount, Date at,
                             std::string deviceName, std::string platform)
    : id(std::move(id)), type(type),
      rawType(rawType ? std::move(*rawType)
                      : std::string(type ? varnelle::rawValue(*type) : "unknown")),
      section(section),
      rawSection(rawSection ? std::move(*rawSection)
                            : std::string(section ? varnelle::rawValue(*section) : "unknown")),
      summary(std::move(summary)), reclaimedBytes(reclaimedBytes), itemCount(itemCount), at(at),
      deviceName(std::move(deviceName)), platform(std::move(platform))
{
}

std::string_view ActivityEvent::typeLabel() const
{
    return type ? label(*type) : "Activity";
}

std::string_view ActivityEvent::typeSymbolName() const
{
    return type ? symbolName(*type) : "clock.arrow.circlepath";
}

void to_json(nlohmann::json& j, const ActivityEvent& event)
{
    j = nlohmann::json{
        {"id", event.id},
        {"rawType", event.rawType},
        {"rawSection", event.rawSection},
        {"summary", event.summary},
        {"reclaimedBytes", event.reclaimedBytes},
        {"itemCount", event.itemCount},
        {"at", dateToJson(event.at)},
        {"deviceName", event.deviceName},
        {"platform", event.platform},
    };
    // Added after the main object is built because these two may be absent, unlike the keys above.
    jsoncoding::putOptional(j, "type", event.type);
    jsoncoding::putOptional(j, "section", event.section);
}

void from_json(const nlohmann::json& j, ActivityEvent& event)
{
    using namespace jsoncoding;
    requireObject(j, "an activity event");
    // Decoded into a local event and moved over at the end, so a field that fails to decode leaves
    // `event` unchanged.
    ActivityEvent out;
    out.id = required<std::string>(j, "id");
    out.type = optional<ActivityType>(j, "type");
    out.rawType = required<std::string>(j, "rawType");
    out.section = optional<Section>(j, "section");
    out.rawSection = required<std::string>(j, "rawSection");
    out.summary = required<std::string>(j, "summary");
    out.reclaimedBytes = required<std::int64_t>(j, "reclaimedBytes");
    out.itemCount = required<std::int64_t>(j, "itemCount");
    out.at = requiredDate(j, "at");
    out.deviceName = required<std::string>(j, "deviceName");
    out.platform = required<std::string>(j, "platform");
    event = std::move(out);
}

} // namespace varnelle
