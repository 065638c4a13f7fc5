#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnelle::RunningAppMatch {

// Whether a running application's location and a listed application's path name the same
// thing, once symbolic links are resolved and both are standardised. A running application
// that reports no location never matches.
bool isSameBundle(const std::optional<std::string>& runningLocation, std::string_view listedPath);

} // namespace varnelle::RunningAppMatch
