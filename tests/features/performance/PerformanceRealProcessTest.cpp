/*
 * Runs the performance page's model against real child processes and checks which signal, if any,
 * reaches each one. A test starts children, turns them into rows with ListedController, hands the
 * rows over with list() and runs model.tick() before it picks or stops anything. Stops go through
 * the real process controller, while the model's waits run on FakeTimers, so a hook set with
 * setBeforeFire holds a timer back until the child has really exited. The outcome is read from the
 * child itself: reap() tells whether it ended, and its wait status which signal ended it.
 */
#include "features/performance/PerformanceModel.h"

#include "common/TestChild.h"
#include "monitor/FakeTimers.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/RunTask.h"
#include "platform/PidFd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace varnelle;
using namespace std::chrono_literals;
using test::FakeTimers;
using test::runToEnd;
using test::TestChild;

namespace {

// Shared by the children's options and the controller's TerminationPolicy, so the two cannot drift
// apart.
constexpr uid_t kNobody = 65534;

// A pidfd becomes readable once its process terminates, even before anyone reaps it, so poll
// returns 1 on exit and 0 when the time runs out. A process for which no pidfd can be opened
// counts as gone.
bool waitForExit(pid_t pid, int timeoutMs)
{
    auto fd = platform::PidFd::open(pid);
    if (!fd)
        return true;
    pollfd p{fd->fd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// The engine's real process control, acting for the user the children run as, with a listing
// the test sets (the page acts on what it last listed).
class ListedController final : public ProcessManager {
public:
    ListedController()
        : m_controller(std::make_shared<LinuxProcessSampler>(LinuxProcessSampler::Options{
              platform::ProcFs(), TerminationPolicy{kNobody, ::getpid(), {}}, {}, {}}))
    {
    }

    void list(std::vector<RunningProcess> processes)
    {
        // Held here and in topProcesses(), so a listing can be replaced while another thread reads
        // it.
        std::lock_guard lock(m_mutex);
        m_listed = std::move(processes);
    }
    // Call this while the child is alive: the start time is read now, and together with the pid it
    // identifies the process later. The row is marked terminable without consulting the policy.
    RunningProcess row(pid_t pid, std::string name)
    {
        RunningProcess p;
        p.pid = pid;
        p.name = std::move(name);
        p.isTerminable = true;
        p.startedAt = m_controller.processStartTime(pid);
        return p;
    }

    // Ignores the limit, the sort and the stop token, so the model receives exactly the rows and
    // order the test set.
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        return m_listed;
    }
    bool supportsForceTerminate() const override { return true; }
    // The start time is passed on unchanged, so the decision whether a pid still belongs to the
    // picked process stays with the real controller.
    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        m_controller.terminateProcessSince(pid, startedAt);
    }
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        m_controller.forceTerminateProcessSince(pid, startedAt);
    }
    std::optional<Date> processStartTime(std::int32_t pid) override
    {
        return m_controller.processStartTime(pid);
    }
    bool isProcessRunning(std::int32_t pid) override { return m_controller.isProcessRunning(pid); }
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        return m_controller.isProcessRunningSince(pid, startedAt);
    }

private:
    LinuxProcessController m_controller;
    std::mutex m_mutex;
    std::vector<RunningProcess> m_listed;
};

class PerformanceRealProcess : public ::testing::Test {
protected:
    // Declared before the model, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    ListedController manager;
    FakeTimers timers;
    PerformanceSources sources()
    {
        PerformanceSources s;
        s.processManager = &manager;
        s.deviceName = "test";
        return s;
    }
    PerformanceModel model{sources(), timers};
};

TEST_F(PerformanceRealProcess, StoppingAChildAsksItAndConfirmsItClosed)
{
    TestChild child("sleep", {kNobody, false});
    child.waitReady();
    const auto row = manager.row(child.pid(), "sleeper");
    ASSERT_TRUE(row.startedAt);
    manager.list({row});
    runToEnd(model.tick());
    // Fake timers do not follow real time, but a signalled process needs some to exit. Without
    // this wait the model could check too early and find the child still open.
    timers.setBeforeFire([&](auto) { waitForExit(child.pid(), 5000); });
    timers.setAuto(true);

    runToEnd(model.terminate(row));
    EXPECT_EQ(model.actionMessage(), "sleeper closed.");
    ASSERT_TRUE(child.reap(true));
    // A SIGKILL here would mean the model had forced the child instead of asking it.
    EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGTERM);
}

TEST_F(PerformanceRealProcess, ForceQuittingPickedChildrenKillsThemEvenWhenTheyIgnoreTerm)
{
    TestChild stubborn("sleep", {kNobody, true});
    TestChild other("sleep", {kNobody, true});
    stubborn.waitReady();
    other.waitReady();
    manager.list({manager.row(stubborn.pid(), "stubborn"), manager.row(other.pid(), "other")});
    runToEnd(model.tick());
    model.selectAllProcesses();
    ASSERT_EQ(model.selection().size(), 2u);
    // The hook runs for each timer; a child that has already exited makes its wait return at once.
    timers.setBeforeFire([&](auto) {
        waitForExit(stubborn.pid(), 5000);
        waitForExit(other.pid(), 5000);
    });
    timers.setAuto(true);

    runToEnd(model.quitSelected(true));
    EXPECT_EQ(model.actionMessage(), "Closed 2 apps.");
    ASSERT_TRUE(stubborn.reap(true));
    ASSERT_TRUE(other.reap(true));
    EXPECT_EQ(WTERMSIG(stubborn.waitStatus()), SIGKILL);
    EXPECT_EQ(WTERMSIG(other.waitStatus()), SIGKILL);
}

TEST_F(PerformanceRealProcess, APidReusedBetweenPickAndActReceivesNothing)
{
    pid_t pid = 0;
    RunningProcess picked;
    {
        TestChild first("sleep", {kNobody, false});
        first.waitReady();
        pid = first.pid();
        picked = manager.row(pid, "sleeper");
        manager.list({picked});
        runToEnd(model.tick());
        model.setSelection({PerformanceModel::pidRowID(pid)});
        ::kill(pid, SIGKILL);
        // A dead child keeps its pid until it is reaped, so the second child could not take the
        // number before this.
        ASSERT_TRUE(first.reap(true));
    }
    // Another process takes the pid before the person confirms; the page still lists the old
    // row.
    std::optional<TestChild> second;
    try {
        // Asking for a given pid depends on the kernel and on privileges, and the number may have
        // been taken meanwhile, so failure skips the test.
        second.emplace("sleep", TestChild::Options{kNobody, false, std::nullopt, pid});
    } catch (const std::system_error&) {
        GTEST_SKIP() << "this machine cannot start a process at a chosen pid";
    }
    second->waitReady();
    // Both processes have the same pid, so only different start times can tell them apart; the
    // checks below rest on this.
    ASSERT_NE(manager.processStartTime(pid), picked.startedAt);

    runToEnd(model.quitSelected(true));
    EXPECT_EQ(model.actionMessage(), "sleeper had already closed.");
    EXPECT_FALSE(second->reap(false)) << "the newer process was signalled";

    // A single stop from a stale row is refused the same way.
    runToEnd(model.terminate(picked));
    EXPECT_EQ(model.actionMessage(), "sleeper has already closed.");
    EXPECT_FALSE(second->reap(false));

    // Once a sample lists the newcomer at that pid, its row is not the one that was picked.
    model.setSelection({PerformanceModel::pidRowID(pid)});
    manager.list({manager.row(pid, "newcomer")});
    runToEnd(model.tick());
    EXPECT_TRUE(model.selection().empty());
    EXPECT_TRUE(model.pickedNames().empty());
    EXPECT_FALSE(second->reap(false));
}

// A picked row keeps its identity while the list churns around it (rows come, go and change
// places between samples): the confirmation names it, and closing reaches it and no other.
TEST_F(PerformanceRealProcess, APickFollowsItsProcessWhileTheListChurns)
{
    TestChild a("sleep", {kNobody, true});
    TestChild target("sleep", {kNobody, true});
    TestChild b("sleep", {kNobody, true});
    TestChild late("sleep", {kNobody, true});
    for (auto* child : {&a, &target, &b, &late})
        child->waitReady();
    const auto rowA = manager.row(a.pid(), "alpha");
    const auto rowTarget = manager.row(target.pid(), "target");
    const auto rowB = manager.row(b.pid(), "beta");
    const auto rowLate = manager.row(late.pid(), "late");
    manager.list({rowA, rowTarget, rowB});
    runToEnd(model.tick());
    model.setSelection({PerformanceModel::pidRowID(target.pid())});

    // The target's index goes from 1 to 0, 2 and then 3, while alpha leaves and returns and late
    // joins, so a pick kept by position would land on another process.
    const std::vector<std::vector<RunningProcess>> churn = {
        {rowTarget, rowB, rowA}, {rowLate, rowB, rowTarget}, {rowB, rowLate, rowA, rowTarget}};
    for (const auto& listing : churn) {
        manager.list(listing);
        runToEnd(model.tick());
        EXPECT_EQ(model.selection(),
                  (std::set<std::string>{PerformanceModel::pidRowID(target.pid())}));
        EXPECT_EQ(model.pickedNames(), std::vector<std::string>{"target"});
    }

    timers.setBeforeFire([&](auto) { waitForExit(target.pid(), 5000); });
    timers.setAuto(true);
    runToEnd(model.quitSelected(true));
    ASSERT_TRUE(target.reap(true));
    EXPECT_EQ(WTERMSIG(target.waitStatus()), SIGKILL);
    for (auto* other : {&a, &b, &late})
        EXPECT_FALSE(other->reap(false)) << "a process nobody picked was signalled";
}

} // namespace
