#pragma once

#include "core/settings/JsonDates.h"

#include <string>
#include <string_view>

namespace varnelle {

// `date` in the person's language and time zone, laid out from an ICU skeleton ("MMMMy" gives
// "March 2026", "MMMd" gives "Mar 9"). Formatters are made once per skeleton.
std::string formatDateSkeleton(Date date, std::string_view skeleton);

} // namespace varnelle
