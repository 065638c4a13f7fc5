#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnelle::X11Property {

// The 32-bit values of a GetProperty reply as the X server sent it (in this machine's byte
// order): the reply's 32-byte header, then its data. Nothing unless the reply has format 32
// and the property is of `type`. At most `limit` values, and never more than the reply
// carries: the count the server states is believed only as far as its reply's length and the
// bytes at hand go.
std::vector<std::uint32_t> values32(std::span<const std::uint8_t> reply, std::uint32_t type,
                                    std::uint32_t limit);

// The text of a GetProperty reply of format 8 and of `type` (WM_CLIENT_MACHINE, a STRING),
// at most `limit` bytes, with the same distrust of the stated count. None for any other reply.
std::optional<std::string> text8(std::span<const std::uint8_t> reply, std::uint32_t type,
                                 std::uint32_t limit);

// The process id of the client behind the one resource asked about, from the X Resource
// extension's QueryClientIds reply (asked with the local-client-pid mask only): the reply's
// 32-byte header, then its client id values. None unless the reply holds exactly one pid
// value for that mask, carried whole within both the reply's stated length and the bytes at
// hand.
std::optional<std::uint32_t> clientPID(std::span<const std::uint8_t> reply);

// The size of a GetProperty reply's header; the data starts there.
inline constexpr std::size_t headerSize = 32;
// The QueryClientIds mask asking for a local client's process id.
inline constexpr std::uint32_t localClientPIDMask = 2;

} // namespace varnelle::X11Property
