#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/VitalsError.h"
#include "monitor/X11WindowCloser.h"

#include "NotificationTestBus.h"
#include "common/TestChild.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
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
            app.waitForFinished(10000);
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
        if (!app.waitForStarted(10000))
            return false;
        while (!app.canReadLine() && app.waitForReadyRead(10000)) {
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
    ASSERT_TRUE(app.waitForFinished(10000));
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
    ASSERT_TRUE(app.waitForFinished(10000));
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
        if (!m_server.waitForStarted(10000))
            return;
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
        }
        const auto number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ":" + number.toStdString();
    }
    ~PrivateXServer()
    {
        m_server.kill();
        m_server.waitForFinished(10000);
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

} // namespace

TEST(X11WindowCloser, AsksTheWindowManagerToCloseTheApplicationsWindows)
{
    PrivateXServer server;
    ASSERT_FALSE(server.display().empty());

    // The test plays the window manager: it manages two windows, one of them the application's.
    int screenNumber = 0;
    xcb_connection_t* wm = xcb_connect(server.display().c_str(), &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(wm));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
    const uint32_t redirect =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(wm, root, XCB_CW_EVENT_MASK, &redirect);
    const auto wmPID = internAtom(wm, "_NET_WM_PID");
    const auto clientList = internAtom(wm, "_NET_CLIENT_LIST");
    const auto closeWindow = internAtom(wm, "_NET_CLOSE_WINDOW");
    std::vector<xcb_window_t> windows;
    for (const std::uint32_t pid : {4242u, 5151u}) {
        const xcb_window_t w = xcb_generate_id(wm);
        xcb_create_window(wm, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, w, wmPID, XCB_ATOM_CARDINAL, 32, 1, &pid);
        windows.push_back(w);
    }
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, clientList, XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(windows.size()), windows.data());
    xcb_flush(wm);

    auto closer = X11WindowCloser::connect(server.display());
    ASSERT_TRUE(closer);
    EXPECT_FALSE(closer->closeWindows({777}));
    EXPECT_TRUE(closer->closeWindows({5151}));

    // Read what reached the window manager, up to the close request.
    std::optional<xcb_window_t> closed;
    pollfd p{xcb_get_file_descriptor(wm), POLLIN, 0};
    while (!closed && ::poll(&p, 1, 5000) == 1) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(wm)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == closeWindow)
                    closed = message->window;
            }
            std::free(event);
        }
    }
    EXPECT_EQ(closed, windows[1]);
    xcb_disconnect(wm);

    EXPECT_FALSE(X11WindowCloser::connect(":4093")); // no server there
}
