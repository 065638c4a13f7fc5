#pragma once

#include <QColor>

#include <string_view>

namespace varnelle {

// Turns a hexadecimal colour text into an sRGB colour. Surrounding white space and one leading
// "#" are ignored. Eight characters are AARRGGBB (alpha first), six are RRGGBB and opaque; the
// value is the longest run of hex digits at the start (0 when there is none), while the length
// check counts every remaining character. Any other length gives opaque magenta.
QColor colorFromHex(std::string_view text);

} // namespace varnelle
