/*
 * Maps the photo access status to a notice, and decides when to scan again.
 */
#include "core/scan/CoverageNotice.h"

namespace varnelle::CoverageNotice {

OrbNotice photosOrb(PhotosAccessStatus status)
{
    // Every status but notDetermined, authorized included, falls through to the settings notice.
    if (status == PhotosAccessStatus::notDetermined)
        return {"Grant Photos access", "Photos not scanned", false};
    return {"Open Settings", "Photos not scanned", true};
}

bool shouldRescan(const std::vector<ScanCategory>& categories, PhotosAccessStatus status)
{
    return status == PhotosAccessStatus::authorized && !notScanned(categories).empty();
}

} // namespace varnelle::CoverageNotice
