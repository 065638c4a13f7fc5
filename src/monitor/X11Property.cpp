/*
 * Decodes raw X11 replies without trusting the sizes they state. Each decoder first checks that
 * the 32-byte header is present, then reads its fields and limits itself to the bytes at hand. The
 * property readers shorten their result to what fits, whereas clientPID rejects a reply whose
 * entries do not add up.
 */
#include "monitor/X11Property.h"

#include <algorithm>
#include <cstring>

namespace varnelle::X11Property {

namespace {

// Copies the bytes because the offset need not be aligned for a 32-bit read. There is no bounds
// check: the caller must have made sure that four bytes follow `at`.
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
    // The smallest bound wins: 10 stated values, a length of 3 words and 44 bytes at hand give 3
    // values, since (44 - 32) / 4 is 3.
    const std::size_t count = std::min<std::size_t>(
        {std::size_t{stated}, std::size_t{lengthWords}, carried, std::size_t{limit}});
    std::vector<std::uint32_t> values(count);
    if (count > 0)
        std::memcpy(values.data(), reply.data() + headerSize, count * sizeof(std::uint32_t));
    return values;
}

std::optional<std::string> text8(std::span<const std::uint8_t> reply, std::uint32_t type,
                                 std::uint32_t limit)
{
    if (reply.size() < headerSize)
        return std::nullopt;
    const std::uint8_t format = reply[1];
    const std::uint32_t lengthWords = word(reply, 4);
    const std::uint32_t replyType = word(reply, 8);
    const std::uint32_t stated = word(reply, 16);
    if (format != 8 || replyType != type)
        return std::nullopt;
    const std::size_t carried = reply.size() - headerSize;
    // The length in words includes padding, so the stated count finds the real end: a 5-byte text
    // travels in 2 words, and 5 of those 8 bytes are kept.
    const std::size_t length = std::min<std::size_t>(
        {std::size_t{stated}, std::size_t{lengthWords} * 4, carried, std::size_t{limit}});
    return std::string(reinterpret_cast<const char*>(reply.data() + headerSize), length);
}

std::optional<std::uint32_t> clientPID(std::span<const std::uint8_t> reply)
{
    // Header: response type, pad, sequence (2), length in words (4), number of ids (4),
    // padding (20). Each id: the client (4), the mask (4), the value's length in bytes (4),
    // then the value.
    if (reply.size() < headerSize || reply[0] != 1)
        return std::nullopt;
    const std::size_t end =
        std::min<std::size_t>(reply.size(), headerSize + std::size_t{word(reply, 4)} * 4);
    const std::uint32_t ids = word(reply, 8);
    std::optional<std::uint32_t> pid;
    std::size_t at = headerSize;
    for (std::uint32_t i = 0; i < ids; ++i) {
        // `at` starts no higher than `end` and moves only past checked bytes, so this unsigned
        // subtraction cannot wrap. An inflated id count therefore ends here.
        if (end - at < 12)
            return std::nullopt;
        const std::uint32_t mask = word(reply, at + 4);
        const std::uint32_t bytes = word(reply, at + 8);
        at += 12;
        if (bytes % 4 != 0 || bytes > end - at)
            return std::nullopt;
        // Entries with another mask are skipped, but a second pid makes the answer ambiguous and
        // voids it. A reply with one pid has 48 bytes: `at` goes from 32 to 44, reads the pid, and
        // ends at 48.
        if (mask == localClientPIDMask) {
            if (bytes != 4 || pid)
                return std::nullopt;
            pid = word(reply, at);
        }
        at += bytes;
    }
    return pid;
}

} // namespace varnelle::X11Property
