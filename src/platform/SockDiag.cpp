#include "platform/SockDiag.h"

#include "core/base/Saturating.h"
#include "platform/KeptFile.h"
#include "platform/NetlinkDump.h"
#include "platform/SystemError.h"
#include "platform/TextFile.h"
#include "platform/ThreadScratch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <unordered_set>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

static_assert(sizeof(TcpSocketKey) == sizeof(inet_diag_sockid));

constexpr std::uint8_t kTcpTimeWait = 6;
constexpr std::uint8_t kTcpFinWait2 = 5;

constexpr std::uint8_t kTcpClose = 7;
constexpr std::uint8_t kTcpCloseWait = 8;
constexpr std::uint8_t kTcpLastAck = 9;
constexpr std::uint8_t kTcpClosing = 11;

// bytes_acked counts sequence space, in which a FIN takes one byte, and so does the SYN of a
// connection this end opened (an accepted one's starts past its SYN). When nothing is in
// flight every byte sent for the first time (bytes_sent less bytes_retrans, on kernels that
// report them) has been acknowledged, which is exact either way; while some is, the SYN is
// taken as counted, which is a byte short for an accepted connection until it is all
// acknowledged, never over. Without them FIN-WAIT-2 says the FIN was acknowledged.
std::uint64_t dataBytesAcked(std::uint64_t acked, std::uint8_t state,
                             std::optional<std::uint64_t> firstSent, bool inFlight)
{
    const std::uint64_t afterSyn = acked > 0 ? acked - 1 : 0;
    if (firstSent)
        return inFlight ? std::min(afterSyn, *firstSent) : *firstSent;
    return state == kTcpFinWait2 && afterSyn > 0 ? afterSyn - 1 : afterSyn;
}

// bytes_received counts the peer's FIN as a byte once it arrived: in the states that follow
// it, and, taken as arrived, in a freed socket's last counters. The notice does not say: a
// connection reset, or one this end closed first and the kernel freed before the peer's FIN
// came (it waits that out with a lighter socket), is a byte short then, never over.
std::uint64_t dataBytesReceived(std::uint64_t received, std::uint8_t state, bool freed)
{
    const bool finArrived = state == kTcpCloseWait || state == kTcpLastAck ||
                            state == kTcpClosing || state == kTcpTimeWait ||
                            (freed && state == kTcpClose);
    return finArrived && received > 0 ? received - 1 : received;
}

constexpr std::uint8_t kTcpNewSynRecv = 12;
constexpr std::uint8_t kTcpListen = 10;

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
          std::vector<TcpSocketKey>* keys, std::size_t* waiting, int* error)
{
    return netlinkDump(
        NETLINK_SOCK_DIAG, type, &request, sizeof request,
        [&out, keys, waiting](const void* data, std::size_t length, int* parseError) {
            return SockDiag::parseReplies(data, length, out, parseError, keys, waiting);
        },
        error);
}

bool dumpFamily(int family, std::uint32_t states, std::vector<TcpSocketCounters>& out,
                std::vector<TcpSocketKey>* keys, std::size_t* waiting, int* error)
{
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    request.idiag_states = states;
    return dump(request, SOCK_DIAG_BY_FAMILY, out, keys, waiting, error);
}

// Both families in one walk of the kernel's connection table. A request by family walks the
// whole table once per family, and the table has a bucket for every connection the machine
// could hold: walking it is most of a dump's cost when few sockets are open. The older
// TCP-only request names no family and is answered with the sockets of both.
bool dumpBothFamilies(std::uint32_t states, std::vector<TcpSocketCounters>& out,
                      std::vector<TcpSocketKey>* keys, std::size_t* waiting, int* error)
{
    inet_diag_req request{};
    request.idiag_family = AF_INET;
    request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    request.idiag_states = states;
    return dump(request, TCPDIAG_GETSOCK, out, keys, waiting, error);
}

// A socket's reply without an inode for a connection that is not waiting out its close: one
// that waits in its listener's queue to be accepted.
bool isWaitingConnection(const nlmsghdr* header)
{
    if ((header->nlmsg_type != SOCK_DIAG_BY_FAMILY && header->nlmsg_type != TCPDIAG_GETSOCK) ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return message->idiag_inode == 0 && message->idiag_state != kTcpTimeWait &&
           message->idiag_state != kTcpNewSynRecv;
}

// A lookup's answer for a socket its holder closed: the kernel has no such socket (any more,
// or with that cookie), or finds it waiting out its close, owned by no file.
bool isClosedAnswer(const nlmsghdr* header)
{
    if (header->nlmsg_type == NLMSG_ERROR)
        return header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
               static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT;
    if ((header->nlmsg_type != SOCK_DIAG_BY_FAMILY && header->nlmsg_type != TCPDIAG_GETSOCK) ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_inode == 0;
}

// Reads one socket's message, whether or not it has an inode; false for a reply that is not
// one. `freed` for the kernel's notice of a socket it freed.
bool readMessage(const nlmsghdr* header, TcpSocketCounters& counters, TcpSocketKey* key, bool freed)
{
    if ((header->nlmsg_type != SOCK_DIAG_BY_FAMILY && header->nlmsg_type != TCPDIAG_GETSOCK) ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    counters = TcpSocketCounters{};
    counters.inode = message->idiag_inode;
    counters.uid = message->idiag_uid;
    counters.family = message->idiag_family;
    counters.state = message->idiag_state;
    counters.localPort = ntohs(message->id.idiag_sport);
    counters.remotePort = ntohs(message->id.idiag_dport);
    std::memcpy(counters.localAddress.data(), message->id.idiag_src, sizeof message->id.idiag_src);
    std::memcpy(counters.remoteAddress.data(), message->id.idiag_dst, sizeof message->id.idiag_dst);
    counters.cookie =
        static_cast<std::uint64_t>(message->id.idiag_cookie[1]) << 32 | message->id.idiag_cookie[0];
    if (key)
        std::memcpy(key->words.data(), &message->id, sizeof message->id);

    auto attributeLength =
        static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
    const auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(message) +
                                                            NLMSG_ALIGN(sizeof(inet_diag_msg)));
    for (; RTA_OK(attribute, attributeLength); attribute = RTA_NEXT(attribute, attributeLength)) {
        if (attribute->rta_type != INET_DIAG_INFO)
            continue;
        // Older kernels send a shorter tcp_info; only fields that arrived are read.
        tcp_info info{};
        const auto payload = static_cast<std::size_t>(RTA_PAYLOAD(attribute));
        std::memcpy(&info, RTA_DATA(attribute), payload < sizeof info ? payload : sizeof info);
        const auto arrived = [payload](std::size_t offset, std::size_t size) {
            return payload >= offset + size;
        };
        std::optional<std::uint64_t> firstSent;
        if (arrived(offsetof(tcp_info, tcpi_bytes_retrans), sizeof info.tcpi_bytes_retrans))
            firstSent = info.tcpi_bytes_sent > info.tcpi_bytes_retrans
                            ? info.tcpi_bytes_sent - info.tcpi_bytes_retrans
                            : 0;
        if (arrived(offsetof(tcp_info, tcpi_bytes_acked), sizeof info.tcpi_bytes_acked))
            counters.sentBytes = clampCounter(dataBytesAcked(
                info.tcpi_bytes_acked, message->idiag_state, firstSent, info.tcpi_unacked > 0));
        if (arrived(offsetof(tcp_info, tcpi_bytes_received), sizeof info.tcpi_bytes_received))
            counters.receivedBytes = clampCounter(
                dataBytesReceived(info.tcpi_bytes_received, message->idiag_state, freed));
    }
    return true;
}

// Reads one socket's reply; false for a reply without a socket's message or an inode.
bool readSocket(const nlmsghdr* header, TcpSocketCounters& counters, TcpSocketKey* key)
{
    return readMessage(header, counters, key, false) && counters.inode != 0;
}

// NLMSG_OK, without its comparison of a signed length with the unsigned header field.
bool fits(const nlmsghdr* header, int left)
{
    return left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<unsigned int>(left);
}

// Lookups sent at once: their replies wait in the socket's receive buffer until read, and one
// that does not fit there is dropped.
constexpr std::size_t kLookupBatch = 32;

// The words after `prefix` on each line of `text` that starts with it, line by line.
std::vector<std::vector<std::string_view>> linesOf(std::string_view text, std::string_view prefix)
{
    std::vector<std::vector<std::string_view>> out;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 1;
        if (line.substr(0, prefix.size()) == prefix)
            out.push_back(splitWhitespace(line.substr(prefix.size())));
    }
    return out;
}

// The value after `name` on the first line of `text` that starts with `prefix`, where the
// line is "prefix name value name value ...".
std::optional<std::uint64_t> pairedValue(std::string_view text, std::string_view prefix,
                                         std::string_view name)
{
    const auto lines = linesOf(text, prefix);
    if (lines.empty())
        return std::nullopt;
    const auto& fields = lines.front();
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        if (fields[i] == name)
            return parseUInt64(fields[i + 1]);
    return std::nullopt;
}

} // namespace

bool SockDiag::parseReplies(const void* data, std::size_t length,
                            std::vector<TcpSocketCounters>& out, int* error,
                            std::vector<TcpSocketKey>* keys, std::size_t* waiting)
{
    auto* header = static_cast<const nlmsghdr*>(data);
    // Signed: a last message whose length is not a multiple of four would otherwise take
    // `remaining` below zero, wrap it round and walk on past the end of the buffer.
    auto remaining = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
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
        TcpSocketCounters counters;
        TcpSocketKey key;
        if (!readSocket(header, counters, keys ? &key : nullptr)) {
            if (waiting && isWaitingConnection(header))
                ++*waiting;
            continue;
        }
        out.push_back(counters);
        if (keys)
            keys->push_back(key);
    }
    return true;
}

namespace {

std::optional<std::vector<TcpSocketCounters>>
dumpStates(std::uint32_t states, int* error, std::vector<TcpSocketKey>* keys, std::size_t* waiting)
{
    std::vector<TcpSocketCounters> out;
    if (waiting)
        *waiting = 0;
    if (dumpBothFamilies(states, out, keys, waiting, nullptr))
        return out;
    out.clear(); // a kernel without the older request: one request per family
    if (keys)
        keys->clear();
    if (waiting)
        *waiting = 0;
    if (!dumpFamily(AF_INET, states, out, keys, waiting, error))
        return std::nullopt;
    // A kernel built without IPv6 answers ENOENT for that family; IPv4 alone still counts.
    int v6Error = 0;
    if (!dumpFamily(AF_INET6, states, out, keys, waiting, &v6Error) && v6Error != ENOENT &&
        v6Error != EAFNOSUPPORT) {
        if (error)
            *error = v6Error;
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<std::vector<TcpSocketCounters>>
SockDiag::dumpTcp(int* error, std::vector<TcpSocketKey>* keys, std::size_t* waiting)
{
    return dumpStates(kStates, error, keys, waiting);
}

std::optional<std::vector<TcpSocketCounters>>
SockDiag::dumpTcpListeners(int* error, std::vector<TcpSocketKey>* keys)
{
    return dumpStates(1U << kTcpListen, error, keys, nullptr);
}

std::optional<std::vector<TcpSocketCounters>>
SockDiag::lookUpTcp(const std::vector<TcpSocketCounters>& known,
                    const std::vector<TcpSocketKey>& keys, std::vector<bool>* gone)
{
    if (known.size() != keys.size())
        return std::nullopt;
    if (gone)
        gone->assign(known.size(), false);
    std::vector<TcpSocketCounters> out;
    out.reserve(known.size());
    if (known.empty())
        return out;
    // A reply that never comes (dropped from a full buffer) must not hold the sampler up: the
    // socket gives up waiting after a second. It is kept for the next exchange only when every
    // lookup was answered, so no reply is left.
    NetlinkSocket channel(NETLINK_SOCK_DIAG);
    const int fd = channel.fd();
    if (fd < 0)
        return std::nullopt;

    constexpr auto kSpace = NLMSG_SPACE(sizeof(inet_diag_req_v2));
    alignas(nlmsghdr) char requests[kLookupBatch * kSpace];
    // Each answer is a datagram of its own, a few hundred bytes: a batch's answers come in a
    // few calls, each taking as many as are there, one slot apiece.
    constexpr std::size_t kSlotBytes = 2048;
    struct Replies;
    char* const replies = threadScratch<Replies, kLookupBatch * kSlotBytes>();
    std::array<iovec, kLookupBatch> vectors{};
    std::array<mmsghdr, kLookupBatch> received{};
    const sockaddr_nl kernel{AF_NETLINK, 0, 0, 0};
    for (std::size_t first = 0; first < known.size(); first += kLookupBatch) {
        const auto count = std::min(kLookupBatch, known.size() - first);
        std::memset(requests, 0, sizeof requests);
        for (std::size_t i = 0; i < count; ++i) {
            auto* header = reinterpret_cast<nlmsghdr*>(requests + i * kSpace);
            header->nlmsg_len = NLMSG_LENGTH(sizeof(inet_diag_req_v2));
            header->nlmsg_type = SOCK_DIAG_BY_FAMILY;
            header->nlmsg_flags = NLM_F_REQUEST;
            header->nlmsg_seq = static_cast<std::uint32_t>(first + i + 1);
            auto* request = static_cast<inet_diag_req_v2*>(NLMSG_DATA(header));
            request->sdiag_family = static_cast<std::uint8_t>(known[first + i].family);
            request->sdiag_protocol = IPPROTO_TCP;
            request->idiag_ext = 1U << (INET_DIAG_INFO - 1);
            std::memcpy(&request->id, keys[first + i].words.data(), sizeof request->id);
        }
        const auto length = count * kSpace;
        const auto sent = retryOnInterrupt([&] {
            return ::sendto(fd, requests, length, 0, reinterpret_cast<const sockaddr*>(&kernel),
                            sizeof kernel);
        });
        if (sent < 0 || static_cast<std::size_t>(sent) != length)
            return std::nullopt;
        // Each lookup is answered by the socket's message, or by an error when it is gone.
        for (std::size_t answered = 0; answered < count;) {
            const auto unanswered = count - answered;
            for (std::size_t i = 0; i < unanswered; ++i) {
                vectors[i] = {replies + i * kSlotBytes, kSlotBytes};
                received[i] = {};
                received[i].msg_hdr.msg_iov = &vectors[i];
                received[i].msg_hdr.msg_iovlen = 1;
            }
            // Waits for the first answer only, then takes those already there.
            const auto got = retryOnInterrupt([&] {
                return ::recvmmsg(fd, received.data(), static_cast<unsigned>(unanswered),
                                  MSG_WAITFORONE, nullptr);
            });
            if (got <= 0)
                return std::nullopt;
            for (int slot = 0; slot < got; ++slot) {
                if (received[slot].msg_hdr.msg_flags & MSG_TRUNC || received[slot].msg_len == 0)
                    return std::nullopt;
                auto remaining = static_cast<int>(received[slot].msg_len);
                for (auto* header = static_cast<const nlmsghdr*>(vectors[slot].iov_base);
                     fits(header, remaining); header = NLMSG_NEXT(header, remaining)) {
                    const auto index = first + answered;
                    if (answered == count || header->nlmsg_seq != index + 1)
                        return std::nullopt;
                    TcpSocketCounters counters;
                    if (readSocket(header, counters, nullptr)) {
                        if (counters.inode != known[index].inode)
                            return std::nullopt;
                        out.push_back(counters);
                    } else if (gone && isClosedAnswer(header)) {
                        (*gone)[index] = true;
                    } else {
                        return std::nullopt;
                    }
                    ++answered;
                }
            }
        }
    }
    channel.readToEnd();
    return out;
}

TcpCloseWatch::TcpCloseWatch()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    // Room for a few thousand notices between two takes; the kernel caps it for an
    // unprivileged process, and says so (ENOBUFS) when it had to drop some.
    const int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const sockaddr_nl self{AF_NETLINK, 0, 0, 0};
    int group = SKNLGRP_INET_TCP_DESTROY;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        m_error = errno;
        ::close(fd);
        return;
    }
    // A kernel without IPv6 has no such sockets to report.
    group = SKNLGRP_INET6_TCP_DESTROY;
    ::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group);
    m_fd = fd;
}

TcpCloseWatch::~TcpCloseWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TcpCloseWatch::parseNotices(const void* data, std::size_t length,
                                 std::vector<TcpSocketCounters>& out)
{
    auto* header = static_cast<const nlmsghdr*>(data);
    auto remaining = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    for (; fits(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        TcpSocketCounters counters;
        if (readMessage(header, counters, nullptr, true) &&
            (counters.receivedBytes > 0 || counters.sentBytes > 0))
            out.push_back(counters);
    }
}

std::vector<TcpSocketCounters> TcpCloseWatch::take(bool* missed)
{
    std::vector<TcpSocketCounters> out;
    if (missed)
        *missed = false;
    if (m_fd < 0)
        return out;
    // Each notice is a datagram of its own, well under a slot: up to kSlots of them come in one
    // call, where a program that keeps opening connections leaves dozens between two readings.
    constexpr std::size_t kSlots = 16;
    constexpr std::size_t kSlotBytes = 4096;
    struct Notices;
    char* const notices = threadScratch<Notices, kSlots * kSlotBytes>();
    std::array<iovec, kSlots> vectors{};
    std::array<sockaddr_nl, kSlots> senders{};
    std::array<mmsghdr, kSlots> messages{};
    // What is queued now, not a stream that never dries up where sockets close all the time:
    // enough calls for many thousand notices, the rest left for the next take.
    for (int calls = 0; calls < 64; ++calls) {
        for (std::size_t i = 0; i < kSlots; ++i) {
            vectors[i] = {notices + i * kSlotBytes, kSlotBytes};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = retryOnInterrupt(
            [&] { return ::recvmmsg(m_fd, messages.data(), kSlots, MSG_DONTWAIT, nullptr); });
        if (got < 0) {
            if (errno == ENOBUFS) {
                if (missed)
                    *missed = true;
                continue;
            }
            break;
        }
        for (int i = 0; i < got; ++i) {
            const auto& header = messages[i].msg_hdr;
            // A notice cut short has lost its counters: as good as one the kernel dropped.
            if (header.msg_flags & MSG_TRUNC) {
                if (missed)
                    *missed = true;
                continue;
            }
            if (senders[i].nl_pid == 0) // the kernel's, no other process's
                parseNotices(vectors[i].iov_base, messages[i].msg_len, out);
        }
        if (got < static_cast<int>(kSlots))
            break;
    }
    return out;
}

std::optional<TcpActivity> TcpActivity::parse(std::string_view snmp, std::string_view sockstat,
                                              std::string_view sockstat6)
{
    // /proc/net/snmp gives each protocol two lines: the counters' names, then their values.
    std::optional<std::uint64_t> active;
    std::optional<std::uint64_t> passive;
    const auto lines = linesOf(snmp, "Tcp:");
    if (lines.size() >= 2) {
        const auto& names = lines[0];
        const auto& values = lines[1];
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
            if (names[i] == "ActiveOpens")
                active = parseUInt64(values[i]);
            else if (names[i] == "PassiveOpens")
                passive = parseUInt64(values[i]);
        }
    }
    const auto inUse4 = pairedValue(sockstat, "TCP:", "inuse");
    // Without IPv6 there is no sockstat6, and no IPv6 socket to count.
    const auto inUse6 = sockstat6.empty() ? std::optional<std::uint64_t>(0)
                                          : pairedValue(sockstat6, "TCP6:", "inuse");
    if (!active || !passive || !inUse4 || !inUse6)
        return std::nullopt;
    return TcpActivity{*active, *passive, *inUse4, *inUse6};
}

std::optional<TcpActivity> TcpActivity::read()
{
    // Read on every sample: through handles kept open, each reading made anew by the kernel.
    static KeptFile snmpFile("/proc/net/snmp");
    static KeptFile sockstatFile("/proc/net/sockstat");
    static KeptFile sockstat6File("/proc/net/sockstat6");
    const auto snmp = snmpFile.read();
    const auto sockstat = sockstatFile.read();
    if (!snmp || !sockstat)
        return std::nullopt;
    const auto sockstat6 = sockstat6File.read();
    return parse(*snmp, *sockstat, sockstat6 ? std::string_view(*sockstat6) : std::string_view());
}

TcpSocketReader::TcpSocketReader(ActivitySource activity, int fullEvery)
    : m_activity(std::move(activity)), m_fullEvery(std::max(fullEvery, 1))
{
    if (!m_activity)
        m_activity = [] { return TcpActivity::read(); };
}

std::uint64_t TcpSocketReader::dumpCount() const
{
    std::lock_guard lock(m_lock);
    return m_dumps;
}

namespace {

// Whether no TCP socket can have been opened between the two readings: none connected
// either way, and no more sockets in either family's tables than before.
bool noneOpened(const TcpActivity& before, const TcpActivity& now)
{
    return now.activeOpens == before.activeOpens && now.passiveOpens == before.passiveOpens &&
           now.inUse4 <= before.inUse4 && now.inUse6 <= before.inUse6;
}

// Whether the tables held no socket but `known` ones when `activity` was read: `found`, the
// sockets read since that are among `known` (each was open then, as it was before and still
// is), are as many, family by family, as the tables held. A socket unknown to the reader and
// open then would make the tables hold more. Sockets the dumps leave out but the tables count
// (a connection not yet accepted, one closed by its holder and still closing) make them hold
// more too, and a dump is taken: the safe side.
bool holdsOnlyKnown(const TcpActivity& activity, const std::vector<TcpSocketCounters>& found,
                    const std::vector<TcpSocketCounters>& known)
{
    std::unordered_set<std::uint64_t> cookies;
    for (const auto& socket : known)
        cookies.insert(socket.cookie);
    std::uint64_t v4 = 0;
    std::uint64_t v6 = 0;
    for (const auto& socket : found)
        if (socket.cookie && cookies.count(socket.cookie))
            ++(socket.family == AF_INET6 ? v6 : v4);
    return v4 == activity.inUse4 && v6 == activity.inUse6;
}

} // namespace

std::optional<std::vector<TcpSocketCounters>> TcpSocketReader::read(int* error)
{
    std::lock_guard lock(m_lock);
    // Read before the sockets, so that a socket opened while they are read moves the counters
    // past what is kept and the next read dumps again.
    auto activity = m_activity();
    // A connection that waited to be accepted at the last dump gets its inode when it is,
    // and no counter moves then: only a dump finds it.
    if (activity && m_lastActivity && !m_waiting && m_readsSinceDump + 1 < m_fullEvery) {
        // Connections made since need no dump when none of them was open any more as the
        // counters were read: they opened and closed in between, as a dump would not list
        // them either (their bytes come with the kernel's notices of what it freed). Where
        // connections are open at every read (a program that keeps opening them), finding
        // that out costs lookups on top of the dump, so after each such read a growing number
        // of reads dump without asking, up to kMostSkips.
        const bool quiet = noneOpened(*m_lastActivity, *activity);
        const bool mayHoldOnlyKnown =
            activity->inUse4 + activity->inUse6 <= m_sockets.size() && m_skips == 0;
        if (!quiet && m_skips > 0)
            --m_skips;
        if (quiet || mayHoldOnlyKnown) {
            const auto known = quiet ? std::vector<TcpSocketCounters>{} : m_sockets;
            auto sockets = lookUp(*activity);
            if (sockets && (quiet || holdsOnlyKnown(*activity, *sockets, known))) {
                if (!quiet)
                    m_nextSkips = 1;
                ++m_readsSinceDump;
                m_lastActivity = activity;
                return sockets;
            }
            if (sockets && !quiet) {
                m_skips = m_nextSkips;
                m_nextSkips = std::min(2 * m_nextSkips, kMostSkips);
            }
        }
    }
    return dump(activity, error);
}

std::optional<std::vector<TcpSocketCounters>> TcpSocketReader::lookUp(const TcpActivity& activity)
{
    std::vector<bool> gone;
    auto sockets = SockDiag::lookUpTcp(m_sockets, m_keys, &gone);
    if (!sockets)
        return std::nullopt;
    const bool closed = std::find(gone.begin(), gone.end(), true) != gone.end();
    if (!closed && activity == *m_lastActivity) {
        m_sockets = *sockets;
        return sockets;
    }
    // A socket closed, or the tables hold fewer: one may have begun to listen meanwhile, which
    // moves no counter but the tables' count the close took back down. The listeners are read
    // afresh from their own table, a small fraction of a dump's walk; the connections the
    // kernel no longer has are dropped, as a dump would leave them out.
    std::vector<TcpSocketKey> listenerKeys;
    auto listeners = SockDiag::dumpTcpListeners(nullptr, &listenerKeys);
    if (!listeners || listenerKeys.size() != listeners->size())
        return std::nullopt;
    std::vector<TcpSocketCounters> kept;
    std::vector<TcpSocketKey> keptKeys;
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (gone[i])
            continue;
        const auto& socket = (*sockets)[next++];
        if (socket.state == kTcpListen)
            continue;
        kept.push_back(socket);
        keptKeys.push_back(m_keys[i]);
    }
    kept.insert(kept.end(), listeners->begin(), listeners->end());
    keptKeys.insert(keptKeys.end(), listenerKeys.begin(), listenerKeys.end());
    m_sockets = kept;
    m_keys = std::move(keptKeys);
    return kept;
}

std::optional<std::vector<TcpSocketCounters>>
TcpSocketReader::dump(std::optional<TcpActivity> activity, int* error)
{
    std::vector<TcpSocketKey> keys;
    std::size_t waiting = 0;
    auto sockets = SockDiag::dumpTcp(error, &keys, &waiting);
    ++m_dumps;
    m_readsSinceDump = 0;
    m_waiting = waiting > 0;
    if (!sockets || keys.size() != sockets->size()) {
        m_lastActivity.reset();
        m_sockets.clear();
        m_keys.clear();
        return sockets;
    }
    m_lastActivity = activity;
    m_sockets = *sockets;
    m_keys = std::move(keys);
    return sockets;
}

} // namespace varnelle::platform
