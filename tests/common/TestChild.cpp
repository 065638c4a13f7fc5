#include "common/TestChild.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnelle::test {
namespace {

constexpr const char* kModeVariable = "VARNELLE_TEST_CHILD";
constexpr const char* kUidVariable = "VARNELLE_TEST_CHILD_UID";
constexpr const char* kIgnoreTermVariable = "VARNELLE_TEST_CHILD_IGNORE_TERM";

void say(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void waitForever()
{
    for (;;)
        ::pause();
}

// Says "ready", then waits for SIGUSR1, which is blocked before the word goes out so that it
// cannot arrive unseen in between.
void readyThenAwaitUsr1()
{
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
    say("ready");
    int signal = 0;
    ::sigwait(&usr1, &signal);
    ::sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
}

[[noreturn]] void runListen(long bytes)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 1) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ::_exit(3);
    say(std::to_string(ntohs(address.sin_port)));
    const int peer = ::accept(server, nullptr, nullptr);
    if (peer < 0)
        ::_exit(4);
    std::vector<char> buffer(65536);
    long received = 0;
    while (received < bytes) {
        const auto got = ::read(peer, buffer.data(), buffer.size());
        if (got <= 0)
            ::_exit(5);
        received += got;
    }
    say("done");
    waitForever();
}

[[noreturn]] void runSend(int port, long bytes)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ::_exit(6);
    std::vector<char> buffer(65536, 'x');
    long sent = 0;
    while (sent < bytes) {
        const auto chunk = static_cast<std::size_t>(std::min<long>(bytes - sent, 65536));
        const auto put = ::write(client, buffer.data(), chunk);
        if (put <= 0)
            ::_exit(7);
        sent += put;
    }
    say("done");
    waitForever();
}

// Reads whatever comes, from one connection at a time, until killed.
[[noreturn]] void runSink()
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 1) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ::_exit(3);
    say(std::to_string(ntohs(address.sin_port)));
    std::vector<char> buffer(65536);
    for (;;) {
        const int peer = ::accept(server, nullptr, nullptr);
        if (peer < 0)
            ::_exit(4);
        while (::read(peer, buffer.data(), buffer.size()) > 0) {
        }
        ::close(peer);
    }
}

// Sends to 127.0.0.1:port at a steady rate: by every moment it has written rate × the time
// since it started (in 10 ms steps), so any stretch of time carries that many bytes.
[[noreturn]] void runStream(int port, long rate)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ::_exit(6);
    say("streaming");
    std::vector<char> buffer(65536, 'x');
    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    for (;;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long due = static_cast<long>(elapsed * static_cast<double>(rate)) - sent;
        while (due > 0) {
            const auto chunk = static_cast<std::size_t>(std::min<long>(due, 65536));
            const auto put = ::write(client, buffer.data(), chunk);
            if (put <= 0)
                ::_exit(7);
            sent += put;
            due -= put;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

[[noreturn]] void runChild(const std::string& mode)
{
    if (const char* uid = std::getenv(kUidVariable)) {
        const auto id = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
        // Another user's process starts at normal priority, as from its own login, even when
        // the tests were started under nice: the tests that throttle it first read it as normal.
        // Only root may raise the priority back, and only root can become another user.
        if (::setpriority(PRIO_PROCESS, 0, 0) != 0)
            ::_exit(2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0)
            ::_exit(2);
        // Changing ids makes a process undumpable, which a program started by its own user
        // is not: it would hide its program as a key agent does.
        if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
            ::_exit(2);
    }
    if (std::getenv(kIgnoreTermVariable))
        ::signal(SIGTERM, SIG_IGN);
    if (mode == "sleep") {
        say("ready");
        waitForever();
    }
    if (mode == "with-child") {
        // An instance of an application with a process of its own beside it: the forked
        // process outlives its parent unless it is ended itself.
        const pid_t child = ::fork();
        if (child < 0)
            ::_exit(2);
        if (child == 0)
            waitForever();
        say("ready");
        say("child " + std::to_string(child));
        waitForever();
    }
    if (mode == "undumpable") {
        // As key agents do, so that no other program of their user can read their memory.
        if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
            ::_exit(2);
        say("ready");
        waitForever();
    }
    if (mode == "busy") {
        say("ready");
        volatile unsigned long spin = 0;
        for (;;)
            spin = spin + 1;
    }
    if (mode.rfind("threads:", 0) == 0) {
        const int count = std::atoi(mode.c_str() + 8);
        for (int i = 1; i < count; ++i)
            std::thread([] { waitForever(); }).detach();
        say("ready");
        waitForever();
    }
    if (mode.rfind("drop-on-usr1:", 0) == 0) {
        const auto id = static_cast<uid_t>(std::strtoul(mode.c_str() + 13, nullptr, 10));
        readyThenAwaitUsr1();
        // Without exec, as a daemon drops its privileges.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
            ::setresuid(id, id, id) != 0)
            ::_exit(2);
        say("dropped");
        waitForever();
    }
    if (mode == "exec-on-usr1") {
        readyThenAwaitUsr1();
        ::setenv(kModeVariable, "sleep", 1);
        ::unsetenv(kUidVariable); // the ids were dropped already
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            ::_exit(2);
        char* argv[] = {self, nullptr};
        ::execv(self, argv);
        ::_exit(2);
    }
    if (mode.rfind("ruid-on-usr1:", 0) == 0) {
        const auto id = static_cast<uid_t>(std::strtoul(mode.c_str() + 13, nullptr, 10));
        if (::setresuid(id, 0, 0) != 0)
            ::_exit(2);
        readyThenAwaitUsr1();
        if (::setresuid(0, static_cast<uid_t>(-1), static_cast<uid_t>(-1)) != 0)
            ::_exit(2);
        say("changed");
        waitForever();
    }
    if (mode.rfind("login:", 0) == 0) {
        // (Started as root.) A login of its own, as a login manager starts one: a new audit
        // session by setting the login uid. Its two children stay in it: one drops every id to
        // U, the other only its real uid, as a setuid-root program the person started.
        const auto id = static_cast<uid_t>(std::strtoul(mode.c_str() + 6, nullptr, 10));
        const int loginFile = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
        const auto text = std::to_string(id);
        if (loginFile < 0 || ::write(loginFile, text.data(), text.size()) < 0) {
            say("no-login " + std::string(std::strerror(errno)));
            ::_exit(0);
        }
        ::close(loginFile);
        const pid_t parent = ::getpid();
        const auto dropAll = [id] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
                ::setresuid(id, id, id) != 0 || ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
                ::_exit(2);
        };
        // Each child goes with the login's first process (the signal is set after the ids
        // changed, which clears it).
        const auto endWithParent = [parent] {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
                ::_exit(2);
        };
        const pid_t own = ::fork();
        if (own < 0)
            ::_exit(2);
        if (own == 0) {
            dropAll();
            endWithParent();
            waitForever();
        }
        const pid_t setuid = ::fork();
        if (setuid < 0)
            ::_exit(2);
        if (setuid == 0) {
            // A setuid program is undumpable from its start.
            if (::setresuid(id, 0, 0) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
                ::_exit(2);
            endWithParent();
            waitForever();
        }
        dropAll();
        say("ready");
        say("child " + std::to_string(own));
        say("setuid " + std::to_string(setuid));
        waitForever();
    }
    if (mode.rfind("tcp-listen:", 0) == 0)
        runListen(std::atol(mode.c_str() + 11));
    if (mode == "tcp-sink")
        runSink();
    if (mode.rfind("tcp-stream:", 0) == 0) {
        const auto rest = mode.substr(11);
        const auto colon = rest.find(':');
        runStream(std::atoi(rest.substr(0, colon).c_str()),
                  std::atol(rest.substr(colon + 1).c_str()));
    }
    if (mode.rfind("tcp-send:", 0) == 0) {
        const auto rest = mode.substr(9);
        const auto colon = rest.find(':');
        runSend(std::atoi(rest.substr(0, colon).c_str()),
                std::atol(rest.substr(colon + 1).c_str()));
    }
    ::_exit(9);
}

// Runs before main() in the child copy of the test executable.
const bool childModeHandled = [] {
    if (const char* mode = std::getenv(kModeVariable))
        runChild(mode);
    return false;
}();

} // namespace

TestChild::TestChild(const std::string& mode) : TestChild(mode, Options{}) {}

TestChild::TestChild(const std::string& mode, Options options)
{
    (void)childModeHandled;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        throw std::runtime_error("cannot find the test executable");
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "VARNELLE_TEST_CHILD", 19) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kModeVariable) + "=" + mode);
    if (options.runAs)
        environment.push_back(std::string(kUidVariable) + "=" + std::to_string(*options.runAs));
    if (options.ignoreTerm)
        environment.push_back(std::string(kIgnoreTermVariable) + "=1");
    // ASan's leak check would report the child's never-freed state when it is killed anyway.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.programPath.value_or(self);
    const auto closePipe = [&] {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    };
    if (options.programName) {
        // A hard link must lie on the executable's own file system: beside it.
        std::string pattern = std::filesystem::path(self).parent_path() / ".child-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            const int error = errno;
            closePipe();
            throw std::system_error(error, std::generic_category(), "mkdtemp beside the program");
        }
        m_programDir = pattern;
        ::chmod(m_programDir.c_str(), 0755);
        program = m_programDir + "/" + *options.programName;
        if (::link(self, program.c_str()) != 0) {
            const int error = errno;
            closePipe();
            ::rmdir(m_programDir.c_str());
            throw std::system_error(error, std::generic_category(), "hard link of the program");
        }
    }
    if (options.name) {
        // The kernel names a process after the file it was started from, links included.
        char pattern[] = "/tmp/varnelle-child-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_linkDir = pattern;
        const std::string target = program;
        program = m_linkDir + "/" + *options.name;
        if (::symlink(target.c_str(), program.c_str()) != 0)
            throw std::runtime_error("symlink failed");
        // A child that drops to another user must still reach the link.
        ::chmod(m_linkDir.c_str(), 0755);
    }
    char* argv[] = {program.data(), nullptr};

    if (options.pid) {
        pid_t wanted = *options.pid;
        clone_args args{};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<std::uint64_t>(&wanted);
        args.set_tid_size = 1;
        m_pid = static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
        if (m_pid < 0) {
            const int error = errno;
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw std::system_error(error, std::generic_category(), "clone3 with set_tid");
        }
    } else {
        m_pid = ::fork();
    }
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_output = pipeFds[0];
}

TestChild::~TestChild()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    if (m_output >= 0)
        ::close(m_output);
    for (const auto& folder : {m_linkDir, m_programDir}) {
        if (folder.empty())
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string TestChild::readLine()
{
    std::string line;
    char c = 0;
    while (::read(m_output, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return line;
}

void TestChild::waitReady()
{
    if (readLine() != "ready")
        throw std::runtime_error("the test child did not start");
}

bool TestChild::reap(bool block)
{
    if (m_reaped)
        return true;
    const pid_t result = ::waitpid(m_pid, &m_status, block ? 0 : WNOHANG);
    if (result == m_pid)
        m_reaped = true;
    return m_reaped;
}

} // namespace varnelle::test
