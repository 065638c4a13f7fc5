// The kernel's notices of the TCP sockets it frees, as the socket-destroy groups deliver them:
// netlink messages, each an inet_diag_msg with a tcp_info attribute. Every connection reported
// is one of the buffer's own messages, in order, with the addresses, ports and cookie those
// bytes carry, and has moved some data; nothing is read past the buffer.
#include "FuzzInput.h"
#include "platform/SockDiag.h"

#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

using namespace varnelle::platform;

namespace {

// The buffer's socket messages, found by a walk of its own: a header that fits in what is
// left, a length that covers the socket's part, the next message at the aligned length.
std::vector<const inet_diag_msg*> socketMessages(const char* data, std::size_t size)
{
    std::vector<const inet_diag_msg*> found;
    std::size_t at = 0;
    while (size - at >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        std::memcpy(&header, data + at, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - at)
            break;
        if ((header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK) &&
            header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            found.push_back(reinterpret_cast<const inet_diag_msg*>(data + at + NLMSG_HDRLEN));
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= size - at)
            break;
        at += step;
    }
    return found;
}

bool sameSocket(const TcpSocketCounters& counters, const inet_diag_msg& message)
{
    const std::uint64_t cookie =
        static_cast<std::uint64_t>(message.id.idiag_cookie[1]) << 32 | message.id.idiag_cookie[0];
    return counters.inode == message.idiag_inode && counters.uid == message.idiag_uid &&
           counters.family == message.idiag_family && counters.state == message.idiag_state &&
           counters.localPort == ntohs(message.id.idiag_sport) &&
           counters.remotePort == ntohs(message.id.idiag_dport) && counters.cookie == cookie &&
           std::memcmp(counters.localAddress.data(), message.id.idiag_src,
                       sizeof message.id.idiag_src) == 0 &&
           std::memcmp(counters.remoteAddress.data(), message.id.idiag_dst,
                       sizeof message.id.idiag_dst) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The notices in a buffer of exactly their size, aligned as a receive buffer is, so a read
    // past the end is caught rather than landing in slack.
    const std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    if (size)
        std::memcpy(buffer.get(), data, size);

    // Whatever `out` held before stays, in front.
    const TcpSocketCounters earlier{1, 2, 3, 4, 5, 6, 7, 8, {}, {}, 9};
    std::vector<TcpSocketCounters> out{earlier};
    TcpCloseWatch::parseNotices(buffer.get(), size, out);
    if (out.empty() || !(out.front() == earlier))
        __builtin_trap();

    const auto messages = socketMessages(buffer.get(), size);
    std::size_t next = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        const TcpSocketCounters& counters = out[i];
        if (counters.sentBytes < 0 || counters.receivedBytes < 0 ||
            (counters.sentBytes == 0 && counters.receivedBytes == 0))
            __builtin_trap();
        while (next < messages.size() && !sameSocket(counters, *messages[next]))
            ++next;
        if (next == messages.size())
            __builtin_trap(); // reported, but no message in the buffer says so
        ++next;
    }

    // The same bytes read again give the same connections.
    std::vector<TcpSocketCounters> again{earlier};
    TcpCloseWatch::parseNotices(buffer.get(), size, again);
    if (again != out)
        __builtin_trap();
    return 0;
}
