/*
 * Converts a reported answer to and from JSON through the hooks that nlohmann::json finds by
 * argument type. Both directions use the same seven keys, so a key changed in one must change in
 * the other.
 */
#include "core/insights/AiReport.h"

#include "core/settings/JsonCoding.h"

namespace varnelle {

void to_json(nlohmann::json& j, const AiReport& report)
{
    j = nlohmann::json{{"id", report.id},
                       {"reason", report.reason},
                       {"question", report.question},
                       {"answer", report.answer},
                       {"at", dateToJson(report.at)},
                       {"deviceName", report.deviceName},
                       {"platform", report.platform}};
}

void from_json(const nlohmann::json& j, AiReport& report)
{
    using namespace jsoncoding;
    requireObject(j, "a reported answer");
    // Decoding fills a local value first, so a missing or mistyped field throws before the
    // caller's report is touched.
    AiReport out;
    out.id = required<std::string>(j, "id");
    out.reason = required<std::string>(j, "reason");
    out.question = required<std::string>(j, "question");
    out.answer = required<std::string>(j, "answer");
    out.at = requiredDate(j, "at");
    out.deviceName = required<std::string>(j, "deviceName");
    out.platform = required<std::string>(j, "platform");
    report = std::move(out);
}

} // namespace varnelle
