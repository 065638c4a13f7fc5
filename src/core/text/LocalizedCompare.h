#pragma once

#include <string_view>

namespace varnelle {

// Compares two UTF-8 names the way a person reads a sorted list in their own language, with
// letter case ignored (accents still count). Negative, zero or positive like strcmp.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

} // namespace varnelle
