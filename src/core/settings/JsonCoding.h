#pragma once

#include "core/base/Errors.h"
#include "core/settings/JsonDates.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <QUuid>

#include <nlohmann/json.hpp>

// Small helpers shared by the records' JSON coding, so that every decoding failure (a missing
// key, a wrong type, an unknown enumeration string) surfaces as DecodingError.
namespace varnelle::jsoncoding {

inline const nlohmann::json& requireObject(const nlohmann::json& j, std::string_view what)
{
    if (!j.is_object())
        throw DecodingError(std::string(what) + " must be a JSON object");
    return j;
}

template <typename T> T decodeValue(const nlohmann::json& value, std::string_view key)
{
    // nlohmann converts floats and booleans to integers silently; a count must be a whole
    // number that fits, or the record is refused.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (!value.is_number_integer())
            throw DecodingError("\"" + std::string(key) + "\" must be a whole number");
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            throw DecodingError("\"" + std::string(key) + "\" is out of range");
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            const auto v = value.get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                throw DecodingError("\"" + std::string(key) + "\" is out of range");
        }
    }
    try {
        return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError("bad value for \"" + std::string(key) + "\": " + e.what());
    }
}

// A key that must be present and not null.
template <typename T> T required(const nlohmann::json& j, std::string_view key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw DecodingError("missing key \"" + std::string(key) + "\"");
    return decodeValue<T>(*it, key);
}

// A key that may be missing or null; both read as absent.
template <typename T> std::optional<T> optional(const nlohmann::json& j, std::string_view key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return decodeValue<T>(*it, key);
}

inline Date requiredDate(const nlohmann::json& j, std::string_view key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw DecodingError("missing key \"" + std::string(key) + "\"");
    return dateFromJson(*it);
}

// Decodes an enumeration written as its raw string with the type's own lookup.
template <typename Lookup>
auto decodeEnum(const nlohmann::json& j, std::string_view what, Lookup fromRaw)
{
    if (!j.is_string())
        throw DecodingError(std::string(what) + " must be a string");
    const auto parsed = fromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown " + std::string(what) + ": " + j.get<std::string>());
    return *parsed;
}

// Unique identifiers travel as their lower-case hyphenated text without braces.
inline nlohmann::json uuidToJson(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toStdString();
}

inline QUuid requiredUuid(const nlohmann::json& j, std::string_view key)
{
    const auto text = required<std::string>(j, key);
    const auto id = QUuid::fromString(QString::fromStdString(text));
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000")
        throw DecodingError("\"" + std::string(key) + "\" is not a unique identifier: " + text);
    return id;
}

template <typename T>
void putOptional(nlohmann::json& j, std::string_view key, const std::optional<T>& value)
{
    if (value)
        j[std::string(key)] = *value;
}

} // namespace varnelle::jsoncoding
