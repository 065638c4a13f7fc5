/*
 * Checks the page's rules that need no model or monitor: which process a stop goes to, how apps
 * are filtered and sorted, the short texts, and the heat scale. Two small builders make the rows,
 * and each test passes them straight to static functions.
 */
#include "features/network/NetworkRules.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

// Byte counts are 0 for every row, so a choice between processes can rest only on rate, terminable
// flag and list order.
NetworkProcessUsage proc(std::int32_t pid, std::int64_t rate, bool terminable = true,
                         bool measured = true)
{
    return NetworkProcessUsage::make(std::to_string(pid), pid, "p" + std::to_string(pid), 0, 0,
                                     NetworkThroughput::make(rate, 0, measured), 1, terminable,
                                     std::nullopt);
}

NetworkAppUsage app(std::string id, std::int64_t down, std::int64_t up, NetworkThroughput t,
                    std::vector<NetworkProcessUsage> processes = {})
{
    return NetworkAppUsage::make(id, id, std::nullopt, "app", std::nullopt, down, up, t, id, 1,
                                 std::move(processes), true, std::nullopt);
}

TEST(NetworkStopPlan, MainProcessDecidesAloneOtherwiseTheBusiestStoppable)
{
    // Process 4 is the fastest at 900 but can't be stopped, which leaves three targets. Of those,
    // 2 and 3 tie at 500 and the earlier one wins.
    auto busy = app("a", 0, 0, {}, {proc(1, 0), proc(2, 500), proc(3, 500), proc(4, 900, false)});
    EXPECT_EQ(NetworkStopPlan::targets(busy).size(), 3u);
    EXPECT_EQ(NetworkStopPlan::singleTarget(busy)->pid, 2);

    // A process whose rate isn't measured yet still counts as a target.
    auto quiet = app("q", 0, 0, {}, {proc(5, 100, true, false), proc(6, 0)});
    EXPECT_EQ(NetworkStopPlan::singleTarget(quiet)->pid, 5);

    auto withMain = busy;
    withMain.mainProcess = proc(9, 0);
    EXPECT_EQ(NetworkStopPlan::singleTarget(withMain)->pid, 9);
    EXPECT_EQ(NetworkStopPlan::targets(withMain).size(), 1u);
    // A main process that can't be stopped leaves no target at all; the stoppable helpers are not
    // used in its place.
    withMain.mainProcess = proc(9, 0, false);
    EXPECT_TRUE(NetworkStopPlan::targets(withMain).empty());
    EXPECT_FALSE(NetworkStopPlan::singleTarget(withMain));
}

TEST(NetworkFilterAndSort, UnmeasuredAppsShowOnlyUnderAllAndSortsAreStable)
{
    // The totals are 100, 300, 100 and 100, so the three that tie must keep their order here when
    // sorted by total.
    const std::vector<NetworkAppUsage> apps{
        app("busy", 10, 90, NetworkThroughput::make(5, 0)),
        app("still", 300, 0, NetworkThroughput::idle()),
        app("new", 0, 100, NetworkThroughput::unknown()),
        app("also", 50, 50, NetworkThroughput::idle()),
    };
    const auto ids = [](const std::vector<NetworkAppUsage>& list) {
        std::vector<std::string> out;
        for (const auto& a : list)
            out.push_back(a.id);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(NetworkFilter::apply("active", apps)), V{"busy"});
    EXPECT_EQ(ids(NetworkFilter::apply("idle", apps)), (V{"still", "also"}));
    EXPECT_EQ(ids(NetworkFilter::apply("whatever", apps)).size(), 4u);
    EXPECT_EQ(ids(NetworkSorting::apply("total", apps)), (V{"still", "busy", "new", "also"}));
    // An unknown sort key behaves like "total", just as an unknown filter above lets every app
    // through.
    EXPECT_EQ(ids(NetworkSorting::apply("nonsense", apps)), (V{"still", "busy", "new", "also"}));
    EXPECT_EQ(ids(NetworkSorting::apply("upload", apps)), (V{"new", "busy", "also", "still"}));
    EXPECT_EQ(NetworkSorting::apply("rate", apps).front().id, "busy");
    // An unmeasured rate sorts behind even an idle one, because it isn't known to be zero.
    EXPECT_EQ(NetworkSorting::apply("rate", apps).back().id, "new");
}

TEST(NetworkCopyAndHeat, Texts)
{
    EXPECT_EQ(NetworkCopy::chapterFact(app("a", 0, 0, NetworkThroughput::idle())), "idle now");
    EXPECT_EQ(NetworkCopy::chapterFact(app("a", 0, 0, NetworkThroughput::unknown())), "Measuring…");
    EXPECT_EQ(NetworkCopy::liveEmptyMessage({app("a", 0, 0, NetworkThroughput::unknown())}),
              "Measuring…");
    EXPECT_EQ(NetworkCopy::liveEmptyMessage({app("a", 0, 0, NetworkThroughput::idle())}),
              "No app is actively transferring data.");
    // The scale follows the square root: 25 of 100 is 0.25, which gives 0.5, so small shares stay
    // visible. Values above the maximum stop at 1, and a maximum of 0 gives 0 instead of a
    // division by zero.
    const std::vector<std::tuple<std::int64_t, std::int64_t, double>> heat{
        {0, 100, 0}, {25, 100, 0.5}, {100, 100, 1}, {300, 100, 1}, {50, 0, 0}};
    for (const auto& [value, max, expected] : heat)
        EXPECT_DOUBLE_EQ(NetworkHeat::intensity(value, max), expected) << value << "/" << max;
}

} // namespace
} // namespace varnelle
