/*
 * Turns activity records into the figures and sentences on the trend cards. The window start
 * filters the events and the day buckets, while the week comparison works out its own two starts
 * and the weekday sentence looks at no dates beyond their weekday. Sums go through
 * clampedReclaimed and a saturating add, so a huge total stops at the limit instead of wrapping.
 * Nothing is kept between calls.
 */
#include "core/insights/ActivityTrendsLogic.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"

#include <algorithm>
#include <array>
#include <map>

namespace varnelle::ActivityTrendsLogic {

std::int64_t clampedReclaimed(const ActivityEvent& event)
{
    // The template argument is spelled out because the literal 0 is an int, and std::max needs
    // both arguments to have one type.
    return std::max<std::int64_t>(event.reclaimedBytes, 0);
}

Date windowStart(int days, Date now, const Calendar& calendar)
{
    // Falling back to the earliest date lets every record pass the `>= start` test, so a failed
    // calendar step widens the window rather than emptying it.
    return calendar.addingDays(now, -days).value_or(Date::min());
}

std::vector<ActivityEvent> windowedEvents(const std::vector<ActivityEvent>& events, int days,
                                          Date now, const Calendar& calendar)
{
    const Date start = windowStart(days, now, calendar);
    std::vector<ActivityEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
                 [start](const ActivityEvent& e) { return e.at >= start; });
    return kept;
}

std::vector<DayBucket> dailyBuckets(const std::vector<ActivityEvent>& events, int days, Date now,
                                    const Calendar& calendar)
{
    if (events.empty())
        return {};
    const Date start = windowStart(days, now, calendar);
    std::map<Date, DayBucket> byDay;
    for (const ActivityEvent& event : events) {
        if (event.at < start)
            continue;
        // The filter compares exact times but the bucket is keyed by midnight, so the oldest
        // bucket can start before the window and hold only part of its day.
        const Date day = calendar.startOfDay(event.at);
        // try_emplace inserts the zeroed bucket for the first record of a day and returns the
        // existing one afterwards, so both cases add to the same reference.
        DayBucket& bucket = byDay.try_emplace(day, DayBucket{day, 0, 0}).first->second;
        bucket.reclaimed = saturatingAdd(bucket.reclaimed, clampedReclaimed(event));
        ++bucket.runs;
    }
    std::vector<DayBucket> buckets;
    buckets.reserve(byDay.size());
    // The map is ordered by day, which gives the oldest-first result without a sort.
    for (auto& [day, bucket] : byDay)
        buckets.push_back(bucket);
    return buckets;
}

std::optional<WeekComparison> weekComparison(const std::vector<ActivityEvent>& events, Date now,
                                             const Calendar& calendar)
{
    if (events.empty())
        return std::nullopt;
    const std::optional<Date> weekStart = calendar.addingDays(now, -7);
    const std::optional<Date> previousStart = calendar.addingDays(now, -14);
    if (!weekStart || !previousStart)
        return std::nullopt;
    WeekComparison result;
    for (const ActivityEvent& event : events) {
        // A record exactly at weekStart counts for this week only. One later than `now` fails both
        // tests and is left out.
        if (event.at >= *weekStart && event.at <= now) {
            result.thisWeekReclaimed =
                saturatingAdd(result.thisWeekReclaimed, clampedReclaimed(event));
            ++result.thisWeekRuns;
        } else if (event.at >= *previousStart && event.at < *weekStart) {
            result.lastWeekReclaimed =
                saturatingAdd(result.lastWeekReclaimed, clampedReclaimed(event));
            ++result.lastWeekRuns;
        }
    }
    if (result.thisWeekRuns == 0 && result.lastWeekRuns == 0)
        return std::nullopt;
    return result;
}

std::optional<std::string> personalizedInsight(const std::vector<ActivityEvent>& events, Date,
                                               const Calendar& calendar)
{
    if (events.size() < 3)
        return std::nullopt;
    struct Group {
        int runs = 0;
        std::int64_t reclaimed = 0;
    };
    std::array<Group, 7> groups{};
    for (const ActivityEvent& event : events) {
        // The index relies on weekday() returning 1 to 7 with Sunday as 1; any other value would
        // reach outside the array.
        Group& group = groups[std::size_t(calendar.weekday(event.at) - 1)];
        ++group.runs;
        group.reclaimed = saturatingAdd(group.reclaimed, clampedReclaimed(event));
    }
    // Visited Sunday first; a later weekday leads only with strictly more records.
    std::size_t leader = 0;
    for (std::size_t day = 1; day < groups.size(); ++day)
        if (groups[day].runs > groups[leader].runs)
            leader = day;
    // Three records on three different weekdays reach this point with a leader of 1 run, which is
    // no habit to report.
    if (groups[leader].runs < 2)
        return std::nullopt;
    const std::string day(Calendar::weekdayNames()[leader]);
    if (groups[leader].reclaimed > 0)
        return "You run Varnelle most on " + day + "s — " +
               formattedBytes(groups[leader].reclaimed) + " reclaimed there so far.";
    return "You run Varnelle most on " + day + "s (" + std::to_string(groups[leader].runs) +
           " of your " + std::to_string(events.size()) + " recorded runs).";
}

} // namespace varnelle::ActivityTrendsLogic
