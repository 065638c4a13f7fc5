#include "platform/KeptFile.h"

#include "common/TestChild.h"
#include "platform/FixtureTree.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

using test::FixtureTree;
using test::TestChild;

std::string field(const std::string& status, const std::string& name)
{
    const auto at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return {};
    const auto start = at + name.size() + 2;
    return std::string(trimmed(status.substr(start, status.find('\n', start) - start)));
}

// The kept handle reads what the kernel says now, not what it said when it was opened: the
// thread count of this process goes up and down with a thread started and joined between
// readings.
TEST(KeptFile, AKernelFileReadTwiceThroughItsHandleGivesTodaysFigures)
{
    KeptFile status("/proc/self/status");
    const auto before = status.read();
    ASSERT_TRUE(before);
    EXPECT_TRUE(status.keepsHandle());
    const auto threads = std::stoi(field(*before, "Threads"));

    std::atomic<bool> stop = false;
    std::atomic<bool> started = false;
    std::thread extra([&] {
        started = true;
        while (!stop)
            std::this_thread::yield();
    });
    while (!started)
        std::this_thread::yield();
    const auto during = status.read();
    stop = true;
    extra.join();
    ASSERT_TRUE(during);
    EXPECT_EQ(std::stoi(field(*during, "Threads")), threads + 1);
    // A joined thread is counted until the kernel reaps it, a moment after the join returns
    // (longer on a busy machine): the count is read through the same handle until it drops.
    std::optional<std::string> after;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        after = status.read();
        if (!after || std::stoi(field(*after, "Threads")) == threads)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(std::stoi(field(*after, "Threads")), threads);
    EXPECT_TRUE(status.keepsHandle());
    // The whole file, as a fresh open reads it (only the figures that move may differ).
    const auto fresh = readTextFile("/proc/self/status");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(field(*after, "Name"), field(*fresh, "Name"));
    EXPECT_EQ(after->back(), '\n');
}

// A process's file read through a kept handle fails once the process is gone: the reader
// then tries the path again, finds nothing there and keeps no handle.
TEST(KeptFile, AHandleToAnEndedProcessIsLetGo)
{
    TestChild child("sleep");
    child.waitReady();
    KeptFile stat("/proc/" + std::to_string(child.pid()) + "/stat");
    const auto first = stat.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind(std::to_string(child.pid()) + " (", 0), 0u);
    EXPECT_TRUE(stat.keepsHandle());

    ::kill(child.pid(), SIGKILL);
    ASSERT_TRUE(child.reap(true));
    EXPECT_EQ(stat.read(), std::nullopt);
    EXPECT_FALSE(stat.keepsHandle());
}

// An ordinary file is opened for every reading: a handle kept to it would go on reading the
// file it first opened after another took its place.
TEST(KeptFile, AnOrdinaryFileReplacedBetweenReadingsIsReadAfresh)
{
    FixtureTree tree;
    const auto path = tree.write("meminfo", "MemTotal: 1 kB\n");
    KeptFile file(path);
    EXPECT_EQ(file.read(), "MemTotal: 1 kB\n");
    EXPECT_FALSE(file.keepsHandle());
    const auto replacement = tree.write("meminfo.new", "MemTotal: 2 kB\n");
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(file.read(), "MemTotal: 2 kB\n");
    std::filesystem::remove(path);
    EXPECT_EQ(file.read(), std::nullopt);
    tree.write("meminfo", "MemTotal: 3 kB\n");
    EXPECT_EQ(file.read(), "MemTotal: 3 kB\n");
}

// Files longer than the first buffer come whole, in either mode, and are cut at the limit.
TEST(KeptFile, LongFilesAreReadWholeUpToTheLimit)
{
    FixtureTree tree;
    std::string text;
    for (int line = 0; text.size() < 20000; ++line)
        text += "line " + std::to_string(line) + "\n";
    const auto path = tree.write("long", text);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        EXPECT_EQ(KeptFile(path, whole).read(), text);
        EXPECT_EQ(KeptFile(path, whole, 5000).read(), text.substr(0, 5000));
    }
    // A kernel table longer than a page: as many lines as a fresh reading finds.
    KeptFile maps("/proc/self/mountinfo", false);
    const auto kept = maps.read();
    const auto fresh = readTextFile("/proc/self/mountinfo");
    ASSERT_TRUE(kept && fresh);
    EXPECT_EQ(*kept, *fresh);
}

// A handle opened through /proc/self names the process that opened it; a child forked since
// must read its own file, not its parent's.
TEST(KeptFile, AForkedChildReadsItsOwnSelf)
{
    KeptFile status("/proc/self/status");
    const auto parent = status.read();
    ASSERT_TRUE(parent);
    ASSERT_EQ(field(*parent, "Pid"), std::to_string(::getpid()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto own = status.read();
        ::_exit(own && field(*own, "Pid") == std::to_string(::getpid()) ? 0 : 1);
    }
    int result = 0;
    ASSERT_EQ(::waitpid(child, &result, 0), child);
    EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0);
    EXPECT_EQ(field(*status.read(), "Pid"), std::to_string(::getpid()));
}

} // namespace
} // namespace varnelle::platform
