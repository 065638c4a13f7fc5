#pragma once

#include "core/scan/ScanCategory.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnelle {

// The path that marks the application's own entry among the login items.
inline constexpr std::string_view kOwnLoginItemPath = "smappservice:mainApp";

// The login items that open or run when the person logs in. The application's own entry is
// listed with its state whatever it is, but it is one of them only while it opens at login
// (then, and only then, it can be turned off), so a page that counts startup items counts the
// same ones as a page that lists what opens at login.
std::int64_t startupItemCount(const std::vector<ScanCategory>& categories);

} // namespace varnelle
