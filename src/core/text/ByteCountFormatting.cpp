#include "core/text/ByteCountFormatting.h"

#include <array>
#include <string_view>

namespace varnelle {

namespace {

struct Unit {
    std::string_view name;
    int decimals;
};

constexpr std::array<Unit, 7> kUnits{{
    {"bytes", 0},
    {"KB", 0},
    {"MB", 1},
    {"GB", 2},
    {"TB", 2},
    {"PB", 2},
    {"EB", 2},
}};

constexpr unsigned __int128 pow10(int exponent)
{
    unsigned __int128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// Rounds magnitude / 1000^unit to the unit's decimals, half away from zero, in integers so
// that the whole 64-bit range stays exact.
unsigned __int128 scaled(std::uint64_t magnitude, std::size_t unit)
{
    const auto divisor = pow10(static_cast<int>(3 * unit));
    const auto numerator = static_cast<unsigned __int128>(magnitude) * pow10(kUnits[unit].decimals);
    return (numerator + divisor / 2) / divisor;
}

} // namespace

std::string formattedBytes(std::int64_t bytes)
{
    const bool negative = bytes < 0;
    // The magnitude of INT64_MIN does not fit int64; compute it in unsigned arithmetic.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(bytes) + 1 : static_cast<std::uint64_t>(bytes);

    if (magnitude == 1)
        return negative ? "-1\u00A0byte" : "1\u00A0byte";

    std::size_t unit = 0;
    while (unit + 1 < kUnits.size() &&
           magnitude >= static_cast<std::uint64_t>(pow10(3 * int(unit + 1))))
        ++unit;
    auto value = scaled(magnitude, unit);
    // Rounding may reach the next unit ("999.96 MB" would read "1000 MB").
    while (unit + 1 < kUnits.size() && value >= 1000 * pow10(kUnits[unit].decimals)) {
        ++unit;
        value = scaled(magnitude, unit);
    }

    const auto decimals = kUnits[unit].decimals;
    const auto factor = pow10(decimals);
    auto whole = static_cast<std::uint64_t>(value / factor);
    auto fraction = static_cast<std::uint64_t>(value % factor);
    int digits = decimals;
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }

    std::string out = negative ? "-" : "";
    out += std::to_string(whole);
    if (digits > 0) {
        auto text = std::to_string(fraction);
        out += '.';
        out += std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
    }
    out += "\u00A0"; // the number never wraps away from its unit
    out += kUnits[unit].name;
    return out;
}

} // namespace varnelle
