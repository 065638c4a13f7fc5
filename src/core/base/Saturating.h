#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace varnelle {

// Sums of byte counts saturate at the 64-bit limits instead of overflowing.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return out;
}

constexpr std::int64_t saturatingSub(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return out;
}

constexpr std::int64_t saturatingMul(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out))
        return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    return out;
}

// A kernel's unsigned counter as a byte count, saturating at the largest int64.
constexpr std::int64_t clampCounter(std::uint64_t value) noexcept
{
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
}

// A double that is not finite reads as 0 before any integer conversion.
constexpr double finiteOrZero(double value) noexcept
{
    return std::isfinite(value) ? value : 0.0;
}

// Converts a double to int64 without undefined behaviour: non-finite → 0, out of range → clamped.
inline std::int64_t clampToInt64(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Same for int: non-finite → 0, out of range → clamped.
inline int clampToInt(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace varnelle
