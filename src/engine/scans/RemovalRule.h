#pragma once

#include <string>
#include <vector>

namespace varnelle {

// Which paths a scan may offer for removal, filled in by the engine for each scan and copied
// into the scans: in the sandbox only what lies inside the home folder or inside a folder the
// person granted, and everywhere only what the person could delete now.
struct RemovalRule {
    std::string home;
    bool sandboxed = false;
    // The folders the person granted; consulted in the sandbox only.
    std::vector<std::string> grantedFolders;

    // Whether the rule lets the path go at all. Reads nothing but the rule and the path: a
    // path lies inside the home folder by its text ("/home/p/x"); a granted folder covers
    // itself and what lies below it, compared by whole components after "." and ".." are
    // resolved lexically.
    bool reaches(const std::string& path) const;

    // Whether the path can be removed: reached, and deletable on disk (a writable parent
    // folder, whose sticky bit keeps other people's entries).
    bool allows(const std::string& path) const;

    bool operator==(const RemovalRule&) const = default;
};

} // namespace varnelle
