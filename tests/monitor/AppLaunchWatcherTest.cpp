#include "monitor/AppLaunchWatcher.h"

#include "FakeTimers.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <filesystem>

using namespace varnelle;
using namespace varnelle::test;
namespace fs = std::filesystem;

// Signals only when the set of programs changes between two looks, keeps looking while it
// watches and stops for good when told. Each look runs on a worker; the next is timed once
// its answer is back.
TEST(AppLaunchWatcher, SignalsWhenAProgramStartsOrQuitsAndOnlyThen)
{
    FakeTimers timers;
    std::set<std::string> programs{"/usr/bin/bash"};
    std::atomic<int> looks = 0;
    AppLaunchWatcher watcher(
        [&] {
            auto seen = programs;
            ++looks;
            return seen;
        },
        timers);
    int heard = 0;
    QObject::connect(&watcher, &AppLaunchWatcher::launchedOrQuit, [&] { ++heard; });
    // A look has answered once the next one is timed.
    const auto looked = [&] { return spinUntil([&] { return timers.activeCount() == 1; }); };
    const auto lookAfter = [&](auto by) {
        timers.advance(by);
        return looked();
    };

    watcher.start();
    EXPECT_TRUE(watcher.isWatching());
    ASSERT_TRUE(looked());
    ASSERT_TRUE(lookAfter(AppLaunchWatcher::interval));
    EXPECT_EQ(heard, 0) << "nothing changed";

    programs.insert("/usr/bin/gimp"); // started
    ASSERT_TRUE(lookAfter(AppLaunchWatcher::interval));
    EXPECT_EQ(heard, 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lookAfter(AppLaunchWatcher::interval));
    EXPECT_EQ(heard, 1) << "still open: no news";

    programs.erase("/usr/bin/gimp"); // quit
    ASSERT_TRUE(lookAfter(AppLaunchWatcher::interval));
    EXPECT_EQ(heard, 2);

    // Started and stopped while not watching: the first look after a restart is the baseline.
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    programs.insert("/usr/bin/inkscape");
    timers.advance(AppLaunchWatcher::interval * 2);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(timers.activeCount(), 0);
    watcher.start();
    watcher.start(); // a second start keeps one look
    ASSERT_TRUE(looked());
    ASSERT_TRUE(lookAfter(AppLaunchWatcher::interval));
    EXPECT_EQ(timers.activeCount(), 1);
    EXPECT_EQ(heard, 2);

    // Stopped while a look is under way: its answer is dropped and nothing is timed.
    programs.insert("/usr/bin/krita");
    const int before = looks;
    timers.advance(AppLaunchWatcher::interval);
    watcher.stop();
    ASSERT_TRUE(spinUntil([&] { return looks > before; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(timers.activeCount(), 0);
    EXPECT_EQ(heard, 2);
}

// Reads the person's processes' programs from a /proc-shaped folder; entries that are not
// processes, or whose program cannot be read, are left out.
TEST(AppLaunchWatcher, ReadsTheProgramsOfTheUsersProcesses)
{
    TempHome th;
    const fs::path proc = th.root() / "proc";
    auto process = [&](const std::string& name, const std::optional<std::string>& exe) {
        fs::create_directories(proc / name);
        if (exe)
            fs::create_symlink(*exe, proc / name / "exe");
    };
    process("101", "/usr/bin/gimp-2.10");
    process("102", "/usr/bin/gimp-2.10");
    process("230", "/opt/Tool/tool");
    process("231", std::nullopt); // a process whose program is hidden
    process("self", "/usr/bin/varnelle");
    process("12a", "/usr/bin/odd");

    EXPECT_EQ(AppLaunchWatcher::runningPrograms(proc.string()),
              (std::set<std::string>{"/opt/Tool/tool", "/usr/bin/gimp-2.10"}));
    EXPECT_TRUE(AppLaunchWatcher::runningPrograms(proc.string(), ::getuid() + 1).empty());
    EXPECT_TRUE(AppLaunchWatcher::runningPrograms((th.root() / "missing").string()).empty());
}
