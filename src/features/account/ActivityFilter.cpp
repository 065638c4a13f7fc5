#include "features/account/ActivityFilter.h"

#include "core/text/QtStrings.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <algorithm>
#include <cmath>

namespace varnelle::ActivityFilter {

namespace {
std::optional<ActivityType> typeFor(const QString& key)
{
    for (const auto& info : kActivityTypes)
        if (key == QLatin1String(info.rawValue.data(), qsizetype(info.rawValue.size())))
            return info.value;
    return std::nullopt;
}

} // namespace

std::vector<ActivityEvent> apply(const QString& key, const std::vector<ActivityEvent>& events)
{
    const std::optional<ActivityType> type = key == "all" ? std::nullopt : typeFor(key);
    if (!type)
        return events;
    std::vector<ActivityEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
                 [&](const ActivityEvent& e) { return e.type == type; });
    return kept;
}

std::vector<AdvancedFilter> options(const std::vector<ActivityEvent>& events)
{
    std::vector<AdvancedFilter> chips{{"all", "All", int(events.size())}};
    for (const auto& info : kActivityTypes) {
        const auto count = std::count_if(events.begin(), events.end(), [&](const ActivityEvent& e) {
            return e.type == info.value;
        });
        if (count > 0)
            chips.push_back({qs(info.rawValue), qs(info.label), int(count)});
    }
    return chips;
}

QString sectionLine(const ActivityEvent& event)
{
    const QString section = event.section
                                ? qs(title(*event.section))
                                : "Activity (" + QString::fromStdString(event.rawSection) + ")";
    return section + QStringLiteral(" · ") + QString::fromStdString(event.deviceName) +
           QStringLiteral(" · ") + QString::fromStdString(event.platform);
}

QString relativeTime(Date at, Date now)
{
    const double seconds = std::chrono::duration<double>(at - now).count();
    const double magnitude = std::fabs(seconds);
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {{1, UDAT_REL_UNIT_SECOND},     {60, UDAT_REL_UNIT_MINUTE},
                                     {3600, UDAT_REL_UNIT_HOUR},    {86400, UDAT_REL_UNIT_DAY},
                                     {604800, UDAT_REL_UNIT_WEEK},  {2629800, UDAT_REL_UNIT_MONTH},
                                     {31557600, UDAT_REL_UNIT_YEAR}};
    Step chosen = steps[0];
    for (const Step& step : steps)
        if (magnitude >= step.size)
            chosen = step;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status))
        formatter.format(std::trunc(seconds / chosen.size), chosen.unit, text, status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace varnelle::ActivityFilter
