#include "platform/NetlinkDump.h"

#include "platform/SystemError.h"
#include "platform/ThreadScratch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

// Making a netlink socket and closing it costs about as much as the kernel's answer to a small
// request; a sampler asks every few seconds, so the sockets are kept.
struct KeptSockets {
    std::mutex lock;
    pid_t owner = 0; // a forked child shares its parent's sockets: it makes its own
    std::vector<std::pair<int, int>> sockets; // protocol, descriptor
};

KeptSockets& keptSockets()
{
    static auto* kept = new KeptSockets; // left to the end of the process, after any user
    return *kept;
}

constexpr std::size_t kKeptSocketLimit = 8;

int takeSocket(int protocol)
{
    auto& kept = keptSockets();
    {
        std::lock_guard lock(kept.lock);
        if (kept.owner != ::getpid()) {
            // The parent's sockets stay open here only until this child runs another program.
            kept.sockets.clear();
            kept.owner = ::getpid();
        }
        const auto it =
            std::find_if(kept.sockets.begin(), kept.sockets.end(),
                         [protocol](const auto& entry) { return entry.first == protocol; });
        if (it != kept.sockets.end()) {
            const int fd = it->second;
            kept.sockets.erase(it);
            return fd;
        }
    }
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        // An answer the kernel dropped (a full buffer) must not hold the asker up for ever.
        const timeval patience{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    return fd;
}

void keepSocket(int protocol, int fd)
{
    auto& kept = keptSockets();
    {
        std::lock_guard lock(kept.lock);
        if (kept.owner == ::getpid() && kept.sockets.size() < kKeptSocketLimit) {
            kept.sockets.emplace_back(protocol, fd);
            return;
        }
    }
    ::close(fd);
}

} // namespace

NetlinkSocket::NetlinkSocket(int protocol) : m_protocol(protocol), m_fd(takeSocket(protocol)) {}

NetlinkSocket::~NetlinkSocket()
{
    if (m_fd < 0)
        return;
    if (m_readToEnd)
        keepSocket(m_protocol, m_fd);
    else
        ::close(m_fd);
}

bool netlinkDump(int protocol, std::uint16_t type, const void* request, std::size_t length,
                 const NetlinkReplyReader& read, int* error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    NetlinkSocket channel(protocol);
    const int fd = channel.fd();
    if (fd < 0)
        return fail(errno);

    std::vector<char> message(NLMSG_SPACE(length), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(length));
    header->nlmsg_type = type;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header->nlmsg_seq = 1;
    std::memcpy(NLMSG_DATA(header), request, length);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const auto sent = retryOnInterrupt([&] {
        return ::sendto(fd, message.data(), header->nlmsg_len, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    });
    if (sent < 0)
        return fail(errno);
    constexpr std::size_t kBufferBytes = 32768;
    struct Replies;
    char* const buffer = threadScratch<Replies, kBufferBytes>();
    for (;;) {
        const auto got = retryOnInterrupt([&] { return ::recv(fd, buffer, kBufferBytes, 0); });
        if (got < 0)
            return fail(errno);
        if (got == 0)
            return true;
        int readError = 0;
        if (!read(buffer, static_cast<std::size_t>(got), &readError)) {
            // Read to its end: nothing of this dump is left for the next to read. (A reply
            // the reader could not make sense of may have had more behind it.)
            if (readError == 0)
                channel.readToEnd();
            return readError == 0 || fail(readError);
        }
    }
}

} // namespace varnelle::platform
