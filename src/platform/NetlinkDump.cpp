#include "platform/NetlinkDump.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnelle::platform {

bool netlinkDump(int protocol, std::uint16_t type, const void* request, std::size_t length,
                 const NetlinkReplyReader& read, int* error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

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
    alignas(nlmsghdr) static thread_local char buffer[32768];
    for (;;) {
        const auto got = retryOnInterrupt([&] { return ::recv(fd, buffer, sizeof buffer, 0); });
        if (got < 0)
            return fail(errno);
        if (got == 0)
            return true;
        int readError = 0;
        if (!read(buffer, static_cast<std::size_t>(got), &readError))
            return readError == 0 || fail(readError);
    }
}

} // namespace varnelle::platform
