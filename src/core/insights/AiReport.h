/*
 * Defines the value for one reported answer, together with its JSON conversion, equality and hash.
 */
#pragma once

#include "core/base/Hashing.h"
#include "core/settings/JsonDates.h"

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// An assistant answer that the person reported. Every field is required in JSON.
struct AiReport {
    std::string id;
    std::string reason;
    std::string question;
    std::string answer;
    Date at;
    std::string deviceName;
    std::string platform;

    bool operator==(const AiReport&) const = default;
};

void to_json(nlohmann::json& j, const AiReport& report);
void from_json(const nlohmann::json& j, AiReport& report);

} // namespace varnelle

// Covers the same fields that equality compares. A field added to the struct belongs in this list
// too, or reports differing only there will collide.
template <> struct std::hash<varnelle::AiReport> {
    std::size_t operator()(const varnelle::AiReport& r) const noexcept
    {
        return varnelle::hashAll(r.id, r.reason, r.question, r.answer, r.at, r.deviceName,
                                 r.platform);
    }
};
