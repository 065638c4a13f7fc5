#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace varnelle {

// Declared up front so that each overload sees the others (an optional of a vector, …).
template <typename T> void hashCombine(std::size_t& seed, const std::optional<T>& value);
template <typename T> void hashCombine(std::size_t& seed, const std::vector<T>& values);
template <typename Clock, typename Duration>
void hashCombine(std::size_t& seed, const std::chrono::time_point<Clock, Duration>& value);

// Folds the hash of each value into `seed`; records hash every field with it.
template <typename T> void hashCombine(std::size_t& seed, const T& value)
{
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> void hashCombine(std::size_t& seed, const std::optional<T>& value)
{
    hashCombine(seed, value.has_value());
    if (value)
        hashCombine(seed, *value);
}

template <typename T> void hashCombine(std::size_t& seed, const std::vector<T>& values)
{
    hashCombine(seed, values.size());
    for (const auto& v : values)
        hashCombine(seed, v);
}

// Points in time hash by their tick count (time_point has no std::hash of its own).
template <typename Clock, typename Duration>
void hashCombine(std::size_t& seed, const std::chrono::time_point<Clock, Duration>& value)
{
    hashCombine(seed, value.time_since_epoch().count());
}

template <typename... Ts> std::size_t hashAll(const Ts&... values)
{
    std::size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

} // namespace varnelle
