/*
 * Turns rows of the cleanup tables into paths under the person's folders, and tells which entries
 * of cache and log folders stay off the list. The name tests take a single path component and
 * compare it with exact case.
 */
#include "engine/scans/CleanupRoots.h"

#include "core/settings/AppConfig.h"

#include <algorithm>

namespace varnelle {

std::filesystem::path HomeFolders::resolve(RootBase base, std::string_view relative) const
{
    const std::filesystem::path* folder = &home;
    switch (base) {
    case RootBase::home:
        folder = &home;
        break;
    case RootBase::cacheHome:
        folder = &cacheHome;
        break;
    case RootBase::configHome:
        folder = &configHome;
        break;
    case RootBase::dataHome:
        folder = &dataHome;
        break;
    }
    // A relative part with a leading slash would replace the base folder, as the / operator of
    // path does.
    return *folder / std::filesystem::path(std::string(relative));
}

namespace CleanupRoots {

bool isNeverListedCacheChild(std::string_view name)
{
    if (name.starts_with("keyring-"))
        return true; // a keyring daemon's sockets
    if (name == "sessions" || name == "rclone")
        return true; // saved session state; uploads a cloud mount has not sent yet
    // Both ends must match: varnelle-speedtest-7.tmp is held back here, varnelle-speedtest-7 is
    // not.
    if (name.starts_with("varnelle-speedtest-") && name.ends_with(".tmp"))
        return true; // a running disk speed test's scratch file
    return name == AppConfig::bundleID || name == "varnelle";
}

bool isProtectedSystemCache(std::string_view name)
{
    return std::find(kProtectedSystemCaches.begin(), kProtectedSystemCaches.end(), name) !=
           kProtectedSystemCaches.end();
}

bool isProtectedSystemLog(std::string_view name)
{
    return std::find(kProtectedSystemLogs.begin(), kProtectedSystemLogs.end(), name) !=
           kProtectedSystemLogs.end();
}

} // namespace CleanupRoots
} // namespace varnelle
