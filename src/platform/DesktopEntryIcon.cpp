/*
 * Looks up the icon named by a desktop entry file, giving nullopt alike for another suffix, a
 * failed load, and an absent or empty Icon.
 */
#include "platform/DesktopEntryIcon.h"

#include "platform/DesktopEntry.h"

namespace varnelle::platform {

std::optional<std::string> desktopEntryIconName(const std::string& desktopFilePath)
{
    if (!desktopFilePath.ends_with(".desktop"))
        return std::nullopt;
    const auto entry = platform::DesktopEntry::load(desktopFilePath);
    auto name = entry ? entry->string("Icon") : std::nullopt;
    if (!name || name->empty())
        return std::nullopt;
    return name;
}

} // namespace varnelle::platform
