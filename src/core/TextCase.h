#pragma once

#include <string>
#include <string_view>

namespace varnelle {

// Full Unicode lower-casing of UTF-8 text (root locale, so "ẞ" and "İ" fold the same
// everywhere). Ill-formed UTF-8 sequences become U+FFFD.
std::string lowercased(std::string_view utf8);

} // namespace varnelle
