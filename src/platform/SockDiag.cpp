#include "platform/SockDiag.h"

#include "platform/NetlinkDump.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

constexpr std::uint8_t kTcpTimeWait = 6;
constexpr std::uint8_t kTcpFinWait2 = 5;

// bytes_acked counts sequence space, in which the SYN and a FIN take one byte each: the SYN is
// in it once the handshake is done, our FIN once the peer acknowledged it (FIN-WAIT-2).
std::uint64_t dataBytesAcked(std::uint64_t acked, std::uint8_t state)
{
    std::uint64_t control = acked > 0 ? 1 : 0;
    if (state == kTcpFinWait2)
        control += 1;
    return acked > control ? acked - control : 0;
}

std::int64_t clampCounter(std::uint64_t value)
{
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                         : static_cast<std::int64_t>(value);
}

constexpr std::uint8_t kTcpNewSynRecv = 12;

// The states of TCP's own state machine (established up to closing), less time-wait and
// new-syn-recv, which are mini sockets without an inode. Kernels since 6.8 also list sockets
// that are only bound (a state past these) on request: they never connected, so carry no
// bytes and are no connection, and finding them walks the table of every bound port, which
// makes a dump a third dearer.
constexpr std::uint32_t kStates =
    ((1U << kTcpNewSynRecv) - 1) & ~((1U << kTcpTimeWait) | (1U << kTcpNewSynRecv));

// Sends one dump request and reads its replies into `out`.
template <typename Request>
bool dump(const Request& request, std::uint16_t type, std::vector<TcpSocketCounters>& out,
          int* error)
{
    return netlinkDump(
        NETLINK_SOCK_DIAG, type, &request, sizeof request,
        [&out](const void* data, std::size_t length, int* parseError) {
            return SockDiag::parseReplies(data, length, out, parseError);
        },
        error);
}

bool dumpFamily(int family, std::vector<TcpSocketCounters>& out, int* error)
{
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    request.idiag_states = kStates;
    return dump(request, SOCK_DIAG_BY_FAMILY, out, error);
}

// Both families in one walk of the kernel's connection table. A request by family walks the
// whole table once per family, and the table has a bucket for every connection the machine
// could hold: walking it is most of a dump's cost when few sockets are open. The older
// TCP-only request names no family and is answered with the sockets of both.
bool dumpBothFamilies(std::vector<TcpSocketCounters>& out, int* error)
{
    inet_diag_req request{};
    request.idiag_family = AF_INET;
    request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    request.idiag_states = kStates;
    return dump(request, TCPDIAG_GETSOCK, out, error);
}

} // namespace

bool SockDiag::parseReplies(const void* data, std::size_t length,
                            std::vector<TcpSocketCounters>& out, int* error)
{
    auto* header = static_cast<const nlmsghdr*>(data);
    // Signed: a last message whose length is not a multiple of four would otherwise take
    // `remaining` below zero, wrap it round and walk on past the end of the buffer.
    auto remaining = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    // NLMSG_OK, without its comparison of a signed length with the unsigned header field.
    const auto fits = [](const nlmsghdr* h, int left) {
        return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
               h->nlmsg_len <= static_cast<unsigned int>(left);
    };
    for (; fits(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_DONE)
            return false;
        if (header->nlmsg_type == NLMSG_ERROR) {
            int code = EIO;
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                code = failure->error < 0 ? -failure->error : EIO;
            }
            if (error)
                *error = code;
            return false;
        }
        if ((header->nlmsg_type != SOCK_DIAG_BY_FAMILY && header->nlmsg_type != TCPDIAG_GETSOCK) ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (message->idiag_inode == 0)
            continue;
        TcpSocketCounters counters;
        counters.inode = message->idiag_inode;
        counters.uid = message->idiag_uid;
        counters.family = message->idiag_family;
        counters.state = message->idiag_state;
        counters.localPort = ntohs(message->id.idiag_sport);
        counters.remotePort = ntohs(message->id.idiag_dport);

        auto attributeLength =
            static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
        const auto* attribute = reinterpret_cast<const rtattr*>(
            reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(inet_diag_msg)));
        for (; RTA_OK(attribute, attributeLength);
             attribute = RTA_NEXT(attribute, attributeLength)) {
            if (attribute->rta_type != INET_DIAG_INFO)
                continue;
            // Older kernels send a shorter tcp_info; only fields that arrived are read.
            tcp_info info{};
            const auto payload = static_cast<std::size_t>(RTA_PAYLOAD(attribute));
            std::memcpy(&info, RTA_DATA(attribute), payload < sizeof info ? payload : sizeof info);
            if (payload >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
                counters.sentBytes =
                    clampCounter(dataBytesAcked(info.tcpi_bytes_acked, message->idiag_state));
            if (payload >=
                offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
                counters.receivedBytes = clampCounter(info.tcpi_bytes_received);
        }
        out.push_back(counters);
    }
    return true;
}

std::optional<std::vector<TcpSocketCounters>> SockDiag::dumpTcp(int* error)
{
    std::vector<TcpSocketCounters> out;
    if (dumpBothFamilies(out, nullptr))
        return out;
    out.clear(); // a kernel without the older request: one request per family
    if (!dumpFamily(AF_INET, out, error))
        return std::nullopt;
    // A kernel built without IPv6 answers ENOENT for that family; IPv4 alone still counts.
    int v6Error = 0;
    if (!dumpFamily(AF_INET6, out, &v6Error) && v6Error != ENOENT && v6Error != EAFNOSUPPORT) {
        if (error)
            *error = v6Error;
        return std::nullopt;
    }
    return out;
}

} // namespace varnelle::platform
