#include "engine/helperclient/PrivilegedHelperClient.h"

#include "core/capabilities/EngineCapabilities.h"
#include "engine/LinuxMaintenanceEngine.h"

#include "common/TestSupport.h"
#include "engine/HelperTestBus.h"
#include "engine/helperclient/HelperClientError.h"
#include "engine/helperclient/PrivilegedHelperAccess.h"
#include "helper/HelperConstants.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace varnelle {
namespace test {

// What a finished call left behind, so a test can tell how often it ended and with what.
// (Plain functions, not one template: clang 14 cannot emit a templated coroutine that catches.)
struct CallOutcome {
    // Goes up when the call ends, by result or by HelperClientError; 0 means it is still running.
    int completions = 0;
    std::optional<HelperClientError::Kind> error;
    std::string errorText;
    // Starts at -1 because 0 is a count that a removal could really return; purges and failed
    // calls leave it there.
    std::int64_t bytes = -1;
    std::string text;
};

// The call is taken by value and lives in this coroutine's frame, but the outcome is only
// referenced and must outlive the call. Any exception other than HelperClientError skips the count
// below, so a test waiting for completions runs into its time limit.
QCoro::Task<> capture(QCoro::Task<> call, CallOutcome& outcome)
{
    try {
        co_await call;
    } catch (const HelperClientError& error) {
        outcome.error = error.kind();
        outcome.errorText = error.description();
    }
    // Counted last and outside the try, so both ways of ending reach it and a waiter that sees 1
    // also finds the error fields filled in.
    ++outcome.completions;
}

// Chosen by the task's result type. When the call throws, the assignment to bytes never happens
// and the -1 stays.
QCoro::Task<> capture(QCoro::Task<std::int64_t> call, CallOutcome& outcome)
{
    try {
        outcome.bytes = co_await call;
    } catch (const HelperClientError& error) {
        outcome.error = error.kind();
        outcome.errorText = error.description();
    }
    ++outcome.completions;
}

QCoro::Task<> capture(QCoro::Task<std::string> call, CallOutcome& outcome)
{
    try {
        outcome.text = co_await call;
    } catch (const HelperClientError& error) {
        outcome.error = error.kind();
        outcome.errorText = error.description();
    }
    ++outcome.completions;
}

// Runs a call of the client to its end on the event loop.
template <typename Call> CallOutcome finish(Call call)
{
    CallOutcome outcome;
    auto task = capture(std::move(call), outcome);
    // EXPECT and not ASSERT, because ASSERT macros need a function that returns void. After a
    // time-out the caller still gets an outcome, with completions at 0.
    EXPECT_TRUE(spinUntil([&] { return outcome.completions > 0; }, 60000));
    return outcome;
}

} // namespace test

namespace {

using test::CallOutcome;
using test::capture;
using test::finish;

namespace fs = std::filesystem;
using Status = PrivilegedHelperClient::Status;
using StatusKind = PrivilegedHelperClient::StatusKind;

// A file that can't be opened gives the same empty string as an empty one, so comparing with ""
// shows that nothing was written, not that the file exists.
std::string readFile(const fs::path& path)
{
    std::stringstream contents;
    contents << std::ifstream(path).rdbuf();
    return contents.str();
}

// Replaces an existing file. The temporary stream closes at the end of its statement, so the
// contents are written out before the path is returned.
fs::path writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << contents;
    return path;
}

// Counts the blocks a file takes up, not its length: st_blocks is in units of 512 bytes, so with
// 4096-byte blocks a 200000-byte file gives 392 * 512 = 200704. A missing path gives 0, and a link
// is measured itself instead of its target.
std::int64_t allocated(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : 0;
}

// The running test binary. Passed to the daemon as the client program, it lets calls from this
// process through the program check; another path there gets them refused.
fs::path ownExecutable()
{
    return fs::read_symlink("/proc/self/exe");
}

// The helper daemon for real, activated by a private bus, with its folders in a temp dir and
// a fake polkit authority in this process.
class HelperEndToEnd : public ::testing::Test {
protected:
    // One test also calls this between its cases, so it must cope with an earlier round's files:
    // the temporary folder stays the same, while the bus and the authority are made anew and these
    // files are written back.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        m_bus = std::make_unique<test::PrivateBus>(m_root / "bus");
        ASSERT_TRUE(m_bus->started());
        m_authority = std::make_unique<test::FakePolkitAuthority>(m_bus->connect());

        // app/blob.bin, syslog and nginx/access.log are there to be removed, the apt and journal
        // files to survive. No var/crash is made, which gives a test a category that can't be
        // read.
        writeFile(m_root / "var/cache/app/blob.bin", std::string(200000, 'c'));
        writeFile(m_root / "var/cache/apt/pkgcache.bin", "apt");
        writeFile(m_root / "var/log/syslog", std::string(50000, 'l'));
        writeFile(m_root / "var/log/nginx/access.log", std::string(30000, 'l'));
        writeFile(m_root / "var/log/journal/system.journal", "journal");
        writeFile(m_root / "drop_caches", "");
    }

    // The client and the authority use connections to the private bus, so they go before it.
    // Resetting an empty pointer does nothing, so a test may drop the authority early or call this
    // itself.
    void TearDown() override
    {
        m_client.reset();
        m_authority.reset();
        m_bus.reset();
    }

    // The activation file the package would install, pointing at the test-only daemon.
    std::string serviceFile(const fs::path& trustedClient,
                            std::chrono::milliseconds idleExit = {}) const
    {
        std::ostringstream out;
        out << "[D-BUS Service]\nName=" << HelperConstants::busName
            << "\nExec=" << VARNELLE_HELPER_TESTD << " --address " << m_bus->address().toStdString()
            << " --caches " << (m_root / "var/cache").string() << " --logs "
            << (m_root / "var/log").string() << " --crash " << (m_root / "var/crash").string()
            << " --drop-caches " << (m_root / "drop_caches").string() << " --client "
            << trustedClient.string() << " --client-owner " << ::geteuid() << " --log "
            << helperLog().string();
        // The default of zero leaves the option out, so the daemon then runs with its own idle
        // time.
        if (idleExit.count() > 0)
            out << " --idle-exit-ms " << idleExit.count();
        out << "\n";
        return out.str();
    }

    void installHelper(const fs::path& trustedClient = ownExecutable())
    {
        writeFile(m_bus->serviceFolder() / "com.brinmoor.varnelle.helper.service",
                  serviceFile(trustedClient));
        // The reload makes the bus take note of the new file. A fatal failure here leaves only
        // this function, not the test that called it.
        ASSERT_TRUE(m_bus->reload());
    }

    // Each call makes a client on a new bus connection and destroys the previous one, so a
    // reference from an earlier call must not be used afterwards.
    PrivilegedHelperClient& client(std::chrono::milliseconds timeout = std::chrono::minutes(1),
                                   const QString& pkexec = QStringLiteral("/usr/bin/env"))
    {
        PrivilegedHelperClient::Options options;
        options.bus = m_bus->connect();
        // The unique name the bus gave this connection, kept so that a test can check whom polkit
        // was asked about.
        m_clientName = options.bus.baseService();
        options.callTimeout = timeout;
        options.pkexec = pkexec; // env runs its arguments, as pkexec would
        // Not created by the fixture; tests that need the program write it themselves.
        options.setupProgram = QString::fromStdString((m_root / "setup/helper-setup").string());
        // The client reads ready or notInstalled from the presence of this file, so writing or
        // deleting it moves the status.
        options.enabledUnitLink = enabledMarker();
        m_client = std::make_unique<PrivilegedHelperClient>(options);
        return *m_client;
    }

    // What stands for the enabled unit here: the activation file itself, which the private bus
    // needs to start the helper just as systemd needs the enabled alias.
    QString enabledMarker() const
    {
        return QString::fromStdString(
            (m_bus->serviceFolder() / "com.brinmoor.varnelle.helper.service").string());
    }

    fs::path helperLog() const { return m_root / "helper.log"; }
    fs::path root() const { return m_root; }

    // Declared first and so destroyed last, because the bus's folder and the daemon's files lie
    // inside it.
    QTemporaryDir m_dir;
    fs::path m_root;
    std::unique_ptr<test::PrivateBus> m_bus;
    std::unique_ptr<test::FakePolkitAuthority> m_authority;
    std::unique_ptr<PrivilegedHelperClient> m_client;
    QString m_clientName;
};

TEST_F(HelperEndToEnd, AnAuthorisedCallerGetsAllThreeReplies)
{
    installHelper();
    auto& helper = client();
    EXPECT_EQ(helper.status(), (Status{StatusKind::ready, {}}));

    EXPECT_EQ(finish(helper.helperVersion()).text, "1.0.2");

    const auto purge = finish(helper.purgeInactiveMemory());
    EXPECT_EQ(purge.error, std::nullopt) << purge.errorText;
    EXPECT_EQ(readFile(root() / "drop_caches"), "1");

    // Measured before the call, since a removed path would give 0. The app folder goes along with
    // its file, so its own blocks count too.
    const std::int64_t cacheBytes =
        allocated(root() / "var/cache/app/blob.bin") + allocated(root() / "var/cache/app");
    EXPECT_EQ(finish(helper.removeSystemJunk(PrivilegedCleanupCategory::systemCaches)).bytes,
              cacheBytes);
    EXPECT_FALSE(fs::exists(root() / "var/cache/app"));
    EXPECT_TRUE(fs::exists(root() / "var/cache/apt/pkgcache.bin"));

    // The nginx folder stays in place, so only the blocks of the two files are expected, not the
    // folder's.
    const std::int64_t logBytes =
        allocated(root() / "var/log/syslog") + allocated(root() / "var/log/nginx/access.log");
    EXPECT_EQ(finish(helper.removeSystemJunk(PrivilegedCleanupCategory::systemLogs)).bytes,
              logBytes);
    EXPECT_TRUE(fs::is_directory(root() / "var/log/nginx"));
    EXPECT_FALSE(fs::exists(root() / "var/log/nginx/access.log"));
    EXPECT_TRUE(fs::exists(root() / "var/log/journal/system.journal"));

    // The helper's failure sentence travels to the person unchanged.
    const auto missing =
        finish(helper.removeSystemJunk(PrivilegedCleanupCategory::diagnosticReports));
    // The var/crash folder doesn't exist, so the helper answers with a failure. That is refused
    // and not unreachable, because the helper was reached and gave a reason.
    EXPECT_EQ(missing.error, HelperClientError::Kind::refused);
    EXPECT_EQ(missing.errorText, "Couldn't read " + (root() / "var/crash").string() + ".");

    // polkit was asked about this caller, for the action of each operation, allowed to ask.
    ASSERT_EQ(m_authority->checks.size(), 4u);
    // Five calls left four checks: the purge and the three removals asked polkit, the version call
    // didn't.
    for (const auto& check : m_authority->checks) {
        EXPECT_EQ(check.subjectKind, "system-bus-name");
        EXPECT_EQ(check.subjectName, m_clientName) << "the caller is the subject";
        EXPECT_EQ(check.flags, 1u);
    }
    EXPECT_EQ(m_authority->checks[0].actionId, "com.brinmoor.varnelle.helper.purge");
    EXPECT_EQ(m_authority->checks[1].actionId, "com.brinmoor.varnelle.helper.remove-system-junk");

    const std::string log = readFile(helperLog());
    const std::string uid = std::to_string(::geteuid());
    EXPECT_NE(log.find("uid " + uid + " purged inactive memory"), std::string::npos) << log;
    EXPECT_NE(
        log.find("uid " + uid + " cleared systemCaches: " + std::to_string(cacheBytes) + " bytes"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find(HelperConstants::refusedClientLogLine), std::string::npos) << log;
}

// Whatever the cause of a refusal, the client sees unreachable; the daemon's log and the untouched
// files show that the operation didn't run.
TEST_F(HelperEndToEnd, ARefusedCallerIsLoggedAndNothingRuns)
{
    struct Case {
        const char* name;
        bool polkitAllows;
        fs::path trustedClient;
        std::size_t polkitChecks;
        bool polkitRuns = true;
    };
    // The purge and the removal each ask polkit, which makes 2 in the first case. With /bin/true
    // as the accepted program this process fails the program check before polkit is asked, hence
    // 0. The last case has no authority, so its count isn't compared.
    const Case cases[] = {
        {"polkit says no", false, ownExecutable(), 2},
        {"another program", true, fs::path("/bin/true"), 0},
        {"no polkit on the bus", true, ownExecutable(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own bus, so that the daemon is activated with that case's service
        // file and not left over from the one before.
        TearDown();
        SetUp();
        m_authority->authorize = c.polkitAllows;
        if (!c.polkitRuns)
            m_authority.reset();
        installHelper(c.trustedClient);
        auto& helper = client();

        const auto purge = finish(helper.purgeInactiveMemory());
        EXPECT_EQ(purge.error, HelperClientError::Kind::unreachable);
        EXPECT_EQ(purge.errorText, "Varnelle's helper isn't responding. Try removing and "
                                   "reinstalling it in Tools.");
        const auto clear = finish(helper.removeSystemJunk(PrivilegedCleanupCategory::systemCaches));
        EXPECT_EQ(clear.error, HelperClientError::Kind::unreachable);
        if (c.trustedClient != ownExecutable()) // the version call asks only for the program
            EXPECT_EQ(finish(helper.helperVersion()).error, HelperClientError::Kind::unreachable);

        if (m_authority)
            EXPECT_EQ(m_authority->checks.size(), c.polkitChecks);
        // SetUp left this file empty and a purge would have written 1 to it.
        EXPECT_EQ(readFile(root() / "drop_caches"), "");
        EXPECT_TRUE(fs::exists(root() / "var/cache/app/blob.bin"));
        const std::string log = readFile(helperLog());
        EXPECT_NE(log.find(HelperConstants::refusedClientLogLine), std::string::npos) << log;
        EXPECT_EQ(log.find("cleared"), std::string::npos) << log;
    }
}

TEST_F(HelperEndToEnd, ASilentHelperEndsTheCallOnceWithUnreachable)
{
    test::SilentHelper silent(m_bus->connect());
    auto& helper = client(std::chrono::milliseconds(200));

    CallOutcome outcome;
    // finish() would hand the outcome back and be done with it, but here the object the call
    // writes to has to be watched after the call has ended.
    auto call = capture(helper.purgeInactiveMemory(), outcome);
    ASSERT_TRUE(test::spinUntil([&] { return outcome.completions > 0; }));
    EXPECT_EQ(outcome.error, HelperClientError::Kind::unreachable);

    // The answer that comes after the time-out changes nothing.
    ASSERT_EQ(silent.calls.size(), 1u);
    QDBusConnection helperSide = m_bus->connect();
    helperSide.send(silent.calls.front().createReply(QVariantList{true, QString()}));
    // Round trips through the bus on both sides: once they are back, the late reply has been
    // delivered to the client's connection before them.
    ASSERT_TRUE(helperSide.interface()->isServiceRegistered(m_clientName).value());
    ASSERT_TRUE(m_client->status().kind == StatusKind::notInstalled);
    m_client->refresh();
    // Handles what the round trips left in the queue, so that a second completion would show in
    // the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.error, HelperClientError::Kind::unreachable);
}

// How the client reads each answer the helper may give, from a stand-in that answers by hand.
TEST_F(HelperEndToEnd, RepliesAreReadAsTheHelperMeantThem)
{
    test::SilentHelper helperSide(m_bus->connect());
    auto& helper = client();
    QDBusConnection answers = m_bus->connect();

    struct Case {
        const char* name;
        bool purge;
        QVariantList reply;
        std::optional<HelperClientError::Kind> error;
        std::string errorText;
        std::int64_t bytes;
    };
    const auto unreachable = HelperClientError::Kind::unreachable;
    const auto refused = HelperClientError::Kind::refused;
    // A purge answers with a flag and a message, a removal with a byte count and a message. For a
    // removal the message decides: 1234 with an empty one means 1234 bytes removed, but 1234 with
    // "Unknown category." is refused and the count is dropped. A lone string fits neither form and
    // counts as unreachable.
    const Case cases[] = {
        {"purge done", true, {true, QString()}, std::nullopt, "", -1},
        {"purge failed without a message", true, {false, QString()}, refused, "purge failed", -1},
        {"purge failed with one",
         true,
         {false, QStringLiteral("Out of luck.")},
         refused,
         "Out of luck.",
         -1},
        {"a foreign answer", true, {QStringLiteral("yes")}, unreachable, "", -1},
        {"bytes removed", false, {qlonglong(1234), QString()}, std::nullopt, "", 1234},
        {"bytes and a message",
         false,
         {qlonglong(1234), QStringLiteral("Unknown category.")},
         refused,
         "Unknown category.",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the wait below would end at once and front() would be the previous case's
        // call.
        helperSide.calls.clear();
        CallOutcome outcome;
        // Started but not run to its end, because the answer has to be sent in between; finish()
        // would wait for a reply that nobody has sent yet.
        auto task =
            c.purge
                ? capture(helper.purgeInactiveMemory(), outcome)
                : capture(helper.removeSystemJunk(PrivilegedCleanupCategory::systemLogs), outcome);
        ASSERT_TRUE(test::spinUntil([&] { return !helperSide.calls.empty(); }));
        const QDBusMessage& call = helperSide.calls.front();
        // The category crosses the bus as its name, the only argument of the call.
        if (!c.purge)
            EXPECT_EQ(call.arguments(), QVariantList{QStringLiteral("systemLogs")});
        answers.send(call.createReply(c.reply));
        ASSERT_TRUE(test::spinUntil([&] { return outcome.completions > 0; }));
        EXPECT_EQ(outcome.error, c.error);
        if (c.error == refused)
            EXPECT_EQ(outcome.errorText, c.errorText);
        EXPECT_EQ(outcome.bytes, c.bytes);
    }
}

// The installed helper leaves after a quiet while, so an upgrade never leaves the old program
// serving; the next call starts it again and is answered as if it had never gone.
TEST_F(HelperEndToEnd, AQuietHelperExitsAndTheNextCallStartsItAgain)
{
    // Written by hand because installHelper() has no parameter for the idle time, here 300 ms.
    writeFile(m_bus->serviceFolder() / "com.brinmoor.varnelle.helper.service",
              serviceFile(ownExecutable(), std::chrono::milliseconds(300)));
    ASSERT_TRUE(m_bus->reload());
    auto& helper = client();
    QDBusConnection watcher = m_bus->connect();
    // Asking the bus whether the name has an owner doesn't activate the helper, while a call to
    // the helper would start it again and hide that it had left.
    const auto helperRuns = [&] {
        return watcher.interface()
            ->isServiceRegistered(QString::fromUtf8(HelperConstants::busName.data()))
            .value();
    };

    EXPECT_EQ(finish(helper.helperVersion()).text, "1.0.2");
    EXPECT_TRUE(helperRuns());
    EXPECT_TRUE(test::spinUntil([&] { return !helperRuns(); }, 10000)) << "it never left";
    EXPECT_EQ(finish(helper.helperVersion()).text, "1.0.2");
    // The version call asks only about the program, so a purge is added to show that the new
    // process gets polkit's approval as well.
    const CallOutcome purge = finish(helper.purgeInactiveMemory());
    EXPECT_FALSE(purge.error.has_value()) << purge.errorText;
}

// Without an activation file the bus has nothing to start, and the call must end with an error
// instead of waiting.
TEST_F(HelperEndToEnd, AnUninstalledHelperIsUnreachable)
{
    auto& helper = client();
    EXPECT_EQ(helper.status(), (Status{StatusKind::notInstalled, {}}));
    EXPECT_EQ(finish(helper.purgeInactiveMemory()).error, HelperClientError::Kind::unreachable);
}

TEST_F(HelperEndToEnd, InstallAndRemoveRunTheRootOwnedSetupProgram)
{
    // Files written here belong to whoever runs the tests, so only a run as root can produce a
    // program that root owns.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the setup program must be owned by root";
    const fs::path serviceFolder = m_bus->serviceFolder();
    // Kept outside the bus's service folder, so the helper isn't installed until the script copies
    // the file over.
    writeFile(root() / "setup/helper.service", serviceFile(ownExecutable()));
    // The script installs by copying the activation file into the service folder and removes by
    // deleting it, then has the bus reload so that the change takes effect. With set -e a failed
    // copy ends the script with an error before the reload.
    const fs::path setup =
        writeFile(root() / "setup/helper-setup",
                  "#!/bin/sh\nset -eu\ncase \"$1\" in\n"
                  "install) cp " +
                      (root() / "setup/helper.service").string() + " " +
                      (serviceFolder / "com.brinmoor.varnelle.helper.service").string() +
                      " ;;\n"
                      "remove) rm -f " +
                      (serviceFolder / "com.brinmoor.varnelle.helper.service").string() +
                      " ;;\n"
                      "*) exit 2 ;;\nesac\n"
                      "dbus-send --bus=" +
                      m_bus->address().toStdString() +
                      " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                      "org.freedesktop.DBus.ReloadConfig >/dev/null\n");
    ::chmod(setup.c_str(), 0755);
    ::chmod((root() / "setup").c_str(), 0755);

    auto& helper = client();
    int changes = 0;
    QObject::connect(&helper, &PrivilegedHelperClient::statusChanged, [&] { ++changes; });
    EXPECT_EQ(helper.status().kind, StatusKind::notInstalled);
    // The outcome is ignored because the result of an install or a removal is read from the
    // status.
    finish(helper.install());
    EXPECT_EQ(helper.status(), (Status{StatusKind::ready, {}}));
    EXPECT_EQ(finish(helper.helperVersion()).text, "1.0.2");
    finish(helper.remove());
    EXPECT_EQ(helper.status(), (Status{StatusKind::notInstalled, {}}));
    // One signal for the change to ready and one for the change back.
    EXPECT_EQ(changes, 2);

    // A setup program that others could have changed is never run as root.
    ::chmod(setup.c_str(), 0775);
    // Mode 0775 lets the group write, and that alone makes the install fail. The activation file
    // is still absent below, so the script didn't run.
    finish(helper.install());
    EXPECT_EQ(helper.status().kind, StatusKind::failed);
    EXPECT_EQ(helper.status().failureText,
              "Varnelle couldn't install the helper. Nothing on your computer was changed \u2014 "
              "please try again.");
    EXPECT_FALSE(fs::exists(serviceFolder / "com.brinmoor.varnelle.helper.service"));

    // The person turns the administrator prompt down.
    ::chmod(setup.c_str(), 0755);
    // /bin/false exits with 1 and prints nothing, which fits none of pkexec's known failures, so
    // the general sentence is expected. The earlier helper reference is dead from here on.
    auto& refusing = client(std::chrono::minutes(1), QStringLiteral("/bin/false"));
    finish(refusing.install());
    EXPECT_EQ(refusing.status().kind, StatusKind::failed);
    EXPECT_EQ(refusing.status().failureText,
              "Varnelle couldn't install the helper. Nothing on your computer was changed \u2014 "
              "please try again.");
}

// pkexec's ways of failing each say what happened: the prompt closed, the approval refused,
// polkit out of reach, no prompt in the session; anything else is the general sentence.
TEST(HelperSetupFailure, EachOfPkexecsWaysOfFailingSaysWhatHappened)
{
    using Failure = PrivilegedHelperClient::SetupFailure;
    // Status 126 speaks for itself, but 127 covers several failures, so their sentence has to be
    // chosen from the error text.
    const struct {
        Failure failure;
        const char* says;
    } cases[] = {
        {{126, ""}, "the administrator password prompt was closed"},
        {{127, "Error executing command as another user: Not authorized\n\nThis incident has "
               "been reported."},
         "refused the administrator's approval"},
        {{127, "Error getting authority: Error initializing authority: Could not connect: No "
               "such file or directory"},
         "(polkit) can't be reached"},
        {{127, "Error executing command as another user: No authentication agent found."},
         "no administrator password prompt is running in your session"},
    };
    for (const auto& c : cases)
        for (const char* action : {"install", "remove"}) {
            const auto sentence = PrivilegedHelperClient::setupFailureSentence(action, c.failure);
            // Searching backwards from position 0 can only match at the very start, so this is a
            // starts-with test.
            EXPECT_EQ(sentence.rfind(std::string("Varnelle couldn't ") + action +
                                         " the helper, "
                                         "because",
                                     0),
                      0u)
                << sentence;
            EXPECT_NE(sentence.find(c.says), std::string::npos) << sentence;
            // "try again." has ten characters, so a search from size - 10 looks only at the
            // sentence's end.
            EXPECT_EQ(sentence.find("try again.", sentence.size() - 10), std::string::npos)
                << "a refusal or a closed prompt is not a hiccup to retry: " << sentence;
        }
    // Status 1 is none of the cases above, and its text "boom" doesn't reach the person.
    EXPECT_EQ(PrivilegedHelperClient::setupFailureSentence("remove", {1, "boom"}),
              "Varnelle couldn't remove the helper. Nothing on your computer was changed \u2014 "
              "please try again.");
}

// A removal pkexec did not let through leaves the helper installed and the card says why,
// instead of sitting at "Installed." with no word.
TEST_F(HelperEndToEnd, ARemovalThatDidNotGoThroughSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the setup program must be owned by root";
    // The file alone makes the status ready. No call goes to the helper in this test, so the bus
    // isn't reloaded.
    writeFile(enabledMarker().toStdString(), serviceFile(ownExecutable()));
    writeFile(root() / "setup/helper-setup", "#!/bin/sh\nexit 0\n");
    ::chmod((root() / "setup/helper-setup").c_str(), 0755);
    ::chmod((root() / "setup").c_str(), 0755);
    const struct {
        int status;
        std::string errorText;
        const char* says;
    } cases[] = {
        {126, "", "password prompt was closed"},
        {127, "Error executing command as another user: Not authorized", "refused"},
    };
    for (const auto& c : cases) {
        // The script ignores its arguments, so the setup program is never run. The text sits in
        // single quotes in the shell line and therefore must not contain one.
        const fs::path pkexec =
            writeFile(root() / "fake-pkexec", "#!/bin/sh\necho '" + c.errorText + "' >&2\nexit " +
                                                  std::to_string(c.status) + "\n");
        ::chmod(pkexec.c_str(), 0755);
        auto& helper = client(std::chrono::minutes(1), QString::fromStdString(pkexec.string()));
        ASSERT_EQ(helper.status(), (Status{StatusKind::ready, {}}));
        int changes = 0;
        QObject::connect(&helper, &PrivilegedHelperClient::statusChanged, [&] { ++changes; });
        finish(helper.remove());
        // A failed removal keeps the kind at ready and puts the reason into failureText, whereas a
        // failed install changes the kind to failed. The single statusChanged below thus comes
        // with a change of text alone.
        EXPECT_EQ(helper.status().kind, StatusKind::ready) << c.says;
        EXPECT_NE(helper.status().failureText.find(c.says), std::string::npos)
            << helper.status().failureText;
        EXPECT_NE(helper.status().failureText.find("still installed"), std::string::npos);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(PrivilegedHelperAccess::stateOf(helper.status()).explanation(),
                  helper.status().failureText);
    }
}

TEST_F(HelperEndToEnd, AnInstallThatCannotStartHereSaysWhatIsMissing)
{
    writeFile(root() / "setup/helper-setup", "#!/bin/sh\nexit 0\n");
    const struct {
        QString pkexec;
        bool setupExists;
        std::string sentence;
    } cases[] = {
        {QString::fromStdString((root() / "no-pkexec").string()), true,
         "Varnelle couldn't install the helper, because the administrator password prompt "
         "(pkexec) isn't installed on this computer. Install the \u201cpkexec\u201d package with "
         "your software manager, then try again."},
        {QStringLiteral("/usr/bin/env"), false,
         "Varnelle couldn't install the helper, because its files aren't on this computer. The "
         "helper comes with Varnelle's Debian package: install Varnelle from the package, then "
         "try again."},
    };
    // The order of the cases matters: the second deletes the setup program and nothing writes it
    // back, so a case that needs it has to come earlier.
    for (const auto& c : cases) {
        if (!c.setupExists)
            fs::remove(root() / "setup/helper-setup");
        auto& helper = client(std::chrono::minutes(1), c.pkexec);
        finish(helper.install());
        EXPECT_EQ(helper.status(), (Status{StatusKind::failed, c.sentence}));
    }
}

TEST_F(HelperEndToEnd, TheScreensReachTheHelperThroughTheEngine)
{
    // The engine gets its own helper options, so the substitutes that client() would set are
    // repeated here. A separate home and in-memory defaults keep the run off the user's own folder
    // and settings.
    LinuxMaintenanceEngine::Options options;
    options.home = root() / "home";
    fs::create_directories(*options.home);
    options.defaults = UserDefaults::inMemory();
    options.helper.bus = m_bus->connect();
    options.helper.callTimeout = std::chrono::seconds(20);
    options.helper.pkexec = QStringLiteral("/usr/bin/env");
    // Never written, so calls can reach the helper while the install at the end has to fail.
    options.helper.setupProgram = QString::fromStdString((root() / "no-setup").string());
    options.helper.enabledUnitLink = enabledMarker();
    std::shared_ptr<MaintenanceEngine> engine = std::make_shared<LinuxMaintenanceEngine>(options);
    const auto helping = capability<PrivilegedHelping>(engine);
    ASSERT_TRUE(helping);
    EXPECT_EQ(helping->helperStateDescription(), HelperState::notInstalled());
    try {
        helping->purgeMemory({});
        ADD_FAILURE() << "purged without a helper";
    } catch (const HelperClientError& e) {
        EXPECT_EQ(e.kind(), HelperClientError::Kind::unreachable);
    }

    installHelper();
    // The activation file came after the engine, so the state is read again before ready is
    // expected.
    helping->refreshHelperState();
    EXPECT_EQ(helping->helperStateDescription(), HelperState::ready());
    // Asked from a worker while this thread, the engine's, keeps its event loop turning.
    std::atomic<bool> done = false;
    // Needs no lock, because the worker writes it and this thread reads it only after join(). The
    // flag is atomic because it is polled while the worker runs.
    std::optional<std::string> failure;
    std::thread worker([&] {
        // An exception that left the thread's function would end the whole process, so its text is
        // kept for the comparison below.
        try {
            helping->purgeMemory({});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    // Kept and asserted only after join(): a failing ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the process.
    const bool answered = test::spinUntil([&] { return done.load(); }, 30'000);
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(readFile(root() / "drop_caches"), "1");

    // A failed install shows its sentence as the state's explanation; here the setup program
    // is missing, which trying again cannot mend. Whoever follows the state hears of it.
    QObject follower;
    int announced = 0;
    helping->observeHelperState(&follower, [&] { ++announced; });
    // The outcome isn't returned, so the state is polled next. The activation file is still in
    // place, yet the failed install moves the state from ready to failed.
    helping->installHelper();
    ASSERT_TRUE(test::spinUntil(
        [&] { return helping->helperStateDescription().kind == HelperState::Kind::failed; }));
    EXPECT_GE(announced, 1);
    EXPECT_EQ(helping->helperStateDescription().explanation(),
              "Varnelle couldn't install the helper, because its files aren't on this computer. "
              "The helper comes with Varnelle's Debian package: install Varnelle from the "
              "package, then try again.");
}

TEST_F(HelperEndToEnd, TheSandboxedEditionHasNoHelper)
{
    // The helper is installed, so unsupported can't be the result of a missing activation file.
    installHelper();
    ::setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
    auto& helper = client();
    EXPECT_EQ(helper.status(), (Status{StatusKind::unsupported, {}}));
    finish(helper.install());
    EXPECT_EQ(helper.status(), (Status{StatusKind::unsupported, {}}));
    // The variable belongs to the whole process, so it is removed before the last checks. An
    // ASSERT ahead of that could return early and leave it set for later tests.
    const auto purge = finish(helper.purgeInactiveMemory());
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_EQ(purge.error, HelperClientError::Kind::unreachable);
    EXPECT_EQ(readFile(root() / "drop_caches"), "");
}

} // namespace
} // namespace varnelle
