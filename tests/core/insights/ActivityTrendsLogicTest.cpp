/*
 * Pins down how activity records are cut to a window, folded into local days, compared across two
 * weeks and turned into a sentence about the busiest weekday. Each fixture test builds records
 * from ISO strings, passes them with a fixed calendar and a fixed current time to the logic, and
 * compares the result with hand-worked values. Expected instants are written in UTC although days
 * and weekdays are counted in New York time. The last test leaves the fixture aside and checks the
 * calendar by itself.
 */
#include "core/insights/ActivityTrendsLogic.h"

#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

namespace T = ActivityTrendsLogic;
using namespace std::chrono_literals;

// The parse result is dereferenced without a check, so each literal passed here must be a valid
// ISO date.
Date at(const char* iso)
{
    return *parseIsoDate(iso);
}

// The instant's own text doubles as the id, which keeps records at different times apart. Bytes
// default to zero for tests in which only the time matters.
ActivityEvent record(const char* iso, std::int64_t reclaimed = 0)
{
    ActivityEvent e;
    e.id = iso;
    e.type = ActivityType::cleanup;
    e.at = at(iso);
    e.reclaimedBytes = reclaimed;
    return e;
}

// New York, so the window crosses the spring change of 8 March 2026; `now` is Friday
// 20 March 2026, 11:00 local (EDT).
class TrendsTest : public ::testing::Test {
protected:
    Calendar calendar{"America/New_York"};
    Date now = at("2026-03-20T15:00:00.000Z");
};

TEST_F(TrendsTest, EmptyInputGivesNothing)
{
    EXPECT_TRUE(T::windowedEvents({}, T::windowDays, now, calendar).empty());
    EXPECT_TRUE(T::dailyBuckets({}, T::windowDays, now, calendar).empty());
    EXPECT_FALSE(T::weekComparison({}, now, calendar));
    EXPECT_FALSE(T::personalizedInsight({}, now, calendar));
}

TEST_F(TrendsTest, WindowStartsThirtyCalendarDaysBackAcrossDaylightSaving)
{
    // 30 calendar days back is 18 February, 11:00 EST = 16:00 UTC; counting 30 × 86,400 s
    // would land an hour earlier.
    struct Case {
        const char* at;
        bool inside;
    } cases[] = {
        {"2026-02-18T16:00:00.000Z", true},  {"2026-02-18T15:59:59.000Z", false},
        {"2026-02-18T15:30:00.000Z", false}, {"2026-03-20T15:00:00.000Z", true},
        {"2026-04-02T09:00:00.000Z", true}, // after now: no upper bound
    };
    for (const Case& c : cases) {
        const auto kept = T::windowedEvents({record(c.at)}, T::windowDays, now, calendar);
        EXPECT_EQ(kept.size(), c.inside ? 1u : 0u) << c.at;
        // The same instant goes through the day buckets as well, which holds both functions to one
        // cutoff: a single kept record gives one bucket, a dropped one gives none.
        EXPECT_EQ(T::dailyBuckets({record(c.at)}, T::windowDays, now, calendar).size(),
                  c.inside ? 1u : 0u)
            << c.at;
    }
}

TEST_F(TrendsTest, WindowedEventsKeepInputOrder)
{
    const std::vector<ActivityEvent> events{record("2026-03-19T12:00:00.000Z"),
                                            record("2026-01-01T12:00:00.000Z"),
                                            record("2026-03-01T12:00:00.000Z")};
    const auto kept = T::windowedEvents(events, T::windowDays, now, calendar);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], events[0]);
    EXPECT_EQ(kept[1], events[2]);
}

TEST_F(TrendsTest, BucketsFoldLocalDaysOldestFirstWithoutPadding)
{
    // Newest first, as the store returns them. 02:00 UTC on the 3rd is still the 2nd in
    // New York, so it joins that day's bucket.
    const std::vector<ActivityEvent> events{
        record("2026-03-05T18:00:00.000Z", 300), record("2026-03-05T14:00:00.000Z", -50),
        record("2026-03-03T02:00:00.000Z", 7),   record("2026-03-02T15:00:00.000Z", 10),
        record("2026-03-01T13:00:00.000Z", 0),
    };
    const auto buckets = T::dailyBuckets(events, T::windowDays, now, calendar);
    // Bytes and runs add up per local day: 2 March gets 7 + 10 = 17 from two runs. 4 March has no
    // record and so no bucket, while 1 March keeps its bucket with 0 bytes because it has a run.
    const std::vector<T::DayBucket> expected{
        {at("2026-03-01T05:00:00.000Z"), 0, 1}, // midnight EST
        {at("2026-03-02T05:00:00.000Z"), 17, 2},
        {at("2026-03-05T05:00:00.000Z"), 300, 2}, // the -50 counts as a run, not as bytes
    };
    EXPECT_EQ(buckets, expected);
}

TEST_F(TrendsTest, DayStartFollowsTheZoneAfterTheChange)
{
    // After 8 March midnight is 04:00 UTC.
    const auto buckets =
        T::dailyBuckets({record("2026-03-10T12:00:00.000Z")}, T::windowDays, now, calendar);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].id, at("2026-03-10T04:00:00.000Z"));
}

// This week starts 7 calendar days back, start included, and records after now are left out. Last
// week runs from 14 days back up to, but not including, that start. If no record falls in either,
// the result is empty rather than a set of zeros.
TEST_F(TrendsTest, WeekComparisonUsesRollingWeeksEndingNow)
{
    struct Case {
        const char* name;
        std::vector<ActivityEvent> events;
        // In order: bytes this week, bytes last week, runs this week, runs last week. An empty
        // value means no comparison is given.
        std::optional<T::WeekComparison> expected;
    } cases[] = {
        {"exactly 7 days back is this week",
         {record("2026-03-13T15:00:00.000Z", 5)},
         T::WeekComparison{5, 0, 1, 0}},
        // 14 calendar days back is 6 March, 11:00 EST: 16:00 UTC, before the change.
        {"exactly 14 days back is last week",
         {record("2026-03-06T16:00:00.000Z", 5)},
         T::WeekComparison{0, 5, 0, 1}},
        {"14 × 24 hours back is before the previous week",
         {record("2026-03-06T15:00:00.000Z", 5)},
         {}},
        {"a second before the week start is last week",
         {record("2026-03-13T14:59:59.000Z", 5)},
         T::WeekComparison{0, 5, 0, 1}},
        {"a minute after now is in neither", {record("2026-03-20T15:01:00.000Z", 5)}, {}},
        {"older than 14 days gives none",
         {record("2026-03-01T12:00:00.000Z", 5), record("2026-02-20T12:00:00.000Z")},
         {}},
        {"yesterday alone",
         {record("2026-03-19T12:00:00.000Z", 100)},
         T::WeekComparison{100, 0, 1, 0}},
        {"only 8 to 13 days ago",
         {record("2026-03-12T12:00:00.000Z", 10), record("2026-03-07T12:00:00.000Z", 20)},
         T::WeekComparison{0, 30, 0, 2}},
        {"negative bytes never lower a sum",
         {record("2026-03-19T12:00:00.000Z", 100), record("2026-03-18T12:00:00.000Z", -500)},
         T::WeekComparison{100, 0, 2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::weekComparison(c.events, now, calendar), c.expected) << c.name;
}

TEST_F(TrendsTest, WeekComparisonSumsSaturate)
{
    // One such value still fits, but two add up past the 64-bit limit, so the sum has to stop at
    // the maximum; plain signed addition would be undefined behaviour.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 1;
    const auto result = T::weekComparison(
        {record("2026-03-19T12:00:00.000Z", big), record("2026-03-18T12:00:00.000Z", big)}, now,
        calendar);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->thisWeekReclaimed, std::numeric_limits<std::int64_t>::max());
}

TEST_F(TrendsTest, InsightNamesTheBusiestWeekday)
{
    // 16 and 9 March 2026 are Mondays, 17 March a Tuesday, 18 March a Wednesday.
    const std::string mondayBytes = formattedBytes(3'000'000);
    struct Case {
        const char* name;
        std::vector<ActivityEvent> events;
        // Empty when there is too little to go on: two records are not enough even if both are
        // Mondays, and three records on three weekdays have no weekday that repeats.
        std::optional<std::string> expected;
    } cases[] = {
        {"two records",
         {record("2026-03-16T16:00:00.000Z"), record("2026-03-09T16:00:00.000Z")},
         {}},
        {"three weekdays, one each",
         {record("2026-03-16T16:00:00.000Z"), record("2026-03-17T16:00:00.000Z"),
          record("2026-03-18T16:00:00.000Z")},
         {}},
        {"two Mondays, nothing reclaimed",
         {record("2026-03-16T16:00:00.000Z"), record("2026-03-17T16:00:00.000Z"),
          record("2026-03-09T16:00:00.000Z")},
         "You run Varnelle most on Mondays (2 of your 3 recorded runs)."},
        {"two Mondays that reclaimed",
         {record("2026-03-16T16:00:00.000Z", 1'000'000),
          record("2026-03-17T16:00:00.000Z", 9'000'000),
          record("2026-03-09T16:00:00.000Z", 2'000'000)},
         "You run Varnelle most on Mondays — " + mondayBytes + " reclaimed there so far."},
        {"negative Mondays read as runs",
         {record("2026-03-16T16:00:00.000Z", -10), record("2026-03-17T16:00:00.000Z", 50),
          record("2026-03-09T16:00:00.000Z", -20)},
         "You run Varnelle most on Mondays (2 of your 3 recorded runs)."},
        {"every record counts, whatever its age",
         {record("2025-06-02T16:00:00.000Z"), record("2025-06-09T16:00:00.000Z"),
          record("2026-03-18T16:00:00.000Z")},
         "You run Varnelle most on Mondays (2 of your 3 recorded runs)."},
        {"the weekday is the local one",
         // 03:00 UTC on Tuesdays is still Monday evening in New York.
         {record("2026-03-17T03:00:00.000Z"), record("2026-03-10T03:00:00.000Z"),
          record("2026-03-18T16:00:00.000Z")},
         "You run Varnelle most on Mondays (2 of your 3 recorded runs)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::personalizedInsight(c.events, now, calendar), c.expected) << c.name;
}

TEST_F(TrendsTest, InsightTieKeepsTheFirstWeekdayVisited)
{
    // Two Saturdays and two Sundays: Sunday comes first in the calendar's week.
    const auto sentence = T::personalizedInsight(
        {record("2026-03-14T16:00:00.000Z"), record("2026-03-07T16:00:00.000Z"),
         record("2026-03-15T16:00:00.000Z"), record("2026-03-08T16:00:00.000Z")},
        now, calendar);
    // A Saturday record is first in the input, so input order does not settle the 2 to 2 tie.
    EXPECT_EQ(sentence, "You run Varnelle most on Sundays (2 of your 4 recorded runs).");
}

TEST(CalendarTest, CopiesAndUnknownZonesStillCount)
{
    // An unknown zone name still gives a usable calendar, which counts in UTC: the day of 12:34
    // starts at 00:00Z.
    const Calendar utc("No/SuchZone");
    const Calendar copy(utc);
    const Date noon = *parseIsoDate("2026-03-20T12:34:56.789Z");
    EXPECT_EQ(copy.startOfDay(noon), *parseIsoDate("2026-03-20T00:00:00.000Z"));
    EXPECT_EQ(copy.weekday(noon), 6); // Friday
    EXPECT_EQ(copy.addingDays(noon, -30), *parseIsoDate("2026-02-18T12:34:56.789Z"));
    // Weekday numbers start at 1 for Sunday while this list starts at index 0, so the name of
    // weekday w is at w - 1: Friday is number 6 and index 5.
    EXPECT_EQ(Calendar::weekdayNames()[1], "Monday");
}

} // namespace
} // namespace varnelle
