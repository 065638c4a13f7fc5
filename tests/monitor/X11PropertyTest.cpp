/*
 * Hand-built X11 reply bytes go through the X11Property parsers, and each table row compares the
 * result with what the bytes support. Two builders, one for property replies and one for client id
 * replies, write the header numbers just as the caller gives them, whatever data follows. A row
 * can therefore claim more or less than it carries, which is how the truncated and overstated
 * replies are made.
 */
#include "monitor/X11Property.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>

namespace varnelle {
namespace {

// A GetProperty reply: header fields, then `words` of data.
std::vector<std::uint8_t> reply(std::uint8_t format, std::uint32_t lengthWords, std::uint32_t type,
                                std::uint32_t stated, const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes(X11Property::headerSize + words.size() * 4);
    // A first byte of 1 marks a reply in the X11 protocol; header bytes not set here stay zero
    // from the vector's constructor.
    bytes[0] = 1;
    bytes[1] = format;
    std::memcpy(&bytes[4], &lengthWords, 4);
    std::memcpy(&bytes[8], &type, 4);
    std::memcpy(&bytes[16], &stated, 4);
    // With no words the vector ends at headerSize, so indexing that element would run past the
    // end.
    if (!words.empty())
        std::memcpy(&bytes[X11Property::headerSize], words.data(), words.size() * 4);
    return bytes;
}

TEST(X11Property, ValuesAreReadOnlyAsFarAsTheReplyCarriesThem)
{
    constexpr std::uint32_t window = 33;
    const std::vector<std::uint32_t> three{0x400001, 0x400002, 0x400003};
    // The result is cut to the smallest of the stated count, the stated length, the data present
    // and the limit: a length of 2 words with a count of 3 gives two values. A wrong type or
    // format gives none, even though 12 units of format 8 fill the same three words.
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

TEST(X11Property, AClientMachineIsReadOnlyAsFarAsTheReplyCarriesIt)
{
    constexpr std::uint32_t string = 31;
    // "host" padded to a word, then a second word that the stated count leaves out.
    const std::vector<std::uint32_t> host{0x74736f68, 0x41414141};
    // The count is in bytes here and the length in words: a length of 1 allows 4 bytes, so a count
    // of 8 still gives "host". An empty name is an empty string, while a wrong type, a wrong
    // format or a cut header gives no value.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"a plain reply", reply(8, 2, string, 4, host), "host"},
        {"a count beyond the data", reply(8, 2, string, 1000, host), "hostAAAA"},
        {"a length short of the count", reply(8, 1, string, 8, host), "host"},
        {"an empty name", reply(8, 0, string, 0, {}), ""},
        {"another type", reply(8, 2, 6, 4, host), std::nullopt},
        {"another format", reply(32, 2, string, 2, host), std::nullopt},
        {"a cut header", std::vector<std::uint8_t>(31, 0), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11Property::text8(c.bytes, string, 256), c.text) << c.what;
    EXPECT_EQ(X11Property::text8(reply(8, 2, string, 8, host), string, 2), "ho");
}

// A QueryClientIds reply: `ids` entries, each (client, mask, value words).
std::vector<std::uint8_t>
clientIDs(std::uint32_t lengthWords, std::uint32_t ids,
          const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::vector<std::uint32_t>>>&
              entries)
{
    std::vector<std::uint32_t> words;
    for (const auto& [client, mask, value] : entries) {
        words.push_back(client);
        words.push_back(mask);
        // The entry states its value size in bytes, so one pid word is written as 4.
        words.push_back(static_cast<std::uint32_t>(value.size() * 4));
        words.insert(words.end(), value.begin(), value.end());
    }
    std::vector<std::uint8_t> bytes(X11Property::headerSize + words.size() * 4);
    bytes[0] = 1;
    std::memcpy(&bytes[4], &lengthWords, 4);
    std::memcpy(&bytes[8], &ids, 4);
    if (!words.empty())
        std::memcpy(&bytes[X11Property::headerSize], words.data(), words.size() * 4);
    return bytes;
}

TEST(X11Property, AClientsPidIsTakenOnlyWhenTheReplyNamesExactlyOne)
{
    constexpr std::uint32_t pidMask = X11Property::localClientPIDMask;
    // A one-pid entry takes 4 words: client, mask, byte size and pid. A length of 3 stops before
    // the pid, and a count of 2 over one entry promises more than is there; both give no pid,
    // where the property parsers return the part that fits.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> pid;
    } cases[] = {
        {"one pid", clientIDs(4, 1, {{0x400000, pidMask, {4242}}}), 4242u},
        {"no value: the server could not tell", clientIDs(0, 0, {}), std::nullopt},
        {"another mask only", clientIDs(4, 1, {{0x400000, 1, {4242}}}), std::nullopt},
        {"a pid after another mask", clientIDs(8, 2, {{1, 1, {}}, {1, pidMask, {77}}}), 77u},
        {"two pids", clientIDs(8, 2, {{1, pidMask, {1}}, {2, pidMask, {2}}}), std::nullopt},
        {"a pid two words long", clientIDs(5, 1, {{1, pidMask, {1, 2}}}), std::nullopt},
        {"a count beyond the data", clientIDs(4, 2, {{1, pidMask, {9}}}), std::nullopt},
        {"a length cutting the value", clientIDs(3, 1, {{1, pidMask, {9}}}), std::nullopt},
        {"a cut header", std::vector<std::uint8_t>(31, 1), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11Property::clientPID(c.bytes), c.pid) << c.what;
}

} // namespace
} // namespace varnelle
