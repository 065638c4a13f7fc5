#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace varnelle::test {

// A real child process for tests. The test executable runs itself again with
// VARNELLE_TEST_CHILD set; a static initializer in the child recognises the mode and runs it
// instead of the tests. Modes:
//   "sleep"            waits for signals, using no processor time
//   "with-child"       forks a process that waits as "sleep" and outlives it; prints "ready",
//                      then "child <pid>"
//   "undumpable"       makes itself undumpable (as key agents do), then as "sleep"
//   "busy"             spins on one core
//   "threads:N"        starts N − 1 extra sleeping threads, then waits
//   "drop-on-usr1:U"   prints "ready", waits for SIGUSR1, then switches all its user and
//                      group ids to U (no exec), prints "dropped" and waits
//   "tcp-listen:N"     listens on 127.0.0.1, prints its port, reads exactly N bytes
//                      from one connection, prints "done", then waits
//   "tcp-send:P:N"     connects to 127.0.0.1:P, writes N bytes, prints "done", then waits
//   "tcp-sink"         listens on 127.0.0.1, prints its port, reads everything sent to it
//   "tcp-stream:P:R"   connects to 127.0.0.1:P, prints "streaming", then sends R bytes a
//                      second, steadily, until killed
//   "exec-on-usr1"     prints "ready", waits for SIGUSR1, then runs the test executable
//                      afresh (exec) in mode "sleep", which prints "ready" again
//   "ruid-on-usr1:U"   (started as root) sets its real uid to U keeping root as effective
//                      and saved uid, prints "ready", waits for SIGUSR1, sets its real uid
//                      back to root (as a setuid program may), prints "changed" and waits
//   "login:U"          (started as root) opens a login session of its own by setting its
//                      login uid to U, starts two children in it and drops its ids to U;
//                      prints "ready", "child <pid>" (all ids U) and "setuid <pid>" (real uid
//                      U, effective root, as a setuid program); both end with it. Prints
//                      "no-login <why>" and exits when the kernel refuses a new login
// Every mode keeps its sockets open until the child is killed.
class TestChild {
public:
    struct Options {
        Options() = default;
        Options(std::optional<uid_t> runAs, bool ignoreTerm,
                std::optional<std::string> name = std::nullopt,
                std::optional<pid_t> pid = std::nullopt)
            : runAs(runAs), ignoreTerm(ignoreTerm), name(std::move(name)), pid(pid)
        {
        }

        std::optional<uid_t> runAs; // drop to this uid (and its gid) before running the mode
        bool ignoreTerm = false;    // SIGTERM is ignored (a process that will not quit)
        // The process name the kernel shows (the test executable is run through a link of
        // that name); at most 15 bytes survive.
        std::optional<std::string> name;
        // Start the child with this pid (clone3 with set_tid; needs root). The constructor
        // throws std::system_error when the pid cannot be had.
        std::optional<pid_t> pid;
        // The file name of the child's program as /proc/<pid>/exe shows it: the test
        // executable is run from a hard link of that name beside it (`name`, when also given,
        // is a symbolic link to that hard link). Throws std::system_error when no hard link
        // can be made there.
        std::optional<std::string> programName;
        // The child's program: a hard link of the test executable that the test made, so that
        // several children run one program of their own (ignored with `programName`).
        std::optional<std::string> programPath;
    };

    explicit TestChild(const std::string& mode);
    TestChild(const std::string& mode, Options options);
    ~TestChild(); // kills (SIGKILL) and reaps the child if it still runs
    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;

    pid_t pid() const { return m_pid; }
    // Reads one line the child printed (blocking; empty at end of output).
    std::string readLine();
    // Waits until the child has started running its mode.
    void waitReady();
    // Reaps the child when it has ended; returns whether it was reaped.
    bool reap(bool block);
    bool reaped() const { return m_reaped; }
    int waitStatus() const { return m_status; }

private:
    pid_t m_pid = -1;
    std::string m_linkDir;    // holds the named link, removed with the child
    std::string m_programDir; // holds the hard link of `programName`, removed with the child
    int m_output = -1;
    bool m_reaped = false;
    int m_status = 0;
};

} // namespace varnelle::test
