#include "features/account/ActivityFilter.h"

#include <algorithm>

namespace varnelle::ActivityFilter {

namespace {
std::optional<ActivityType> typeFor(const QString& key)
{
    for (const auto& info : kActivityTypes)
        if (key == QLatin1String(info.rawValue.data(), qsizetype(info.rawValue.size())))
            return info.value;
    return std::nullopt;
}

QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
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
            chips.push_back({q(info.rawValue), q(info.label), int(count)});
    }
    return chips;
}

QString sectionLine(const ActivityEvent& event)
{
    const QString section = event.section
                                ? q(title(*event.section))
                                : "Activity (" + QString::fromStdString(event.rawSection) + ")";
    return section + QStringLiteral(" · ") + QString::fromStdString(event.deviceName) +
           QStringLiteral(" · ") + QString::fromStdString(event.platform);
}

} // namespace varnelle::ActivityFilter
