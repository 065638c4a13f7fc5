#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The two scheduling priorities the person can choose for a process. Stored and sent as the
// case name.
enum class ProcessPriority { low, normal };

struct ProcessPriorityInfo {
    ProcessPriority value;
    std::string_view rawValue;
    std::string_view label;
    // The nice value that setting this priority applies.
    std::int32_t niceValue;
};

inline constexpr std::array<ProcessPriorityInfo, 2> kProcessPriorities{{
    {ProcessPriority::low, "low", "Throttled", 10},
    {ProcessPriority::normal, "normal", "Normal", 0},
}};

constexpr std::string_view rawValue(ProcessPriority p)
{
    return kProcessPriorities[static_cast<std::size_t>(p)].rawValue;
}
constexpr std::string_view label(ProcessPriority p)
{
    return kProcessPriorities[static_cast<std::size_t>(p)].label;
}
constexpr std::int32_t niceValue(ProcessPriority p)
{
    return kProcessPriorities[static_cast<std::size_t>(p)].niceValue;
}

// Reading a process's priority: a nice value below 5 is normal, any other is lowered.
constexpr ProcessPriority processPriorityForNice(int nice)
{
    return nice < 5 ? ProcessPriority::normal : ProcessPriority::low;
}

std::optional<ProcessPriority> processPriorityFromRaw(std::string_view raw);

void to_json(nlohmann::json& j, ProcessPriority priority);
void from_json(const nlohmann::json& j, ProcessPriority& priority);

} // namespace varnelle
