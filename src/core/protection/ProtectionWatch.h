#pragma once

#include "core/health/HealthStatus.h"
#include "core/settings/JsonDates.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// The rules that decide when the protection watch warns, and every text it and its screens
// show. Severity order: healthy < attention < critical; an absent previous status means that
// nothing has been announced since the last healthy measurement.
namespace ProtectionWatch {

inline constexpr int periodHours = 6;
inline constexpr std::chrono::seconds period{21'600};

bool shouldNotify(std::optional<HealthStatus> previous, HealthStatus current);
std::optional<HealthStatus> nextAlertedStatus(std::optional<HealthStatus> previous,
                                              HealthStatus current);

std::string title(HealthStatus status);
std::string statusWord(HealthStatus status);
std::string body(HealthStatus status, std::int64_t score);
std::string menuBarSummary(std::optional<std::int64_t> score, std::optional<HealthStatus> status);
std::string mutedNotice();
std::string cardStatusText(bool isOn);

std::string widgetStatusLine(std::optional<HealthStatus> status);
inline constexpr std::string_view widgetPlaceholderScore = "\u2014";
inline constexpr std::string_view widgetStorageTitle = "STORAGE";
std::optional<std::string> widgetStorageLine(std::optional<std::int64_t> freeBytes);
std::optional<double> widgetStorageUsedFraction(std::optional<std::int64_t> freeBytes,
                                                std::optional<std::int64_t> totalBytes);
std::optional<std::string> widgetStorageDetailLine(std::optional<std::int64_t> freeBytes,
                                                   std::optional<std::int64_t> totalBytes);

// "Checked " and the time of the measurement in the given locale and time zone (ICU ids,
// e.g. "en_US" and "Europe/Berlin"): hour and minute when it falls on the same calendar day as
// `now`, otherwise also the abbreviated month and the day.
std::string widgetCheckedLine(Date measuredAt, Date now, const std::string& timeZone,
                              const std::string& locale);

} // namespace ProtectionWatch
} // namespace varnelle
