#include "core/settings/JsonDates.h"

#include "core/base/Errors.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace varnelle {

std::string formatIsoDate(Date date)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const auto dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

std::optional<Date> parseIsoDate(std::string_view text)
{
    const auto qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (qtext.size() < 19 || qtext.at(10) != QLatin1Char('T'))
        return std::nullopt;
    const auto dt = QDateTime::fromString(qtext, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    // A date with no zone designator is not ours: refuse rather than guess local time.
    const auto tail = qtext.mid(19);
    const bool hasZone = tail.endsWith(QLatin1Char('Z')) || tail.contains(QLatin1Char('+')) ||
                         tail.contains(QLatin1Char('-'));
    if (!hasZone)
        return std::nullopt;
    // Beyond what the clock can hold (about the years 1678 to 2262) the conversion to its
    // nanoseconds would overflow: such a date does not decode.
    const auto ms = dt.toMSecsSinceEpoch();
    using std::chrono::milliseconds;
    if (ms > std::chrono::duration_cast<milliseconds>(Date::duration::max()).count() ||
        ms < std::chrono::duration_cast<milliseconds>(Date::duration::min()).count())
        return std::nullopt;
    return Date(milliseconds(ms));
}

nlohmann::json dateToJson(Date date)
{
    return formatIsoDate(date);
}

Date dateFromJson(const nlohmann::json& value)
{
    if (!value.is_string())
        throw DecodingError("a date must be an ISO-8601 string");
    auto parsed = parseIsoDate(value.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("not an ISO-8601 date: " + value.get<std::string>());
    return *parsed;
}

} // namespace varnelle
