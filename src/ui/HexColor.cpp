/*
 * Turns hex colour text into a QColor. The text is trimmed, its leading digits are read into one
 * number, and its length then decides how that number is split into channels.
 */
#include "ui/HexColor.h"

#include <cctype>
#include <cstdint>

namespace varnelle {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QColor colorFromHex(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    // Removed after the spaces, so " #FF8000 " works. One # is taken off; a second would count
    // towards the length.
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);

    // Longest run of leading hex digits; saturates like a 64-bit scanner on overflow.
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // Another shift by four bits would push the top digit out, so the value sticks at the
        // maximum.
        if (value > (UINT64_MAX >> 4)) {
            value = UINT64_MAX;
            continue;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }

    int a = 255;
    int r = 0;
    int g = 0;
    int b = 0;
    switch (text.size()) {
    case 8:
        // Alpha comes first: "80FF0000" gives alpha 128 and red 255. Six characters skip this step
        // and stay opaque.
        a = static_cast<int>((value >> 24) & 0xFF);
        [[fallthrough]];
    case 6:
        r = static_cast<int>((value >> 16) & 0xFF);
        g = static_cast<int>((value >> 8) & 0xFF);
        b = static_cast<int>(value & 0xFF);
        break;
    default:
        // Other lengths, including empty text and three-digit shorthand, give opaque magenta.
        return QColor::fromRgb(255, 0, 255, 255);
    }
    return QColor::fromRgb(r, g, b, a);
}

} // namespace varnelle
