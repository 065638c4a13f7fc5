#pragma once

#include <string>

namespace varnelle {

// How much of the Photos library a photo scan covered: capped at the most recent items, or
// limited to the photos the person chose to share.
namespace PhotoScanCoverage {

std::string scopeNote(int itemCount, int cap, bool wasCapped, bool limitedAccess);
std::string storageLabel(bool wasCapped, bool limitedAccess);
std::string storageDetail(int itemCount, int cap, bool wasCapped, bool limitedAccess);

} // namespace PhotoScanCoverage

} // namespace varnelle
