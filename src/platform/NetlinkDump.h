#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace varnelle::platform {

// Reads one buffer of netlink replies; returns false once it met the end of the dump, with
// `error` set when that end was an error.
using NetlinkReplyReader = std::function<bool(const void* data, std::size_t length, int* error)>;

// Sends one dump request (a header of `type` asking for a dump, then `request`) over a new
// netlink socket of `protocol`, and hands every buffer of replies to `read` until it says the
// dump ended. False, with `error` set, when the socket, the request or a read fails or the
// dump ended in an error.
bool netlinkDump(int protocol, std::uint16_t type, const void* request, std::size_t length,
                 const NetlinkReplyReader& read, int* error);

} // namespace varnelle::platform
