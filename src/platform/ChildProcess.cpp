/*
 * Starts a program with posix_spawn, collects what it writes to standard output and standard
 * error, and waits for it to exit. Each output has its own pipe: the child gets the write end
 * through the spawn actions, and the parent drains the other end into the result. The order is
 * fixed: spawn, close the parent's write ends, drain, then wait. Failing to make a pipe, to spawn
 * or to wait is thrown as std::system_error.
 */
#include "platform/ChildProcess.h"

#include "platform/SystemError.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnelle::platform {

namespace {

class Pipe {
public:
    Pipe()
    {
        // Close-on-exec keeps these descriptors out of the started program; the copies that dup2
        // puts on 1 and 2 do not carry the flag and stay open there.
        if (::pipe2(m_fds.data(), O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category());
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read() const { return m_fds[0]; }
    int write() const { return m_fds[1]; }
    void closeRead() { closeFd(m_fds[0]); }
    void closeWrite() { closeFd(m_fds[1]); }

private:
    // The -1 marks an end as closed, so the destructor can run after closeWrite without closing a
    // number that may by then belong to another file.
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::array<int, 2> m_fds{-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Reads both pipes until each reaches its end.
void drain(Pipe& out, Pipe& err, ChildOutput& output)
{
    std::array<pollfd, 2> fds{{{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&output.standardOutput, &output.standardError};
    int open = 2;
    char buffer[16384];
    while (open > 0) {
        if (retryOnInterrupt([&] { return ::poll(fds.data(), fds.size(), -1); }) < 0)
            return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const auto n =
                retryOnInterrupt([&] { return ::read(fds[i].fd, buffer, sizeof buffer); });
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // Zero is the end of the pipe, a negative count an error. poll skips entries with a
            // negative descriptor; the Pipe still owns the real one.
            fds[i].fd = -1;
            --open;
        }
    }
}

} // namespace

ChildOutput ChildProcess::run(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments)
{
    if (!program.is_absolute())
        throw std::system_error(ENOENT, std::generic_category());
    Pipe out;
    Pipe err;
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out.write(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err.write(), STDERR_FILENO);

    const std::string path = program.string();
    // These are bare pointers into path and arguments, so both must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted here.
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0)
        throw std::system_error(spawned, std::generic_category());
    // A pipe ends only when no write end is left open; with the parent's own still open, drain
    // would wait forever.
    out.closeWrite();
    err.closeWrite();

    ChildOutput output;
    drain(out, err, output);
    int status = 0;
    if (retryOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) < 0)
        throw std::system_error(errno, std::generic_category());
    // Exit code 3 is passed on as 3; an end by SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        output.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        output.exitStatus = 128 + WTERMSIG(status);
    return output;
}

} // namespace varnelle::platform
