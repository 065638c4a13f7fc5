#pragma once

#include "core/settings/JsonDates.h"

#include <optional>

namespace varnelle {

// Seconds since 2001-01-01 00:00:00 UTC, with fraction: how the stored histories write dates.
double secondsSinceReferenceDate(Date date);

// The date of such a count; none when it is not finite or lies beyond what a Date can hold.
std::optional<Date> dateFromReferenceSeconds(double seconds);

} // namespace varnelle
