/*
 * Exercises ProcFs both through its static parsers, fed literal text, and through objects that
 * read either a FixtureTree laid out like /proc or the kernel's own. Fixture tests take their stat
 * files from statLine and rewrite files between readings of one object, so that an answer
 * remembered too long would show. Tests on the real /proc watch this process or a TestChild. Their
 * figures cannot be fixed beforehand, so they compare readings with one another, wait with
 * spinUntil for a figure to settle or move, and skip where the kernel or the user's rights do not
 * allow the check.
 */
#include "platform/ProcFs.h"

#include "common/TestChild.h"
#include "common/TestSupport.h"
#include "platform/FixtureTree.h"
#include "platform/ProcessFileCache.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <unistd.h>

namespace varnelle::platform {
namespace {

using test::FixtureTree;

// A stat line in the kernel's layout; fields after comm are numbered from 3.
std::string statLine(int pid, const std::string& comm, char state, int ppid,
                     unsigned long flags = 0, unsigned long utime = 10, unsigned long stime = 5,
                     long nice = 0, long threads = 1, unsigned long start = 1234, long rss = 50)
{
    // The name goes in unescaped, so one holding a closing parenthesis gives the same ambiguous
    // line the kernel would. The arguments land in fields 1 to 4, 9, 14, 15, 19, 20, 22 and 24.
    // The constants between them hold those positions: adding or dropping one shifts all the
    // fields after it.
    return std::to_string(pid) + " (" + comm + ") " + state + " " + std::to_string(ppid) +
           " 1 1 0 -1 " + std::to_string(flags) + " 0 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 " + std::to_string(nice) + " " +
           std::to_string(threads) + " 0 " + std::to_string(start) + " 1000000 " +
           std::to_string(rss) + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

TEST(ProcFsSystem, ProcessorTicksBootTimeAndOddStatFiles)
{
    FixtureTree tree;
    tree.write("stat", "cpu  100 5 50 800 7 1 2 3 0 0\ncpu0 50 2 25 400 3 0 1 1 0 0\n"
                       "intr 1 2\nbtime 1700000000\n");
    ProcFs proc(tree.root());
    // The figures come from the summary line, not from cpu0, whose values differ. That line has
    // ten columns and CpuTimes takes the first eight; the last two are guest time.
    EXPECT_EQ(proc.cpuTimes(), (CpuTimes{100, 5, 50, 800, 7, 1, 2, 3}));
    EXPECT_EQ(proc.bootTimeSeconds(), 1700000000);
    // Two lines of the fixture begin with cpu, but only one of them is a numbered processor.
    EXPECT_EQ(proc.processorCount(), 1);

    // An old kernel prints four columns; the rest read as zero. Garbage gives none.
    EXPECT_EQ(ProcFs::parseCpuTimes("cpu 1 2 3 4\n"), (CpuTimes{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(ProcFs::parseCpuTimes("cpu 1 2 x 4\n"), std::nullopt);
    // The label must be cpu exactly, so one core's figures cannot pass for the whole machine's.
    EXPECT_EQ(ProcFs::parseCpuTimes("cpu0 1 2 3 4\n"), std::nullopt);
    EXPECT_EQ(ProcFs::parseCpuTimes(""), std::nullopt);

    // A root folder that does not exist is no error when the reader is made; the reading just
    // comes back empty.
    EXPECT_EQ(ProcFs(tree.root() / "missing").cpuTimes(), std::nullopt);
}

TEST(ProcFsSystem, MemoryUsedIsTotalMinusAvailable)
{
    FixtureTree tree;
    tree.write("meminfo", "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                          "MemAvailable:    6000000 kB\nBuffers:          100000 kB\n"
                          "Cached:          2000000 kB\nSwapTotal:       2000000 kB\n"
                          "SwapFree:        1500000 kB\nZswap:             20000 kB\n"
                          "Zswapped:          80000 kB\nHugePages_Total:       0\n");
    const auto info = ProcFs(tree.root()).memInfo();
    ASSERT_TRUE(info);
    // Sizes are held in bytes while the file gives kB. The LL matters here: 16000000 * 1024 is
    // more than a 32-bit int can hold.
    EXPECT_EQ(info->memTotal, 16000000LL * 1024);
    // 16000000 - 6000000 = 10000000 kB. MemFree, at 1000000 kB, plays no part once MemAvailable is
    // there.
    EXPECT_EQ(info->usedBytes(), 10000000LL * 1024);
    EXPECT_EQ(info->swapTotal, 2000000LL * 1024);
    EXPECT_EQ(info->swapFree, 1500000LL * 1024);
    // Zswap and Zswapped share their first letters, so the name must match as a whole: 20000 kB is
    // wanted here, not 80000.
    EXPECT_EQ(info->zswap, 20000LL * 1024);

    // Without MemAvailable (kernels before 3.14): free + buffers + cached count as available.
    const auto old = ProcFs::parseMemInfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\n"
                                          "Cached: 250 kB\n");
    ASSERT_TRUE(old);
    // 100 + 50 + 250 = 400 kB count as available, which leaves 600 of the 1000 kB in use.
    EXPECT_EQ(old->usedBytes(), 600 * 1024);
    // An odd value is skipped, not guessed; without MemTotal there is no reading.
    const auto odd = ProcFs::parseMemInfo("MemTotal: 1000 kB\nMemAvailable: lots kB\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->memAvailable, std::nullopt);
    // This text has no MemFree, Buffers or Cached to fall back on either, so the use is unknown
    // rather than zero or the whole total.
    EXPECT_EQ(odd->usedBytes(), std::nullopt);
    EXPECT_EQ(ProcFs::parseMemInfo("MemFree: 100 kB\n"), std::nullopt);
    // Available above total (a racing read) never gives negative use.
    EXPECT_EQ(ProcFs::parseMemInfo("MemTotal: 10 kB\nMemAvailable: 12 kB\n")->usedBytes(), 0);
}

TEST(ProcFsSystem, MemoryPressureStallWhereThereIsOne)
{
    FixtureTree tree;
    tree.write("pressure/memory", "some avg10=12.50 avg60=3.00 avg300=1.00 total=123\n"
                                  "full avg10=4.25 avg60=1.00 avg300=0.10 total=45\n");
    // Only the ten-second averages are kept, first the one from the some line, then the one from
    // the full line.
    EXPECT_EQ(ProcFs(tree.root()).memoryStall(), (MemoryStall{12.5, 4.25}));
    EXPECT_EQ(ProcFs(tree.root() / "nothing").memoryStall(), std::nullopt);
    // A nan must not come through as a figure, since it does not even equal itself.
    EXPECT_EQ(ProcFs::parseMemoryStall("some avg10=nan avg60=0\n"), std::nullopt);
    // The some line is required: a full line alone gives no reading.
    EXPECT_EQ(ProcFs::parseMemoryStall("full avg10=1.00\n"), std::nullopt);
    // The full line may be missing and then reads as zero. No stall at all is still a reading,
    // distinct from having none.
    EXPECT_EQ(ProcFs::parseMemoryStall("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"),
              (MemoryStall{0, 0}));
}

TEST(ProcFsProcess, StatSurvivesParenthesesAndSpacesInTheName)
{
    // Ending the name at the first closing parenthesis would give "we (ird" and take the n of
    // "name" for the state. Only the last parenthesis in the line closes the name.
    const auto stat =
        ProcFs::parseStat(statLine(42, "we (ird) name)", 'S', 7, 0, 300, 200, 5, 3, 98765, 1200));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pid, 42);
    EXPECT_EQ(stat->comm, "we (ird) name)");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->ppid, 7);
    EXPECT_EQ(stat->userTicks, 300u);
    EXPECT_EQ(stat->systemTicks, 200u);
    EXPECT_EQ(stat->nice, 5);
    EXPECT_EQ(stat->threadCount, 3);
    EXPECT_EQ(stat->startTicks, 98765u);
    EXPECT_EQ(stat->residentPages, 1200);
    // No argument of statLine sets these three; they come from the constants it writes into its
    // lines.
    EXPECT_EQ(stat->image, (ProgramImage{1, 1, 0}));
    EXPECT_FALSE(stat->isKernelThread());
    EXPECT_FALSE(stat->isZombie());

    EXPECT_TRUE(
        ProcFs::parseStat(statLine(9, "kworker/0:1", 'I', 2, 0x00208040))->isKernelThread());
    EXPECT_TRUE(ProcFs::parseStat(statLine(9, "z", 'Z', 1))->isZombie());
    // The name is well formed here, but the line stops after six fields, before the times and the
    // start. It is refused whole instead of being filled up with zeros.
    EXPECT_EQ(ProcFs::parseStat("42 (cut short) S 1 2 3"), std::nullopt);
    EXPECT_EQ(ProcFs::parseStat("42 no parens S 1"), std::nullopt);
    EXPECT_EQ(ProcFs::parseStat(""), std::nullopt);
}

TEST(ProcFsProcess, FixtureProcessReadsEveryFile)
{
    FixtureTree tree;
    tree.write("314/stat", statLine(314, "editor", 'R', 1, 0, 10, 5, 0, 1, 5555, 250));
    tree.write("314/status", "Name:\teditor\nUmask:\t0022\nState:\tR (running)\nPPid:\t1\n"
                             "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
                             "VmRSS:\t    1000 kB\nRssAnon:\t     600 kB\nRssShmem:\t 20 kB\n"
                             "VmSwap:\t      8 kB\n");
    tree.write("314/schedstat", "123456789 1000 7\n");
    tree.write("314/cgroup", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                             "app-gnome-org.gnome.TextEditor-3141.scope\n");
    // The array keeps the NULs between the arguments, where a string made from the bare pointer
    // would stop after the first. sizeof also counts the literal's own terminator, which becomes
    // the final NUL of the file.
    const char cmdline[] = "/usr/bin/editor\0--new-window\0file with space.txt";
    tree.write("314/cmdline", std::string(cmdline, sizeof cmdline)); // ends with one NUL
    tree.link("314/exe", "/usr/bin/editor (deleted)");
    tree.link("314/fd/0", "/dev/null");
    // Such a target names no file that could be opened; the text of the link is what carries the
    // inode number.
    tree.link("314/fd/5", "socket:[4242]");
    tree.link("314/fd/6", "socket:[17]");
    tree.link("314/fd/7", "pipe:[99]");
    tree.mkdir("314/task/314");
    tree.mkdir("314/task/316");
    tree.write("314/root/.flatpak-info", "[Application]\nname=org.gnome.TextEditor\nruntime=x\n");
    tree.mkdir("self");
    tree.mkdir("sys");
    tree.write("2718/stat", "garbage");

    ProcFs proc(tree.root());
    // The listing goes by folder names alone: self and sys drop out, while 2718 stays although its
    // stat is garbage. A pid from this list may therefore still give no reading.
    EXPECT_EQ(proc.processIDs(), (std::vector<pid_t>{314, 2718}));
    const auto reading = proc.readProcess(314);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->stat.comm, "editor");
    EXPECT_EQ(reading->stat.residentPages, 250);
    EXPECT_EQ(reading->uid, 1000u);
    EXPECT_EQ(reading->schedRuntimeNanoseconds, 123456789u);
    // This level of detail leaves the owner out but still brings the scheduler's run time.
    const auto timesOnly = proc.readProcess(314, ProcFs::Detail::timesOnly);
    ASSERT_TRUE(timesOnly);
    EXPECT_EQ(timesOnly->uid, std::nullopt);
    EXPECT_EQ(timesOnly->schedRuntimeNanoseconds, 123456789u);
    // The scheduler's figure is the leading thread's alone: not read once there are more.
    tree.write("314/stat", statLine(314, "editor", 'R', 1, 0, 10, 5, 0, 4, 5555, 250));
    // The schedstat file is still in place; the thread count of 4 in the new stat is what rules it
    // out.
    EXPECT_EQ(proc.readProcess(314)->schedRuntimeNanoseconds, std::nullopt);
    EXPECT_EQ(proc.readProcess(314)->uid, 1000u);

    const auto status = proc.status(314);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->rssAnonBytes, 600 * 1024);
    EXPECT_EQ(status->vmSwapBytes, 8 * 1024);
    EXPECT_EQ(proc.cgroupPath(314)->substr(0, 11), "/user.slice");
    EXPECT_EQ(proc.commandLine(314),
              (std::vector<std::string>{"/usr/bin/editor", "--new-window", "file with space.txt"}));
    // The kernel adds " (deleted)" to the link once the program's file has been removed or
    // replaced; the path comes back without it.
    EXPECT_EQ(proc.executablePath(314), "/usr/bin/editor");
    // Sorted by number, not by descriptor: fd 5 holds 4242 and fd 6 holds 17. The links to
    // /dev/null and to the pipe are passed over.
    EXPECT_EQ(proc.socketInodes(314), (std::vector<std::uint64_t>{17, 4242}));
    // Outside the kernel's process file system the open files are the fd folder's entries.
    EXPECT_EQ(proc.openFileCount(314), std::size_t{4});
    EXPECT_EQ(proc.threadIDs(314), (std::vector<pid_t>{314, 316}));
    // The file is reached through the process's own root folder, because a sandboxed program sees
    // a different file tree from the reader's.
    EXPECT_EQ(proc.flatpakAppID(314), "org.gnome.TextEditor");

    // A process that vanished, or whose files hold nonsense, reads as nothing.
    EXPECT_EQ(proc.readProcess(2718), std::nullopt);
    EXPECT_EQ(proc.readProcess(999), std::nullopt);
    EXPECT_TRUE(proc.commandLine(999).empty());
    EXPECT_EQ(proc.executablePath(999), std::nullopt);
    EXPECT_TRUE(proc.socketInodes(999).empty());
    // The lists above come back empty for a missing process, but a count has to tell "unknown"
    // from "no open files".
    EXPECT_EQ(proc.openFileCount(999), std::nullopt);
}

TEST(ProcFsProcess, TheKernelsCountOfOpenFilesFollowsThemWithoutAListing)
{
    const platform::ProcFs proc;
    const auto before = proc.openFileCount(::getpid());
    if (!before)
        GTEST_SKIP() << "this kernel does not count a process's open files (before Linux 6.2)";
    // Any open descriptor would do for the copy; standard input is used, so it must not be closed
    // when the test runs.
    const int extra = ::dup(0);
    ASSERT_GE(extra, 0);
    // The exact figure holds only while nothing else in this process opens or closes a file
    // between the readings.
    EXPECT_EQ(proc.openFileCount(::getpid()), *before + 1);
    ::close(extra);
    EXPECT_EQ(proc.openFileCount(::getpid()), *before);
}

TEST(ProcFsProcess, OwnerIsReadAgainForAReusedPidOrChangedIds)
{
    FixtureTree tree;
    const auto uidLine = [](const std::string& uid) {
        return "Name:\tx\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n";
    };
    tree.write("400/stat", statLine(400, "x", 'S', 1, 0, 10, 5, 0, 1, 100));
    tree.write("400/status", uidLine("1000"));
    ProcFs proc(tree.root());
    // The same ProcFs serves all the readings of this test, so an owner remembered wrongly would
    // show up below as 1000.
    EXPECT_EQ(proc.readProcess(400, ProcFs::Detail::owner)->uid, 1000u);

    // Another process now holds the pid: it started later and belongs to someone else.
    tree.write("400/stat", statLine(400, "x", 'S', 1, 0, 10, 5, 0, 1, 200));
    // The pid is still 400 and only the start time moved, from 100 to 200: it takes both to tell
    // one process from another.
    tree.write("400/status", uidLine("0"));
    EXPECT_EQ(proc.readProcess(400, ProcFs::Detail::owner)->uid, 0u);

    // The same process dropped to another user: the kernel hands its directory over, while
    // the files in it stay root's when the drop made the process undumpable.
    if (::geteuid() == 0) {
        // The start time stays at 200, so it cannot reveal this change; the new owner of the
        // folder can. Giving a folder to another user takes root, hence the condition.
        tree.write("400/status", uidLine("65534"));
        ASSERT_EQ(::chown((tree.root() / "400").c_str(), 65534, 65534), 0);
        EXPECT_EQ(proc.readProcess(400, ProcFs::Detail::owner)->uid, 65534u);
    }
}

TEST(ProcFsProcess, SmallParsersRejectOddInput)
{
    // A process that rewrote its arguments may drop the final NUL.
    EXPECT_EQ(ProcFs::parseCommandLine(std::string("a\0b", 3)),
              (std::vector<std::string>{"a", "b"}));
    // An empty file, as kernel threads have, means no arguments, not one empty argument.
    EXPECT_TRUE(ProcFs::parseCommandLine("").empty());
    EXPECT_EQ(ProcFs::parseSocketLink("socket:[123]"), 123u);
    EXPECT_EQ(ProcFs::parseSocketLink("socket:[]"), std::nullopt);
    EXPECT_EQ(ProcFs::parseSocketLink("anon_inode:[eventfd]"), std::nullopt);
    // Lines of the older hierarchies name their controllers; only the one beginning with 0:: gives
    // the unified path, wherever it stands in the file.
    EXPECT_EQ(ProcFs::parseUnifiedCgroup("12:cpu:/a\n0::/b.scope\n"), "/b.scope");
    EXPECT_EQ(ProcFs::parseUnifiedCgroup("12:cpu:/a\n"), std::nullopt);
    // Both sections have a name key, so the parser must keep track of the section it is in and not
    // take the first match.
    EXPECT_EQ(ProcFs::parseFlatpakInfoName("[Instance]\nname=wrong\n[Application]\nname=org.x.Y\n"),
              "org.x.Y");
    EXPECT_EQ(ProcFs::parseFlatpakInfoName("[Runtime]\nname=org.x.Y\n"), std::nullopt);
    // An unreadable Uid costs only that field, whereas a text without a Name line is refused
    // altogether.
    const auto status = ProcFs::parseStatus("Name:\tx\nUid:\tbogus\n");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->realUid, std::nullopt);
    EXPECT_EQ(ProcFs::parseStatus("Uid:\t1\t1\t1\t1\n"), std::nullopt);

    // schedstat: run time, wait time, run count; statm: size, resident, ...
    EXPECT_EQ(ProcFs::parseSchedstat("123456 789 42\n"), 123456u);
    // Leading blanks and tabs are accepted. The pair holds the first and third words, run time and
    // run count.
    EXPECT_EQ(ProcFs::parseSchedstatRuns("  123456\t789 42\n"),
              (std::pair<std::uint64_t, std::uint64_t>{123456, 42}));
    EXPECT_EQ(ProcFs::parseStatm("5000 1200 300 1 0 900 0\n"), 1200);
    EXPECT_EQ(ProcFs::parseSchedstatRuns("12 x 3"),
              (std::pair<std::uint64_t, std::uint64_t>{12, 3})); // the wait time is not read
    // With two words the run count is missing; the wait time must not slide into its place.
    EXPECT_EQ(ProcFs::parseSchedstatRuns("12 3"), std::nullopt);
    EXPECT_EQ(ProcFs::parseSchedstatRuns("x 1 2"), std::nullopt);
    EXPECT_EQ(ProcFs::parseSchedstat(""), std::nullopt);
    EXPECT_EQ(ProcFs::parseStatm("12"), std::nullopt);
    EXPECT_EQ(ProcFs::parseStatm("12 -5"), std::nullopt);
    EXPECT_EQ(ProcFs::parseStatmShared("5000 1200 300 1 0 900 0\n"), 300);
    EXPECT_EQ(ProcFs::parseStatmShared("5000 1200"), std::nullopt);
    EXPECT_EQ(ProcFs::parseStatmShared("5000 1200 -1"), std::nullopt);
    EXPECT_EQ(ProcFs::parseSchedstat("x 1"), std::nullopt);
    // Words are counted from 0 and a run of blanks separates only once, so word 2 is c and not b.
    // Asking past the last word gives an empty one, not an error.
    EXPECT_EQ(nthWord("a  b\tc\n", 2), "c");
    EXPECT_EQ(nthWord("a b", 2), "");
}

// The mapped files of a maps file: the path after the five fixed fields, a line break in a
// name written as \012; deleted files, anonymous and named kernel areas left out.
TEST(ProcFsProcess, MappedPathsAreReadFromTheMapsFile)
{
    // The doubled backslash puts the four characters \012 into the text, as the kernel writes
    // them; a real line break there would split the entry in two.
    const std::string maps =
        "55d0c0a00000-55d0c0a02000 r--p 00000000 fd:01 1234        /usr/bin/java\n"
        "7f00aa000000-7f00aa008000 rw-s 00000000 fd:01 5678        /tmp/hsperfdata_ana/4242\n"
        "7f00ab000000-7f00ab001000 r--p 00000000 fd:01 91          /tmp/my file (1).dat\n"
        "7f00ac000000-7f00ac001000 r--p 00000000 fd:01 92          /tmp/line\\012break\n"
        "7f00ad000000-7f00ad001000 r--p 00000000 fd:01 93          /tmp/gone.so (deleted)\n"
        "7f00ae000000-7f00ae021000 rw-p 00000000 00:00 0           [heap]\n"
        "7f00af000000-7f00af021000 rw-p 00000000 00:00 0 \n"
        "7f00b0000000-7f00b0001000 r--p 00000000 fd:01 1234        /usr/bin/java\n"
        "short line\n"
        "7f00b1000000-7f00b1001000 r--p 00000000 fd:01 95          /tmp/no-newline-at-end";
    // The paths come back sorted and without repeats: java is mapped twice but listed once. The
    // short line is skipped without ending the scan, the last line counts without its line break,
    // and the "(1)" in a name is not mistaken for the deleted mark.
    EXPECT_EQ(ProcFs::parseMappedPaths(maps),
              (std::vector<std::string>{"/tmp/hsperfdata_ana/4242", "/tmp/line\nbreak",
                                        "/tmp/my file (1).dat", "/tmp/no-newline-at-end",
                                        "/usr/bin/java"}));
    EXPECT_TRUE(ProcFs::parseMappedPaths("").empty());
}

TEST(ProcFsReal, OwnerFollowsARootProcessThatDropsToAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop a child to nobody";
    constexpr uid_t kNobody = 65534;
    test::TestChild child("drop-on-usr1:" + std::to_string(kNobody));
    child.waitReady();
    ProcFs proc;
    ProcessFileCache cache(proc);
    // If the cache opened the files anew for each reading, its half of this test would say nothing
    // about handles opened before the drop.
    ASSERT_TRUE(cache.keepsHandles());
    // Both readers must see root first, so that a remembered owner would differ from the one
    // expected after the drop.
    EXPECT_EQ(proc.readProcess(child.pid(), ProcFs::Detail::owner)->uid, 0u);
    EXPECT_EQ(cache.read(child.pid(), ProcFs::Detail::owner)->uid, 0u);

    // The drop makes the process undumpable, which leaves the files under /proc/<pid> with
    // root; only the directory follows the new ids.
    ASSERT_EQ(::kill(child.pid(), SIGUSR1), 0);
    // kill returns before the child has acted on the signal. Its answer marks the point from which
    // the new ids must be seen.
    ASSERT_EQ(child.readLine(), "dropped");
    EXPECT_EQ(proc.readProcess(child.pid(), ProcFs::Detail::owner)->uid, kNobody);
    EXPECT_EQ(proc.readProcess(child.pid(), ProcFs::Detail::full)->uid, kNobody);
    EXPECT_EQ(cache.read(child.pid(), ProcFs::Detail::owner)->uid, kNobody);
}

TEST(ProcFsReal, ReadsThisProcess)
{
    ProcFs proc;
    const auto self = proc.readProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->stat.pid, ::getpid());
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_GT(self->stat.residentPages, 0);
    EXPECT_TRUE(proc.cpuTimes());
    EXPECT_TRUE(proc.memInfo() && proc.memInfo()->usedBytes());
    const auto ids = proc.processIDs();
    // A listing of the real /proc has to include the process that asks for it.
    EXPECT_NE(std::find(ids.begin(), ids.end(), ::getpid()), ids.end());
}

// Each thread's run counts: a thread blocked in a read shows the same ones reading after
// reading, moves them on once it runs, and is gone from the list once it ended.
TEST(ProcFsReal, ThreadRunsFollowEachThreadOfThisProcess)
{
    const ProcFs proc;
    // One pipe carries wake-ups to the thread and the other its answer, so the test knows when the
    // thread has run without relying on sleeps.
    int wake[2];
    int answer[2];
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::pipe(answer), 0);
    std::atomic<pid_t> tid{0};
    // Blocks in a read, answers once woken, and blocks again until woken to end.
    std::thread waiter([&] {
        // The kernel's thread id is needed here, as the readings are keyed by it; std::thread's
        // own id would not match.
        tid = static_cast<pid_t>(::gettid());
        char byte = 0;
        (void)!::read(wake[0], &byte, 1);
        (void)!::write(answer[1], &byte, 1);
        (void)!::read(wake[0], &byte, 1);
    });
    const auto wakeIt = [&] {
        const char byte = 1;
        return ::write(wake[1], &byte, 1) == 1;
    };
    // Gives nothing both when the reading failed and when the thread is not in it. Until the
    // thread has stored its id, tid is 0 and matches no entry.
    const auto entryOf = [&](const std::optional<std::vector<ProcFs::ThreadRuns>>& runs)
        -> std::optional<ProcFs::ThreadRuns> {
        if (runs)
            for (const auto& thread : *runs)
                if (thread.tid == tid)
                    return thread;
        return std::nullopt;
    };
    // Blocked in its read: its statistics stay as they are.
    EXPECT_TRUE(test::spinUntil([&] {
        // Two equal readings in a row show that the thread has settled in its read; before that it
        // may still be starting. The check on first is needed because two missing entries would
        // compare equal as well.
        const auto first = entryOf(proc.threadRuns(::getpid()));
        return first && first == entryOf(proc.threadRuns(::getpid()));
    }));
    const auto all = proc.threadRuns(::getpid());
    const auto blocked = entryOf(all);
    EXPECT_TRUE(blocked && blocked->runtime > 0);
    EXPECT_TRUE(all && std::is_sorted(all->begin(), all->end(),
                                      [](const auto& a, const auto& b) { return a.tid < b.tid; }));
    // The leading thread's id equals the pid, so it must be in the list beside the extra one.
    EXPECT_TRUE(all && std::any_of(all->begin(), all->end(),
                                   [](const auto& thread) { return thread.tid == ::getpid(); }));

    char byte = 0;
    // The answer can only arrive if the thread ran after the blocked reading was taken, so the run
    // count below must be strictly higher.
    EXPECT_TRUE(wakeIt() && ::read(answer[0], &byte, 1) == 1); // it ran
    const auto ran = entryOf(proc.threadRuns(::getpid()));
    EXPECT_TRUE(ran && blocked && ran->runs > blocked->runs);
    // The second byte releases the thread's last read. Without it the join would wait forever.
    EXPECT_TRUE(wakeIt());
    waiter.join();
    EXPECT_FALSE(entryOf(proc.threadRuns(::getpid())));
    // No such process gives no list at all, not an empty one.
    EXPECT_EQ(proc.threadRuns(-1), std::nullopt);
    // Closed only after the join, since the thread uses these pipes until it ends.
    for (const int fd : {wake[0], wake[1], answer[0], answer[1]})
        ::close(fd);
}

// The machine-wide files are read again and again through handles kept open, shared by copies
// of the reader: every reading is today's. This process's own work moves the processor ticks,
// and its resident memory grows with pages it touches.
TEST(ProcFsReal, RepeatedReadingsAreFresh)
{
    const ProcFs proc;
    const ProcFs copy = proc;
    // Adds up only the columns for work done, leaving out idle and waiting time.
    const auto busy = [](const CpuTimes& t) { return t.user + t.system + t.nice; };
    const auto before = proc.cpuTimes();
    ASSERT_TRUE(before);
    // Ticks advance in coarse steps, so the next reading may well equal the first. The baseline
    // came from the original and these readings come through the copy, which must not be stuck at
    // older figures.
    EXPECT_TRUE(test::spinUntil([&] {
        const auto now = copy.cpuTimes();
        return now && busy(*now) > busy(*before);
    }));

    const auto rss = [&] {
        const auto status = proc.selfStatus();
        // A missing status or figure counts as 0, which the assertion on rssBefore then catches.
        return status ? status->vmRssBytes.value_or(0) : 0;
    };
    const auto rssBefore = rss();
    ASSERT_GT(rssBefore, 0);
    std::vector<char> touched(64 << 20);
    // Memory counts as resident only once it is touched; one write every 4096 bytes reaches each
    // page of that size.
    for (std::size_t i = 0; i < touched.size(); i += 4096)
        touched[i] = 1;
    // Asks for 48 of the 64 MiB, which leaves room for other changes in the process's memory
    // between the two readings.
    EXPECT_GE(rss(), rssBefore + (48 << 20));
    // Reads the buffer after the measurement, so the writes above have a use and the memory is
    // still held while rss() runs.
    EXPECT_EQ(touched[4096], 1);
    EXPECT_EQ(proc.memInfo().has_value(), copy.memInfo().has_value());
}

} // namespace
} // namespace varnelle::platform
