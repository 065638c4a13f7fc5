/*
 * Pins down how the performance list is ordered, cut to length and offered for sorting. apply
 * orders groups by one PerformanceSort, taking network rates from a map keyed by group id, while
 * info gives the table entry of a sort. The PerformanceListPresentation tests cover the rows
 * shown, the usage columns and the sort choices. The helpers build groups and reduce results to
 * names, so one comparison checks a whole order.
 */
#include "monitor/PerformanceSort.h"
#include "monitor/PerformanceListPresentation.h"

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

AppProcessGroup sortGroup(std::string name, std::int64_t memory, double cpu = 0)
{
    AppProcessGroup g;
    // The id differs from the name, so a rate looked up by name would find nothing. It must be
    // built before the name is moved away below.
    g.id = "id." + name;
    g.appName = std::move(name);
    g.memoryBytes = memory;
    g.cpuPercent = cpu;
    return g;
}

std::vector<std::string> names(const std::vector<AppProcessGroup>& groups)
{
    std::vector<std::string> out;
    for (const auto& g : groups)
        out.push_back(g.appName);
    return out;
}

} // namespace

TEST(PerformanceSort, TableAndRawValues)
{
    EXPECT_EQ(info(PerformanceSort::network).label, "Network");
    EXPECT_EQ(info(PerformanceSort::network).engineSort, ProcessSort::memory);
    EXPECT_TRUE(info(PerformanceSort::name).needsFullList);
    EXPECT_FALSE(info(PerformanceSort::cpu).needsFullList);
    EXPECT_EQ(info(PerformanceSort::cpu).engineSort, ProcessSort::cpu);
    for (const auto& entry : kPerformanceSorts)
        EXPECT_EQ(performanceSortFromRaw(entry.rawValue), entry.value);
    EXPECT_FALSE(performanceSortFromRaw("Memory"));
}

TEST(PerformanceSort, Orders)
{
    const std::vector<AppProcessGroup> groups{
        sortGroup("Zoom", 300, 5), sortGroup("Xcode", 100, 50), sortGroup("mail", 200, 5),
        sortGroup("Safari", 400, 20), sortGroup("Mail", 200, 1)};
    EXPECT_EQ(names(apply(PerformanceSort::cpu, groups, {})),
              (std::vector<std::string>{"Xcode", "Safari", "Zoom", "mail", "Mail"}));
    EXPECT_EQ(names(apply(PerformanceSort::memory, groups, {})),
              (std::vector<std::string>{"Safari", "Zoom", "mail", "Mail", "Xcode"}));
    // A list already in order (as the engine most often gives it) stays as it is.
    EXPECT_EQ(names(apply(PerformanceSort::cpu, apply(PerformanceSort::cpu, groups, {}), {})),
              (std::vector<std::string>{"Xcode", "Safari", "Zoom", "mail", "Mail"}));
    // Case is ignored: comparing bytes would put lowercase mail after Zoom. mail and Mail then tie
    // and keep their given order.
    EXPECT_EQ(names(apply(PerformanceSort::name, groups, {})),
              (std::vector<std::string>{"mail", "Mail", "Safari", "Xcode", "Zoom"}));
}

TEST(PerformanceSort, NetworkOrder)
{
    const std::vector<AppProcessGroup> groups{sortGroup("A", 100), sortGroup("B", 300),
                                              sortGroup("C", 200), sortGroup("D", 50),
                                              sortGroup("E", 400)};
    // No rates at all: memory alone.
    EXPECT_EQ(names(apply(PerformanceSort::network, groups, {})),
              (std::vector<std::string>{"E", "B", "C", "A", "D"}));
    // A rate of 0 still beats no rate; equal rates fall back to memory.
    const std::map<std::string, std::int64_t> rates{
        {"id.D", 0}, {"id.A", 5000}, {"id.C", 5000}, {"id.B", 10}};
    // C and A tie at 5000, so memory decides, 200 before 100. E has the most memory but no rate,
    // and comes last.
    EXPECT_EQ(names(apply(PerformanceSort::network, groups, rates)),
              (std::vector<std::string>{"C", "A", "B", "D", "E"}));
}

TEST(PerformanceListPresentation, VisibleRows)
{
    std::vector<AppProcessGroup> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(sortGroup(std::to_string(i), i));
    EXPECT_EQ(PerformanceListPresentation::visible(nine, false).size(), 8u);
    // The short list is the first 8 rows as given. Memory rises with the index here, so picking by
    // memory would drop 0 instead of 8.
    EXPECT_EQ(PerformanceListPresentation::visible(nine, false).back().appName, "7");
    EXPECT_EQ(PerformanceListPresentation::visible(nine, true).size(), 9u);
    nine.pop_back();
    EXPECT_EQ(PerformanceListPresentation::visible(nine, false).size(), 8u);
}

TEST(PerformanceListPresentation, UsageColumnsAndSortChoices)
{
    using namespace PerformanceListPresentation;
    RunningProcess unreadable;
    RunningProcess readable;
    readable.usageReadable = true;
    const std::vector<AppProcessGroup> groups{sortGroup("A", 1)};

    EXPECT_FALSE(showsUsage({unreadable, unreadable}, {}));
    EXPECT_TRUE(showsUsage({unreadable, readable}, {}));
    // An empty process list does not hide the columns, and a group is enough to show them even
    // when the one process is unreadable.
    EXPECT_TRUE(showsUsage({}, {}));
    EXPECT_TRUE(showsUsage({unreadable}, groups));

    using S = PerformanceSort;
    // A false second argument leaves no choices here; a true first one drops network and name; a
    // false third drops network alone.
    EXPECT_TRUE(availableSorts(true, false, true).empty());
    EXPECT_EQ(availableSorts(true, true, true), (std::vector<S>{S::cpu, S::memory}));
    EXPECT_EQ(availableSorts(false, true, true),
              (std::vector<S>{S::cpu, S::memory, S::network, S::name}));
    EXPECT_EQ(availableSorts(false, true, false), (std::vector<S>{S::cpu, S::memory, S::name}));
}
