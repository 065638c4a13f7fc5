/*
 * Shares the text form of identifiers and the strict reading of times between stored histories, so
 * an unusable time becomes a `DecodingError` that costs one entry.
 */
#include "core/insights/HistoryCoding.h"

#include "core/base/Errors.h"
#include "core/settings/ReferenceDate.h"

#include <nlohmann/json.hpp>

namespace varnelle::HistoryCoding {

std::string uuidText(const QUuid& id)
{
    // Qt writes the digits in lower case, hence the conversion.
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

Date requiredTime(const nlohmann::json& j, std::string_view key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        throw DecodingError("\"" + std::string(key) + "\" must be a number of seconds");
    const auto at = dateFromReferenceSeconds(it->get<double>());
    if (!at)
        throw DecodingError("\"" + std::string(key) + "\" is out of range");
    return *at;
}

} // namespace varnelle::HistoryCoding
