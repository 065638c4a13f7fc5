#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace varnelle::platform {

// Reads one buffer of netlink replies; returns false once it met the end of the dump, with
// `error` set when that end was an error.
using NetlinkReplyReader = std::function<bool(const void* data, std::size_t length, int* error)>;

// A netlink socket of `protocol` for one exchange with the kernel: one left over from an
// earlier exchange when there is one, a new one otherwise. It goes back for the next exchange
// only when this one said it read every reply it asked for (readToEnd), so nothing of it is
// left to be read by the next; it is closed otherwise. A read from it gives up after a second
// without an answer. fd() is -1, with errno set, when none can be made.
class NetlinkSocket {
public:
    explicit NetlinkSocket(int protocol);
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    int fd() const { return m_fd; }
    void readToEnd() { m_readToEnd = true; }

private:
    int m_protocol;
    int m_fd;
    bool m_readToEnd = false;
};

// Sends one dump request (a header of `type` asking for a dump, then `request`) over a
// netlink socket of `protocol` (see NetlinkSocket), and hands every buffer of replies to `read`
// until it says the dump ended. False, with `error` set, when the socket, the request or a read
// fails or the dump ended in an error.
bool netlinkDump(int protocol, std::uint16_t type, const void* request, std::size_t length,
                 const NetlinkReplyReader& read, int* error);

} // namespace varnelle::platform
