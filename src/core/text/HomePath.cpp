/*
 * Shortens paths by comparing text alone, never looking at the disk; folderOf drops the last
 * component and hands the rest to shortened.
 */
#include "core/text/HomePath.h"

namespace varnelle {

std::string HomePath::shortened(std::string_view path, std::string_view home)
{
    while (home.size() > 1 && home.back() == '/')
        home.remove_suffix(1);
    if (home.empty() || home == "/")
        return std::string(path);
    if (path == home)
        return "~";
    // The slash after the prefix must be there, or "/home/abc" would pass as lying in "/home/ab".
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::string HomePath::folderOf(std::string_view path, std::string_view home)
{
    if (!path.starts_with('/'))
        return {};
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // For "/etc" the only slash is the root itself, which substr(0, 0) would lose.
    const auto folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    return shortened(folder, home);
}

} // namespace varnelle
