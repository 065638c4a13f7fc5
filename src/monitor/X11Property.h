#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnelle::X11Property {

// The 32-bit values of a GetProperty reply as the X server sent it (in this machine's byte
// order): the reply's 32-byte header, then its data. Nothing unless the reply has format 32
// and the property is of `type`. At most `limit` values, and never more than the reply
// carries: the count the server states is believed only as far as its reply's length and the
// bytes at hand go.
std::vector<std::uint32_t> values32(std::span<const std::uint8_t> reply, std::uint32_t type,
                                    std::uint32_t limit);

// The size of a GetProperty reply's header; the data starts there.
inline constexpr std::size_t headerSize = 32;

} // namespace varnelle::X11Property
