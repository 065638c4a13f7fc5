#pragma once

#include "core/settings/JsonDates.h"

#include <QUuid>

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle::HistoryCoding {

// Upper-case hexadecimal, 8-4-4-4-12, without braces.
std::string uuidText(const QUuid& id);

// A number of seconds since 2001-01-01 UTC; throws DecodingError when missing, not a number
// or beyond what a date can hold.
Date requiredTime(const nlohmann::json& j, std::string_view key);

} // namespace varnelle::HistoryCoding
