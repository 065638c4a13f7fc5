/*
 * Checks the values an app's process group derives from its process list, that equality and
 * hashing cover the listed processes, and that a grouping which only knows how to quit reports
 * force quit as unavailable. Two builders supply the inputs: one makes numbered processes, the
 * other wraps them in a group whose remaining arguments are fixed, so results depend on the id,
 * the processes and the total alone.
 */
#include "core/capabilities/AppProcessGrouping.h"
#include "core/process/AppProcessGroup.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

std::vector<RunningProcess> processes(int n, bool background = false)
{
    std::vector<RunningProcess> out;
    for (int i = 0; i < n; ++i) {
        RunningProcess p;
        p.pid = 100 + i;
        p.isBackground = background;
        out.push_back(p);
    }
    return out;
}

AppProcessGroup group(std::string id, std::vector<RunningProcess> procs, std::optional<int> total)
{
    return AppProcessGroup::make(std::move(id), "App", std::nullopt, std::nullopt, "app", 0, 0,
                                 std::move(procs), std::nullopt, true, std::nullopt, total);
}

TEST(AppProcessGroup, TotalNeverBelowTheListedProcesses)
{
    // The larger of the passed total and the list size wins: 3 with five listed gives 5, 40 with
    // 21 listed gives 40. Without a total the list size is used.
    EXPECT_EQ(group("a", processes(5), 3).totalProcessCount, 5);
    EXPECT_EQ(group("a", processes(2), std::nullopt).totalProcessCount, 2);
    EXPECT_EQ(group("a", processes(21), 40).totalProcessCount, 40);
    EXPECT_EQ(group("a", {}, std::nullopt).totalProcessCount, 0);
}

TEST(AppProcessGroup, DerivedValues)
{
    const auto proc = group("proc:mds_stores", processes(1, true), std::nullopt);
    EXPECT_EQ(proc.processName(), "mds_stores");
    EXPECT_TRUE(proc.isBackgroundOnly());
    EXPECT_FALSE(proc.isMultiProcess());

    auto app = group("org.gnome.Nautilus", processes(2), std::nullopt);
    EXPECT_EQ(app.processName(), std::nullopt);
    EXPECT_TRUE(app.isMultiProcess());
    EXPECT_FALSE(app.isBackgroundOnly());
    // One background process out of two isn't enough; the other still runs in the foreground.
    app.processes[0].isBackground = true;
    EXPECT_FALSE(app.isBackgroundOnly());

    // An empty list must not count as all background, although a plain all-of check would answer
    // true for it.
    EXPECT_FALSE(group("proc:x", {}, std::nullopt).isBackgroundOnly());
}

TEST(AppProcessGroup, EqualityAndHashReachIntoTheProcesses)
{
    const auto a = group("a", processes(2), std::nullopt);
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AppProcessGroup>{}(a), std::hash<AppProcessGroup>{}(b));
    b.processes[1].memoryBytes = 1;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<AppProcessGroup>{}(a), std::hash<AppProcessGroup>{}(b));
}

class QuitOnlyGrouping : public AppProcessGrouping {
public:
    std::vector<AppProcessGroup> appProcessGroups(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    void quitApp(const AppProcessGroup&) override {}
};

TEST(AppProcessGrouping, ForceQuitDefaultsToUnavailable)
{
    QuitOnlyGrouping grouping;
    EXPECT_FALSE(grouping.supportsForceQuit());
    try {
        grouping.forceQuitApp(group("a", {}, std::nullopt));
        // Reached only if the call returns normally, so a default that silently does nothing fails
        // the test.
        FAIL() << "force quit should not be offered";
    } catch (const ProcessActionError& e) {
        EXPECT_EQ(e.kind(), ProcessActionError::Kind::forceQuitUnavailable);
        EXPECT_EQ(e.description(), "Varnelle couldn't force that app to close.");
    }
}

} // namespace
} // namespace varnelle
