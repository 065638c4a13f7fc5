#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnelle {

using Date = std::chrono::system_clock::time_point;

// Dates travel as ISO-8601 UTC with milliseconds: "2026-12-13T10:04:05.123Z".
std::string formatIsoDate(Date date);

// Accepts the form above, without fractional seconds, with any number of fraction digits,
// and with a "+hh:mm" / "-hh:mm" offset. Anything else gives no date.
std::optional<Date> parseIsoDate(std::string_view text);

// JSON helpers: a date value or throw DecodingError.
nlohmann::json dateToJson(Date date);
Date dateFromJson(const nlohmann::json& value);

} // namespace varnelle
