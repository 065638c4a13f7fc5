#include "monitor/X11Property.h"

#include <algorithm>
#include <cstring>

namespace varnelle::X11Property {

namespace {

std::uint32_t word(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

} // namespace

std::vector<std::uint32_t> values32(std::span<const std::uint8_t> reply, std::uint32_t type,
                                    std::uint32_t limit)
{
    // Header: response type, format, sequence (2), length in words (4), type (4),
    // bytes after (4), value count (4), padding (12).
    if (reply.size() < headerSize)
        return {};
    const std::uint8_t format = reply[1];
    const std::uint32_t lengthWords = word(reply, 4);
    const std::uint32_t replyType = word(reply, 8);
    const std::uint32_t stated = word(reply, 16);
    if (format != 32 || replyType != type)
        return {};
    const std::size_t carried = (reply.size() - headerSize) / 4;
    const std::size_t count = std::min<std::size_t>(
        {std::size_t{stated}, std::size_t{lengthWords}, carried, std::size_t{limit}});
    std::vector<std::uint32_t> values(count);
    if (count > 0)
        std::memcpy(values.data(), reply.data() + headerSize, count * sizeof(std::uint32_t));
    return values;
}

} // namespace varnelle::X11Property
