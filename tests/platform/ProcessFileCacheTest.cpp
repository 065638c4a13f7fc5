#include "platform/ProcessFileCache.h"

#include "common/TestChild.h"
#include "common/TestSupport.h"
#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

using test::FixtureTree;
using test::TestChild;

TEST(ProcessFileCache, RereadsALiveProcessThroughItsKeptHandles)
{
    TestChild busy("busy");
    busy.waitReady();
    ProcessFileCache cache{ProcFs()};
    ASSERT_TRUE(cache.keepsHandles());

    const auto first = cache.read(busy.pid(), ProcFs::Detail::full);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stat.pid, busy.pid());
    EXPECT_EQ(first->uid, ::getuid());
    ASSERT_TRUE(first->schedRuntimeNanoseconds);
    EXPECT_GT(first->statmResidentPages.value_or(0), 0);
    EXPECT_EQ(cache.handleCount(), 3u); // stat, schedstat and statm

    // The same handles give fresh figures, not the ones of their first reading: the spinning
    // child's run time grows from one reading to a later one.
    std::optional<ProcessReading> second;
    EXPECT_TRUE(test::spinUntil([&] {
        second = cache.read(busy.pid(), ProcFs::Detail::timesOnly);
        return second && second->schedRuntimeNanoseconds &&
               *second->schedRuntimeNanoseconds > *first->schedRuntimeNanoseconds;
    }));
    EXPECT_EQ(second->uid, std::nullopt);
    EXPECT_EQ(second->statmResidentPages, std::nullopt); // times only
    EXPECT_EQ(cache.handleCount(), 3u);

    // Once the process is gone its handles fail and are closed: a later process with the
    // same pid is opened afresh, never read through them.
    const pid_t pid = busy.pid();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(busy.reap(true));
    EXPECT_EQ(cache.read(pid, ProcFs::Detail::full), std::nullopt);
    EXPECT_EQ(cache.handleCount(), 0u);
}

TEST(ProcessFileCache, StaysWithinItsLimitAndLetsGoOfUnlistedProcesses)
{
    TestChild one("sleep");
    TestChild two("threads:3");
    one.waitReady();
    two.waitReady();
    ProcessFileCache cache(ProcFs(), 2);
    const auto single = cache.read(one.pid(), ProcFs::Detail::full);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->statmResidentPages); // read, though past the limit nothing is kept
    EXPECT_EQ(cache.handleCount(), 2u);
    // No room left: the next process is still read, just not kept.
    const auto threaded = cache.read(two.pid(), ProcFs::Detail::full);
    ASSERT_TRUE(threaded);
    EXPECT_EQ(threaded->stat.threadCount, 3);
    EXPECT_EQ(threaded->schedRuntimeNanoseconds, std::nullopt); // measured in clock ticks
    EXPECT_EQ(cache.handleCount(), 2u);

    cache.retainOnly({two.pid()});
    EXPECT_EQ(cache.handleCount(), 0u);
    ASSERT_TRUE(cache.read(two.pid(), ProcFs::Detail::full));
    EXPECT_EQ(cache.handleCount(), 2u); // stat and statm: a threaded process needs no schedstat
}

// The network page's pass over every process reads the owner and the run counts alone: a
// sleeper's stat and schedstat stay open for the next pass (no statm), so reading it again opens
// nothing, and its run counts, unchanged, keep its owner's answer. A threaded process has no
// schedstat to keep.
TEST(ProcessFileCache, AReadingOfTheOwnerAndRunsKeepsBothItsFilesOpen)
{
    TestChild sleeper("sleep");
    TestChild threaded("threads:3");
    sleeper.waitReady();
    threaded.waitReady();
    ProcessFileCache cache{ProcFs()};
    ASSERT_TRUE(cache.keepsHandles());
    ASSERT_TRUE(test::spinUntil([&] {
        const auto stat = ProcFs().stat(sleeper.pid());
        return stat && stat->state == 'S';
    }));

    const auto first = cache.read(sleeper.pid(), ProcFs::Detail::ownerAndRuns);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->schedRuns);
    EXPECT_EQ(first->uid, ::getuid());
    EXPECT_EQ(first->statmResidentPages, std::nullopt);
    EXPECT_EQ(cache.handleCount(), 2u); // stat and schedstat
    const auto kept = cache.descriptors();
    const auto lookups = cache.ownerLookupCount();

    const auto again = cache.read(sleeper.pid(), ProcFs::Detail::ownerAndRuns);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->schedRuns, first->schedRuns) << "a sleeper does not run";
    EXPECT_EQ(again->uid, first->uid);
    EXPECT_EQ(cache.descriptors(), kept) << "read through the same two handles";
    EXPECT_EQ(cache.ownerLookupCount(), lookups);

    ASSERT_TRUE(cache.read(threaded.pid(), ProcFs::Detail::ownerAndRuns));
    EXPECT_EQ(cache.handleCount(), 3u); // and the threaded one's stat alone
}

// Read for its owner and runs, a process that has not run since its stat line was read is
// given that line again, the same as the kernel would build it anew; one that ran (here it ran
// another program), a running one and a threaded one are read afresh, and one that ended
// reads as gone.
TEST(ProcessFileCache, ASleeperThatHasNotRunSinceIsGivenItsStatLineAgain)
{
    TestChild sleeper("exec-on-usr1");
    TestChild busy("busy");
    TestChild threaded("threads:3");
    sleeper.waitReady();
    busy.waitReady();
    threaded.waitReady();
    const auto asleep = [&] {
        return test::spinUntil([&] {
            const auto stat = ProcFs().stat(sleeper.pid());
            return stat && stat->state == 'S';
        });
    };
    ASSERT_TRUE(asleep());
    ProcessFileCache cache{ProcFs()};
    ASSERT_TRUE(cache.keepsHandles());
    const auto readSleeper = [&] {
        const auto reading = cache.read(sleeper.pid(), ProcFs::Detail::ownerAndRuns);
        EXPECT_TRUE(reading);
        if (reading)
            EXPECT_EQ(reading->stat, ProcFs().stat(sleeper.pid()));
        return reading;
    };

    // The first reading reads schedstat before the line and keeps the line with it; the next
    // gives that line again.
    const auto kept = readSleeper();
    EXPECT_EQ(cache.stillReadingCount(), 0u);
    const auto again = readSleeper();
    EXPECT_EQ(cache.stillReadingCount(), 1u);
    ASSERT_TRUE(kept && again);
    EXPECT_EQ(again->schedRuns, kept->schedRuns);
    EXPECT_EQ(again->uid, ::getuid());

    for (const auto* other : {&busy, &threaded})
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(cache.read(other->pid(), ProcFs::Detail::ownerAndRuns));
    EXPECT_EQ(cache.stillReadingCount(), 1u) << "a running or threaded process is read afresh";

    ASSERT_EQ(::kill(sleeper.pid(), SIGUSR1), 0);
    ASSERT_EQ(sleeper.readLine(), "ready");
    ASSERT_TRUE(asleep());
    const auto ran = readSleeper();
    EXPECT_EQ(cache.stillReadingCount(), 1u) << "it ran since";
    ASSERT_TRUE(ran);
    EXPECT_NE(ran->schedRuns, kept->schedRuns);
    readSleeper();
    EXPECT_EQ(cache.stillReadingCount(), 2u);

    const pid_t pid = sleeper.pid();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(sleeper.reap(true));
    EXPECT_EQ(cache.read(pid, ProcFs::Detail::ownerAndRuns), std::nullopt);
}

// A full reading of a process whose stat line and run count are those read with its last statm
// gives that statm's figures again; once it runs (here it runs another program, with other
// memory) statm is read afresh. The figures are the kernel's either way.
TEST(ProcessFileCache, AFullReadingReadsStatmOnlyOfAProcessWhoseLineChanged)
{
    TestChild sleeper("exec-on-usr1");
    sleeper.waitReady();
    const auto asleep = [&] {
        return test::spinUntil([&] {
            const auto stat = ProcFs().stat(sleeper.pid());
            return stat && stat->state == 'S';
        });
    };
    ASSERT_TRUE(asleep());
    ProcessFileCache cache{ProcFs()};
    ASSERT_TRUE(cache.keepsHandles());
    const auto readSleeper = [&] {
        const auto reading = cache.read(sleeper.pid(), ProcFs::Detail::full);
        EXPECT_TRUE(reading);
        if (reading) {
            EXPECT_EQ(reading->statmResidentPages, ProcFs().residentPages(sleeper.pid()));
            EXPECT_TRUE(reading->statmSharedPages);
        }
        return reading;
    };

    const auto first = readSleeper();
    EXPECT_EQ(cache.statmReadCount(), 1u);
    const auto second = readSleeper();
    EXPECT_EQ(cache.statmReadCount(), 1u) << "the same line: the figures stand";
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->statmSharedPages, first->statmSharedPages);

    ASSERT_EQ(::kill(sleeper.pid(), SIGUSR1), 0);
    ASSERT_EQ(sleeper.readLine(), "ready");
    ASSERT_TRUE(asleep());
    const auto ran = readSleeper();
    EXPECT_EQ(cache.statmReadCount(), 2u) << "it ran since";
    readSleeper();
    EXPECT_EQ(cache.statmReadCount(), 2u);

    // Readings without memory figures neither read statm nor give kept figures.
    for (const auto detail :
         {ProcFs::Detail::timesOnly, ProcFs::Detail::owner, ProcFs::Detail::ownerAndRuns}) {
        const auto reading = cache.read(sleeper.pid(), detail);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->statmResidentPages, std::nullopt);
    }
    EXPECT_EQ(cache.statmReadCount(), 2u);
    readSleeper();
    EXPECT_EQ(cache.statmReadCount(), 2u);
}

// The kept listing of processes has every process that started since it was taken, and lets
// go of one that ended once its reading fails; a pid taken again is a new process, listed.
TEST(ProcessFileCache, AKeptListingFollowsProcessesThatComeAndGo)
{
    ProcessFileCache cache{ProcFs()};
    if (!cache.keepsListing())
        GTEST_SKIP() << "/proc is not of this process's pid namespace";
    const auto listed = [&](pid_t pid) {
        const auto pids = cache.processIDs();
        EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
        return std::binary_search(pids.begin(), pids.end(), pid);
    };
    EXPECT_TRUE(listed(::getpid()));
    for (int round = 0; round < 3; ++round) {
        TestChild child("sleep");
        child.waitReady();
        const pid_t pid = child.pid();
        EXPECT_TRUE(listed(pid)) << "started after the listing was kept";
        EXPECT_TRUE(listed(pid)) << "and still there";
        ASSERT_TRUE(cache.read(pid, ProcFs::Detail::full));
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(child.reap(true));
        EXPECT_EQ(cache.read(pid, ProcFs::Detail::full), std::nullopt);
        EXPECT_FALSE(listed(pid)) << "ended";
    }
    EXPECT_TRUE(listed(::getpid()));
}

// Whatever order the listing comes in, the handles of the listed processes stay and only
// theirs.
TEST(ProcessFileCache, KeepsTheHandlesOfListedProcessesInAnyOrder)
{
    TestChild one("sleep");
    TestChild two("threads:3");
    one.waitReady();
    two.waitReady();
    ProcessFileCache cache{ProcFs()};
    ASSERT_TRUE(cache.keepsHandles());
    const pid_t low = std::min(one.pid(), two.pid());
    const pid_t high = std::max(one.pid(), two.pid());
    // A single-threaded sleeper keeps stat, schedstat and statm open; a threaded one no
    // schedstat.
    const std::size_t ofLow = low == one.pid() ? 3 : 2;
    const std::size_t ofHigh = 5 - ofLow;
    const struct {
        const char* what;
        std::vector<pid_t> listed;
        std::size_t handles;
    } cases[] = {
        {"both, in order", {1, low, high}, 5},
        {"both, out of order", {high, 1, low}, 5},
        {"the lower one", {1, low, high + 1}, ofLow},
        {"the higher one, out of order", {high, low - 1}, ofHigh},
        {"neither", {1, high + 1}, 0},
        {"nothing listed", {}, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(cache.read(one.pid(), ProcFs::Detail::full));
        ASSERT_TRUE(cache.read(two.pid(), ProcFs::Detail::full));
        ASSERT_EQ(cache.handleCount(), 5u);
        cache.retainOnly(c.listed);
        EXPECT_EQ(cache.handleCount(), c.handles) << c.what;
    }
}

// A process that has not run since its owner was looked up keeps that answer; one that ran
// (and may have changed its ids), a threaded one and a running one are looked up every time.
TEST(ProcessFileCache, LooksUpTheOwnerAgainOnlyOfAProcessThatRanSince)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop a child to nobody";
    constexpr uid_t kNobody = 65534;
    TestChild dropper("drop-on-usr1:" + std::to_string(kNobody));
    TestChild threaded("threads:3");
    TestChild busy("busy");
    dropper.waitReady();
    threaded.waitReady();
    busy.waitReady();
    ProcessFileCache cache{ProcFs()};
    ASSERT_TRUE(cache.keepsHandles());
    const auto lookupsFor = [&](const TestChild& child, int readings) {
        const auto before = cache.ownerLookupCount();
        for (int i = 0; i < readings; ++i)
            EXPECT_TRUE(cache.read(child.pid(), ProcFs::Detail::full));
        return cache.ownerLookupCount() - before;
    };
    // Past its "ready" it waits for the signal and stays asleep.
    ASSERT_TRUE(test::spinUntil([&] {
        const auto stat = ProcFs().stat(dropper.pid());
        return stat && stat->state == 'S';
    }));
    EXPECT_EQ(lookupsFor(dropper, 3), 1u) << "waiting for a signal, it does not run";
    EXPECT_EQ(lookupsFor(threaded, 3), 3u) << "the leading thread's run time says too little";
    EXPECT_EQ(lookupsFor(busy, 3), 3u);

    ASSERT_EQ(::kill(dropper.pid(), SIGUSR1), 0);
    ASSERT_EQ(dropper.readLine(), "dropped");
    const auto before = cache.ownerLookupCount();
    const auto reading = cache.read(dropper.pid(), ProcFs::Detail::full);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->uid, kNobody) << "it ran, so its owner is looked up again";
    EXPECT_EQ(cache.ownerLookupCount(), before + 1);
    // Once it waits again, its answer is kept again.
    ASSERT_TRUE(test::spinUntil([&] {
        const auto now = cache.read(dropper.pid(), ProcFs::Detail::full);
        return now && now->stat.state == 'S';
    }));
    EXPECT_EQ(lookupsFor(dropper, 2), 0u);
}

// A kernel thread has no memory of its own and never changes its ids: its statm and its
// scheduler statistics are not read, and its owner is looked up once, however often it runs.
TEST(ProcessFileCache, AKernelThreadIsReadFromItsStatAloneAndItsOwnerLookedUpOnce)
{
    ProcFs proc;
    ProcessFileCache cache{proc};
    ASSERT_TRUE(cache.keepsHandles());
    std::vector<pid_t> kernelThreads;
    for (const pid_t pid : proc.processIDs())
        if (const auto stat = proc.stat(pid); stat && stat->isKernelThread())
            kernelThreads.push_back(pid);
    if (kernelThreads.empty())
        GTEST_SKIP() << "no kernel threads are visible here";

    const auto first = cache.read(kernelThreads.front(), ProcFs::Detail::full);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statmResidentPages, std::nullopt);
    EXPECT_EQ(first->schedRuntimeNanoseconds, std::nullopt) << "its ticks count";
    EXPECT_EQ(first->stat.residentPages, 0);
    EXPECT_TRUE(first->uid);
    EXPECT_EQ(cache.handleCount(), 1u); // its stat alone

    // Kernel threads run all the time (the workers, the read-copy-update threads): over a
    // few rounds many of them run between two readings, and none is looked up again.
    for (const pid_t pid : kernelThreads)
        cache.read(pid, ProcFs::Detail::full);
    const auto lookups = cache.ownerLookupCount();
    std::map<pid_t, std::uint64_t> runtimes;
    bool someRan = false;
    for (int round = 0; round < 5; ++round) {
        ::usleep(20'000);
        for (const pid_t pid : kernelThreads) {
            const auto ran = proc.schedRuntimeNanoseconds(pid);
            if (cache.read(pid, ProcFs::Detail::full) && ran) {
                const auto [it, added] = runtimes.try_emplace(pid, *ran);
                someRan = someRan || (!added && it->second != *ran);
                it->second = *ran;
            }
        }
    }
    if (!someRan)
        GTEST_SKIP() << "no kernel thread ran during the test";
    EXPECT_EQ(cache.ownerLookupCount(), lookups);
}

// Processes read before are told to run still through handles kept for them, all at once and
// without their stat read again: a sleeper, a threaded process and a kernel thread alike. For
// a start time that is not its own, or once it has ended, a process does not run, and an
// ended one's handles and place in the listing go.
TEST(ProcessFileCache, TellsWhichProcessesStillRunWithoutReadingTheirStat)
{
    ProcFs proc;
    TestChild sleeper("sleep");
    TestChild threaded("threads:3");
    sleeper.waitReady();
    threaded.waitReady();
    std::vector<pid_t> pids{sleeper.pid(), threaded.pid()};
    for (const pid_t pid : proc.processIDs())
        if (const auto stat = proc.stat(pid); stat && stat->isKernelThread()) {
            pids.push_back(pid);
            break;
        }
    // A threaded process keeps handles of its stat and statm: past a limit of two there is no
    // room for its process handle, and the kept stat tells every time.
    const std::vector<std::pair<std::size_t, std::vector<pid_t>>> rounds{
        {ProcessFileCache::defaultHandleLimit(), pids}, {2, {threaded.pid()}}};
    for (const auto& [limit, checked] : rounds) {
        SCOPED_TRACE(limit);
        ProcessFileCache cache(proc, limit);
        ASSERT_TRUE(cache.keepsHandles());
        // Each process as read, then with another start time; and one never read.
        std::vector<std::pair<pid_t, std::uint64_t>> asked;
        std::vector<bool> expected;
        for (const pid_t pid : checked) {
            const auto reading = cache.read(pid, ProcFs::Detail::full);
            ASSERT_TRUE(reading);
            asked.emplace_back(pid, reading->stat.startTicks);
            asked.emplace_back(pid, reading->stat.startTicks + 1);
            expected.insert(expected.end(), {true, false});
        }
        asked.emplace_back(::getppid(), 1);
        expected.push_back(false);
        // The first time, each process's stat is read once more, to be sure the process
        // handle opened is of the same process; later, none is.
        EXPECT_EQ(cache.stillRun(asked), expected);
        const auto reads = cache.statReadCount();
        const auto handles = cache.handleCount();
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(cache.stillRun(asked), expected);
        EXPECT_EQ(cache.handleCount(), handles);
        EXPECT_EQ(cache.statReadCount(), reads + (limit > 2 ? 0 : 3));
    }

    ProcessFileCache cache{proc};
    const auto reading = cache.read(sleeper.pid(), ProcFs::Detail::full);
    ASSERT_TRUE(reading);
    const std::vector<std::pair<pid_t, std::uint64_t>> asked{
        {sleeper.pid(), reading->stat.startTicks}};
    ASSERT_EQ(cache.stillRun(asked), std::vector<bool>{true});
    const auto listed = [&](pid_t pid) {
        const auto all = cache.processIDs();
        return std::binary_search(all.begin(), all.end(), pid);
    };
    EXPECT_TRUE(listed(sleeper.pid()));
    const pid_t pid = sleeper.pid();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(sleeper.reap(true));
    EXPECT_EQ(cache.stillRun(asked), std::vector<bool>{false});
    EXPECT_EQ(cache.handleCount(), 0u);
    if (cache.keepsListing())
        EXPECT_FALSE(listed(pid));
}

TEST(ProcessFileCache, AFixtureTreeIsReadAfreshEveryTime)
{
    FixtureTree tree;
    const auto line = [](unsigned long start) {
        return "77 (x) S 1 1 1 0 -1 0 0 0 0 0 10 5 0 0 20 0 1 0 " + std::to_string(start) +
               " 1000 25 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n";
    };
    tree.write("77/stat", line(100));
    tree.write("77/status", "Name:\tx\nUid:\t1000\t1000\t1000\t1000\n");
    ProcessFileCache cache{ProcFs(tree.root())};
    EXPECT_FALSE(cache.keepsHandles());
    EXPECT_EQ(cache.read(77, ProcFs::Detail::full)->stat.startTicks, 100u);
    EXPECT_EQ(cache.stillRun({{77, 100}}), std::vector<bool>{false})
        << "a fixture's file outlives its process";
    std::filesystem::remove_all(tree.root() / "77");
    EXPECT_EQ(cache.read(77, ProcFs::Detail::full), std::nullopt);
    EXPECT_EQ(cache.handleCount(), 0u);
}

// The descriptors a cache keeps are /proc files all, so a listing of this process's sockets
// passes over them and still finds every socket it holds.
TEST(ProcessFileCache, ItsDescriptorsAreNoSocketsAndPassingOverThemKeepsEverySocket)
{
    TestChild one("sleep");
    TestChild two("threads:3");
    one.waitReady();
    two.waitReady();
    ProcessFileCache cache{ProcFs()};
    for (const pid_t pid : {one.pid(), two.pid(), ::getpid()})
        ASSERT_TRUE(cache.read(pid, ProcFs::Detail::full));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    struct stat socketFile {};
    ASSERT_EQ(::fstat(listener, &socketFile), 0);

    const auto kept = cache.descriptors();
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_GE(kept.size(), cache.handleCount() + 1); // the handles and the /proc folder
    for (const int fd : kept) {
        const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
        EXPECT_EQ(target.string().rfind("/proc", 0), 0u) << target;
    }
    const auto all = ProcFs().socketInodes(::getpid());
    const auto passing = ProcFs().socketInodes(::getpid(), kept);
    EXPECT_EQ(passing, all);
    EXPECT_TRUE(std::binary_search(passing.begin(), passing.end(),
                                   static_cast<std::uint64_t>(socketFile.st_ino)));
    ::close(listener);
}

} // namespace
} // namespace varnelle::platform
