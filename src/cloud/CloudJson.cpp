/*
 * Converts between JSON, timestamps and their text forms, refusing input that does not fit. Date
 * text passes through readDigits for its fields, utcTime for the calendar checks and onClock for
 * the range of the clock, and gives nothing on failure. The typed readers share one lookup and
 * throw DecodingError on a wrong type instead. No state is kept between calls.
 */
#include "cloud/CloudJson.h"

#include "core/base/Errors.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace varnelle::cloudjson {

std::string dumpCompact(const nlohmann::json& value)
{
    // Strict handling makes the dump throw on text that is not valid UTF-8 instead of replacing
    // the bad bytes.
    const auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

std::string formatWholeSeconds(TimePoint time)
{
    // Floor rounds towards the past before 1970 too: half a second before the epoch becomes
    // 23:59:59, where a plain cast would give 00:00:00.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

bool readDigits(std::string_view text, size_t at, size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    // Written only on success, so a failed read leaves the caller's variable as it was.
    out = value;
    return true;
}

std::optional<TimePoint> utcTime(int year, int month, int day, int hour, int minute, int second)
{
    using namespace std::chrono;
    // A larger or negative value must not reach chrono's month and day, which are sure to hold
    // only 0 to 255.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // Refuses days the month lacks, such as 29 February 2025. Second 60 passes and rolls over into
    // the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return onClock(sys_days{date} + hours{hour} + minutes{minute} + seconds{second});
}

std::optional<TimePoint> onClock(std::chrono::sys_seconds whole)
{
    using namespace std::chrono;
    // The bounds are compared in whole seconds because converting first could overflow. The second
    // taken off at each end covers the rounding at the bottom and leaves room for the fraction
    // that CloudDates::parse adds at the top.
    constexpr auto earliest = floor<seconds>(TimePoint::min()).time_since_epoch() + seconds{1};
    constexpr auto latest = floor<seconds>(TimePoint::max()).time_since_epoch() - seconds{1};
    if (whole.time_since_epoch() < earliest || whole.time_since_epoch() > latest)
        return std::nullopt;
    return time_point_cast<system_clock::duration>(whole);
}

std::optional<TimePoint> parseWholeSeconds(std::string_view text)
{
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) ||
        !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour) ||
        !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second))
        return std::nullopt;
    return utcTime(year, month, day, hour, minute, second);
}

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        throw DecodingError("expected a JSON object");
    const auto it = object.find(key);
    // Null counts as missing. The pointer returned below refers into the object and is valid only
    // while that lives unchanged.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

std::optional<std::string> optString(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw DecodingError(std::string("\"") + key + "\" is not text");
    return value->get<std::string>();
}

std::optional<int64_t> optInt64(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    // nlohmann stores parsed non-negative numbers as unsigned, so this branch takes the signed
    // ones and the next checks the upper bound: 9223372036854775807 passes, one more throws.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<uint64_t>();
        if (u <= uint64_t(INT64_MAX))
            return int64_t(u);
    }
    throw DecodingError(std::string("\"") + key + "\" is not a whole number");
}

std::optional<bool> optBool(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throw DecodingError(std::string("\"") + key + "\" is not true or false");
    return value->get<bool>();
}

const nlohmann::json* optArray(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (value && !value->is_array())
        throw DecodingError(std::string("\"") + key + "\" is not a list");
    return value;
}

const nlohmann::json* optObject(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (value && !value->is_object())
        throw DecodingError(std::string("\"") + key + "\" is not an object");
    return value;
}

std::string requiredString(const nlohmann::json& object, const char* key)
{
    auto value = optString(object, key);
    if (!value)
        throw DecodingError(std::string("\"") + key + "\" is missing");
    return *value;
}

std::string errorTypeName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const auto template_ = name.find('<');
    // The search for the last scope stops at the template bracket, so a::Box<b::C> gives Box<b::C>
    // and not C>.
    const auto scope = name.rfind("::", template_ == std::string::npos ? name.npos : template_);
    if (scope != std::string::npos)
        name = name.substr(scope + 2);
    return name;
}

} // namespace varnelle::cloudjson
