#pragma once

#include "core/activity/ActivityEvent.h"
#include "core/settings/Calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The arithmetic behind the activity trend cards: the trend window, one bucket per calendar
// day, the last seven days against the seven before, and a sentence about the busiest
// weekday. Pure: the clock and the calendar are arguments. Reclaimed bytes are added as
// max(value, 0), so a negative record still counts as a run but never lowers a sum.
namespace ActivityTrendsLogic {

inline constexpr int windowDays = 30;

struct DayBucket {
    Date id; // the start of the day
    std::int64_t reclaimed = 0;
    int runs = 0;

    bool operator==(const DayBucket&) const = default;
};

struct WeekComparison {
    std::int64_t thisWeekReclaimed = 0;
    std::int64_t lastWeekReclaimed = 0;
    int thisWeekRuns = 0;
    int lastWeekRuns = 0;

    bool operator==(const WeekComparison&) const = default;
};

// `now` minus `windowDays` calendar days; the distant past when the calendar cannot say.
Date windowStart(int windowDays, Date now, const Calendar& calendar);

// The records at or after the window start (there is no upper bound), in input order.
std::vector<ActivityEvent> windowedEvents(const std::vector<ActivityEvent>& events, int windowDays,
                                          Date now, const Calendar& calendar);

// One bucket per day that has a record inside the window, oldest day first; days without
// records have none.
std::vector<DayBucket> dailyBuckets(const std::vector<ActivityEvent>& events, int windowDays,
                                    Date now, const Calendar& calendar);

// Rolling weeks ending at `now`: [now - 7 days, now] and [now - 14 days, now - 7 days).
// None when both are empty.
std::optional<WeekComparison> weekComparison(const std::vector<ActivityEvent>& events, Date now,
                                             const Calendar& calendar);

// "You run Varnelle most on Mondays …" over every record given, whatever its age; none with
// fewer than three records or when no weekday has two.
std::optional<std::string> personalizedInsight(const std::vector<ActivityEvent>& events, Date now,
                                               const Calendar& calendar);

// max(bytes, 0).
std::int64_t clampedReclaimed(const ActivityEvent& event);

} // namespace ActivityTrendsLogic
} // namespace varnelle
