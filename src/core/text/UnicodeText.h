#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>

namespace varnelle::UnicodeText {

// Full Unicode lower-casing (ICU, root locale): "STRASSE" and "Straße" both lower to their
// complete forms; invalid UTF-8 sequences become U+FFFD.
std::string lowercased(std::string_view utf8);

// Decodes UTF-8 into code points; a malformed sequence yields U+FFFD and decoding goes on.
std::vector<UChar32> scalars(std::string_view utf8);

// Keeps only the scalars of the general categories letter, mark and number, in order.
std::string alphanumericsOnly(std::string_view utf8);

// Trims Unicode space separators (general category Zs) and the tab from both ends; line
// breaks stay.
std::string trimmedSpacesAndTabs(std::string_view utf8);

} // namespace varnelle::UnicodeText
