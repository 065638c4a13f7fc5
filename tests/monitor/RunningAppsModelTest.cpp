/*
 * Exercises RunningAppsModel from probing which applications run to quitting them, reading the
 * results back through its running list, note and recovery. Most quit tests start real sleep
 * children and hand their pids to a FixedProbe, while signals pass through ControllerManager to a
 * real LinuxProcessController. The polling waits run on FakeTimers, so several tests install a
 * hook that blocks on the child's real exit before a timer fires, which keeps fake and real time
 * in step. Tests must refresh the model after filling the probe, since that is how an application
 * gets listed.
 */
#include "monitor/RunningAppsModel.h"
#include "core/process/QuitWording.h"
#include "monitor/QuitCoordinator.h"

#include "FakeTimers.h"
#include "NotificationTestBus.h"
#include "RunTask.h"
#include "common/ChildPatience.h"
#include "common/TestChild.h"
#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/VitalsError.h"
#include "platform/PidFd.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <thread>

#include <csignal>
#include <poll.h>
#include <unistd.h>

using namespace varnelle;
using namespace std::chrono_literals;
using test::FakeTimers;
using test::TestChild;
using Strength = RunningAppsModel::Strength;

namespace {

QCoro::Task<std::optional<std::string>> appsAnswer(std::optional<std::string> failure)
{
    co_return failure;
}

// The children to be quit run under this uid and the manager's policy is built for the same one.
// The two must match, or the signals are refused.
constexpr uid_t kNobodyUid = 65534;

// The path is derived from the id, so "editor" gives /usr/share/applications/editor.desktop.
// FixedProbe uses that string purely as a map key.
ScanItem appItem(std::string id, std::string name)
{
    ScanItem item;
    item.id = id;
    item.path = "/usr/share/applications/" + id + ".desktop";
    item.displayName = std::move(name);
    item.kind = ItemKind::application;
    return item;
}

// Answers with the pids the test gives it for each application path.
class FixedProbe final : public RunningAppProbe {
public:
    // Keyed by the item's path, not its id. Tests edit it between calls to make an application
    // appear or vanish; a path with no entry reads as not running.
    std::map<std::string, std::vector<std::int32_t>> pids;

    std::vector<std::int32_t> runningProcessIDs(const std::string& path) const override
    {
        const auto it = pids.find(path);
        return it == pids.end() ? std::vector<std::int32_t>{} : it->second;
    }
};

// The engine's process manager in miniature: every action goes through the controller's
// identity check.
class ControllerManager final : public ProcessManager {
public:
    // The policy combines the given user with this test process's own pid. Passing a uid other
    // than the child's makes termination throw, which some tests rely on.
    explicit ControllerManager(uid_t user)
        : m_controller(std::make_shared<LinuxProcessSampler>(LinuxProcessSampler::Options{
              platform::ProcFs(), TerminationPolicy{user, ::getpid(), {}}, {}, {}}))
    {
    }

    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    bool supportsForceTerminate() const override { return true; }
    bool isProcessRunning(std::int32_t pid) override { return m_controller.isProcessRunning(pid); }
    std::optional<Date> processStartTime(std::int32_t pid) override
    {
        return m_controller.processStartTime(pid);
    }
    // A pid can be reused once its process has ended, so the start time travels with it to tell
    // the original process from a later one.
    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        m_controller.terminateProcessSince(pid, startedAt);
    }
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        m_controller.forceTerminateProcessSince(pid, startedAt);
    }
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        return m_controller.isProcessRunningSince(pid, startedAt);
    }

private:
    LinuxProcessController m_controller;
};

// Waits (bounded, woken by the exit itself) until the process has ended.
bool waitForExit(pid_t pid, int timeoutMs)
{
    auto fd = platform::PidFd::open(pid);
    if (!fd)
        return true;
    // A pidfd turns readable when the process terminates, even before it is reaped, so poll
    // returns 1 on exit and 0 at the timeout. The child stays unreaped, which lets the caller
    // collect its wait status afterwards.
    pollfd p{fd->fd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

} // namespace

TEST(RunningAppsModel, RefreshKeepsOnlyRunningApplications)
{
    RunningAppsModel model;
    FixedProbe probe;
    auto editor = appItem("editor", "Editor");
    auto idle = appItem("idle", "Idle");
    ScanItem file;
    file.id = "file";
    file.path = editor.path; // a file at the same path is no application
    probe.pids[editor.path] = {100, 101};

    model.refresh({editor, idle, file}, &probe);
    EXPECT_EQ(model.running(),
              (std::map<std::string, std::vector<std::int32_t>>{{"editor", {100, 101}}}));
    EXPECT_TRUE(model.isRunning(editor));
    EXPECT_FALSE(model.isRunning(idle));

    probe.pids.clear();
    model.refresh({editor, idle}, &probe);
    EXPECT_TRUE(model.running().empty());

    probe.pids[editor.path] = {100};
    model.refresh({editor}, &probe);
    // The editor was listed by the refresh just before, so this shows that a null probe empties
    // the list instead of keeping the earlier result.
    model.refresh({editor}, nullptr);
    EXPECT_TRUE(model.running().empty());
}

TEST(RunningAppsModel, QuittingAnApplicationThatIsGoneOnlyForgetsIt)
{
    FakeTimers timers;
    RunningAppsModel model(timers);
    FixedProbe probe;
    auto editor = appItem("editor", "Editor");
    probe.pids[editor.path] = {4242};
    model.refresh({editor}, &probe);
    // The model still lists the editor while the probe now finds nothing, as when an application
    // exits by itself between a refresh and a quit.
    probe.pids.clear();
    ControllerManager manager(kNobodyUid);
    int noteChanges = 0;
    int quittingChanges = 0;
    QObject::connect(&model, &RunningAppsModel::noteChanged, [&] { ++noteChanges; });
    QObject::connect(&model, &RunningAppsModel::quittingChanged, [&] { ++quittingChanges; });

    test::runToEnd(model.quit(editor, &probe, manager, Strength::polite));
    EXPECT_FALSE(model.isRunning(editor));
    // With nothing left to close, the quit leaves no trace: no note is raised and the item never
    // enters the quitting set.
    EXPECT_EQ(noteChanges, 0);
    EXPECT_EQ(quittingChanges, 0);
}

// Real children, run as nobody and managed as nobody's, the way the application manages the
// person's own processes.
class RunningAppsQuit : public ::testing::Test {
protected:
    RunningAppsQuit() { timers.setAuto(true); }

    void quit(const ScanItem& item, Strength strength)
    {
        test::runToEnd(model.quit(item, &probe, manager, strength));
    }

    // Must stay declared before model, which is constructed with it; members are initialized in
    // declaration order.
    FakeTimers timers;
    RunningAppsModel model{timers};
    FixedProbe probe;
    ControllerManager manager{kNobodyUid};
    ScanItem item = appItem("org.example.Notes", "Notes");
};

TEST_F(RunningAppsQuit, AnApplicationThatExitsOnSigtermIsConfirmedClosed)
{
    // The second option decides whether the child ignores SIGTERM. With false, the signal's
    // default action ends it.
    TestChild child("sleep", {kNobodyUid, false});
    child.waitReady();
    probe.pids[item.path] = {child.pid()};
    model.refresh({item}, &probe);
    // Fake waits take almost no real time, so without this hook all the polls could be used up
    // before the kernel has ended the child.
    timers.setBeforeFire([&](auto) { waitForExit(child.pid(), 5000); });

    std::vector<bool> quittingSeen;
    QObject::connect(&model, &RunningAppsModel::quittingChanged,
                     [&] { quittingSeen.push_back(model.quitting().count(item.id) > 0); });
    quit(item, Strength::polite);

    EXPECT_FALSE(model.isRunning(item));
    EXPECT_EQ(model.note(), "Notes closed."); // said, as wherever an app is quit
    EXPECT_EQ(model.noteTone(), RunningAppsModel::NoteTone::done);
    EXPECT_FALSE(model.recovery());
    // Two notifications are expected: at the first the item is in the quitting set, at the second
    // it has left it.
    EXPECT_EQ(quittingSeen, (std::vector<bool>{true, false}));
    ASSERT_TRUE(child.reap(true));
    // The terminating signal shows that a polite quit went no further than SIGTERM.
    EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGTERM);
}

TEST_F(RunningAppsQuit, AnApplicationIgnoringSigtermIsOfferedAForcedQuit)
{
    TestChild child("sleep", {kNobodyUid, true});
    child.waitReady();
    probe.pids[item.path] = {child.pid()};
    model.refresh({item}, &probe);

    quit(item, Strength::polite);
    EXPECT_TRUE(model.isRunning(item));
    ASSERT_TRUE(model.recovery());
    EXPECT_EQ(model.recovery()->name, "Notes");
    EXPECT_TRUE(model.recovery()->offersForce);
    EXPECT_EQ(QuitWording::recoveryDialogMessage(model.recovery()->name,
                                                 model.recovery()->offersForce, "Mac"),
              "Varnelle asked Notes to quit, but it hasn't closed — it may be waiting on you to "
              "save something. Force Quit closes it immediately; anything unsaved will be lost.");
    EXPECT_TRUE(model.quitting().empty());
    // The child can't be reaped because it is still alive, so the polite quit did not escalate on
    // its own.
    EXPECT_FALSE(child.reap(false));

    // The dialog's Force Quit.
    timers.setBeforeFire([&](auto) { waitForExit(child.pid(), 5000); });
    // Copied out of the model first, so the callable stays valid even if running it replaces or
    // clears the recovery that holds it.
    const auto force = model.recovery()->force;
    test::runToEnd(force());
    EXPECT_FALSE(model.isRunning(item));
    ASSERT_TRUE(child.reap(true));
    EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGKILL);
}

TEST_F(RunningAppsQuit, AnApplicationThatExitsLateIsConfirmedAfterItExits)
{
    // It takes its time over SIGTERM and ends three seconds later.
    TestChild child("sleep", {kNobodyUid, true});
    child.waitReady();
    probe.pids[item.path] = {child.pid()};
    model.refresh({item}, &probe);
    const auto start = timers.now();
    std::optional<TimerSource::Duration> endedAt;
    timers.setBeforeFire([&](TimerSource::Duration now) {
        // With polls 0.4 s apart, 2.8 s is still too early and the kill falls on the eighth wait,
        // at 3.2 s. SIGKILL plays the late exit, since this child ignores SIGTERM, and endedAt
        // keeps the block from running twice.
        if (!endedAt && now - start >= 3s) {
            ::kill(child.pid(), SIGKILL);
            ASSERT_TRUE(waitForExit(child.pid(), 5000));
            endedAt = now - start;
        }
    });

    quit(item, Strength::polite);
    EXPECT_FALSE(model.isRunning(item));
    EXPECT_FALSE(model.recovery());
    EXPECT_EQ(endedAt, 3200ms);
    // The confirmation has to come from a poll inside the window, not from its end at 6 s.
    EXPECT_LT(timers.now() - start, 6s);
}

TEST_F(RunningAppsQuit, AnApplicationOfAnotherUserIsNotQuitAndStaysListed)
{
    // The process belongs to another user: nothing can be sent, and it is reported open.
    TestChild child("sleep");
    child.waitReady();
    probe.pids[item.path] = {child.pid()};
    model.refresh({item}, &probe);

    quit(item, Strength::force);
    EXPECT_TRUE(model.isRunning(item));
    ASSERT_TRUE(model.note());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that leaves the wording of the reason open.
    EXPECT_EQ(model.note()->rfind("Couldn't quit Notes: ", 0), 0u) << *model.note();
    EXPECT_EQ(model.noteTone(), RunningAppsModel::NoteTone::trouble);
    // The signal was refused rather than ignored, so there is no forced quit to offer as a next
    // step.
    EXPECT_FALSE(model.recovery());
    EXPECT_FALSE(child.reap(false));
}

// One process refused keeps none of the application's others from being reached: the person's
// own is forced closed, another user's is left alone, and the line says what was refused.
TEST_F(RunningAppsQuit, AProcessRefusedKeepsNoneOfTheOthersFromBeingForced)
{
    TestChild foreign("sleep");
    foreign.waitReady();
    TestChild own("sleep", {kNobodyUid, true});
    own.waitReady();
    // The refused pid comes first on purpose: a loop that gave up at the first error would never
    // reach own, and the test would fail.
    probe.pids[item.path] = {foreign.pid(), own.pid()};
    model.refresh({item}, &probe);

    quit(item, Strength::force);
    // No hook ties the fake clock to this child, so its real exit is awaited here before it is
    // reaped.
    ASSERT_TRUE(waitForExit(own.pid(), test::childPatienceMs));
    ASSERT_TRUE(own.reap(true));
    EXPECT_EQ(WTERMSIG(own.waitStatus()), SIGKILL);
    EXPECT_FALSE(foreign.reap(false));
    ASSERT_TRUE(model.note());
    EXPECT_EQ(model.note()->rfind("Couldn't quit Notes: ", 0), 0u) << *model.note();
}

TEST_F(RunningAppsQuit, WithAQuitterTheApplicationIsAskedBeforeAnySignal)
{
    // Notes which pids it was asked to close and on which thread, then reports success without
    // closing anything. The child therefore outlives the request, and the model has to find that
    // out by polling.
    struct Recorder final : WindowCloser {
        std::vector<std::int32_t> asked;
        std::thread::id thread;
        bool closeWindows(const std::vector<std::int32_t>& pids) override
        {
            asked = pids;
            thread = std::this_thread::get_id();
            return true;
        }
        bool hasWindows(const std::vector<std::int32_t>&) override { return true; }
    };
    auto windows = std::make_shared<Recorder>();
    const auto sampler = std::make_shared<LinuxProcessSampler>(LinuxProcessSampler::Options{
        platform::ProcFs(), TerminationPolicy{kNobodyUid, ::getpid(), {}}, {}, {}});
    test::PrivateSessionBus bus; // no one owns the application's name there
    // The quitter and its controller share one sampler, and so one termination policy. With nobody
    // answering on the bus, the request ends up at the Recorder.
    model.setQuitter(std::make_shared<LinuxAppQuitter>(
        sampler, std::make_shared<LinuxProcessController>(sampler), bus.connect(), windows));
    // This child does not ignore SIGTERM, so its survival after the polite quit proves that no
    // such signal was sent.
    TestChild child("sleep", {kNobodyUid, false});
    child.waitReady();
    probe.pids[item.path] = {child.pid()};
    model.refresh({item}, &probe);

    // Its windows were asked to close and it got no SIGTERM: still open, recovery offered.
    quit(item, Strength::polite);
    EXPECT_EQ(windows->asked, std::vector<std::int32_t>{child.pid()});
    // The bus and windowing work never holds up the main thread.
    EXPECT_NE(windows->thread, std::this_thread::get_id());
    EXPECT_FALSE(child.reap(false));
    EXPECT_TRUE(model.isRunning(item));
    ASSERT_TRUE(model.recovery());
    EXPECT_TRUE(model.recovery()->offersForce);

    // Force Quit still goes through the manager.
    windows->asked.clear();
    timers.setBeforeFire([&](auto) { waitForExit(child.pid(), 5000); });
    const auto force = model.recovery()->force;
    test::runToEnd(force());
    // The list was cleared before forcing, so finding it still empty means the windows were not
    // asked a second time.
    EXPECT_TRUE(windows->asked.empty());
    EXPECT_FALSE(model.isRunning(item));
    ASSERT_TRUE(child.reap(true));
    EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGKILL);
}

TEST(QuitVerification, AProcessAliveButNotOursIsStillRunning)
{
    // Asked through another way (its own quit action), a root-owned process that stays reads as
    // open, never as closed, although this user may not signal it.
    TestChild child("sleep");
    child.waitReady();
    ControllerManager manager(kNobodyUid);
    EXPECT_THROW(manager.terminateProcessSince(child.pid(), std::nullopt), VitalsError);
    FakeTimers timers;
    timers.setAuto(true);
    // The request reports success without doing anything, so the outcome rests on isProcessRunning
    // alone, polled until the window ends.
    const auto outcome = test::runToEnd(QuitCoordinator::requestAndVerify(
        [] { return appsAnswer(std::nullopt); },
        [&] { return manager.isProcessRunning(child.pid()); }, timers));
    EXPECT_EQ(outcome, QuitCoordinator::Outcome::stillRunning());
}

TEST(RunningAppsModel, AForcedQuitStillRunningOffersRecoveryWithoutForce)
{
    // Accepts both kinds of termination without effect and reports any pid as running, so a quit
    // can't be confirmed. The start-time queries are not overridden and come from the base class.
    class Stubborn final : public ProcessManager {
    public:
        std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
        {
            return {};
        }
        void terminateProcessSince(std::int32_t, std::optional<Date>) override {}
        bool supportsForceTerminate() const override { return true; }
        void forceTerminateProcessSince(std::int32_t, std::optional<Date>) override {}
        bool isProcessRunning(std::int32_t) override { return true; }
    } manager;
    FakeTimers timers;
    timers.setAuto(true);
    RunningAppsModel model(timers);
    auto item = appItem("stuck", "Stuck");
    FixedProbe probe;
    // The number is arbitrary, since Stubborn never touches a real process.
    probe.pids[item.path] = {77};

    test::runToEnd(model.quit(item, &probe, manager, Strength::force));
    ASSERT_TRUE(model.recovery());
    // Force has just been tried without success, so recovery is offered without repeating it.
    EXPECT_FALSE(model.recovery()->offersForce);

    test::runToEnd(model.quit(item, &probe, manager, Strength::polite));
    // Quitting politely after the failed force offers force again: the flag follows the strength
    // of the latest quit, not an earlier one.
    EXPECT_TRUE(model.recovery()->offersForce);
}
