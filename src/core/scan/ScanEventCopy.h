#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The shared wording of live scan progress.
namespace varnelle::ScanEventCopy {

inline constexpr std::string_view findingItems = "Finding items\u2026";
inline constexpr std::string_view partialResult = "Partial result";
inline constexpr std::string_view measuring = "Measuring\u2026";
inline constexpr std::string_view calculating = "Calculating\u2026";
inline constexpr std::string_view stillFinding = "still finding";

// current / total clamped to 0…1; absent when the total is unknown or below 1.
std::optional<double> fraction(std::int64_t current, std::optional<std::int64_t> total);

// "3 of 5" (the smaller of current and total first), or "Measuring…" without a total.
std::string progressLabel(std::int64_t current, std::optional<std::int64_t> total);

// "12 items · 3.4 MB — still finding": the byte part only from 1 byte up, the suffix only
// while the category is still being walked.
std::string liveDetail(std::int64_t itemCount, std::int64_t bytes, bool isComplete);

} // namespace varnelle::ScanEventCopy
