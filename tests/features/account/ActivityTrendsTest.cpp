/*
 * Checks what the trend cards show for a given set of records and histories: which days get a bar,
 * what the captions say and when a card is left out. Each fixture test fills an
 * ActivityTrendsInput and passes it to make, which adds a fixed now and a UTC calendar, so day
 * boundaries and weekdays come out the same on any machine. The expected values rest on different
 * time windows, as the charts, the weekly comparison and the weekday sentence do not read the same
 * records.
 */
#include "features/account/ActivityTrends.h"

#include "core/insights/FreeSpaceTrend.h"
#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

using std::chrono::hours;
using std::chrono::minutes;

constexpr auto kDay = hours(24);

// A cleanup at the given time, with nothing reclaimed unless told otherwise. The id is the time
// itself, so two records at one moment would share it.
ActivityEvent runAt(Date at, std::int64_t bytes = 0)
{
    ActivityEvent e;
    e.id = formatIsoDate(at);
    e.type = ActivityType::cleanup;
    e.at = at;
    e.reclaimedBytes = bytes;
    return e;
}

HealthSnapshotStore::Snapshot score(Date at, int value)
{
    return {QUuid::createUuid(), value, HealthStatus::healthy, at};
}

FreeSpaceSample space(Date at, std::int64_t free, std::int64_t total)
{
    return {QUuid::createUuid(), at, free, total};
}

class TrendCardsTest : public ::testing::Test {
protected:
    Calendar calendar{"UTC"};
    // A Friday afternoon. The records placed two and three hours earlier fall on the same UTC day,
    // which the bars and the weekday sentence rely on.
    Date now = *parseIsoDate("2026-03-20T15:00:00.000Z");

    ActivityTrendsContent make(const ActivityTrendsInput& input) const
    {
        return ActivityTrendsContent::make(input, now, calendar);
    }
};

} // namespace

TEST_F(TrendCardsTest, NoRecordsLeavesTheActivityCardsEmpty)
{
    const auto content = make({});
    EXPECT_FALSE(content.reclaimedDetail);
    EXPECT_FALSE(content.runsDetail);
    EXPECT_TRUE(content.reclaimedBars.empty());
    EXPECT_TRUE(content.runBars.empty());
    EXPECT_FALSE(content.comparison);
    EXPECT_FALSE(content.insight);
    EXPECT_FALSE(content.healthDetail);
    EXPECT_FALSE(content.freeSpace);
}

TEST_F(TrendCardsTest, WhichRecordsEachCardReads)
{
    ActivityTrendsInput input;
    input.events = {
        runAt(now - hours(2)),             // today, nothing reclaimed
        runAt(now - hours(3)),             // today
        runAt(now - kDay * 20, 2'000'000), // charted, in neither week
        runAt(now - kDay * 40, 9'000'000), // no chart, still in the sentence
        runAt(now + minutes(1), -5),       // after now: charted, in neither week
    };
    const auto content = make(input);
    // Five records make two bars: the one from 40 days ago is outside the chart, and the three
    // from today share a bar.
    ASSERT_EQ(content.runBars.size(), 2u);
    EXPECT_EQ(content.runBars[0].value, 1); // 20 days ago, oldest first
    EXPECT_EQ(content.runBars[1].value, 3); // today, the future record included
    // The two from today, the one from 20 days ago and the one a minute ahead; the oldest is left
    // out.
    EXPECT_EQ(content.runsDetail, "4 in the last 30 days");
    // Today's three records add up to -5 bytes and get no bar, nor do they lower the total.
    ASSERT_EQ(content.reclaimedBars.size(), 1u);
    EXPECT_EQ(content.reclaimedBars[0].value, 2'000'000);
    EXPECT_EQ(content.reclaimedDetail,
              QString::fromStdString(formattedBytes(2'000'000)) + " total");
    ASSERT_TRUE(content.comparison);
    // The comparison stops at now, so the record a minute ahead counts neither as a run nor with
    // its -5 bytes.
    EXPECT_EQ(content.comparison->thisWeekRuns, 2);
    EXPECT_EQ(content.comparison->lastWeekRuns, 0);
    EXPECT_EQ(content.comparison->thisWeekReclaimed, 0);
    // Friday 20 March holds three of the five records.
    EXPECT_EQ(content.insight, "You run Varnelle most on Fridays (3 of your 5 recorded runs).");
}

TEST_F(TrendCardsTest, RecordsThatReclaimedNothingChartRunsOnly)
{
    ActivityTrendsInput input;
    input.events = {runAt(now - kDay), runAt(now - kDay * 3)};
    const auto content = make(input);
    EXPECT_TRUE(content.reclaimedBars.empty());
    EXPECT_FALSE(content.reclaimedDetail);
    // Two different days with a run each, so the runs card has its bars while the reclaimed card
    // stays empty.
    EXPECT_EQ(content.runBars.size(), 2u);
}

TEST_F(TrendCardsTest, HistoriesAreWindowedButTheLatestValueIsAlwaysShown)
{
    ActivityTrendsInput input;
    input.snapshots = {score(now - kDay * 60, 40), score(now - kDay * 45, 55),
                       score(now - kDay, 82)};
    input.freeSpace = {space(now - kDay * 50, 300'000'000'000, 500'000'000'000),
                       space(now - kDay * 2, 120'000'000'000, 500'000'000'000)};
    auto content = make(input);
    EXPECT_EQ(content.healthDetail, "Now 82");
    // Of the three scores the one from yesterday alone lies inside the window.
    EXPECT_EQ(content.healthLine.size(), 1u); // too few to chart: the empty state shows
    EXPECT_FALSE(content.freeSpace);          // a single windowed sample leaves the card out

    // A second sample inside the window brings the card back. Its smaller disk size of 480 GB
    // shows that the top of the chart is the larger total, not the latest.
    input.freeSpace.push_back(space(now - kDay, 110'000'000'000, 480'000'000'000));
    content = make(input);
    ASSERT_TRUE(content.freeSpace);
    EXPECT_EQ(content.freeSpace->line.size(), 2u);
    EXPECT_EQ(content.freeSpace->top, 500'000'000'000.0); // the full disk, not the data's peak
    const QString free = QString::fromStdString(formattedBytes(110'000'000'000));
    EXPECT_EQ(content.freeSpace->detail, free + " free now");
    EXPECT_EQ(content.freeSpace->accessibility,
              "Free disk space over time. " + free + " free now.");
    EXPECT_FALSE(content.freeSpace->caption); // too short a history to forecast

    // A long, steady fall gets the forecast over every sample, older ones included.
    input.freeSpace.clear();
    // Thirteen daily samples, oldest first, falling by 2 GB a day from 100 GB to 76 GB today.
    for (int day = 12; day >= 0; --day)
        input.freeSpace.push_back(space(
            now - kDay * day, 100'000'000'000 - 2'000'000'000LL * (12 - day), 500'000'000'000));
    content = make(input);
    ASSERT_TRUE(content.freeSpace);
    // The expected text comes from the forecast function itself, so the test pins which samples
    // reach it and not the wording. The assertion below keeps two missing captions from counting
    // as equal.
    const auto forecast = FreeSpaceTrend::caption(input.freeSpace, now);
    ASSERT_TRUE(forecast);
    EXPECT_EQ(content.freeSpace->caption, QString::fromStdString(*forecast));
}

TEST(TrendCardsWording, RunCounts)
{
    // Zero takes the plural; one alone is singular.
    EXPECT_EQ(ActivityTrendsContent::runCount(0), "0 runs");
    EXPECT_EQ(ActivityTrendsContent::runCount(1), "1 run");
    EXPECT_EQ(ActivityTrendsContent::runCount(2), "2 runs");
}
