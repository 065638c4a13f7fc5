/*
 * Names the two list orders and converts them to and from raw text through one small table,
 * entirely at compile time if the input allows.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace varnelle {

// The order asked of a process or application list.
enum class ProcessSort { cpu, memory };

struct ProcessSortInfo {
    ProcessSort value;
    std::string_view rawValue;
};

// Rows must follow the enumerators, since rawValue() uses the enumerator's number as the index.
inline constexpr std::array<ProcessSortInfo, 2> kProcessSorts{{
    {ProcessSort::cpu, "cpu"},
    {ProcessSort::memory, "memory"},
}};

constexpr std::string_view rawValue(ProcessSort s)
{
    return kProcessSorts[static_cast<std::size_t>(s)].rawValue;
}

constexpr std::optional<ProcessSort> processSortFromRaw(std::string_view raw)
{
    for (const auto& entry : kProcessSorts)
        if (entry.rawValue == raw)
            return entry.value;
    // An unknown or differently cased name gives no order, leaving the default to the caller.
    return std::nullopt;
}

} // namespace varnelle
