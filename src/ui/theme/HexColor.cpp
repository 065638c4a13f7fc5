#include "ui/theme/HexColor.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>

namespace varnelle {

namespace {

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
    // White space is trimmed and characters are counted as a person sees them (a "é" is one
    // character), so the text is handled as Unicode rather than as bytes.
    QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.startsWith(QLatin1Char('#')))
        trimmed.remove(0, 1);

    // Longest run of leading hex digits; saturates like a 64-bit scanner on overflow.
    std::uint64_t value = 0;
    for (QChar ch : trimmed) {
        const int digit = ch.unicode() < 128 ? hexDigit(static_cast<char>(ch.unicode())) : -1;
        if (digit < 0)
            break;
        if (value > (UINT64_MAX >> 4)) {
            value = UINT64_MAX;
            continue;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }

    int characters = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    while (graphemes.toNextBoundary() > 0)
        ++characters;

    int a = 255;
    int r = 0;
    int g = 0;
    int b = 0;
    switch (characters) {
    case 8:
        a = static_cast<int>((value >> 24) & 0xFF);
        [[fallthrough]];
    case 6:
        r = static_cast<int>((value >> 16) & 0xFF);
        g = static_cast<int>((value >> 8) & 0xFF);
        b = static_cast<int>(value & 0xFF);
        break;
    default:
        return QColor::fromRgb(255, 0, 255, 255);
    }
    return QColor::fromRgb(r, g, b, a);
}

} // namespace varnelle
