#pragma once

#include "core/access/PhotosAccessStatus.h"
#include "core/scan/ScanCategory.h"

#include <string_view>
#include <vector>

namespace varnelle {

// What to say when the Photos library was not scanned for lack of access.
namespace CoverageNotice {

inline constexpr std::string_view notScannedValue = "Not scanned";
inline constexpr std::string_view tileCaption = "Photos access is needed to check photos";

struct OrbNotice {
    std::string_view label;
    std::string_view caption;
    // Whether the action opens the system's settings rather than asking for access.
    bool opensSettings = false;

    bool operator==(const OrbNotice&) const = default;
};

OrbNotice photosOrb(PhotosAccessStatus status);

// Scan again only when something was not scanned and access has since been given.
bool shouldRescan(const std::vector<ScanCategory>& categories, PhotosAccessStatus status);

} // namespace CoverageNotice

} // namespace varnelle
