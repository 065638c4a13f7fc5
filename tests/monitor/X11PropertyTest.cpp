#include "monitor/X11Property.h"

#include <gtest/gtest.h>

#include <cstring>

namespace varnelle {
namespace {

// A GetProperty reply: header fields, then `words` of data.
std::vector<std::uint8_t> reply(std::uint8_t format, std::uint32_t lengthWords, std::uint32_t type,
                                std::uint32_t stated, const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes(X11Property::headerSize + words.size() * 4);
    bytes[0] = 1;
    bytes[1] = format;
    std::memcpy(&bytes[4], &lengthWords, 4);
    std::memcpy(&bytes[8], &type, 4);
    std::memcpy(&bytes[16], &stated, 4);
    if (!words.empty())
        std::memcpy(&bytes[X11Property::headerSize], words.data(), words.size() * 4);
    return bytes;
}

TEST(X11Property, ValuesAreReadOnlyAsFarAsTheReplyCarriesThem)
{
    constexpr std::uint32_t window = 33;
    const std::vector<std::uint32_t> three{0x400001, 0x400002, 0x400003};
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t limit;
        std::vector<std::uint32_t> values;
    } cases[] = {
        {"a plain reply", reply(32, 3, window, 3, three), 4096, three},
        {"the limit", reply(32, 3, window, 3, three), 1, {0x400001}},
        {"a count beyond the data", reply(32, 3, window, 1000000, three), 4096, three},
        {"a length beyond the data", reply(32, 1000000, window, 1000000, three), 4096, three},
        {"a length short of the count", reply(32, 2, window, 3, three), 4096, {0x400001, 0x400002}},
        {"another type", reply(32, 3, 6, 3, three), 4096, {}},
        {"another format", reply(8, 3, window, 12, three), 4096, {}},
        {"a cut header", std::vector<std::uint8_t>(31, 0), 4096, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11Property::values32(c.bytes, window, c.limit), c.values) << c.what;
}

} // namespace
} // namespace varnelle
