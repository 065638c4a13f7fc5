#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Why a process counts as stale. Stored as the case name.
enum class StaleReason { headlessEmulator, orphanedBuildDaemon, longRunningUnderPressure };

struct StaleReasonInfo {
    StaleReason value;
    std::string_view rawValue;
    std::string_view label;
};

inline constexpr std::array<StaleReasonInfo, 3> kStaleReasons{{
    {StaleReason::headlessEmulator, "headlessEmulator", "Headless emulator"},
    {StaleReason::orphanedBuildDaemon, "orphanedBuildDaemon", "Build/compiler daemon"},
    {StaleReason::longRunningUnderPressure, "longRunningUnderPressure",
     "Long-running, no window, under memory pressure"},
}};

constexpr const StaleReasonInfo& info(StaleReason reason)
{
    return kStaleReasons[static_cast<std::size_t>(reason)];
}

constexpr std::string_view rawValue(StaleReason reason)
{
    return info(reason).rawValue;
}

// One sentence on why such a process is worth a look (names the device).
std::string detail(StaleReason reason);

constexpr std::optional<StaleReason> staleReasonFromRaw(std::string_view raw)
{
    for (const auto& entry : kStaleReasons)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

} // namespace varnelle
