#include "monitor/AppLaunchWatcher.h"
#include "monitor/OwnProcesses.h"

#include "FakeTimers.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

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

// Reads the programs of the person's own processes from a /proc-shaped folder, by the rule
// every page follows: another account's and another login's are not theirs, while what runs
// outside every login (their service manager's) serves them all. Entries that are not
// processes, or whose program cannot be read, are left out.
TEST(AppLaunchWatcher, ReadsTheProgramsOfThePersonsOwnProcesses)
{
    TempHome th;
    const fs::path proc = th.root() / "proc";
    const uid_t person = ::getuid() + 1;
    auto process = [&](const std::string& name, const std::optional<std::string>& exe, uid_t uid,
                       std::optional<int> session) {
        fs::create_directories(proc / name);
        std::ofstream(proc / name / "stat")
            << name << " (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 1000 25 0 0 0 0 0 0 0 "
            << "0 0 0 0 0 17 0 0 0\n";
        std::ofstream(proc / name / "status")
            << "Name:\tx\nUid:\t" << uid << "\t" << uid << "\t0\t0\n";
        std::ofstream(proc / name / "sessionid")
            << (session ? std::to_string(*session) : std::string("4294967295"));
        if (exe)
            fs::create_symlink(*exe, proc / name / "exe");
    };
    process("100", "/usr/bin/varnelle", person, 5); // this application
    process("101", "/usr/bin/gimp-2.10", person, 5);
    process("102", "/usr/bin/gimp-2.10", person, 5);
    process("230", "/opt/Tool/tool", person, std::nullopt); // started by their service manager
    process("231", std::nullopt, person, 5);                // a process whose program is hidden
    process("300", "/usr/bin/theirs", person + 1, 5);       // another account
    process("310", "/usr/bin/remote", person, 7);           // the person's other login
    fs::create_directories(proc / "self");
    fs::create_directories(proc / "12a");

    const platform::ProcFs fixture(proc);
    EXPECT_EQ(AppLaunchWatcher::runningPrograms(OwnProcesses(fixture, person, 100), fixture),
              (std::set<std::string>{"/opt/Tool/tool", "/usr/bin/gimp-2.10", "/usr/bin/varnelle"}));
    EXPECT_EQ(AppLaunchWatcher::runningPrograms(OwnProcesses(fixture, person + 1, 300), fixture),
              std::set<std::string>{"/usr/bin/theirs"});
    const platform::ProcFs missing(th.root() / "missing");
    EXPECT_TRUE(
        AppLaunchWatcher::runningPrograms(OwnProcesses(missing, person, 100), missing).empty());
}
