#pragma once

#include "core/process/AppMemoryTrend.h"
#include "core/settings/JsonDates.h"
#include "core/vitals/MemoryReading.h"
#include "core/vitals/MemoryWarning.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The pure rules that decide whether the machine is short of memory and what to say about it.
// The memory watch keeps the history and the last announced key; these rules keep nothing.
// Histories are ordered oldest first.
namespace MemoryPressureWatch {

inline constexpr double sustainedSeconds = 120;
inline constexpr double swapWindowSeconds = 120;
inline constexpr std::int64_t swapGrowthBytes = 536'870'912;  // 512 MiB
inline constexpr std::int64_t appGrowthBytes = 1'073'741'824; // 1 GiB
inline constexpr double appGrowthFraction = 0.5;
inline constexpr std::int64_t appGrowthFloorBytes = 268'435'456; // 256 MiB
inline constexpr double historySeconds = 600;
inline constexpr double stalenessSeconds = 30;

// The readings no older than the history window (readings dated in the future stay).
std::vector<MemoryReading> trimmed(const std::vector<MemoryReading>& history, Date now);

// The level of an unbroken, current run of warning-or-worse readings lasting long enough.
std::optional<MemoryPressure> sustainedPressure(const std::vector<MemoryReading>& history,
                                                Date now);

// Swap growth between the first and last swap figures inside the window, when large enough.
std::optional<std::int64_t> swapGrowth(const std::vector<MemoryReading>& history, Date now);

bool isGrowingFast(const AppMemoryTrend& trend);

// At most one warning: sustained pressure, else swap growth, else the fastest-growing app.
std::optional<MemoryWarning> evaluate(const std::vector<MemoryReading>& history,
                                      const std::vector<AppMemoryTrend>& trends,
                                      const std::optional<std::string>& heaviestApp, Date now);

bool shouldNotify(const std::optional<std::string>& previousKey,
                  const std::optional<MemoryWarning>& current);

std::optional<std::string> nextAlertedKey(const std::optional<MemoryWarning>& current);

} // namespace MemoryPressureWatch

} // namespace varnelle
