#pragma once

#include "core/scan/ScanScope.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The path-only scope check for entries met inside a walk, whose folder is already known to
// be in scope. Only the entry itself can then make a difference: it may be an excluded root,
// a cloud-provider folder by its own name, or a media library. Plain ASCII names are judged
// here without allocation; anything that could match, and every non-ASCII name, goes to the
// full rules of ScanScope, so the answers are the same.
class ScopePathFilter {
public:
    ScopePathFilter(std::string home, std::vector<std::string> userSelectedRoots);

    std::optional<ScanScope::Exclusion> childExclusion(const std::string& path) const;

    // The media-library part of that check alone, for a path whose folder lies in no media
    // library (or is already known to be in scope).
    std::optional<ScanScope::Exclusion> childMediaLibraryExclusion(const std::string& path) const;

private:
    bool isAsciiPath(const std::string& path) const;

    std::string m_home;
    std::vector<std::string> m_selected;
    std::vector<std::string> m_excludedRoots;   // exact paths
    std::vector<std::string> m_mediaRootsLower; // ASCII lower-cased paths
    bool m_homeIsAscii = true;
};

} // namespace varnelle
