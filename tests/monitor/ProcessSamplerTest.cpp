#include "monitor/AppLaunchWatcher.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/LinuxNetworkMonitor.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/VitalsError.h"
#include "platform/ProcessSession.h"

#include "common/TestChild.h"
#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnelle {
namespace {

using test::FixtureTree;
using test::TestChild;

constexpr uid_t kNobody = 65534;

std::string statLine(int pid, const std::string& comm, unsigned long utime, unsigned long start,
                     long threads = 1, unsigned long flags = 0)
{
    return std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 " + std::to_string(flags) +
           " 0 0 0 0 " + std::to_string(utime) + " 0 0 0 20 0 " + std::to_string(threads) + " 0 " +
           std::to_string(start) + " 1000 25 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n";
}

void writeProcess(const FixtureTree& tree, int pid, const std::string& comm, unsigned long utime,
                  unsigned long start, uid_t uid, std::uint64_t sched, long threads = 1,
                  unsigned long flags = 0)
{
    const auto dir = std::to_string(pid) + "/";
    tree.write(dir + "stat", statLine(pid, comm, utime, start, threads, flags));
    tree.write(dir + "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t" +
                                   std::to_string(uid) + "\t0\t0\n");
    tree.write(dir + "schedstat", std::to_string(sched) + " 0 0\n");
}

LinuxProcessSampler fixtureSampler(const FixtureTree& tree, double& now, uid_t user = 1000)
{
    LinuxProcessSampler::Options options;
    options.proc = platform::ProcFs(tree.root());
    options.policy = TerminationPolicy{user, 424242, {}};
    options.clock = [&now] { return now; };
    options.wait = [&now](std::chrono::milliseconds window, std::stop_token) {
        now += static_cast<double>(window.count()) / 1000.0;
    };
    return LinuxProcessSampler(std::move(options));
}

// A stat line whose program lies at `codeStart`..`codeEnd` (the kernel maps a program afresh,
// elsewhere, when a process runs another).
std::string statLineWithImage(int pid, const std::string& comm, unsigned long start,
                              unsigned long codeStart, unsigned long codeEnd)
{
    return std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
           std::to_string(start) + " 1000 25 0 " + std::to_string(codeStart) + " " +
           std::to_string(codeEnd) + " 140000 0 0 0 0 0 0 0 0 0 17 0 0 0\n";
}

// Whether a process may be stopped depends on its program too. The program is read again only
// when the process may run another since: a new start time (its pid taken by another) or its
// program mapped elsewhere (it ran another). Where the kernel hides the mapping, every time.
TEST(LinuxProcessSampler, AProcessProgramIsReadAgainWhenItMayHaveChanged)
{
    FixtureTree tree;
    tree.write("stat", "cpu 1 1 1 1\nbtime 1700000000\n");
    const auto put = [&](unsigned long start, unsigned long codeStart, unsigned long codeEnd,
                         const std::string& program) {
        writeProcess(tree, 400, "notes", 0, start, 1000, 0);
        tree.write("400/stat", statLineWithImage(400, "notes", start, codeStart, codeEnd));
        std::filesystem::remove(tree.root() / "400/exe");
        tree.link("400/exe", program);
    };
    double now = 10.0;
    const auto sampler = fixtureSampler(tree, now);
    const auto terminable = [&] {
        const auto samples = sampler.sampleProcesses();
        const auto it = std::find_if(samples.begin(), samples.end(),
                                     [](const auto& s) { return s.pid == 400; });
        EXPECT_NE(it, samples.end());
        return it != samples.end() && it->terminable;
    };
    struct Step {
        const char* what;
        unsigned long start, codeStart, codeEnd;
        const char* program;
        bool terminable;
        std::uint64_t lookups; // reads of the program so far
    };
    const Step steps[] = {
        {"first seen", 100, 0x1000, 0x2000, "/usr/bin/ssh-agent", false, 1},
        {"same process, same program", 100, 0x1000, 0x2000, "/usr/bin/ssh-agent", false, 1},
        {"ran another program", 100, 0x5000, 0x6000, "/usr/bin/notes-app", true, 2},
        {"and back", 100, 0x1000, 0x2000, "/usr/bin/ssh-agent", false, 3},
        {"pid taken by another process", 200, 0x1000, 0x2000, "/usr/bin/notes-app", true, 4},
        {"mapping hidden", 200, 1, 1, "/usr/bin/ssh-agent", false, 5},
        {"still hidden", 200, 1, 1, "/usr/bin/notes-app", true, 6},
        {"no mapping at all", 200, 0, 0, "/usr/bin/ssh-agent", false, 7},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        put(step.start, step.codeStart, step.codeEnd, step.program);
        EXPECT_EQ(terminable(), step.terminable);
        EXPECT_EQ(sampler.programLookupCount(), step.lookups);
    }

    // A process gone from the list is forgotten: back under the same pid, start time and
    // mapping, its program is read again.
    std::filesystem::remove_all(tree.root() / "400");
    sampler.sampleProcesses();
    put(300, 0x1000, 0x2000, "/usr/bin/ssh-agent");
    EXPECT_FALSE(terminable());
    std::filesystem::remove_all(tree.root() / "400");
    sampler.sampleProcesses();
    put(300, 0x1000, 0x2000, "/usr/bin/notes-app");
    EXPECT_TRUE(terminable());
}

TEST(LinuxProcessSampler, FixtureSamplesOwnersStartDatesAndPercents)
{
    FixtureTree tree;
    const auto tick = static_cast<unsigned long>(platform::ProcFs::clockTicksPerSecond());
    tree.write("stat", "cpu 1 1 1 1\nbtime 1700000000\n");
    writeProcess(tree, 1, "systemd", 0, 1, 0, 0);
    writeProcess(tree, 2, "kthreadd", 0, 1, 0, 0, 1, 0x00200000);
    writeProcess(tree, 300, "editor", 0, 5 * tick, 1000, 1'000'000'000, 4);
    writeProcess(tree, 301, "solo", 0, 6 * tick, 1000, 2'000'000'000);
    writeProcess(tree, 302, "theirs", 0, 7 * tick, 1001, 0);
    writeProcess(tree, 303, "exits", 0, 8 * tick, 1000, 0);
    writeProcess(tree, 304, "reused", 0, 9 * tick, 1000, 0);
    tree.write("301/statm", "5000 29 10 1 0 100 0\n");
    auto zombie = statLine(305, "zombie", 0, 1);
    zombie[zombie.find(") S") + 2] = 'Z';
    tree.write("305/stat", zombie);
    tree.write("305/status", "Name:\tzombie\nUid:\t1000\t1000\t0\t0\n");
    double now = 50.0;
    const auto sampler = fixtureSampler(tree, now);

    const auto samples = sampler.sampleProcesses();
    ASSERT_EQ(samples.size(), 7u);
    EXPECT_FALSE(samples[0].terminable); // pid 1
    EXPECT_TRUE(samples[1].kernelThread);
    EXPECT_FALSE(samples[1].terminable);
    EXPECT_TRUE(samples[2].terminable);
    EXPECT_FALSE(samples[4].terminable); // another user's
    // Resident memory as statm counts it (the stat line's figure is an estimate); the stat
    // line only where statm cannot be read.
    EXPECT_EQ(samples[3].resident, 29 * platform::ProcFs::pageSize());
    EXPECT_EQ(samples[2].resident, 25 * platform::ProcFs::pageSize());
    EXPECT_EQ(samples[2].startedAt, Date(std::chrono::seconds(1700000005)));
    EXPECT_EQ(sampler.sampledIdentities().find(300),
              (platform::ProcessIdentity{300, 5 * tick, 1000}));

    const auto percents = sampler.cpuPercents(
        samples,
        [&] {
            // 0.25 s later: the editor (4 threads) used 0.25 s over all threads by its ticks;
            // the single-threaded one 0.125 s by schedstat; 303 exited; 304 is another process.
            writeProcess(tree, 300, "editor", tick / 4, 5 * tick, 1000, 1'000'000'000, 4);
            writeProcess(tree, 301, "solo", 0, 6 * tick, 1000, 2'125'000'000);
            std::filesystem::remove_all(tree.root() / "303");
            writeProcess(tree, 304, "reused", 0, 99 * tick, 1000, 0);
            return sampler.resample(samples);
        },
        {});
    EXPECT_NEAR(percents.at(300),
                100.0 * static_cast<double>(tick / 4) / static_cast<double>(tick) / 0.25, 1e-9);
    EXPECT_NEAR(percents.at(301), 50.0, 1e-9);
    EXPECT_EQ(percents.count(303), 0u);
    EXPECT_EQ(percents.count(304), 0u);
    EXPECT_EQ(percents.at(1), 0.0);
}

TEST(LinuxProcessSampler, EmptyListAndCancellation)
{
    FixtureTree tree;
    double now = 0;
    const auto sampler = fixtureSampler(tree, now);
    try {
        sampler.topProcesses(10, ProcessSort::cpu, {});
        FAIL() << "an empty list must fail";
    } catch (const VitalsError& error) {
        EXPECT_EQ(error.kind(), VitalsError::Kind::processListUnavailable);
        EXPECT_EQ(error.description(), "Couldn't read the running-process list on this computer.");
    }
    writeProcess(tree, 10, "x", 0, 1, 1000, 0);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(sampler.topProcesses(10, ProcessSort::cpu, stop.get_token()), CancellationError);
    const auto none = sampler.topProcesses(0, ProcessSort::memory, {});
    EXPECT_TRUE(none.empty());
}

TEST(ProcessCPUTime, BusyPercentNeedsTimeAndGrowth)
{
    EXPECT_EQ(ProcessCPUTime::busyPercent(0, 125'000'000, 1.0, 1.25), 50.0);
    EXPECT_EQ(ProcessCPUTime::busyPercent(0, 500'000'000, 1.0, 1.25), 200.0);
    EXPECT_EQ(ProcessCPUTime::busyPercent(10, 5, 1.0, 2.0), std::nullopt);
    EXPECT_EQ(ProcessCPUTime::busyPercent(0, 5, 1.0, 1.0), std::nullopt);
}

double percentOf(const std::vector<RunningProcess>& rows, pid_t pid)
{
    for (const auto& row : rows)
        if (row.pid == pid)
            return row.cpuPercent;
    ADD_FAILURE() << "pid " << pid << " not listed";
    return -1;
}

// A process's processor time from schedstat, and the monotonic clock read beside it, both in
// nanoseconds.
struct RunTime {
    double run = 0;
    double at = 0;
};

RunTime runTimeOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    RunTime reading;
    in >> reading.run;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    reading.at = static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
    return reading;
}

// A caller that samples every two seconds measures from its previous reading: no window is
// waited and nothing is read twice. Too soon or too long after, the window is used again.
TEST(LinuxProcessSampler, AReadingSecondsAfterThePreviousMeasuresFromIt)
{
    FixtureTree tree;
    const auto tick = static_cast<unsigned long>(platform::ProcFs::clockTicksPerSecond());
    tree.write("stat", "cpu 1 1 1 1\nbtime 1700000000\n");
    writeProcess(tree, 301, "solo", 0, 6 * tick, 1000, 2'000'000'000);
    writeProcess(tree, 302, "reused", 0, 7 * tick, 1000, 0);
    double now = 50.0;
    int waits = 0;
    int resamples = 0;
    LinuxProcessSampler::Options options;
    options.proc = platform::ProcFs(tree.root());
    options.policy = TerminationPolicy{1000, 424242, {}};
    options.clock = [&now] { return now; };
    options.wait = [&](std::chrono::milliseconds window, std::stop_token) {
        ++waits;
        now += static_cast<double>(window.count()) / 1000.0;
    };
    const LinuxProcessSampler sampler(options);
    const auto measure = [&] {
        const auto samples = sampler.sampleProcesses();
        return sampler.cpuPercents(samples,
                                   [&] {
                                       ++resamples;
                                       return sampler.resample(samples);
                                   },
                                   {});
    };

    measure();
    EXPECT_EQ(waits, 1) << "nothing to measure from yet";
    EXPECT_EQ(resamples, 1);

    // Two seconds after the first reading: one more second of run time is half a core; the
    // pid now held by another process gets no figure.
    now = 52.0;
    writeProcess(tree, 301, "solo", 0, 6 * tick, 1000, 3'000'000'000);
    writeProcess(tree, 302, "reused", 0, 99 * tick, 1000, 0);
    const auto percents = measure();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(resamples, 1);
    EXPECT_NEAR(percents.at(301), 50.0, 1e-9);
    EXPECT_EQ(percents.count(302), 0u);

    // Half a second later is too soon to be a fair period, a minute later too long.
    for (const double later : {52.5, 112.5}) {
        now = later;
        const auto before = waits;
        measure();
        EXPECT_EQ(waits, before + 1) << later;
    }
}

TEST(LinuxProcessSampler, BusyChildReadsWhatTheKernelSaysItRanAndASleeperNearZero)
{
    TestChild busy("busy");
    TestChild sleeper("sleep");
    busy.waitReady();
    sleeper.waitReady();
    const LinuxProcessSampler sampler;
    const auto rows = sampler.topProcesses(100000, ProcessSort::cpu, {});
    EXPECT_LT(percentOf(rows, sleeper.pid()), 5.0);
    EXPECT_GT(rows.front().cpuPercent, 0.0);

    // The same measurement for the busy child alone, beside the processor time the kernel
    // gave the child over the same window. How much of a core that is depends on what else the
    // machine runs (on a busy one a busy child may get a few percent), so the reading is held to
    // what the child really ran, never to a share it is expected to get.
    // A sampler of its own, which has no earlier reading to measure from (the first one's
    // reading may be just old enough to be measured against), so it waits its window.
    const LinuxProcessSampler windowed;
    auto samples = windowed.sampleProcesses();
    std::erase_if(samples, [&](const auto& s) { return s.pid != busy.pid(); });
    ASSERT_EQ(samples.size(), 1u);
    const RunTime before = runTimeOf(busy.pid());
    std::optional<RunTime> after;
    const auto percents = windowed.cpuPercents(samples,
                                               [&] {
                                                   after = runTimeOf(busy.pid());
                                                   return windowed.resample(samples);
                                               },
                                               {});
    ASSERT_TRUE(after) << "the sampler measured over a window of its own";
    const double ran = 100.0 * (after->run - before.run) / (after->at - before.at);
    const double busyPercent = percents.at(busy.pid());
    // The sampler's window holds the test's and differs from it only by the reads at its ends.
    EXPECT_NEAR(busyPercent, ran, std::max(5.0, ran / 4)) << "the kernel says it ran " << ran;
    EXPECT_GT(busyPercent, 0.0);
    EXPECT_LT(busyPercent, 110.0);
}

// A caller that counts only some processes has the others read once: while the same process
// runs it is neither read nor judged again, and stays out of the counted list with its
// identity remembered as read. One read in full is judged at each sample; a pid whose process
// has ended is read afresh.
TEST(LinuxProcessSampler, AProcessRuledOutIsReadOnceWhileItRuns)
{
    TestChild counted("sleep");
    TestChild other("threads:2");
    counted.waitReady();
    other.waitReady();
    const LinuxProcessSampler sampler;
    std::map<pid_t, int> judged;
    const auto uncounted = [&](const ProcSample& sample) {
        if (sample.pid == counted.pid() || sample.pid == other.pid())
            ++judged[sample.pid];
        return sample.pid != counted.pid() && sample.pid != ::getpid();
    };
    const auto has = [](const std::vector<ProcSample>& samples, pid_t pid) {
        return std::any_of(samples.begin(), samples.end(),
                           [&](const auto& s) { return s.pid == pid; });
    };
    std::uint64_t otherStart = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const auto sampled = sampler.sampleCountedProcesses(uncounted);
        EXPECT_TRUE(has(sampled.counted, counted.pid()));
        EXPECT_TRUE(has(sampled.counted, ::getpid()));
        EXPECT_FALSE(has(sampled.counted, other.pid()));
        EXPECT_GE(sampled.ruledOut, 1u);
        EXPECT_EQ(judged[counted.pid()], round);
        EXPECT_EQ(judged[other.pid()], 1) << "judged once, then only seen to run";
        const auto seen = sampler.sampledIdentities().find(other.pid());
        ASSERT_TRUE(seen);
        if (round == 1)
            otherStart = seen->startTicks;
        EXPECT_EQ(seen->startTicks, otherStart);
        EXPECT_EQ(seen->uid, ::getuid());
    }
    const pid_t gone = other.pid();
    ::kill(gone, SIGKILL);
    ASSERT_TRUE(other.reap(true));
    const auto after = sampler.sampleCountedProcesses(uncounted);
    EXPECT_FALSE(has(after.counted, gone));
    EXPECT_FALSE(sampler.sampledIdentities().find(gone)) << "the latest sample has it no more";
    // Every caller of the full listing still reads every process.
    EXPECT_TRUE(has(sampler.sampleProcesses(), counted.pid()));
    const auto all = sampler.sampleProcesses();
    EXPECT_TRUE(has(all, ::getpid()));
    EXPECT_GE(all.size(), after.counted.size() + 1);
}

// The memory watch's sweep, like the listing, reads a process that can never be the person's
// once while it runs. Run as root, another display's root process is one: after it has been
// judged, a change of its ids is not read again (reading its owner again would find nobody).
TEST(LinuxAppGrouping, AMemorySweepReadsWhatIsNeverThePersonsOnceWhileItRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop a child to nobody";
    constexpr uid_t kNobody = 65534;
    // Each child takes the display it is started with from this process's environment.
    const std::optional<std::string> display =
        std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt;
    const auto startOn = [&](const char* shown, const std::string& mode) {
        ::setenv("DISPLAY", shown, 1);
        auto child = std::make_unique<TestChild>(mode);
        if (display)
            ::setenv("DISPLAY", display->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        child->waitReady();
        return child;
    };
    const auto self = startOn(":9191", "sleep");
    const auto other = startOn(":9192", "drop-on-usr1:" + std::to_string(kNobody));
    const platform::ProcFs proc;
    if (platform::ProcessSession::loginSession(proc, self->pid()))
        GTEST_SKIP() << "login sessions, not displays, tell logins apart here";

    const TerminationPolicy person{0, self->pid(), {}};
    LinuxProcessSampler::Options options;
    options.policy = person;
    const auto sampler = std::make_shared<LinuxProcessSampler>(options);
    LinuxAppGrouping grouping(sampler,
                              std::make_shared<LinuxProcessIdentityResolver>(
                                  proc, [] { return ApplicationIndex(); }, person),
                              std::make_shared<LinuxProcessController>(sampler));
    const auto ownerSeen = [&] {
        const auto seen = sampler->sampledIdentities().find(other->pid());
        return seen ? std::optional<uid_t>(seen->uid) : std::nullopt;
    };
    const auto first = grouping.appMemoryGroups(-1, {});
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(ownerSeen(), 0u);

    ASSERT_EQ(::kill(other->pid(), SIGUSR1), 0);
    ASSERT_EQ(other->readLine(), "dropped");
    for (int sweep = 2; sweep <= 3; ++sweep) {
        SCOPED_TRACE(sweep);
        const auto again = grouping.appMemoryGroups(-1, {});
        EXPECT_EQ(ownerSeen(), 0u) << "read again";
        // The groups are the listing's: this test's own sleeper, the person's only process.
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t i = 0; i < again.size(); ++i)
            EXPECT_EQ(again[i].id, first[i].id);
    }
    // A listing of every process reads it afresh.
    (void)sampler->sampleProcesses();
    EXPECT_EQ(ownerSeen(), kNobody);
}

LinuxProcessSampler::Options actingAs(uid_t user)
{
    LinuxProcessSampler::Options options;
    options.policy = TerminationPolicy{user, ::getpid(), {}};
    return options;
}

TEST(LinuxProcessController, QuitAndForceQuitAreVerified)
{
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    LinuxProcessController controller(sampler);
    TestChild polite("sleep", {kNobody, false});
    TestChild stubborn("sleep", {kNobody, true});
    polite.waitReady();
    stubborn.waitReady();
    sampler->sampleProcesses();

    controller.terminateProcessSince(polite.pid(), std::nullopt);
    ASSERT_TRUE(polite.reap(true));
    EXPECT_EQ(WTERMSIG(polite.waitStatus()), SIGTERM);
    EXPECT_FALSE(controller.isProcessRunning(polite.pid()));

    controller.terminateProcessSince(stubborn.pid(), std::nullopt); // ignored by the child
    EXPECT_TRUE(controller.isProcessRunning(stubborn.pid()));
    controller.forceTerminateProcessSince(stubborn.pid(), std::nullopt);
    EXPECT_TRUE(controller.waitForExit(stubborn.pid(), std::nullopt, std::chrono::seconds(10), {}));
    ASSERT_TRUE(stubborn.reap(true));
    EXPECT_EQ(WTERMSIG(stubborn.waitStatus()), SIGKILL);
    EXPECT_FALSE(controller.isProcessRunning(stubborn.pid()));
    // Asking again finds nothing to stop and is no failure.
    EXPECT_NO_THROW(controller.forceTerminateProcessSince(stubborn.pid(), std::nullopt));
}

TEST(LinuxProcessController, AReusedPidGetsNoSignal)
{
    TestChild child("sleep", {kNobody, false});
    child.waitReady();
    // The sample saw another process at this pid: same pid, an earlier start.
    FixtureTree tree;
    const auto real = platform::ProcFs().stat(child.pid());
    ASSERT_TRUE(real);
    tree.write(std::to_string(child.pid()) + "/stat",
               statLine(child.pid(), "old", 0, real->startTicks - 1));
    tree.write(std::to_string(child.pid()) + "/status", "Name:\told\nUid:\t65534\t65534\t0\t0\n");
    auto options = actingAs(kNobody);
    options.proc = platform::ProcFs(tree.root());
    const auto sampler = std::make_shared<LinuxProcessSampler>(options);
    ASSERT_EQ(sampler->sampleProcesses().size(), 1u);
    LinuxProcessController controller(sampler);

    EXPECT_FALSE(controller.isProcessRunning(child.pid()));
    EXPECT_NO_THROW(controller.forceTerminateProcessSince(child.pid(), std::nullopt));
    EXPECT_FALSE(child.reap(false)) << "the signal reached the process that reused the pid";
    EXPECT_FALSE(controller.isProcessRunningSince(
        child.pid(), Date(std::chrono::system_clock::now() - std::chrono::hours(1))));
}

TEST(LinuxProcessController, NobodysChildRunsButIsNotTerminable)
{
    TestChild child("sleep", {kNobody, false});
    child.waitReady();
    for (const uid_t user : {uid_t(0), uid_t(1000)}) { // root stops nothing; 1000 is another user
        const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(user));
        LinuxProcessController controller(sampler);
        const auto samples = sampler->sampleProcesses();
        const auto it = std::find_if(samples.begin(), samples.end(),
                                     [&](const auto& s) { return s.pid == child.pid(); });
        ASSERT_NE(it, samples.end());
        EXPECT_FALSE(it->terminable);
        EXPECT_TRUE(controller.isProcessRunningSince(child.pid(), it->startedAt));
        try {
            controller.terminateProcessSince(child.pid(), std::nullopt);
            FAIL() << "a process of another user was stopped";
        } catch (const VitalsError& error) {
            EXPECT_EQ(error.description(), "That process can't be stopped by Varnelle.");
        }
        // Nor throttled: as root every process would pass the owner test.
        EXPECT_THROW(controller.setPriority(ProcessPriority::low, child.pid(), it->startedAt),
                     VitalsError);
        EXPECT_EQ(controller.priority(child.pid()), ProcessPriority::normal);
        EXPECT_FALSE(child.reap(false));
    }
}

TEST(LinuxProcessController, NeverPidOneItselfOrBadPids)
{
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(0));
    LinuxProcessController controller(sampler);
    for (const std::int32_t pid : {0, -1, 1, static_cast<std::int32_t>(::getpid())}) {
        EXPECT_THROW(controller.terminateProcessSince(pid, std::nullopt), VitalsError) << pid;
        EXPECT_THROW(controller.setPriority(ProcessPriority::low, pid, std::nullopt), VitalsError)
            << pid;
    }
    EXPECT_FALSE(controller.isProcessRunning(0));
    EXPECT_EQ(controller.priority(-4), std::nullopt);
}

TEST(LinuxProcessController, ThrottlingRenicesEveryThread)
{
    TestChild child("threads:3", {kNobody, false});
    child.waitReady();
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    LinuxProcessController controller(sampler);
    sampler->sampleProcesses();
    EXPECT_EQ(controller.priority(child.pid()), ProcessPriority::normal);
    controller.setPriority(ProcessPriority::low, child.pid(), std::nullopt);
    EXPECT_EQ(controller.priority(child.pid()), ProcessPriority::low);
    const auto threads = platform::ProcFs().threadIDs(child.pid());
    ASSERT_EQ(threads.size(), 3u);
    for (const pid_t tid : threads)
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10);
}

std::optional<ProcSample> sampleOf(const LinuxProcessSampler& sampler, pid_t pid)
{
    for (auto& sample : sampler.sampleProcesses())
        if (sample.pid == pid)
            return sample;
    return std::nullopt;
}

bool needsRoot()
{
    return ::geteuid() != 0;
}

// A stop whose start time is later than that of the process at its pid names no process that
// ever held the pid (a date worked out from another reading of the boot time, say). Nothing is
// sent, the process does not count as ended, and the stop says why instead of passing for a
// close; a start time earlier than the process's is a pid taken again, as before.
TEST(LinuxProcessController, AStartTimeMatchingNoProcessIsReportedNotTakenForAClose)
{
    const bool root = ::geteuid() == 0;
    const uid_t person = root ? kNobody : ::getuid();
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(person));
    const auto controller = std::make_shared<LinuxProcessController>(sampler);
    LinuxNetworkSampler::Options networkOptions;
    networkOptions.isSandboxed = [] { return false; };
    networkOptions.policy = sampler->policy();
    LinuxNetworkMonitor network(std::make_shared<LinuxNetworkSampler>(networkOptions), controller);
    TestChild child("sleep",
                    TestChild::Options{root ? std::optional<uid_t>(kNobody) : std::nullopt, false});
    child.waitReady();
    const auto row = sampleOf(*sampler, child.pid());
    ASSERT_TRUE(row && row->terminable && row->startedAt);

    const Date later = *row->startedAt + std::chrono::seconds(100);
    EXPECT_TRUE(controller->isProcessRunningSince(child.pid(), later));
    EXPECT_FALSE(controller->mayAsk({child.pid(), later}));
    for (
        const auto& stop : std::vector<std::function<void()>>{
            [&] { controller->terminateProcessSince(child.pid(), later); },
            [&] { controller->forceTerminateProcessSince(child.pid(), later); },
            [&] {
                network.terminate(NetworkStopTarget{child.pid(), later, "sleep", std::nullopt}, {});
            }}) {
        try {
            stop();
            ADD_FAILURE() << "a stop naming no process passed as done";
        } catch (const VitalsError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Couldn't stop the process: the process Varnelle listed doesn't match the "
                      "one running now, so nothing was sent. Refresh the list and try again.");
        }
    }
    EXPECT_FALSE(child.reap(false)) << "a signal reached the process";

    const Date earlier = *row->startedAt - std::chrono::seconds(100);
    EXPECT_FALSE(controller->isProcessRunningSince(child.pid(), earlier));
    EXPECT_NO_THROW(controller->terminateProcessSince(child.pid(), earlier));
    EXPECT_FALSE(child.reap(false)) << "a signal reached the process";
    EXPECT_TRUE(controller->isProcessRunningSince(child.pid(), row->startedAt));
}

// The stop of a row whose process has ended and whose pid another process took meanwhile:
// nothing reaches the newcomer, whichever way the row is stopped, and whether or not a
// refresh sampled the newcomer before the click.
TEST(LinuxProcessController, ARowsPidTakenByANewProcessGetsNoSignal)
{
    if (needsRoot())
        GTEST_SKIP() << "needs root to start a process on a chosen pid";
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    const auto controller = std::make_shared<LinuxProcessController>(sampler);
    LinuxNetworkMonitor network(std::make_shared<LinuxNetworkSampler>(), controller);
    LinuxAppGrouping grouping(sampler, std::make_shared<LinuxProcessIdentityResolver>(),
                              controller);

    auto first = std::make_unique<TestChild>("sleep", TestChild::Options{kNobody, false});
    first->waitReady();
    const pid_t pid = first->pid();
    const auto row = sampleOf(*sampler, pid);
    ASSERT_TRUE(row && row->terminable && row->startedAt);
    first.reset(); // ends and reaps it

    std::unique_ptr<TestChild> newcomer;
    try {
        newcomer =
            std::make_unique<TestChild>("sleep", TestChild::Options{kNobody, false, {}, pid});
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "the pid was taken by another process: " << error.what();
    }
    newcomer->waitReady();
    ASSERT_EQ(newcomer->pid(), pid);

    for (const bool refreshed : {false, true}) {
        if (refreshed)
            sampler->sampleProcesses(); // the newcomer is in the latest sample now
        SCOPED_TRACE(refreshed ? "after a refresh" : "before a refresh");
        EXPECT_FALSE(controller->isProcessRunningSince(pid, row->startedAt));
        EXPECT_NO_THROW(controller->terminateProcessSince(pid, row->startedAt));
        EXPECT_NO_THROW(controller->forceTerminateProcessSince(pid, row->startedAt));
        EXPECT_NO_THROW(network.terminate(
            NetworkStopTarget{pid, row->startedAt, "newcomer", std::nullopt}, {}));
        // The row's process is gone: said as a plain sentence, not as the system's error.
        try {
            controller->setPriority(ProcessPriority::low, pid, row->startedAt);
            ADD_FAILURE() << "a throttle of a process that ended went through";
        } catch (const VitalsError& error) {
            EXPECT_EQ(error.description(), "Couldn't change the process priority: it has "
                                           "already quit, so there was nothing to change.");
        }
        RunningProcess process;
        process.pid = pid;
        process.startedAt = row->startedAt;
        const auto group =
            AppProcessGroup::make("proc:sleep", "Sleep", std::nullopt, std::nullopt, "gearshape", 0,
                                  0, {process}, pid, true, std::nullopt, 1);
        EXPECT_NO_THROW(grouping.quitApp(group));
        EXPECT_NO_THROW(grouping.forceQuitApp(group));
        if (!refreshed) // the latest sample still holds the first process
            EXPECT_NO_THROW(controller->forceTerminateProcessSince(pid, std::nullopt));
        EXPECT_FALSE(newcomer->reap(false)) << "a signal reached the process that took the pid";
        EXPECT_EQ(controller->priority(pid), ProcessPriority::normal);
    }
}

TEST(LinuxProcessController, ARowWhoseProcessRanAnotherProgramIsRefused)
{
    std::ifstream randomize("/proc/sys/kernel/randomize_va_space");
    int level = 0;
    if (!(randomize >> level) || level == 0)
        GTEST_SKIP() << "without address randomisation a new program may map where the old did";
    TestChild child("exec-on-usr1", {kNobody, false});
    child.waitReady();
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    LinuxProcessController controller(sampler);
    const auto row = sampleOf(*sampler, child.pid());
    ASSERT_TRUE(row && row->terminable);

    ASSERT_EQ(::kill(child.pid(), SIGUSR1), 0);
    ASSERT_EQ(child.readLine(), "ready"); // the new program runs
    EXPECT_TRUE(controller.isProcessRunningSince(child.pid(), row->startedAt));
    EXPECT_THROW(controller.terminateProcessSince(child.pid(), row->startedAt), VitalsError);
    EXPECT_THROW(controller.terminateProcessSince(child.pid(), std::nullopt), VitalsError);
    EXPECT_THROW(controller.setPriority(ProcessPriority::low, child.pid(), row->startedAt),
                 VitalsError);
    EXPECT_FALSE(child.reap(false));
}

// A setuid program that moves its real uid back to root keeps the owner, pid and start time
// of its /proc directory: the sampler must still see the new owner. Before and after, it runs
// with root's rights and is never offered.
TEST(LinuxProcessController, AProcessThatChangesItsRealUidIsSeenAfresh)
{
    if (needsRoot())
        GTEST_SKIP() << "needs root to start a process with mixed ids";
    TestChild child("ruid-on-usr1:" + std::to_string(kNobody));
    child.waitReady();
    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    LinuxProcessController controller(sampler);
    const auto before = sampleOf(*sampler, child.pid());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->uid, kNobody);
    // Its real uid is the person's, but it runs with root's rights, as a setuid program does:
    // not theirs to stop.
    EXPECT_FALSE(before->terminable);

    ASSERT_EQ(::kill(child.pid(), SIGUSR1), 0);
    ASSERT_EQ(child.readLine(), "changed");
    const auto after = sampleOf(*sampler, child.pid());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->uid, 0u);
    EXPECT_FALSE(after->terminable);
    EXPECT_THROW(controller.terminateProcessSince(child.pid(), before->startedAt), VitalsError);
    // The kernel would refuse this user's signal now, yet the process runs on: a quit check
    // must not read it as closed.
    EXPECT_TRUE(controller.isProcessRunning(child.pid()));
    EXPECT_TRUE(controller.isProcessRunningSince(child.pid(), before->startedAt));
    EXPECT_FALSE(child.reap(false));
}

TEST(TerminationPolicy, SessionProcessesOfEveryDesktopAreProtected)
{
    const std::vector<std::string> sessionNames{"sway",
                                                "Hyprland",
                                                "weston",
                                                "labwc",
                                                "wayfire",
                                                "xfce4-session",
                                                "cinnamon-session",
                                                "mate-session",
                                                "lxqt-session",
                                                "plasma_session",
                                                "gnome-shell",
                                                "kwin_wayland",
                                                "Xwayland",
                                                "gnome-session-binary"};
    std::vector<std::unique_ptr<TestChild>> children;
    for (const auto& name : sessionNames)
        children.push_back(
            std::make_unique<TestChild>("sleep", TestChild::Options{kNobody, false, name, {}}));
    TestChild ordinary("sleep", {kNobody, false, std::string("notes-app"), {}});
    for (auto& child : children)
        child->waitReady();
    ordinary.waitReady();

    const LinuxProcessSampler sampler(actingAs(kNobody));
    const auto samples = sampler.sampleProcesses();
    const auto find = [&](pid_t pid) {
        return std::find_if(samples.begin(), samples.end(),
                            [&](const auto& s) { return s.pid == pid; });
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto it = find(children[i]->pid());
        ASSERT_NE(it, samples.end()) << sessionNames[i];
        EXPECT_EQ(sessionNames[i].substr(0, 15), it->name);
        EXPECT_FALSE(it->terminable) << sessionNames[i] << " would end the session";
    }
    const auto it = find(ordinary.pid());
    ASSERT_NE(it, samples.end());
    EXPECT_TRUE(it->terminable);
}

TEST(TerminationPolicy, DisplayServersSessionHelpersAndAgentsAreProtectedByNameOrProgram)
{
    const std::vector<std::string> names{"Xvfb",   "Xephyr",      "kwin_wayland_wrapper",
                                         "xinit",  "startx",      "gnome-session-ctl",
                                         "waybar", "swayidle",    "ssh-agent",
                                         "gvfsd",  "gvfsd-trash", "gvfs-udisks2-volume-monitor"};
    std::vector<std::unique_ptr<TestChild>> children;
    for (const auto& name : names)
        children.push_back(
            std::make_unique<TestChild>("sleep", TestChild::Options{kNobody, false, name, {}}));
    // A protected program under a harmless name: its file still says what it is.
    TestChild::Options disguise{kNobody, false, std::string("notes-app"), {}};
    disguise.programName = "ssh-agent";
    std::unique_ptr<TestChild> disguised;
    try {
        disguised = std::make_unique<TestChild>("sleep", disguise);
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "no hard link beside the test program: " << error.what();
    }
    for (auto& child : children)
        child->waitReady();
    disguised->waitReady();

    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    const auto samples = sampler->sampleProcesses();
    const auto find = [&](pid_t pid) {
        return std::find_if(samples.begin(), samples.end(),
                            [&](const auto& s) { return s.pid == pid; });
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto it = find(children[i]->pid());
        ASSERT_NE(it, samples.end()) << names[i];
        EXPECT_FALSE(it->terminable) << names[i] << " would be offered for quitting";
    }
    const auto it = find(disguised->pid());
    ASSERT_NE(it, samples.end());
    EXPECT_EQ(it->name, "notes-app");
    EXPECT_FALSE(it->terminable) << "judged by its name alone";

    // Asking for the process the sample saw sends nothing either.
    LinuxProcessController controller(sampler);
    EXPECT_THROW(controller.terminateProcessSince(disguised->pid(), std::nullopt), VitalsError);
    EXPECT_THROW(controller.terminateProcessSince(children.front()->pid(), std::nullopt),
                 VitalsError);
    EXPECT_FALSE(disguised->reap(false));
    EXPECT_FALSE(children.front()->reap(false));
}

// A key agent started under another name (a link to it, or a copy) makes itself undumpable,
// which hides its program from its own user: it is protected for hiding it, and ending it
// would drop the person's keys. An ordinary process of the same user stays terminable.
TEST(TerminationPolicy, AProcessThatHidesItsProgramIsNeitherOfferedNorEnded)
{
    TestChild linked("undumpable", {kNobody, false, std::string("my-keys"), {}});
    TestChild::Options copy{kNobody, false, std::string("notes-app"), {}};
    copy.programName = "agent-copy";
    std::unique_ptr<TestChild> copied;
    try {
        copied = std::make_unique<TestChild>("undumpable", copy);
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "no hard link beside the test program: " << error.what();
    }
    TestChild ordinary("sleep", {kNobody, false, std::string("notes-app"), {}});
    linked.waitReady();
    copied->waitReady();
    ordinary.waitReady();

    const auto sampler = std::make_shared<LinuxProcessSampler>(actingAs(kNobody));
    const auto samples = sampler->sampleProcesses();
    const auto terminable = [&](pid_t pid) -> std::optional<bool> {
        const auto it = std::find_if(samples.begin(), samples.end(),
                                     [&](const auto& s) { return s.pid == pid; });
        return it == samples.end() ? std::nullopt : std::optional<bool>(it->terminable);
    };
    EXPECT_EQ(terminable(linked.pid()), false) << "an agent under another name is offered";
    EXPECT_EQ(terminable(copied->pid()), false) << "a copy of an agent is offered";
    EXPECT_EQ(terminable(ordinary.pid()), true);

    LinuxProcessController controller(sampler);
    EXPECT_THROW(controller.terminateProcessSince(linked.pid(), std::nullopt), VitalsError);
    EXPECT_THROW(controller.setPriority(ProcessPriority::low, copied->pid(), std::nullopt),
                 VitalsError);
    EXPECT_FALSE(linked.reap(false));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(copied->pid())), 0);
}

pid_t pidAfterLabel(const std::string& line, const std::string& label)
{
    if (!line.starts_with(label))
        return -1;
    return static_cast<pid_t>(std::stol(line.substr(label.size())));
}

// Whether the process runs (a zombie has ended).
bool runsUnended(pid_t pid)
{
    const auto stat = platform::ProcFs().stat(pid);
    return stat && !stat->isZombie();
}

// One rule says whose processes they are, and every page and every signal asks it: the
// person's own login is listed, offered and acted on; their account's other login, another
// account, root's services and root's process on another display are neither listed nor
// offered nor reached by any stop, force quit, throttle, network stop or uninstall's quit; a
// setuid program they started is theirs but hides its program, so it is listed and never
// offered; and a pid the row's process left reaches no process.
TEST(TerminationPolicy, OnlyThePersonsOwnLoginIsListedOfferedAndSignalled)
{
    if (needsRoot())
        GTEST_SKIP() << "needs root to open logins and drop children to nobody";
    const std::string login = "login:" + std::to_string(kNobody);
    std::unique_ptr<TestChild> ownLogin;
    std::unique_ptr<TestChild> otherLogin;
    try {
        TestChild::Options ownProgram;
        ownProgram.programName = "varn-own-login";
        ownLogin = std::make_unique<TestChild>(login, ownProgram);
        TestChild::Options otherProgram;
        otherProgram.programName = "varn-other-login";
        otherLogin = std::make_unique<TestChild>(login, otherProgram);
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "no hard link beside the test program: " << error.what();
    }
    const auto first = ownLogin->readLine();
    if (first.starts_with("no-login"))
        GTEST_SKIP() << "the kernel opens no new login here: " << first;
    ASSERT_EQ(first, "ready");
    const pid_t own = pidAfterLabel(ownLogin->readLine(), "child ");
    const pid_t setuid = pidAfterLabel(ownLogin->readLine(), "setuid ");
    ASSERT_EQ(otherLogin->readLine(), "ready");
    const pid_t otherLoginPid = pidAfterLabel(otherLogin->readLine(), "child ");
    ASSERT_GT(own, 0);
    ASSERT_GT(setuid, 0);
    ASSERT_GT(otherLoginPid, 0);
    const platform::ProcFs proc;
    const auto ownSession = platform::ProcessSession::loginSession(proc, own);
    const auto otherSession = platform::ProcessSession::loginSession(proc, otherLoginPid);
    if (!ownSession || !otherSession || ownSession == otherSession)
        GTEST_SKIP() << "the kernel tells no login sessions apart here";

    TestChild anotherAccount("sleep", {kNobody - 1, false});
    TestChild rootService("sleep");
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> shown =
        display ? std::optional<std::string>(display) : std::nullopt;
    ::setenv("DISPLAY", ":9193", 1);
    TestChild rootOnAnotherDisplay("sleep");
    if (shown)
        ::setenv("DISPLAY", shown->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    for (auto* child : {&anotherAccount, &rootService, &rootOnAnotherDisplay})
        child->waitReady();

    // The person is nobody, working in the first login: its first process is this application.
    TerminationPolicy person{kNobody, ownLogin->pid(), {}};
    person.own = std::make_shared<const OwnProcesses>(proc, kNobody, ownLogin->pid());
    LinuxProcessSampler::Options options;
    options.policy = person;
    const auto sampler = std::make_shared<LinuxProcessSampler>(options);
    const auto controller = std::make_shared<LinuxProcessController>(sampler);
    LinuxAppGrouping grouping(sampler,
                              std::make_shared<LinuxProcessIdentityResolver>(
                                  proc, [] { return ApplicationIndex(); }, person),
                              controller);
    LinuxNetworkSampler::Options networkOptions;
    networkOptions.isSandboxed = [] { return false; };
    networkOptions.policy = person;
    LinuxNetworkMonitor network(std::make_shared<LinuxNetworkSampler>(networkOptions), controller);

    std::set<std::int32_t> listed;
    for (const auto& group : grouping.appProcessGroups(1000, ProcessSort::memory, {}))
        for (const auto& process : group.processes)
            listed.insert(process.pid);
    const auto programs = AppLaunchWatcher::runningPrograms(*person.own, proc);
    const auto runsProgram = [&](const std::string& name) {
        return std::any_of(programs.begin(), programs.end(), [&](const std::string& program) {
            return std::filesystem::path(program).filename() == name;
        });
    };
    EXPECT_TRUE(runsProgram("varn-own-login"));
    EXPECT_FALSE(runsProgram("varn-other-login")) << "another login's program counts as running";

    struct Case {
        const char* name;
        pid_t pid;
        bool listed;
    };
    const std::vector<Case> refused{
        {"the account's other login", otherLoginPid, false},
        {"another account", anotherAccount.pid(), false},
        {"root's service", rootService.pid(), false},
        {"root on another display", rootOnAnotherDisplay.pid(), false},
        {"a setuid program of the person's", setuid, true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed.count(c.pid), c.listed ? 1u : 0u);
        const auto row = sampleOf(*sampler, c.pid);
        ASSERT_TRUE(row && row->startedAt);
        EXPECT_FALSE(row->terminable) << "offered";
        EXPECT_FALSE(controller->mayAsk({c.pid, row->startedAt}));
        // The uninstall's quit targets: what is the person's counts as their app running (a
        // setuid program too), while every signal below still refuses it.
        EXPECT_EQ(grouping.withTheirApplications({c.pid}),
                  c.listed ? std::vector<std::int32_t>{c.pid} : std::vector<std::int32_t>{});
        for (const auto& act : std::vector<std::function<void()>>{
                 [&] { controller->terminateProcessSince(c.pid, row->startedAt); },
                 [&] { controller->forceTerminateProcessSince(c.pid, row->startedAt); },
                 [&] { controller->setPriority(ProcessPriority::low, c.pid, row->startedAt); },
                 [&] {
                     network.terminate(NetworkStopTarget{c.pid, row->startedAt, "sleep", {}}, {});
                 }}) {
            try {
                act();
                ADD_FAILURE() << "acted on";
            } catch (const VitalsError& error) {
                EXPECT_EQ(error.kind(), VitalsError::Kind::notTerminable);
            }
        }
        EXPECT_TRUE(runsUnended(c.pid));
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(c.pid)), 0);
    }

    // The person's own process, in their login.
    EXPECT_EQ(listed.count(own), 1u);
    const auto row = sampleOf(*sampler, own);
    ASSERT_TRUE(row && row->startedAt);
    EXPECT_TRUE(row->terminable);
    EXPECT_TRUE(controller->mayAsk({own, row->startedAt}));
    const auto quitTargets = grouping.withTheirApplications({own});
    EXPECT_TRUE(std::count(quitTargets.begin(), quitTargets.end(), own));
    for (const auto& c : refused)
        EXPECT_FALSE(std::count(quitTargets.begin(), quitTargets.end(), c.pid)) << c.name;
    controller->setPriority(ProcessPriority::low, own, row->startedAt);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(own)), 10);
    // A process that took the pid after the one the row showed gets nothing.
    const Date earlier = *row->startedAt - std::chrono::seconds(100);
    EXPECT_NO_THROW(controller->forceTerminateProcessSince(own, earlier));
    EXPECT_TRUE(runsUnended(own));
    network.terminate(NetworkStopTarget{own, row->startedAt, "sleep", {}}, {});
    EXPECT_TRUE(controller->waitForExit(own, row->startedAt, std::chrono::seconds(10), {}));
}

TEST(TerminationPolicy, TheApplicationsOwnAncestorsAreProtected)
{
    // Whatever started this process (a terminal, the session, the compositor) stays.
    auto policy = TerminationPolicy::current();
    ASSERT_FALSE(policy.ancestors.empty());
    EXPECT_EQ(policy.ancestors.front(), ::getppid());
    EXPECT_EQ(std::count(policy.ancestors.begin(), policy.ancestors.end(), 1), 0);
    const auto parent = platform::ProcFs().status(::getppid());
    ASSERT_TRUE(parent && parent->realUid);
    policy.userID = *parent->realUid == 0 ? kNobody : *parent->realUid;
    // Another person than the one current() judges for, and a made-up pid: the account decides.
    policy.own.reset();
    for (const pid_t ancestor : policy.ancestors)
        EXPECT_FALSE(policy.mayTerminate(ancestor, policy.userID, false, "bash")) << ancestor;
    EXPECT_TRUE(policy.mayTerminate(999999, policy.userID, false, "bash"));
}

} // namespace
} // namespace varnelle
