#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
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
    std::int64_t receivedBytes = 0; // tcpi_bytes_received, less the peer's closing byte
    std::int64_t sentBytes = 0;     // tcpi_bytes_acked: bytes the peer confirmed
    // The addresses as the kernel gives them (network order; IPv4 in the first word), and the
    // socket's cookie: the kernel's name for it until it is freed, which a socket that has
    // lost its file (and inode) keeps.
    std::array<std::uint32_t, 4> localAddress{};
    std::array<std::uint32_t, 4> remoteAddress{};
    std::uint64_t cookie = 0;

    bool operator==(const TcpSocketCounters&) const = default;
};

// What the kernel needs to find one socket again on its own: its addresses, ports, interface
// and cookie, as a dump reported them.
struct TcpSocketKey {
    std::array<std::uint32_t, 12> words{};
};

// Dumps every TCP socket (IPv4 and IPv6) through the kernel's socket-diagnostics interface.
// Sockets without an inode (time-wait) are left out, and so are sockets that are only bound,
// neither listening nor connected. None, with `error` set, when the
// netlink socket cannot be opened or the dump fails.
class SockDiag {
public:
    // `keys`, when given, receives each listed socket's key, in the same order. `waiting`, when
    // given, receives how many connections were left out because they wait in a listener's
    // queue to be accepted: they have no inode until then, and get one without any counter of
    // the kernel's moving.
    static std::optional<std::vector<TcpSocketCounters>>
    dumpTcp(int* error = nullptr, std::vector<TcpSocketKey>* keys = nullptr,
            std::size_t* waiting = nullptr);

    // The listening sockets alone: their table is a small fraction of the connections'.
    static std::optional<std::vector<TcpSocketCounters>>
    dumpTcpListeners(int* error = nullptr, std::vector<TcpSocketKey>* keys = nullptr);

    // Reads each socket of `known` again by its key alone, without walking the kernel's
    // tables. None when any of them is not found as it was (closed, waiting out its close, or
    // its lookup now finds another socket) or the exchange fails. With `gone`, a socket the
    // kernel answers it has no more, or finds waiting out its close, is left out instead and
    // marked there (one flag for each of `known`); one the lookup finds another socket for
    // still fails it.
    static std::optional<std::vector<TcpSocketCounters>>
    lookUpTcp(const std::vector<TcpSocketCounters>& known, const std::vector<TcpSocketKey>& keys,
              std::vector<bool>* gone = nullptr);

    // Parses one buffer of dump replies into `out`; returns false at NLMSG_DONE or an error.
    // Public so odd replies can be tested without a kernel.
    static bool parseReplies(const void* data, std::size_t length,
                             std::vector<TcpSocketCounters>& out, int* error,
                             std::vector<TcpSocketKey>* keys = nullptr,
                             std::size_t* waiting = nullptr);
};

// The TCP sockets the kernel frees, each with the counters it ended with, as the kernel tells
// anyone who joins its socket-destroy groups (no privilege needed). A socket's last bytes
// (sent after the last reading, or after its holder closed it while the kernel still
// delivered what was queued) and a whole connection that opened and closed between two
// readings are only known this way. The socket has lost its file by then: it has no inode,
// only its addresses, ports and cookie.
class TcpCloseWatch {
public:
    TcpCloseWatch();
    ~TcpCloseWatch();
    TcpCloseWatch(const TcpCloseWatch&) = delete;
    TcpCloseWatch& operator=(const TcpCloseWatch&) = delete;

    // False when the kernel would not let it join (the reason in `error`).
    bool isWatching() const { return m_fd >= 0; }
    int error() const { return m_error; }
    // The sockets freed since the last call that moved any bytes, oldest first, without
    // waiting. `missed` is set when the kernel dropped some because they were not taken soon
    // enough.
    std::vector<TcpSocketCounters> take(bool* missed = nullptr);

    // Parses one buffer of notices into `out`. Public so odd notices can be tested without a
    // kernel.
    static void parseNotices(const void* data, std::size_t length,
                             std::vector<TcpSocketCounters>& out);

private:
    int m_fd = -1;
    int m_error = 0;
};

// Counters that move whenever the set of TCP sockets does: connections opened either way,
// and the sockets of each family in the kernel's connection and listening tables.
struct TcpActivity {
    std::uint64_t activeOpens = 0;
    std::uint64_t passiveOpens = 0;
    std::uint64_t inUse4 = 0;
    std::uint64_t inUse6 = 0;

    bool operator==(const TcpActivity&) const = default;

    // From the texts of /proc/net/snmp, /proc/net/sockstat and /proc/net/sockstat6 (empty
    // without IPv6). None when a counter is missing or unreadable.
    static std::optional<TcpActivity> parse(std::string_view snmp, std::string_view sockstat,
                                            std::string_view sockstat6);
    static std::optional<TcpActivity> read();
};

// The machine's TCP sockets, as SockDiag::dumpTcp lists them, read cheaply while they stay the
// same sockets. A dump walks a table with a bucket for every connection the machine could
// hold, most of them empty; looking the listed sockets up one by one costs a fraction of that.
// So the sockets are dumped whenever a counter says a socket may have been opened (a
// connection made either way, or more sockets in the tables) and the tables, as those counters
// found them, held a socket the reader does not know, a lookup fails, the counters cannot be
// read, or `fullEvery` reads passed since the last dump; otherwise the known sockets are looked
// up again. A known socket that closed just drops out: a dump would leave it out too, and the
// listeners are then read afresh (see lookUp).
class TcpSocketReader {
public:
    using ActivitySource = std::function<std::optional<TcpActivity>()>;

    // TcpActivity::read when `activity` is empty.
    explicit TcpSocketReader(ActivitySource activity = {}, int fullEvery = 15);

    std::optional<std::vector<TcpSocketCounters>> read(int* error = nullptr);
    std::uint64_t dumpCount() const;

private:
    std::optional<std::vector<TcpSocketCounters>> dump(std::optional<TcpActivity> activity,
                                                       int* error);
    // The known sockets read again, without the closed ones; none when a dump is needed.
    std::optional<std::vector<TcpSocketCounters>> lookUp(const TcpActivity& activity);

    ActivitySource m_activity;
    int m_fullEvery;
    mutable std::mutex m_lock;
    std::vector<TcpSocketCounters> m_sockets;
    std::vector<TcpSocketKey> m_keys;
    std::optional<TcpActivity> m_lastActivity; // as read just before the sockets were
    bool m_waiting = false; // the last dump left out connections not yet accepted
    // Reads whose counters moved that dump without first asking whether the tables hold only
    // known sockets, and how many the next time that was asked in vain.
    static constexpr int kMostSkips = 16;
    int m_skips = 0;
    int m_nextSkips = 1;
    int m_readsSinceDump = 0;
    std::uint64_t m_dumps = 0;
};

} // namespace varnelle::platform
