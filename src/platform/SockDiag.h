#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace varnelle::platform {

// One TCP socket of a NETLINK_SOCK_DIAG dump with its tcp_info byte counters.
struct TcpSocketCounters {
    std::uint64_t inode = 0;
    uid_t uid = 0;
    int family = 0; // AF_INET or AF_INET6
    std::uint8_t state = 0;
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::int64_t receivedBytes = 0; // tcpi_bytes_received
    std::int64_t sentBytes = 0;     // tcpi_bytes_acked: bytes the peer confirmed

    bool operator==(const TcpSocketCounters&) const = default;
};

// Dumps every TCP socket (IPv4 and IPv6) through the kernel's socket-diagnostics interface.
// Sockets without an inode (time-wait) are left out, and so are sockets that are only bound,
// neither listening nor connected. None, with `error` set, when the
// netlink socket cannot be opened or the dump fails.
class SockDiag {
public:
    static std::optional<std::vector<TcpSocketCounters>> dumpTcp(int* error = nullptr);

    // Parses one buffer of dump replies into `out`; returns false at NLMSG_DONE or an error.
    // Public so odd replies can be tested without a kernel.
    static bool parseReplies(const void* data, std::size_t length,
                             std::vector<TcpSocketCounters>& out, int* error);
};

} // namespace varnelle::platform
