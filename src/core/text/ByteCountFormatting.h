#pragma once

#include <cstdint>
#include <string>

namespace varnelle {

// The one byte-count formatter of the application, in the file style: decimal multiples of
// 1000; "bytes" and "KB" without decimals, "MB" with one, "GB" and above with two, trailing
// zeros dropped; zero is "0 bytes", never a word. A no-break space (U+00A0) joins the number
// to its unit, so that a narrow label never wraps between them.
std::string formattedBytes(std::int64_t bytes);

} // namespace varnelle
