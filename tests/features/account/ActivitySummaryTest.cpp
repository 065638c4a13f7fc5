/*
 * Checks the sentences, donut segments and tiles drawn from a list of activity records, and how
 * opening a tile moves the history page. The summary functions get records made by run around one
 * fixed date, and the tiles get their own now, so the expected words and ages do not shift with
 * the clock. The model test needs neither a store nor an auth service: it drives
 * ActivityHistoryModel directly, counts its changed signal and reads the page mode back from
 * settings in memory.
 */
#include "features/account/ActivitySummary.h"
#include "core/settings/UserDefaults.h"
#include "features/account/ActivityHistoryModel.h"
#include "shell/AuthModel.h"

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

using std::chrono::hours;

// Builds a record that differs in id, type, bytes and time. Without a type it carries the raw name
// "teleport", like a record of a kind this build does not know.
ActivityEvent run(std::string id, std::optional<ActivityType> type, std::int64_t bytes, Date at)
{
    return ActivityEvent(std::move(id), type,
                         type ? std::nullopt : std::optional<std::string>("teleport"),
                         Section::cleanup, std::nullopt, "Did it", bytes, 1, at, "Desk", "Linux");
}

// Mid-month at noon UTC, so no time zone moves it into another month.
const Date march = *parseIsoDate("2026-03-15T12:00:00.000Z");

} // namespace

TEST(ActivitySummaryTest, HeadlineAndSupportSentences)
{
    // The third record has no known type and still counts towards the 3 runs.
    const std::vector<ActivityEvent> nothing{run("1", ActivityType::scan, 0, march),
                                             run("2", ActivityType::security, 0, march),
                                             run("3", std::nullopt, 0, march)};
    EXPECT_EQ(ActivitySummary::headline(nothing, 0), "Nothing has been reclaimed yet.");
    EXPECT_EQ(ActivitySummary::support(nothing, 0),
              "Varnelle has 3 recorded runs on this account. None of them freed space — scans "
              "and checks only look.");

    // Covers the singular forms: one photo and one run.
    const std::vector<ActivityEvent> one{run("1", ActivityType::cleanup, 5'000'000, march)};
    EXPECT_EQ(ActivitySummary::support(one, 5'000'000),
              "That's about 1 photo, across 1 recorded run on every device you've signed in on.");
    // The month is the earliest record's, whatever the list order.
    const std::vector<ActivityEvent> two{
        run("2", ActivityType::cleanup, 3'000'000, march + hours(24 * 40)),
        run("1", std::nullopt, 2'000'000, march)};
    // The earliest record has no known type, yet it sets the month and adds its 2 MB to the 3 MB
    // of the other, which lies 40 days later, in April. A no-break space joins the number to its
    // unit.
    EXPECT_EQ(ActivitySummary::headline(two, ActivitySummary::reclaimed(two)),
              "You've reclaimed 5\u00A0MB since March 2026.");
    // An empty list takes the plural and the same sentence as runs that freed nothing.
    EXPECT_EQ(ActivitySummary::support({}, 0),
              "Varnelle has 0 recorded runs on this account. None of them freed space — scans "
              "and checks only look.");
}

TEST(ActivitySummaryTest, ReclaimedCountsEveryRecordAndSaturates)
{
    // Adding this to itself would overflow a signed 64-bit integer, which is undefined in C++. The
    // sum has to stop at the maximum instead.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ActivitySummary::reclaimed(
                  {run("1", std::nullopt, 7, march), run("2", ActivityType::scan, 5, march)}),
              12);
    EXPECT_EQ(ActivitySummary::reclaimed({run("1", ActivityType::cleanup, max, march),
                                          run("2", ActivityType::cleanup, max, march)}),
              max);
}

TEST(ActivitySummaryTest, DonutColoursFollowTheTypeTilesTheirPlace)
{
    // Exactly two days after the scan, which its tile reports as "2 days ago".
    const Date now = march + hours(48);
    const std::vector<ActivityEvent> events{
        run("1", ActivityType::cleanup, 4'000, march),
        run("2", ActivityType::cleanup, 0, march + hours(1)),
        run("3", ActivityType::security, 1'000, march),
        run("4", std::nullopt, 9'000, march), // no type: neither segment nor tile
        run("5", ActivityType::scan, 0, march),
    };
    const auto segments = ActivitySummary::segments(events);
    ASSERT_EQ(segments.size(), 2u); // the scan reclaimed nothing
    EXPECT_EQ(segments[0].type, ActivityType::cleanup);
    EXPECT_EQ(segments[0].position, 1);
    EXPECT_EQ(segments[0].value, 4'000);
    EXPECT_EQ(segments[1].type, ActivityType::security);
    // A segment's position is the fixed place of its type, so security stays at 3 and keeps its
    // colour although no tune-up was run. Its tile further down moves up to position 2, the next
    // free place among the tiles shown.
    EXPECT_EQ(segments[1].position, 3);

    const auto tiles = ActivitySummary::tiles(events, now);
    ASSERT_EQ(tiles.size(), 3u);
    struct Expected {
        ActivityType type;
        int count;
        double fraction;
        // The fraction is the type's count over the largest count: two cleanups give 2 / 2 = 1.0,
        // one scan gives 1 / 2 = 0.5. The tiles keep the order of the types, not of the counts.
        int position;
    } expected[] = {{ActivityType::scan, 1, 0.5, 0},
                    {ActivityType::cleanup, 2, 1.0, 1},
                    {ActivityType::security, 1, 0.5, 2}};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].type, expected[i].type) << i;
        EXPECT_EQ(tiles[i].count, expected[i].count) << i;
        EXPECT_DOUBLE_EQ(tiles[i].fraction, expected[i].fraction) << i;
        EXPECT_EQ(tiles[i].position, expected[i].position) << i;
    }
    // Bytes when the type reclaimed any, else when its latest run was.
    EXPECT_EQ(tiles[1].fact, "4\u00A0KB");
    EXPECT_EQ(tiles[0].fact, "2 days ago");
    EXPECT_EQ(tiles[2].hint, "Opens the Advanced layer filtered to Security check runs");
    // A list with nothing but unknown kinds makes no tile at all.
    EXPECT_TRUE(ActivitySummary::tiles({run("1", std::nullopt, 0, march)}, now).empty());
}

TEST(ActivityHistoryModelTest, TilesOpenTheAdvancedLayerFilteredAndScrolled)
{
    auto defaults = UserDefaults::inMemory();
    AuthModel auth(nullptr);
    ActivityHistoryModel model(nullptr, &auth, defaults);
    EXPECT_EQ(model.mode().mode(), PageMode::simple);
    int changes = 0;
    // Counts the signals so that the test can tell a silent change from an announced one. How many
    // are sent per step is left open; there must be at least one.
    QObject::connect(&model, &ActivityHistoryModel::changed, [&] { ++changes; });

    model.openTile(ActivityType::security);
    EXPECT_EQ(model.filter(), "security");
    EXPECT_EQ(model.mode().mode(), PageMode::advanced);
    // The mode is written to the settings at once, under a key of this page.
    EXPECT_EQ(defaults->string("varnelle.pageMode.activity"), "advanced");
    EXPECT_EQ(model.pendingScrollTarget(), "activity.history");
    EXPECT_GE(changes, 1);

    // Already advanced: another tile still tells the page.
    const int before = changes;
    // Clears the first target, so the one seen after the next tile must be new.
    model.consumePendingScroll();
    EXPECT_FALSE(model.pendingScrollTarget());
    model.openTile(ActivityType::scan);
    EXPECT_EQ(model.filter(), "scan");
    EXPECT_EQ(model.pendingScrollTarget(), "activity.history");
    // The mode does not change this time, so a signal tied to the mode alone would leave the page
    // unaware of the new filter and target.
    EXPECT_GT(changes, before);

    // The records of the trend cards are the loaded ones; the histories come from the source.
    model.setHistorySource([] {
        ActivityTrendsInput input;
        input.snapshots = {{QUuid::createUuid(), 71, HealthStatus::attention, march}};
        return input;
    });
    // The source supplies a snapshot and no events. The events stay empty because this model has
    // loaded none.
    EXPECT_EQ(model.trendsInput().snapshots.size(), 1u);
    EXPECT_TRUE(model.trendsInput().events.empty());
}
