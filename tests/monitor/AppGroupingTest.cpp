#include "core/process/ProcessRoleClassifier.h"
#include "core/process/ProtectedProcess.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/OwnProcesses.h"
#include "monitor/PerformanceCards.h"
#include "monitor/VitalsError.h"
#include "monitor/WindowCloser.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnelle {
namespace {

using test::FixtureTree;

constexpr uid_t kPerson = 1000;
constexpr int kSelf = 424242;

// A machine in two fixture trees: installed programs with their desktop entries, and /proc.
class FixtureMachine {
public:
    FixtureMachine()
    {
        editor = program("opt/editor/editor");
        editorHelper = program("opt/editor/editor-helper");
        languageServer = program("usr/bin/langserver");
        browser = program("opt/browser/browser");
        files.write("share/applications/editor.desktop",
                    "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor + " %F\n");
        files.write("share/applications/org.example.Browser.desktop",
                    "[Desktop Entry]\nType=Application\nName=Chromium Fixture\nExec=" + browser +
                        " %U\n");
        proc.write("stat", "cpu 1 1 1 1\nbtime 1700000000\n");
    }

    std::string program(const std::string& relative) const
    {
        const auto path = files.write(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    void process(int pid, int ppid, const std::string& comm, const std::string& exe,
                 long residentPages, std::vector<std::string> args = {}, uid_t uid = kPerson,
                 unsigned long start = 100) const
    {
        const auto dir = std::to_string(pid) + "/";
        proc.write(dir + "stat",
                   std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) +
                       " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(start) + " 1000 " +
                       std::to_string(residentPages) + " 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n");
        proc.write(dir + "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t" +
                                       std::to_string(uid) + "\t0\t0\n");
        std::string cmdline;
        for (const auto& arg : args)
            cmdline += arg + '\0';
        proc.write(dir + "cmdline", cmdline);
        std::filesystem::remove(proc.root() / (dir + "exe"));
        proc.link(dir + "exe", exe);
    }

    // What the process's statm says: its resident pages, of which `sharedPages` map files or
    // shared memory.
    void memory(int pid, long residentPages, long sharedPages) const
    {
        proc.write(std::to_string(pid) + "/statm", "4000 " + std::to_string(residentPages) + " " +
                                                       std::to_string(sharedPages) +
                                                       " 10 0 100 0\n");
    }

    // The login session (the kernel's audit session id; none writes its "unset" value) and
    // the display of the process's environment (none: no display variable).
    void login(int pid, std::optional<std::uint32_t> session,
               std::optional<std::string> display) const
    {
        const auto dir = std::to_string(pid) + "/";
        proc.write(dir + "sessionid", session ? std::to_string(*session) : "4294967295");
        using namespace std::string_literals;
        proc.write(dir + "environ",
                   "HOME=/home/x\0"s + (display ? "DISPLAY=" + *display + "\0"s : ""s));
    }

    // A kernel thread: the kernel's thread flag, started by kthreadd, no program, no memory.
    void kernelThread(int pid, const std::string& comm, unsigned long start = 5) const
    {
        const auto dir = std::to_string(pid) + "/";
        proc.write(dir + "stat",
                   std::to_string(pid) + " (" + comm + ") I " + std::to_string(pid == 2 ? 0 : 2) +
                       " 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(start) +
                       " 0 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n");
        proc.write(dir + "status", "Name:\t" + comm + "\nUid:\t0\t0\t0\t0\nKthread:\t1\n");
        proc.write(dir + "cmdline", "");
    }

    std::shared_ptr<LinuxProcessSampler> sampler()
    {
        LinuxProcessSampler::Options options;
        options.proc = platform::ProcFs(proc.root());
        options.policy = TerminationPolicy{person, kSelf, {}};
        options.clock = [this] { return now; };
        options.wait = [this](std::chrono::milliseconds, std::stop_token) { now += 0.25; };
        return std::make_shared<LinuxProcessSampler>(options);
    }
    LinuxAppGrouping grouping()
    {
        LinuxProcessSampler::Options options;
        options.proc = platform::ProcFs(proc.root());
        options.policy = TerminationPolicy{person, kSelf, {}};
        options.clock = [this] { return now; };
        options.wait = [this](std::chrono::milliseconds, std::stop_token) { now += 0.25; };
        const auto sampler = std::make_shared<LinuxProcessSampler>(options);
        const auto apps = files.root() / "share/applications";
        resolver = std::make_shared<LinuxProcessIdentityResolver>(
            platform::ProcFs(proc.root()),
            [apps] { return ApplicationIndex({apps}, "/usr/bin:/bin"); },
            TerminationPolicy{person, kSelf, {}});
        const auto controller = std::make_shared<LinuxProcessController>(
            sampler, platform::ProcessControl(platform::ProcFs(proc.root())));
        return LinuxAppGrouping(sampler, resolver, controller);
    }

    FixtureTree files;
    FixtureTree proc;
    std::string editor, editorHelper, languageServer, browser;
    std::shared_ptr<LinuxProcessIdentityResolver> resolver;
    double now = 10;
    // The account the application runs as; its own process is kSelf.
    uid_t person = kPerson;
};

const AppProcessGroup& groupWithID(const std::vector<AppProcessGroup>& groups,
                                   const std::string& id)
{
    for (const auto& group : groups)
        if (group.id == id)
            return group;
    throw std::runtime_error("no group " + id);
}

TEST(LinuxAppGrouping, GroupsByDesktopEntryWithMainProcessAndNotes)
{
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 500, {machine.editor, "notes.txt"});
    machine.process(101, 100, "editor-helper", machine.editorHelper, 50);
    machine.process(102, 100, "langserver", machine.languageServer, 80,
                    {"langserver", "/x/tsserver.js"});
    machine.process(103, 1, "pipewire", "/usr/bin/pipewire", 20);
    // A second, unrelated pipewire: the group has no one process the others descend from.
    machine.process(105, 1, "pipewire", "/usr/bin/pipewire", 5);
    machine.process(104, 1, "sshd", "/usr/sbin/sshd", 10, {"sshd: secret"}, 0);
    machine.process(200, 1, "browser", machine.browser, 100, {machine.browser});
    for (int i = 0; i < 24; ++i)
        machine.process(201 + i, 200, "browser", machine.browser, 200 + i,
                        {machine.browser, "--type=renderer"});
    auto grouping = machine.grouping();

    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    ASSERT_EQ(groups.size(), 3u); // root's sshd is none of the person's applications
    EXPECT_EQ(groups[0].id, "org.example.Browser"); // heaviest first

    const auto& browser = groups[0];
    EXPECT_EQ(browser.appName, "Chromium Fixture");
    EXPECT_EQ(browser.totalProcessCount, 25);
    ASSERT_EQ(browser.processes.size(), 21u); // the 20 heaviest, then the main process
    EXPECT_EQ(browser.processes.back().pid, 200);
    // The main process keeps the role the classifier gives its program.
    EXPECT_EQ(browser.processes.back().role,
              ProcessRoleClassifier::classify(machine.browser, {machine.browser}, true).role);
    EXPECT_EQ(browser.processes.front().role, ProcessRole::browserTab);
    EXPECT_EQ(browser.mainPID, 200);
    EXPECT_TRUE(browser.isTerminable);
    const auto pageSize = platform::ProcFs::pageSize();
    std::int64_t expectedMemory = 100 * pageSize;
    for (int i = 0; i < 24; ++i)
        expectedMemory += (200 + i) * pageSize;
    EXPECT_EQ(browser.memoryBytes, expectedMemory);
    ASSERT_TRUE(browser.note);
    EXPECT_NE(browser.note->find("Each tab process is a real, separately-stoppable page"),
              std::string::npos);
    EXPECT_NE(browser.note->find("Showing the 20 heaviest of 25 processes."), std::string::npos);

    const auto& editor = groupWithID(groups, "editor");
    EXPECT_EQ(editor.appName, "Editor");
    EXPECT_EQ(editor.mainPID, 100);
    EXPECT_EQ(editor.totalProcessCount, 3);
    EXPECT_EQ(editor.note,
              "1 of these runs outside the app's package and is counted here because this app "
              "started it.");
    const auto& server = *std::find_if(editor.processes.begin(), editor.processes.end(),
                                       [](const auto& p) { return p.pid == 102; });
    EXPECT_EQ(server.role, ProcessRole::languageServer);
    EXPECT_EQ(server.detail, "TypeScript");
    EXPECT_EQ(server.commandLine, "langserver /x/tsserver.js");
    EXPECT_TRUE(server.isBackground);
    EXPECT_EQ(server.priority, ProcessPriority::normal);

    const auto& audio = groupWithID(groups, "proc:pipewire");
    EXPECT_EQ(audio.appName, "Audio");
    EXPECT_EQ(audio.mainPID, std::nullopt);
    EXPECT_FALSE(audio.isTerminable);
    try {
        grouping.quitApp(audio);
        FAIL();
    } catch (const VitalsError& error) {
        EXPECT_EQ(error.description(), "Couldn't find Audio's main process, so Varnelle won't "
                                       "guess which one to quit. Stop an individual process "
                                       "instead.");
    }
    EXPECT_THROW(grouping.forceQuitApp(audio), VitalsError);

    const auto all = grouping.appProcessGroups(100, ProcessSort::cpu, {});
    EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                             [](const auto& group) { return group.id == "proc:sshd"; }));

    EXPECT_TRUE(grouping.appProcessGroups(0, ProcessSort::cpu, {}).empty());
}

// The memory watch's sweep reads the process list once: no quarter second of processor
// measurement, no rows. Its groups are the listing's own by id, name, memory and order.
TEST(LinuxAppGrouping, AMemorySweepGivesTheListingsGroupsFromOneReading)
{
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 500, {machine.editor});
    machine.process(102, 100, "langserver", machine.languageServer, 80, {"langserver"});
    machine.process(103, 1, "pipewire", "/usr/bin/pipewire", 20);
    machine.process(104, 1, "sshd", "/usr/sbin/sshd", 9000, {"sshd"}, 0);
    machine.process(200, 1, "browser", machine.browser, 100, {machine.browser});
    for (int i = 0; i < 24; ++i)
        machine.process(201 + i, 200, "browser", machine.browser, 200 + i,
                        {machine.browser, "--type=renderer"});
    machine.memory(201, 400, 300);
    auto grouping = machine.grouping();

    for (const int limit : {10, 2, 0}) {
        SCOPED_TRACE(limit);
        const double before = machine.now;
        const auto swept = grouping.appMemoryGroups(limit, {});
        EXPECT_EQ(machine.now, before) << "waited to measure the processor";
        const auto listed = grouping.appProcessGroups(limit, ProcessSort::memory, {});
        ASSERT_EQ(swept.size(), listed.size());
        for (std::size_t i = 0; i < swept.size(); ++i) {
            EXPECT_EQ(swept[i].id, listed[i].id);
            EXPECT_EQ(swept[i].appName, listed[i].appName);
            EXPECT_EQ(swept[i].memoryBytes, listed[i].memoryBytes);
            EXPECT_EQ(swept[i].totalProcessCount, listed[i].totalProcessCount);
        }
    }
    EXPECT_EQ(grouping.appMemoryGroups(10, {}).size(), 3u); // root's sshd is no application
}

// Two instances of one application, the first root's: the application is the person's own
// instance alone, which can be quit (the other instance is never signalled).
TEST(LinuxAppGrouping, OfSeveralInstancesThePersonsOwnIsTheMainProcess)
{
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 50, {machine.editor}, 0);
    machine.process(110, 1, "editor", machine.editor, 50, {machine.editor});
    machine.process(111, 110, "editor-helper", machine.editorHelper, 10);
    auto grouping = machine.grouping();
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    const auto& editor = groupWithID(groups, "editor");
    EXPECT_EQ(editor.totalProcessCount, 2);
    EXPECT_EQ(editor.mainPID, 110);
    EXPECT_TRUE(editor.isTerminable);
}

// A program with no desktop entry (xclock) is quit as a whole exactly when its process may be
// stopped on its own: its main process is the one the rest of its group descends from.
TEST(LinuxAppGrouping, AProgramWithoutDesktopEntryQuitsLikeItsProcessStops)
{
    FixtureMachine machine;
    machine.process(400, 1, "xclock", "/usr/bin/xclock", 30, {"xclock"});
    machine.process(410, 1, "watcher", "/usr/bin/watcher", 20, {"watcher"});
    machine.process(411, 410, "watcher", "/usr/bin/watcher", 10, {"watcher", "--child"});
    // The person's window manager, which is never stopped, and root's daemon, which is none of
    // the person's applications.
    machine.process(420, 1, "openbox", "/usr/bin/openbox", 10, {"openbox"});
    machine.process(430, 1, "rootd", "/usr/sbin/rootd", 10, {"rootd"}, 0);
    auto grouping = machine.grouping();
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});

    const auto& clock = groupWithID(groups, "proc:xclock");
    ASSERT_EQ(clock.processes.size(), 1u);
    EXPECT_TRUE(clock.processes[0].isTerminable);
    EXPECT_EQ(clock.mainPID, 400);
    EXPECT_TRUE(clock.isTerminable);

    const auto& watcher = groupWithID(groups, "proc:watcher");
    EXPECT_EQ(watcher.mainPID, 410);
    EXPECT_TRUE(watcher.isTerminable);

    const auto& windows = groupWithID(groups, "proc:openbox");
    EXPECT_FALSE(windows.processes.at(0).isTerminable);
    EXPECT_FALSE(windows.isTerminable); // neither may its process be stopped
    EXPECT_THROW(groupWithID(groups, "proc:rootd"), std::runtime_error);
}

// A program with a window on screen is in use, not a background helper, whatever its role.
class ListedWindows : public WindowCloser {
public:
    explicit ListedWindows(std::vector<std::int32_t> owners) : m_owners(std::move(owners)) {}
    bool closeWindows(const std::vector<std::int32_t>&) override { return false; }
    bool hasWindows(const std::vector<std::int32_t>&) override { return false; }
    std::vector<std::int32_t> windowOwners() override { return m_owners; }

private:
    std::vector<std::int32_t> m_owners;
};

TEST(LinuxAppGrouping, AProgramWithAWindowIsNoBackgroundHelper)
{
    FixtureMachine machine;
    machine.process(400, 1, "xclock", "/usr/bin/xclock", 30, {"xclock"});
    machine.process(401, 1, "xterm", "/usr/bin/xterm", 30, {"xterm"});
    machine.process(410, 1, "watcher", "/usr/bin/watcher", 20, {"watcher"});
    auto plain = machine.grouping();
    const auto sampler = machine.sampler();
    const auto controller = std::make_shared<LinuxProcessController>(
        sampler, platform::ProcessControl(platform::ProcFs(machine.proc.root())));
    const auto quitter = std::make_shared<LinuxAppQuitter>(
        sampler, controller, QDBusConnection(QStringLiteral("none")),
        std::make_shared<ListedWindows>(std::vector<std::int32_t>{400, 401}));
    LinuxAppGrouping grouping(sampler, machine.resolver, controller, quitter);
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    EXPECT_FALSE(groupWithID(groups, "proc:xclock").isBackgroundOnly());
    EXPECT_FALSE(groupWithID(groups, "proc:xterm").isBackgroundOnly());
    EXPECT_TRUE(groupWithID(groups, "proc:watcher").isBackgroundOnly());
    // Without a way to see windows, the same programs count as in the background.
    EXPECT_TRUE(groupWithID(plain.appProcessGroups(10, ProcessSort::memory, {}), "proc:xclock")
                    .isBackgroundOnly());
}

// Every row names its whole program, as its group does: never the kernel's cut of the command
// name at 15 bytes, whether the executable can be read or only the arguments tell.
TEST(LinuxAppGrouping, RowsAndSingleProcessesNameTheWholeProgram)
{
    FixtureMachine machine;
    machine.process(500, 1, "at-spi-bus-laun", "/usr/libexec/at-spi-bus-launcher", 30,
                    {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    // A helper whose executable link cannot be read: its arguments name it.
    machine.process(510, 1, "varnelle-networ", "/usr/libexec/varnelle-network-helper", 20,
                    {"/usr/libexec/varnelle-network-helper"});
    std::filesystem::remove(machine.proc.root() / "510/exe");
    machine.process(520, 1, "short", "/usr/bin/short", 10, {"short"});
    // Another person's process, whose program file cannot be read: it is none of the person's
    // applications.
    machine.process(530, 1, "fuzz-x11propert", "/usr/bin/fuzz-x11property", 10,
                    {"/usr/bin/fuzz-x11property", "--token=secret"}, kPerson + 1);
    std::filesystem::remove(machine.proc.root() / "530/exe");
    const std::map<int, std::string> whole{{500, "at-spi-bus-launcher"},
                                           {510, "varnelle-network-helper"},
                                           {520, "short"},
                                           {530, "fuzz-x11property"}};

    auto grouping = machine.grouping();
    std::map<int, std::string> named;
    for (const auto& group : grouping.appProcessGroups(10, ProcessSort::memory, {}))
        for (const auto& process : group.processes)
            named[process.pid] = process.name;
    EXPECT_FALSE(named.contains(530));
    for (const auto& [pid, name] : whole)
        if (pid != 530)
            EXPECT_EQ(named[pid], name) << pid;
    // Where such a process is named (the network page), the name it was started under, which
    // anyone may read, names it.
    EXPECT_EQ(machine.resolver->fullName(530, 100, "fuzz-x11propert", std::nullopt, kPerson + 1),
              whole.at(530));

    // The list of single processes, read when no groups can be had, names them as fully where
    // the program can be read.
    named.clear();
    for (const auto& process : machine.sampler()->topProcesses(10, ProcessSort::memory, {}))
        named[process.pid] = process.name;
    EXPECT_EQ(named[500], whole.at(500));
    EXPECT_EQ(named[520], whole.at(520));
}

// A group is named after its whole program: never the kernel's 15-byte cut of the name, nor
// the label of the memory file a program was started from.
TEST(LinuxProcessIdentityResolver, ProgramNames)
{
    using R = LinuxProcessIdentityResolver;
    using Args = std::vector<std::string>;
    const std::optional<std::string> none;
    struct Case {
        const char* command;
        std::optional<std::string> executable;
        Args arguments;
        const char* name;
    };
    const Case cases[] = {
        {"xclock", std::string("/usr/bin/xclock"), {}, "xclock"},
        {"varnelle-ui-tes", std::string("/build/tests/varnelle-ui-tests"), {}, "varnelle-ui-tests"},
        {"at-spi-bus-laun",
         std::string("/usr/libexec/at-spi-bus-launcher (deleted)"),
         {},
         "at-spi-bus-launcher"},
        // The executable unreadable (another user's): the first argument names it.
        {"at-spi-bus-laun", none, Args{"/usr/libexec/at-spi-bus-launcher", "--x"},
         "at-spi-bus-launcher"},
        // A script: its command names the script, the executable the interpreter.
        {"update-notifier", std::string("/usr/bin/python3.11"),
         Args{"/usr/bin/python3", "/usr/bin/update-notifier-gtk"}, "update-notifier-gtk"},
        {"backup.py", std::string("/usr/bin/python3.11"), Args{"/usr/bin/python3", "backup.py"},
         "backup.py"},
        // Started from a memory file: the name it was started under.
        {"memfd:sealed-91", std::string("/memfd:sealed-91 (deleted)"),
         Args{"/usr/bin/runc", "init"}, "runc"},
        {"3", std::string("/memfd:runc_cloned:/proc/self/exe (deleted)"), Args{"runc", "init"},
         "runc"},
        // Nothing better can be read: the command name stays.
        {"memfd:sealed-91", none, {}, "memfd:sealed-91"},
        {"some-long-daemo", none, {}, "some-long-daemo"},
        // An argument that is not the cut name's whole does not replace it.
        {"some-long-daemo", none, Args{"/usr/bin/other"}, "some-long-daemo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(R::programName(c.command, c.executable, c.arguments), c.name);
    }
    EXPECT_FALSE(R::needsArguments("xclock", std::string("/usr/bin/xclock")));
    EXPECT_FALSE(R::needsArguments("varnelle-ui-tes", std::string("/b/varnelle-ui-tests")));
    EXPECT_TRUE(R::needsArguments("at-spi-bus-laun", none));
    EXPECT_TRUE(R::needsArguments("memfd:sealed-91", std::string("/memfd:sealed-91 (deleted)")));

    // Through the grouping: the group and its process rows carry the whole name, and the
    // kernel's table of known daemons still matches the cut name.
    FixtureMachine machine;
    const auto longName = machine.program("usr/libexec/at-spi-bus-launcher");
    machine.process(500, 1, "at-spi-bus-laun", longName, 10, {longName});
    machine.process(501, 1, "tracker-miner-f", "/usr/libexec/tracker-miner-fs-3", 10,
                    {"/usr/libexec/tracker-miner-fs-3"});
    auto grouping = machine.grouping();
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    const auto& launcher = groupWithID(groups, "proc:at-spi-bus-launcher");
    EXPECT_EQ(launcher.appName, "at-spi-bus-launcher");
    EXPECT_EQ(launcher.processes.at(0).name, "at-spi-bus-launcher");
    EXPECT_EQ(groupWithID(groups, "proc:tracker-miner-fs-3").appName, "File Indexing");
}

// A group that is no installed application finds its main row by the general test of an
// application's root executable.
TEST(LinuxAppGrouping, ADaemonGroupFallsBackToTheRootExecutableTest)
{
    FixtureMachine machine;
    const auto root = machine.program("opt/Tool.app/Contents/MacOS/tool");
    const auto nested =
        machine.program("opt/Tool.app/Contents/MacOS/tool-parts/Agent.app/Contents/MacOS/tool");
    machine.process(300, 1, "tool", nested, 90, {nested});
    machine.process(301, 1, "tool", root, 40, {root});
    machine.process(302, 1, "tool", "/usr/sbin/tool", 10, {"/usr/sbin/tool"});
    auto grouping = machine.grouping();
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    const auto& tool = groupWithID(groups, "proc:tool");
    EXPECT_EQ(tool.mainPID, 301);
    EXPECT_TRUE(tool.isTerminable);
    ASSERT_EQ(tool.processes.size(), 3u);
    EXPECT_EQ(tool.processes[0].pid, 300);
    EXPECT_EQ(tool.processes[0].role, ProcessRole::other); // a bundle inside the bundle
    EXPECT_EQ(tool.processes[1].role, ProcessRole::main);
    EXPECT_EQ(tool.processes[2].role, ProcessRole::other);
}

// Kernel threads are the kernel's work, none of the person's applications, whatever their
// names say they are doing now: a worker renamed after its next job makes no group either.
TEST(LinuxAppGrouping, KernelThreadsAreNoApplication)
{
    FixtureMachine machine;
    machine.kernelThread(2, "kthreadd");
    machine.kernelThread(9, "kworker/0:1-events");
    machine.kernelThread(14, "rcu_preempt");
    machine.process(300, 1, "tool", "/usr/sbin/tool", 10, {"/usr/sbin/tool"});
    for (const uid_t person : {kPerson, uid_t(0)}) {
        machine.person = person;
        machine.process(300, 1, "tool", "/usr/sbin/tool", 10, {"/usr/sbin/tool"}, person);
        auto grouping = machine.grouping();
        for (const std::string worker : {"kworker/0:1-events", "kworker/0:1-mm_percpu_wq"}) {
            SCOPED_TRACE(worker + " as " + std::to_string(person));
            machine.kernelThread(9, worker);
            const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].id, "proc:tool");
            EXPECT_EQ(groups[0].totalProcessCount, 1);
        }
    }
}

// The person's applications are their own processes: their account's and, where it can be
// told, their login's. Another account's copy of a program adds nothing to the person's copy
// (its memory, its count, its rows) and is never offered to quit; working as root, the
// machine's root processes are not the person's either.
TEST(LinuxAppGrouping, AnApplicationCountsOnlyThePersonsOwnProcesses)
{
    struct Copy {
        int pid;
        int ppid;
        uid_t uid;
        std::optional<std::uint32_t> session;
        std::optional<std::string> display;
    };
    struct Case {
        const char* name;
        uid_t person;
        std::optional<std::uint32_t> session;
        std::optional<std::string> display;
        std::vector<Copy> copies;
        std::set<std::int32_t> counted; // the editor group's processes; none: no group
    };
    const uid_t other = kPerson + 1;
    const std::optional<std::string> none;
    const std::vector<Case> cases{
        {"own", kPerson, {}, ":33", {{100, 1, kPerson, {}, ":33"}}, {100}},
        {"another account's", kPerson, {}, ":33", {{100, 1, other, {}, ":33"}}, {}},
        {"root's", kPerson, {}, ":33", {{100, 1, 0, {}, ":33"}}, {}},
        {"mixed",
         kPerson,
         {},
         ":33",
         {{100, 1, 0, {}, none},
          {110, 1, other, {}, ":34"},
          {120, 1, kPerson, {}, ":33"},
          {121, 120, kPerson, {}, ":33"}},
         {120, 121}},
        {"the person's other login",
         kPerson,
         5,
         ":33",
         {{120, 1, kPerson, 5, ":33"}, {130, 1, kPerson, 7, none}, {140, 1, kPerson, {}, none}},
         {120, 140}},
        {"root on its display",
         0,
         {},
         ":33",
         {{100, 1, 0, {}, ":33.0"},
          {110, 1, 0, {}, ":34"},
          {120, 1, 0, {}, none},
          {130, 1, kPerson, {}, ":33"}},
         {100}},
        {"root in its login",
         0,
         3,
         ":33",
         {{100, 1, 0, 3, ":9"},
          {110, 1, 0, 4, ":33"},
          {120, 1, 0, {}, ":33"},
          {130, 1, 0, {}, none}},
         {100, 120}},
        {"root where nothing tells",
         0,
         {},
         none,
         {{100, 1, 0, {}, none}, {110, 1, other, {}, none}},
         {100}},
    };
    const auto page = platform::ProcFs::pageSize();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureMachine machine;
        machine.person = c.person;
        machine.process(kSelf, 1, "varnelle", "/usr/bin/varnelle", 5, {}, c.person);
        machine.login(kSelf, c.session, c.display);
        for (const auto& copy : c.copies) {
            machine.process(copy.pid, copy.ppid, "editor", machine.editor, 50, {machine.editor},
                            copy.uid);
            machine.memory(copy.pid, 50, 40 + copy.pid % 10);
            machine.login(copy.pid, copy.session, copy.display);
        }
        auto grouping = machine.grouping();
        const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
        const auto editor = std::find_if(groups.begin(), groups.end(),
                                         [](const auto& group) { return group.id == "editor"; });
        const auto cards = PerformanceCards::build(groups, {}, true, {}, {}, 6);
        const auto card = std::find_if(cards.begin(), cards.end(),
                                       [](const auto& card) { return card.id == "editor"; });
        if (c.counted.empty()) {
            EXPECT_EQ(editor, groups.end());
            EXPECT_EQ(card, cards.end());
            continue;
        }
        ASSERT_NE(editor, groups.end());
        std::set<std::int32_t> listed;
        std::int64_t memory = 0;
        for (const auto& process : editor->processes) {
            listed.insert(process.pid);
            memory += process.memoryBytes;
        }
        EXPECT_EQ(listed, c.counted);
        EXPECT_EQ(editor->totalProcessCount, static_cast<int>(c.counted.size()));
        std::int64_t own = 0;
        for (const auto pid : c.counted)
            own += (10 - pid % 10) * page;
        EXPECT_EQ(editor->memoryBytes, own);
        EXPECT_EQ(memory, own) << "the rows add up to the group";
        ASSERT_TRUE(editor->mainPID);
        EXPECT_TRUE(c.counted.contains(*editor->mainPID));
        // Root stops nothing; the person may quit their own copy.
        EXPECT_EQ(editor->isTerminable, c.person != 0);
        ASSERT_NE(card, cards.end());
        EXPECT_EQ(card->processCount, static_cast<int>(c.counted.size()));
        EXPECT_EQ(card->memoryBytes, own);
        EXPECT_EQ(card->canQuit, c.person != 0);
        // Quitting the person's application reaches only their own processes.
        const auto pids = grouping.withTheirApplications({*editor->mainPID});
        EXPECT_EQ(std::set<std::int32_t>(pids.begin(), pids.end()), c.counted);
    }
}

// What can never be the person's while it runs, and so need not be read again: kernel
// threads and the processes of their account that belong to another login. Their own
// processes, this application, and another account's processes (which may yet take the
// person's ids) are not settled.
TEST(OwnProcesses, NeverOwnsOnlyWhatNoChangeOfIdsMakesThePersons)
{
    FixtureMachine machine;
    machine.process(kSelf, 1, "varnelle", "/usr/bin/varnelle", 5);
    machine.login(kSelf, 5, ":33");
    struct Case {
        const char* name;
        int pid;
        uid_t uid;
        std::optional<std::uint32_t> session;
        bool kernelThread;
        bool never;
    };
    const std::vector<Case> cases{
        {"this application", kSelf, kPerson, 5, false, false},
        {"the person's", 120, kPerson, 5, false, false},
        {"the person's other login", 130, kPerson, 7, false, true},
        {"another account's", 140, kPerson + 1, 7, false, false},
        {"root's", 150, 0, std::nullopt, false, false},
        {"a kernel thread", 9, 0, std::nullopt, true, true},
    };
    OwnProcesses own(platform::ProcFs(machine.proc.root()), kPerson, kSelf);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pid != kSelf) {
            machine.process(c.pid, 1, "tool", "/usr/bin/tool", 5, {}, c.uid);
            machine.login(c.pid, c.session, ":33");
        }
        ProcSample sample;
        sample.pid = c.pid;
        sample.uid = c.uid;
        sample.startTicks = 100;
        sample.kernelThread = c.kernelThread;
        EXPECT_EQ(own.neverOwns(sample), c.never);
        EXPECT_FALSE(c.never && own.owns(sample));
    }
}

// Processes that share their pages (a thousand copies of one small program, mapping one
// library) hold their own pages each and the shared ones once at most: the group never holds
// more than the computer has in use, and its rows add up to its figure.
TEST(LinuxAppGrouping, ProcessesSharingPagesCountTheirOwnPages)
{
    FixtureMachine machine;
    // 1.8 MB resident each, of which 1.7 MB maps the shared library and the program.
    const long resident = 1800 * 1024 / platform::ProcFs::pageSize();
    const long shared = 1700 * 1024 / platform::ProcFs::pageSize();
    constexpr int copies = 1000;
    for (int i = 0; i < copies; ++i) {
        machine.process(1000 + i, 1, "sleep", "/usr/bin/sleep", resident, {"sleep", "600"});
        machine.memory(1000 + i, resident, shared);
    }
    // In use on the whole computer: the thousand copies' own pages, the library once and a
    // little more.
    const std::int64_t page = platform::ProcFs::pageSize();
    const std::int64_t inUse = copies * (resident - shared) * page + shared * page + 50'000'000;
    auto grouping = machine.grouping();
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    const auto& sleep = groupWithID(groups, "proc:sleep");
    EXPECT_EQ(sleep.totalProcessCount, copies);
    EXPECT_LE(sleep.memoryBytes, inUse);
    EXPECT_EQ(sleep.memoryBytes, copies * (resident - shared) * page);
    for (const auto& process : sleep.processes)
        EXPECT_EQ(process.memoryBytes, (resident - shared) * page);
}

TEST(LinuxAppGrouping, AReusedPidDoesNotInheritItsPredecessorsApplication)
{
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 10);
    machine.process(102, 100, "langserver", machine.languageServer, 10, {"langserver", "a"});
    auto grouping = machine.grouping();
    auto& resolver = *machine.resolver;
    const auto first = resolver.identity(102, 100, "langserver", machine.languageServer);
    EXPECT_EQ(first.key, "editor");
    EXPECT_TRUE(first.viaAncestor);
    EXPECT_EQ(resolver.cachedArguments(102, 100, machine.languageServer),
              (std::vector<std::string>{"langserver", "a"}));

    // The language server ended and pid 102 now names an unrelated process.
    machine.process(102, 1, "langserver", machine.languageServer, 10, {"langserver", "b"}, kPerson,
                    999);
    const auto second = resolver.identity(102, 999, "langserver", machine.languageServer);
    EXPECT_EQ(second.key, "proc:langserver");
    EXPECT_EQ(resolver.cachedArguments(102, 999, machine.languageServer),
              (std::vector<std::string>{"langserver", "b"}));
}

// Rows are described once per process, but a process that becomes its application's main
// process (its parent ended) is described as one from then on.
TEST(LinuxAppGrouping, ARowThatBecomesTheMainProcessIsDescribedAgain)
{
    FixtureMachine machine;
    const auto tool = machine.program("opt/Tool.app/Contents/MacOS/tool");
    machine.process(300, 1, "tool", tool, 50, {tool});
    machine.process(301, 300, "tool", tool, 40, {tool, "--second"});
    auto grouping = machine.grouping();
    const auto rowOf = [](const AppProcessGroup& group, int pid) {
        for (const auto& process : group.processes)
            if (process.pid == pid)
                return process;
        throw std::runtime_error("no row " + std::to_string(pid));
    };
    for (int listing = 0; listing < 2; ++listing) {
        const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
        const auto& group = groupWithID(groups, "proc:tool");
        EXPECT_EQ(group.mainPID, 300);
        EXPECT_EQ(rowOf(group, 300).role, ProcessRole::main);
        EXPECT_EQ(rowOf(group, 301).role, ProcessRole::helper);
        EXPECT_EQ(rowOf(group, 301).detail, "Tool");
        EXPECT_EQ(rowOf(group, 301).commandLine, tool + " --second");
    }

    std::filesystem::remove_all(machine.proc.root() / "300");
    machine.process(301, 1, "tool", tool, 40, {tool, "--second"});
    const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
    const auto& group = groupWithID(groups, "proc:tool");
    EXPECT_EQ(group.mainPID, 301);
    EXPECT_EQ(rowOf(group, 301).role, ProcessRole::main);
    EXPECT_EQ(rowOf(group, 301).detail, std::nullopt);
}

// A row that drops out of the listed heaviest and comes back is the same process, described
// as before; another process on its pid is described afresh.
TEST(LinuxAppGrouping, ARowThatComesBackKeepsItsDescriptionUntilItsPidIsReused)
{
    FixtureMachine machine;
    const auto worker = machine.program("opt/pool/worker");
    machine.process(300, 1, "worker", worker, 1000, {worker});
    const int helpers = static_cast<int>(LinuxAppGrouping::listedProcessLimit) + 2;
    for (int i = 1; i <= helpers; ++i)
        machine.process(300 + i, 300, "worker", worker, 100, {worker, "--pool"});
    auto grouping = machine.grouping();
    const auto commandLineOf = [&](int pid) -> std::optional<std::string> {
        const auto groups = grouping.appProcessGroups(10, ProcessSort::memory, {});
        for (const auto& process : groupWithID(groups, "proc:worker").processes)
            if (process.pid == pid)
                return process.commandLine.value_or("none");
        return std::nullopt;
    };
    const int pid = 300 + helpers;
    machine.process(pid, 300, "worker", worker, 500, {worker, "--first"});
    EXPECT_EQ(commandLineOf(pid), worker + " --first");
    machine.process(pid, 300, "worker", worker, 1, {worker, "--first"});
    EXPECT_EQ(commandLineOf(pid), std::nullopt) << "not among the heaviest";
    machine.process(pid, 300, "worker", worker, 500, {worker, "--first"});
    EXPECT_EQ(commandLineOf(pid), worker + " --first");

    machine.process(pid, 300, "worker", worker, 500, {worker, "--second"}, kPerson, 900);
    EXPECT_EQ(commandLineOf(pid), worker + " --second");
}

// The ancestors of new processes are read once each: a build tool's hundredth compiler does
// not read the tool's files again. A pid taken by another process is read afresh.
TEST(LinuxProcessIdentityResolver, AnAncestorIsReadOnceForEveryProcessItStarts)
{
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 10);
    machine.process(102, 100, "langserver", machine.languageServer, 10);
    auto grouping = machine.grouping();
    auto& resolver = *machine.resolver;
    EXPECT_EQ(resolver.identity(102, 100, "langserver", machine.languageServer).key, "editor");

    // Were the editor's program read again it would no longer be the editor's.
    std::filesystem::remove(machine.proc.root() / "100/exe");
    machine.proc.link("100/exe", "/usr/bin/other");
    machine.process(103, 100, "langserver", machine.languageServer, 10);
    EXPECT_EQ(resolver.identity(103, 100, "langserver", machine.languageServer).key, "editor");

    // The editor ended; pid 100 now names another program, started later.
    machine.process(100, 1, "other", "/usr/bin/other", 10, {}, kPerson, 500);
    machine.process(104, 100, "langserver", machine.languageServer, 10, {}, kPerson, 600);
    EXPECT_EQ(resolver.identity(104, 600, "langserver", machine.languageServer).key,
              "proc:langserver");
}

// The parent and the owner the caller's own reading gives are taken as they are, not read
// from the process again: where the files now say otherwise, the caller's word decides.
TEST(LinuxProcessIdentityResolver, TakesTheParentAndOwnerTheCallerRead)
{
    using Known = LinuxProcessIdentityResolver::Known;
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 10);
    auto grouping = machine.grouping();
    auto& resolver = *machine.resolver;
    const struct {
        int pid;
        int parentOnFile;
        Known known;
        std::string key;
    } parents[] = {
        {102, 1, {100, kPerson}, "editor"},
        {103, 100, {1, kPerson}, "proc:langserver"},
        {104, 100, {}, "editor"}, // nothing known: read
        {105, 1, {}, "proc:langserver"},
    };
    for (const auto& c : parents) {
        machine.process(c.pid, c.parentOnFile, "langserver", machine.languageServer, 10);
        EXPECT_EQ(resolver.identity(c.pid, 100, "langserver", machine.languageServer, c.known).key,
                  c.key)
            << c.pid;
    }

    const std::vector<std::string> arguments{"langserver", "--stdio"};
    const struct {
        int pid;
        uid_t ownerOnFile;
        std::optional<uid_t> known;
        bool readable;
    } owners[] = {
        {110, 0, kPerson, true},
        {111, kPerson, 0u, false},
        {112, kPerson, std::nullopt, true}, // nothing known: read
        {113, 0, std::nullopt, false},
    };
    for (const auto& c : owners) {
        machine.process(c.pid, 1, "langserver", machine.languageServer, 10, arguments,
                        c.ownerOnFile);
        EXPECT_EQ(resolver.cachedArguments(c.pid, 100, machine.languageServer, c.known),
                  c.readable ? arguments : std::vector<std::string>())
            << c.pid;
    }
}

// A new process's walk stops at the first ancestor whose own answer is known, with the same
// answer a walk through every ancestor gives: within the steps a walk may take, and afresh for
// an ancestor's pid taken by another process.
TEST(LinuxProcessIdentityResolver, AnAncestorsKnownAnswerStandsForItsDescendants)
{
    using R = LinuxProcessIdentityResolver;
    FixtureMachine machine;
    // The editor (pid 100) started a chain of shells, each the parent of the next: pid 100 + n
    // is n steps below the editor.
    machine.process(100, 1, "editor", machine.editor, 10);
    constexpr int deepest = R::maxAncestorSteps + 2;
    for (int n = 1; n <= deepest; ++n)
        machine.process(100 + n, 99 + n, "sh", "/bin/sh", 1);
    auto grouping = machine.grouping();
    auto& resolver = *machine.resolver;
    const auto keyOf = [&](int pid, unsigned long start = 100) {
        return resolver.identity(pid, start, "sh", std::string("/bin/sh")).key;
    };
    EXPECT_EQ(keyOf(102), "editor");

    // Were the chain above pid 102 read again, nothing would lead to the editor any more.
    std::filesystem::remove_all(machine.proc.root() / "101");
    std::filesystem::remove_all(machine.proc.root() / "100");
    const struct {
        int pid;
        std::string key;
    } cases[] = {
        {103, "editor"},
        {100 + R::maxAncestorSteps, "editor"},  // the farthest step a walk takes
        {101 + R::maxAncestorSteps, "proc:sh"}, // one step too far
        {100 + deepest, "proc:sh"},             // its parent knows of no application
    };
    for (const auto& [pid, key] : cases)
        EXPECT_EQ(keyOf(pid), key) << pid;

    // Pid 102 now names a shell started later by no application: its descendants are read
    // through it afresh.
    machine.process(102, 1, "sh", "/bin/sh", 1, {}, kPerson, 900);
    machine.process(200, 102, "sh", "/bin/sh", 1, {}, kPerson, 901);
    EXPECT_EQ(keyOf(200, 901), "proc:sh");
}

// A listed process whose program cannot be read (a kernel thread, another user's process) is
// not asked again at every listing; a new process on its pid is.
TEST(LinuxAppGrouping, AKnownProcessWhoseProgramIsHiddenIsNotReadAgain)
{
    FixtureMachine machine;
    machine.process(100, 1, "editor", machine.editor, 10);
    machine.process(105, 1, "hidden", machine.editor, 10);
    std::filesystem::remove(machine.proc.root() / "105/exe");
    auto grouping = machine.grouping();
    const auto groupOf = [&](int pid) {
        for (const auto& group : grouping.appProcessGroups(10, ProcessSort::memory, {}))
            for (const auto& process : group.processes)
                if (process.pid == pid)
                    return group.id;
        return std::string("unlisted");
    };
    EXPECT_EQ(groupOf(105), "proc:hidden");

    // Were its program looked up again it would be the editor's.
    machine.proc.link("105/exe", machine.editor);
    EXPECT_EQ(groupOf(105), "proc:hidden");

    machine.process(105, 1, "hidden", machine.editor, 10, {}, kPerson, 700);
    EXPECT_EQ(groupOf(105), "editor") << "another process on the pid is read in full";
}

TEST(LinuxProcessIdentityResolver, ScopesSnapsAndSymbols)
{
    using R = LinuxProcessIdentityResolver;
    EXPECT_EQ(R::scopeApplicationIDs("/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                     "app-gnome-org.gnome.Maps-3141.scope"),
              (std::vector<std::string>{"gnome-org.gnome.Maps", "org.gnome.Maps"}));
    EXPECT_EQ(R::scopeApplicationIDs("/a/app-flatpak-org.mozilla.firefox-12345.scope"),
              (std::vector<std::string>{"flatpak-org.mozilla.firefox", "org.mozilla.firefox"}));
    EXPECT_EQ(R::scopeApplicationIDs("/a/app-org.gnome.Terminal.service"),
              (std::vector<std::string>{"org.gnome.Terminal"}));
    EXPECT_EQ(R::scopeApplicationIDs("/a/app-gnome-my\\x2dtool-77.scope"),
              (std::vector<std::string>{"gnome-my-tool", "my-tool"}));
    EXPECT_TRUE(R::scopeApplicationIDs("/system.slice/cron.service").empty());
    EXPECT_TRUE(R::scopeApplicationIDs("/a/session-2.scope").empty());
    EXPECT_EQ(R::snapName("/a/snap.firefox.firefox-0b1c.scope"), "firefox");
    EXPECT_EQ(R::snapName("/a/snapd.service"), std::nullopt);

    EXPECT_EQ(R::symbol("Knowledge Base", std::nullopt), "globe"); // contains "edge"
    EXPECT_EQ(R::symbol("Spotify", std::nullopt), "music.note");
    EXPECT_EQ(R::symbol("Sync", std::string("com.example.iCloud")), "icloud");
    EXPECT_EQ(R::symbol("Notes", std::nullopt), "app.fill");

    const R resolver(platform::ProcFs("/nonexistent"), [] { return ApplicationIndex(); });
    const auto daemon = resolver.daemonIdentity("gnome-shell");
    EXPECT_EQ(daemon.key, "proc:gnome-shell");
    EXPECT_EQ(daemon.name, "Desktop Shell");
    EXPECT_EQ(daemon.bundleID, std::nullopt);
    EXPECT_TRUE(resolver.daemonIdentity("WebKitWebProces").isBrowser);
    EXPECT_EQ(resolver.daemonIdentity("mystery").name, "mystery");
}

TEST(LinuxProcessIdentityResolver, AProcessThatRunsAnotherProgramIsLookedAtAgain)
{
    // A shell that waits for a line, then replaces itself with sleep: same pid, same start.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[1]);
        ::execl("/bin/sh", "sh", "-c", "read line; exec sleep 30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const platform::ProcFs proc;
    LinuxProcessIdentityResolver resolver(proc, [] { return ApplicationIndex(); });
    const auto stat = [&] { return proc.stat(pid); };
    // Held on two readings in a row: in the middle of an exec a reading can show the new
    // program for a moment before the kernel has finished setting it up.
    const auto until = [](const std::function<bool()>& done) {
        bool before = false;
        for (int i = 0; i < 500; ++i) {
            const bool now = done();
            if (now && before)
                return true;
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // The link to the program changes early in an exec, the program's addresses in stat only
    // at its end (zeros until then): both are waited for.
    const auto running = [&](const std::string& path) {
        const auto now = stat();
        return proc.executablePath(pid) == path && now && now->image != platform::ProgramImage{};
    };
    const auto shellPath = std::filesystem::canonical("/bin/sh").string();
    ASSERT_TRUE(until([&] { return running(shellPath); }));
    const auto before = stat();
    ASSERT_TRUE(before);
    EXPECT_NE(before->image, platform::ProgramImage{});
    EXPECT_EQ(resolver.executablePath(pid, before->startTicks, before->image), shellPath);

    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    const auto sleepPath = std::filesystem::canonical("/bin/sleep").string();
    ASSERT_TRUE(until([&] { return running(sleepPath); }));
    const auto after = stat();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->startTicks, before->startTicks);
    EXPECT_NE(after->image, before->image);
    EXPECT_EQ(resolver.executablePath(pid, after->startTicks, after->image), sleepPath);

    ::close(input[1]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(LinuxAppGrouping, NotesAndNestedBundles)
{
    EXPECT_EQ(LinuxAppGrouping::note(false, 0, 3, 0), std::nullopt);
    EXPECT_EQ(LinuxAppGrouping::note(false, 15, 35, 2),
              "2 of these run outside the app's package and are counted here because this app "
              "started them. Showing the 20 heaviest of 35 processes.");
    EXPECT_EQ(LinuxAppGrouping::nestedBundleName("/A.app/Contents/B.app/Contents/MacOS/b"), "B");
    EXPECT_EQ(LinuxAppGrouping::nestedBundleName("/usr/bin/x"), std::nullopt);
}

} // namespace
} // namespace varnelle
