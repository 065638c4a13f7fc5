#pragma once

#include <optional>
#include <string>

namespace varnelle::platform {

// The Icon key of an installed application's desktop entry: a theme icon name or an absolute
// file. Absent when the path is not a readable .desktop file or names no icon.
std::optional<std::string> desktopEntryIconName(const std::string& desktopFilePath);

} // namespace varnelle::platform
