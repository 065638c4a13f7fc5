#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnelle::cloudjson {

using TimePoint = std::chrono::system_clock::time_point;

// Compact JSON with sorted keys and "/" written as "\/". Outside strings JSON never holds a
// slash, so escaping every one in the dumped text touches string content only.
std::string dumpCompact(const nlohmann::json& value);

// "2025-01-10T08:02:13Z": UTC, whole seconds. Parsing refuses fractions and offsets.
std::string formatWholeSeconds(TimePoint time);
std::optional<TimePoint> parseWholeSeconds(std::string_view text);

// `count` ASCII digits at `at` as a number; false when the text is short or not digits.
bool readDigits(std::string_view text, size_t at, size_t count, int& out);
// The UTC time of a calendar date and time of day, or nothing when a field is out of range.
std::optional<TimePoint> utcTime(int year, int month, int day, int hour, int minute, int second);
// A calendar instant on the clock, or nothing when the clock cannot hold it (before about
// 1678 or after about 2262): a server's date must not overflow the conversion.
std::optional<TimePoint> onClock(std::chrono::sys_seconds whole);

// Typed reads of one key of an object: a missing key or null gives nothing; any other JSON
// type than the one asked for throws DecodingError.
std::optional<std::string> optString(const nlohmann::json& object, const char* key);
std::optional<int64_t> optInt64(const nlohmann::json& object, const char* key);
std::optional<bool> optBool(const nlohmann::json& object, const char* key);
const nlohmann::json* optArray(const nlohmann::json& object, const char* key);
const nlohmann::json* optObject(const nlohmann::json& object, const char* key);
std::string requiredString(const nlohmann::json& object, const char* key);

// The unqualified name of an error's type, for log lines that must not carry its message.
std::string errorTypeName(const std::exception& error);

} // namespace varnelle::cloudjson
