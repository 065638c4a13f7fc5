// varnelle-peer-runner: runs peer programs for the scan driver and answers with each one's exit
// status and peak memory. It is a process of its own, exec'd small: a program forked from a
// process that has mapped large libraries starts with their pages resident, and wait4's
// ru_maxrss would count them as the program's own.
//
// Requests arrive on standard input, replies leave on standard output. A request is a count
// of words, then each word as its length and its bytes: the file for the program's output,
// then the program and its arguments (no shell). A reply is the exit status (-1 when it did
// not exit) and the peak resident memory in KiB. The runner ends when its input ends.
//
// It uses the C library alone (no C++ library loaded, fixed buffers) so that it stays as small
// as a program can: what it has resident when it forks is counted into each peer's peak.

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PeerPipe.h"

namespace {

using varnelle::peerpipe::Reply;
using varnelle::peerpipe::readAll;
using varnelle::peerpipe::writeAll;

constexpr std::size_t kMaxWords = 256;
constexpr std::size_t kTextBytes = 1 << 16;

char text[kTextBytes];
char* words[kMaxWords + 1];

// Reads one request into `words` (null-terminated); the number of words, or -1 at the end of
// the input or on a request too large to hold.
int readRequest()
{
    std::uint32_t count = 0;
    if (!readAll(0, &count, sizeof count) || count > kMaxWords)
        return -1;
    std::size_t used = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (!readAll(0, &length, sizeof length) || length >= kTextBytes - used)
            return -1;
        if (!readAll(0, text + used, length))
            return -1;
        words[i] = text + used;
        used += length;
        text[used++] = '\0';
    }
    words[count] = nullptr;
    return static_cast<int>(count);
}

} // namespace

int main()
{
    for (;;) {
        const int count = readRequest();
        if (count < 0)
            return 0;
        Reply reply;
        const pid_t pid = count >= 2 ? ::fork() : -1;
        if (pid == 0) {
            const int output = ::open(words[0], O_WRONLY | O_TRUNC | O_CLOEXEC);
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (output < 0 || null < 0)
                ::_exit(127);
            ::dup2(null, 0);
            ::dup2(output, 1);
            ::dup2(null, 2);
            ::execvp(words[1], words + 1);
            ::_exit(127);
        }
        if (pid > 0) {
            int status = 0;
            struct rusage usage {};
            if (::wait4(pid, &status, 0, &usage) == pid)
                reply = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
        }
        if (!writeAll(1, &reply, sizeof reply))
            return 0;
    }
}
