#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/VitalsError.h"
#include "monitor/X11WindowCloser.h"

#include "NotificationTestBus.h"
#include "common/ChildPatience.h"
#include "common/TestChild.h"
#include "platform/FixtureTree.h"
#include "platform/PidFd.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace varnelle;
using test::TestChild;

namespace {

constexpr uid_t kNobody = 65534;
const QString kAppID = QStringLiteral("org.example.Notes");
const QString kAppPath = QStringLiteral("/org/example/Notes");

// A desktop application in miniature: owns its id on the bus and exports its actions, "quit"
// among them unless told otherwise. Quitting answers the call, then exits with status 0.
class FakeApplication : public QDBusVirtualObject {
public:
    explicit FakeApplication(bool exportsQuit) : m_exportsQuit(exportsQuit) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.gtk.Actions") &&
            message.member() == QLatin1String("List")) {
            QStringList actions{QStringLiteral("about"), QStringLiteral("preferences")};
            if (m_exportsQuit)
                actions << QStringLiteral("quit");
            connection.send(message.createReply(QVariant(actions)));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.Application") &&
            message.member() == QLatin1String("ActivateAction")) {
            if (std::getenv("VARNELLE_FAKE_APP_DECLINE")) {
                connection.send(message.createErrorReply(QStringLiteral("org.example.Busy"),
                                                         QStringLiteral("Unsaved changes")));
                return true;
            }
            connection.send(message.createReply());
            if (message.arguments().value(0).toString() == QLatin1String("quit"))
                QMetaObject::invokeMethod(
                    qApp, [] { qApp->exit(0); }, Qt::QueuedConnection);
            return true;
        }
        return false;
    }

private:
    bool m_exportsQuit;
};

// A desktop that records whose windows it was asked to close.
struct Recorder final : WindowCloser {
    std::vector<std::int32_t> asked;
    bool found = true;
    bool closeWindows(const std::vector<std::int32_t>& pids) override
    {
        asked = pids;
        return found;
    }
    bool hasWindows(const std::vector<std::int32_t>&) override { return found; }
};

int runFakeApplication(const char* address)
{
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return 3;
    // Changing ids leaves a process undumpable, hiding its program as a key agent does; an
    // application its user started is not.
    if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
        return 3;
    int argc = 1;
    char name[] = "fake-notes";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("app"));
    FakeApplication object(std::getenv("VARNELLE_FAKE_APP_NO_QUIT") == nullptr);
    if (!bus.registerVirtualObject(kAppPath, &object) || !bus.registerService(kAppID))
        return 4;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// The test executable doubles as the fake application when started with its bus address.
const int fakeApplicationMode = [] {
    if (const char* address = std::getenv("VARNELLE_FAKE_APP_BUS"))
        ::_exit(runFakeApplication(address));
    return 0;
}();

// A process as a row shows it: its pid and start time.
std::vector<ProcessTarget> seen(std::int32_t pid)
{
    return {ProcessTarget{pid, LinuxProcessSampler().startTime(pid)}};
}

class AppQuitter : public ::testing::Test {
protected:
    AppQuitter()
    {
        (void)fakeApplicationMode;
        sampler = std::make_shared<LinuxProcessSampler>(LinuxProcessSampler::Options{
            platform::ProcFs(), TerminationPolicy{kNobody, ::getpid(), {}}, {}, {}});
        controller = std::make_shared<LinuxProcessController>(sampler);
    }

    ~AppQuitter() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(test::childPatienceMs);
        }
    }

    // Starts the fake application (as nobody) and waits until it owns its name.
    bool startApplication(bool exportsQuit = true, bool declines = false)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARNELLE_FAKE_APP_BUS"), busAddress);
        if (declines)
            env.insert(QStringLiteral("VARNELLE_FAKE_APP_DECLINE"), QStringLiteral("1"));
        if (!exportsQuit)
            env.insert(QStringLiteral("VARNELLE_FAKE_APP_NO_QUIT"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProgram(QStringLiteral("/proc/self/exe"));
        app.start();
        if (!app.waitForStarted(test::childPatienceMs))
            return false;
        while (!app.canReadLine() && app.waitForReadyRead(test::childPatienceMs)) {
        }
        return app.readLine().trimmed() == "ready";
    }

    LinuxAppQuitter quitter() { return LinuxAppQuitter(sampler, controller, connection); }
    std::int32_t appPID() const { return static_cast<std::int32_t>(app.processId()); }

    test::PrivateSessionBus bus;
    QString busAddress = bus.address();
    QDBusConnection connection = bus.connect();
    QProcess app;
    std::shared_ptr<LinuxProcessSampler> sampler;
    std::shared_ptr<LinuxProcessController> controller;
};

} // namespace

TEST(LinuxAppQuitterPaths, ObjectPathsOfApplicationIDs)
{
    EXPECT_EQ(LinuxAppQuitter::objectPath("org.gnome.TextEditor"),
              QStringLiteral("/org/gnome/TextEditor"));
    EXPECT_EQ(LinuxAppQuitter::objectPath("org.example.my-app"),
              QStringLiteral("/org/example/my_app"));
    for (const char* bad :
         {"firefox", "", "org..example", "org.2fast", "org.example/../x", ":1.42"})
        EXPECT_FALSE(LinuxAppQuitter::objectPath(bad)) << bad;
}

TEST_F(AppQuitter, AnApplicationWithAQuitActionIsAskedThroughIt)
{
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(startApplication());
    EXPECT_EQ(quitter().quit(kAppID.toStdString(), seen(appPID())),
              LinuxAppQuitter::Way::quitAction);
    ASSERT_TRUE(app.waitForFinished(test::childPatienceMs));
    // It left by itself: no signal was sent.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(AppQuitter, ANameOwnedByAnotherProcessIsNeverAsked)
{
    ASSERT_TRUE(startApplication());
    // The listed application is another process; whoever owns its name is not it.
    TestChild listed("sleep", {kNobody, false});
    listed.waitReady();
    EXPECT_EQ(quitter().quit(kAppID.toStdString(), seen(listed.pid())),
              LinuxAppQuitter::Way::terminate);
    ASSERT_TRUE(listed.reap(true));
    EXPECT_EQ(WTERMSIG(listed.waitStatus()), SIGTERM);
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(AppQuitter, AnApplicationThatDeclinesIsToldToForceQuit)
{
    ASSERT_TRUE(startApplication(/*exportsQuit=*/true, /*declines=*/true));
    for (const auto& [name, text] :
         {std::pair<std::optional<std::string>, std::string>{
              "Notes", "Couldn't stop the process: Notes didn't respond. Use Force Quit to close "
                       "it anyway."},
          {std::nullopt, "Couldn't stop the process: That app didn't respond. Use Force Quit to "
                         "close it anyway."}}) {
        try {
            quitter().quit(kAppID.toStdString(), seen(appPID()), name);
            ADD_FAILURE() << "a declined quit passed for done";
        } catch (const VitalsError& error) {
            EXPECT_EQ(error.description(), text);
        }
    }
    // Declining is the application's answer: no signal follows it.
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(VitalsError::forceRefused(std::string("Notes")).description(),
              "Couldn't stop the process: your computer wouldn't let Varnelle close Notes.");
}

TEST_F(AppQuitter, WithoutAQuitActionTheApplicationGetsSigterm)
{
    ASSERT_TRUE(startApplication(/*exportsQuit=*/false));
    EXPECT_EQ(quitter().quit(kAppID.toStdString(), seen(appPID())),
              LinuxAppQuitter::Way::terminate);
    ASSERT_TRUE(app.waitForFinished(test::childPatienceMs));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
}

TEST_F(AppQuitter, WindowsAreClosedBeforeAnySignal)
{
    auto windows = std::make_shared<Recorder>();
    const LinuxAppQuitter withWindows(sampler, controller, connection, windows);
    TestChild child("sleep", {kNobody, false});
    child.waitReady();
    TestChild foreign("sleep"); // not this user's: never passed on
    foreign.waitReady();

    EXPECT_EQ(withWindows.quit(std::nullopt, seen(child.pid())),
              LinuxAppQuitter::Way::closeWindows);
    EXPECT_EQ(windows->asked, std::vector<std::int32_t>{child.pid()});
    EXPECT_FALSE(child.reap(false));

    // No window found: the application is sent SIGTERM after all.
    windows->found = false;
    EXPECT_EQ(withWindows.quit(std::nullopt, seen(child.pid())), LinuxAppQuitter::Way::terminate);
    ASSERT_TRUE(child.reap(true));
    EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGTERM);

    windows->asked.clear();
    EXPECT_THROW(withWindows.quit(std::nullopt, seen(foreign.pid())), std::exception);
    EXPECT_TRUE(windows->asked.empty());
}

TEST_F(AppQuitter, APoliteWayIsFoundWithoutAskingAnythingToQuit)
{
    ASSERT_TRUE(startApplication());
    EXPECT_TRUE(quitter().canQuitPolitely(kAppID.toStdString(), seen(appPID())));
    // Another process owning nothing, and no desktop to close windows through: a signal only.
    TestChild plain("sleep", {kNobody, false});
    plain.waitReady();
    EXPECT_FALSE(quitter().canQuitPolitely(kAppID.toStdString(), seen(plain.pid())));
    EXPECT_FALSE(quitter().canQuitPolitely(std::nullopt, seen(plain.pid())));
    auto windows = std::make_shared<Recorder>();
    const LinuxAppQuitter withWindows(sampler, controller, connection, windows);
    EXPECT_TRUE(withWindows.canQuitPolitely(std::nullopt, seen(plain.pid())));
    windows->found = false;
    EXPECT_FALSE(withWindows.canQuitPolitely(std::nullopt, seen(plain.pid())));
    // Looking asked nothing: both are still running.
    EXPECT_TRUE(windows->asked.empty());
    EXPECT_FALSE(plain.reap(false));
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(AppQuitter, TheGroupingQuitsAnApplicationThroughTheQuitter)
{
    auto windows = std::make_shared<Recorder>();
    const auto resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(), [] { return ApplicationIndex(); },
        TerminationPolicy{kNobody, ::getpid(), {}});
    LinuxAppGrouping grouping(
        sampler, resolver, controller,
        std::make_shared<LinuxAppQuitter>(sampler, controller, connection, windows));
    TestChild main("sleep", {kNobody, false});
    main.waitReady();
    // The group as the list showed it: the main process's row carries its start time.
    const auto row = [&](pid_t pid) {
        RunningProcess process;
        process.pid = pid;
        process.startedAt = sampler->startTime(pid);
        return process;
    };
    const auto notes =
        AppProcessGroup::make("app:notes", "Notes", kAppID.toStdString(), std::nullopt, "doc", 0, 0,
                              {row(main.pid())}, main.pid(), true, std::nullopt, 2);

    // Asked through its windows, only the main process is passed on, and it gets no signal.
    grouping.quitApp(notes);
    EXPECT_EQ(windows->asked, std::vector<std::int32_t>{main.pid()});
    EXPECT_FALSE(main.reap(false));

    // Force quit stays a SIGKILL to the main process.
    grouping.forceQuitApp(notes);
    ASSERT_TRUE(main.reap(true));
    EXPECT_EQ(WTERMSIG(main.waitStatus()), SIGKILL);

    // Without a quitter the main process gets SIGTERM, as before.
    TestChild plain("sleep", {kNobody, false});
    plain.waitReady();
    windows->asked.clear();
    LinuxAppGrouping(sampler, resolver, controller)
        .quitApp(AppProcessGroup::make("app:plain", "Plain", kAppID.toStdString(), std::nullopt,
                                       "doc", 0, 0, {row(plain.pid())}, plain.pid(), true,
                                       std::nullopt));
    ASSERT_TRUE(plain.reap(true));
    EXPECT_EQ(WTERMSIG(plain.waitStatus()), SIGTERM);
    EXPECT_TRUE(windows->asked.empty());
}

TEST_F(AppQuitter, ForceQuitKillsThroughTheIdentityCheck)
{
    TestChild child("sleep", {kNobody, true});
    child.waitReady();
    quitter().forceQuit(seen(child.pid()));
    ASSERT_TRUE(child.reap(true));
    EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGKILL);

    // Someone else's process is refused, and nothing is sent.
    TestChild foreign("sleep");
    foreign.waitReady();
    EXPECT_THROW(quitter().forceQuit(seen(foreign.pid())), std::exception);
    EXPECT_FALSE(foreign.reap(false));
}

namespace {

// Two instances of one installed application, each with a process of its own beside it, as two
// terminal windows each with its shell: all four run one program, the application's own, so
// the grouping makes one application of them. The instances run as the person (nobody); the
// processes they start are reaped here once their parents are gone.
class TwinApplication {
public:
    explicit TwinApplication(bool ignoreTerm)
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            throw std::runtime_error("cannot find the test executable");
        // A hard link must lie on the executable's own file system: beside it.
        std::string folder = std::filesystem::path(self).parent_path() / ".twins-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw std::runtime_error("mkdtemp beside the program");
        m_folder = folder;
        ::chmod(m_folder.c_str(), 0755);
        program = m_folder + "/twin-notes";
        if (::link(self, program.c_str()) != 0)
            throw std::runtime_error("hard link of the program");
        entries.write("org.example.Twins.desktop",
                      "[Desktop Entry]\nType=Application\nName=Twin Notes\nExec=" + program + "\n");
        TestChild::Options options(kNobody, ignoreTerm);
        options.programPath = program;
        for (int i = 0; i < 2; ++i) {
            instances.push_back(std::make_unique<TestChild>("with-child", options));
            instances.back()->waitReady();
            const auto line = instances.back()->readLine();
            helpers.push_back(static_cast<pid_t>(std::stoi(line.substr(line.find(' ') + 1))));
        }
    }

    ~TwinApplication()
    {
        instances.clear(); // their helpers come to this process once they are gone
        for (const auto helper : helpers) {
            if (m_reaped.count(helper))
                continue;
            ::kill(helper, SIGKILL);
            ::waitpid(helper, nullptr, 0);
        }
        ::unlink(program.c_str());
        ::rmdir(m_folder.c_str());
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // Whether the process ends within `patienceMs` (a bounded wait: a process never reached
    // fails the test rather than hanging it). Reaps nothing.
    static bool exits(pid_t pid, int patienceMs)
    {
        const auto fd = platform::PidFd::open(pid);
        if (!fd)
            return false;
        pollfd entry{fd->fd(), POLLIN, 0};
        return ::poll(&entry, 1, patienceMs) > 0;
    }

    // Whether an instance ends within the children's patience, and then reaps it.
    static bool instanceEnds(TestChild& instance)
    {
        return exits(instance.pid(), test::childPatienceMs) && instance.reap(true);
    }

    // The signal that ended a helper, once it has ended within `patienceMs`; -1 while it runs.
    int ended(pid_t helper, int patienceMs)
    {
        if (const auto reaped = m_reaped.find(helper); reaped != m_reaped.end())
            return reaped->second;
        if (!exits(helper, patienceMs))
            return -1;
        int status = 0;
        if (::waitpid(helper, &status, 0) != helper)
            return -1;
        return m_reaped[helper] = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    LinuxAppGrouping grouping(std::shared_ptr<LinuxProcessSampler> sampler,
                              std::shared_ptr<LinuxProcessController> controller) const
    {
        const auto folder = entries.root();
        const auto resolver = std::make_shared<LinuxProcessIdentityResolver>(
            platform::ProcFs(), [folder] { return ApplicationIndex({folder}, "/usr/bin:/bin"); },
            TerminationPolicy{kNobody, ::getpid(), {}});
        return LinuxAppGrouping(std::move(sampler), resolver, std::move(controller));
    }

    test::FixtureTree entries;
    std::string program;
    std::vector<std::unique_ptr<TestChild>> instances;
    std::vector<pid_t> helpers;

private:
    std::string m_folder;
    std::map<pid_t, int> m_reaped;
};

const AppProcessGroup& twinsIn(const std::vector<AppProcessGroup>& groups)
{
    for (const auto& group : groups)
        if (group.id == "org.example.Twins")
            return group;
    throw std::runtime_error("the twin application is not listed");
}

} // namespace

TEST_F(AppQuitter, QuittingAnApplicationAsksEveryInstanceAndEveryProcessOfIt)
{
    TwinApplication twins(false);
    auto grouping = twins.grouping(sampler, controller);
    const auto group = twinsIn(grouping.appProcessGroups(-1, ProcessSort::memory, {}));
    EXPECT_EQ(group.totalProcessCount, 4);
    ASSERT_TRUE(group.mainPID);
    EXPECT_TRUE(group.isTerminable);

    grouping.quitApp(group);
    for (const auto& instance : twins.instances) {
        ASSERT_TRUE(TwinApplication::instanceEnds(*instance));
        EXPECT_EQ(WTERMSIG(instance->waitStatus()), SIGTERM);
    }
    for (const auto helper : twins.helpers)
        EXPECT_EQ(twins.ended(helper, test::childPatienceMs), SIGTERM);
}

TEST_F(AppQuitter, ForceQuittingAnApplicationEndsEveryProcessTheRowShowed)
{
    TwinApplication twins(true); // none of them quits when asked
    auto grouping = twins.grouping(sampler, controller);
    auto group = twinsIn(grouping.appProcessGroups(-1, ProcessSort::memory, {}));
    ASSERT_EQ(group.totalProcessCount, 4);

    grouping.quitApp(group);
    for (const auto& instance : twins.instances)
        EXPECT_FALSE(instance->reap(false));

    // A row whose pid names a process that started later than the row says is another
    // process than the one shown: it is never signalled.
    const auto spared = twins.helpers.back();
    for (auto& process : group.processes)
        if (process.pid == spared)
            process.startedAt = *process.startedAt - std::chrono::seconds(5);
    grouping.forceQuitApp(group);
    for (const auto& instance : twins.instances) {
        ASSERT_TRUE(TwinApplication::instanceEnds(*instance));
        EXPECT_EQ(WTERMSIG(instance->waitStatus()), SIGKILL);
    }
    EXPECT_EQ(twins.ended(twins.helpers.front(), test::childPatienceMs), SIGKILL);
    EXPECT_EQ(twins.ended(spared, 0), -1);
}

TEST_F(AppQuitter, AnotherUsersInstanceOfTheApplicationIsNeverSignalled)
{
    TwinApplication twins(false);
    TestChild::Options asRoot;
    asRoot.programPath = twins.program;
    TestChild foreign("sleep", asRoot); // the same program, not the person's
    foreign.waitReady();
    auto grouping = twins.grouping(sampler, controller);
    const auto group = twinsIn(grouping.appProcessGroups(-1, ProcessSort::memory, {}));
    // The other account's copy is none of the person's application: it is neither counted nor
    // listed, and quitting cannot reach it.
    EXPECT_EQ(group.totalProcessCount, 4);
    ASSERT_NE(group.mainPID, foreign.pid());
    for (const auto& process : group.processes)
        EXPECT_NE(process.pid, foreign.pid());

    grouping.forceQuitApp(group);
    for (const auto& instance : twins.instances)
        ASSERT_TRUE(TwinApplication::instanceEnds(*instance));
    for (const auto helper : twins.helpers)
        EXPECT_EQ(twins.ended(helper, test::childPatienceMs), SIGKILL);
    EXPECT_FALSE(foreign.reap(false));
}

// The Applications page finds an application by its program; the processes it started come
// with it, so its question counts what the performance page's group counts.
TEST_F(AppQuitter, AnApplicationFoundByItsProgramComesWithTheProcessesItsGroupCounts)
{
    TwinApplication twins(false);
    TestChild::Options asRoot;
    asRoot.programPath = twins.program;
    TestChild foreign("sleep", asRoot);
    foreign.waitReady();
    TestChild loose("sleep", {kNobody, false});
    loose.waitReady();
    auto grouping = twins.grouping(sampler, controller);

    std::vector<std::int32_t> whole{twins.instances[0]->pid(), twins.instances[1]->pid(),
                                    twins.helpers[0], twins.helpers[1]};
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(grouping.withTheirApplications({twins.instances[0]->pid()}), whole);
    // A program of no installed application stands alone: its name is no application.
    EXPECT_EQ(grouping.withTheirApplications({loose.pid()}),
              std::vector<std::int32_t>{loose.pid()});
    EXPECT_TRUE(grouping.withTheirApplications({}).empty());
}

namespace {

// A private X server for one test: Xvfb on a display it picks itself.
class PrivateXServer {
public:
    PrivateXServer()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("320x240x24")});
        m_server.start();
        if (!m_server.waitForStarted(test::childPatienceMs))
            return;
        while (!m_server.canReadLine() && m_server.waitForReadyRead(test::childPatienceMs)) {
        }
        const auto number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ":" + number.toStdString();
    }
    ~PrivateXServer()
    {
        m_server.kill();
        m_server.waitForFinished(test::childPatienceMs);
    }
    const std::string& display() const { return m_display; }

private:
    QProcess m_server;
    std::string m_display;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const auto atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// Plays the window manager on a private X server: manages the windows it is given and hears the
// close requests sent to the root window.
class FakeWindowManager {
public:
    explicit FakeWindowManager(const std::string& display)
    {
        int screenNumber = 0;
        m_c = xcb_connect(display.c_str(), &screenNumber);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t redirect =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &redirect);
        m_closeWindow = internAtom(m_c, "_NET_CLOSE_WINDOW");
    }
    ~FakeWindowManager() { xcb_disconnect(m_c); }
    bool ok() const { return !xcb_connection_has_error(m_c); }

    // A window made by `client` that claims `pid` and `machine`.
    static xcb_window_t makeWindow(xcb_connection_t* client, std::uint32_t pid,
                                   const std::string& machine)
    {
        const auto root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
        const xcb_window_t w = xcb_generate_id(client);
        xcb_create_window(client, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, w, internAtom(client, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(machine.size()),
                            machine.data());
        xcb_flush(client);
        return w;
    }

    void manage(const std::vector<xcb_window_t>& windows)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, internAtom(m_c, "_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(windows.size()),
                            windows.data());
        xcb_flush(m_c);
    }

    // The windows asked to close, in order, until `last` is among them (or a generous wait
    // for it ends).
    std::vector<xcb_window_t> closeRequestsThrough(xcb_window_t last)
    {
        std::vector<xcb_window_t> asked;
        pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
        const auto hasLast = [&] {
            return std::find(asked.begin(), asked.end(), last) != asked.end();
        };
        while (!hasLast() && ::poll(&p, 1, test::childPatienceMs) == 1) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (message->type == m_closeWindow)
                        asked.push_back(message->window);
                }
                std::free(event);
            }
        }
        return asked;
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_atom_t m_closeWindow;
};

std::string thisHost()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

// A window's own _NET_WM_PID is only a claim. The windows closed for a process are those made
// on this host by a client the X server knows as that process: a window that claims another
// process's pid, or this pid on another machine, is left alone.
TEST(X11WindowCloser, ClosesOnlyTheWindowsTheServerKnowsAsTheProcesssOwn)
{
    PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb to run a private X server (Debian package xvfb)";
    FakeWindowManager wm(server.display());
    ASSERT_TRUE(wm.ok());

    // This test's own connection makes every window: the server knows their client as this
    // process. The child is a real process whose pid a window claims falsely.
    TestChild other("sleep");
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto otherPID = static_cast<std::uint32_t>(other.pid());
    int screenNumber = 0;
    xcb_connection_t* client = xcb_connect(server.display().c_str(), &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(client));
    const auto host = thisHost();
    ASSERT_FALSE(host.empty());
    const auto claimsOther = FakeWindowManager::makeWindow(client, otherPID, host);
    const auto elsewhere = FakeWindowManager::makeWindow(client, self, "elsewhere.example");
    const auto unnamedMachine = FakeWindowManager::makeWindow(client, self, "");
    const auto own = FakeWindowManager::makeWindow(client, self, host);
    // The windows that must not be asked come first: their requests would arrive before own's.
    wm.manage({claimsOther, elsewhere, unnamedMachine, own});

    auto closer = X11WindowCloser::connect(server.display());
    ASSERT_TRUE(closer);
    EXPECT_FALSE(closer->hasWindows({static_cast<std::int32_t>(otherPID)}));
    EXPECT_FALSE(closer->closeWindows({static_cast<std::int32_t>(otherPID)}));
    EXPECT_FALSE(closer->closeWindows({777}));
    EXPECT_TRUE(closer->hasWindows({static_cast<std::int32_t>(self)}));
    // Every window is asked about in one reading: of the four, only own's maker is trusted.
    EXPECT_EQ(closer->windowOwners(), std::vector<std::int32_t>{static_cast<std::int32_t>(self)});
    EXPECT_TRUE(closer->closeWindows({static_cast<std::int32_t>(self)}));
    EXPECT_EQ(wm.closeRequestsThrough(own), std::vector<xcb_window_t>{own});
    xcb_disconnect(client);

    EXPECT_FALSE(X11WindowCloser::connect(":4093")); // no server there
}
