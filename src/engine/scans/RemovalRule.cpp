/*
 * Judges a path's removal by its text first, and only a path that passes is checked on disk by the
 * file walker.
 */
#include "engine/scans/RemovalRule.h"

#include "engine/walk/FileWalker.h"
#include "engine/walk/PathOverlap.h"

#include <filesystem>

namespace varnelle {

namespace {

// Lexically normal, without a trailing "/" (except the root itself).
std::string normalPath(const std::string& path)
{
    // "/a/b/../c/" becomes "/a/c", so differently written forms of one folder compare equal.
    auto text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

bool RemovalRule::reaches(const std::string& path) const
{
    if (!sandboxed)
        return true;
    // Something must follow the slash, so the home folder itself does not pass this test.
    if (path.size() > home.size() + 1 && path.starts_with(home + "/"))
        return true;
    const auto target = normalPath(path);
    for (const auto& folder : grantedFolders)
        if (PathOverlap::isAtOrUnder(target, normalPath(folder)))
            return true;
    return false;
}

bool RemovalRule::allows(const std::string& path) const
{
    return reaches(path) && FileWalker::isDeletable(path);
}

} // namespace varnelle
