/*
 * Words how much of a photo library a scan covered, as a note, a storage label and a detail line.
 * The two longer texts branch on the same pair of flags: limited access brings in the
 * shared-photos wording, and a capped scan names the cap instead of the item count.
 */
#include "core/access/PhotoScanCoverage.h"

namespace varnelle::PhotoScanCoverage {

namespace {

std::string noun(int count)
{
    return count == 1 ? "photo or video" : "photos and videos";
}

// Begins with a space because it is appended directly to a noun.
constexpr const char* notWhole = " you chose to share with Varnelle \u2014 not your whole library";

} // namespace

// With itemCount 1 and no cap reached, full access gives "(1 item)" and limited access gives "the
// 1 photo or video".
std::string scopeNote(int itemCount, int cap, bool wasCapped, bool limitedAccess)
{
    const auto count = std::to_string(itemCount);
    const auto capText = std::to_string(cap);
    if (!limitedAccess && !wasCapped)
        return "Scanned your entire photo library (" + count +
               (itemCount == 1 ? " item)" : " items)");
    if (!limitedAccess)
        return "Scanned the most recent " + capText +
               " items in your library, not the full library";
    if (!wasCapped)
        return "Scanned the " + count + " " + noun(itemCount) + notWhole;
    return "Scanned the most recent " + capText + " of the photos and videos" + notWhole;
}

// Limited access wins over the cap here, so "(estimate)" appears only for a capped scan with full
// access.
std::string storageLabel(bool wasCapped, bool limitedAccess)
{
    if (limitedAccess)
        return "Photos shared with Varnelle";
    return wasCapped ? "Photos Library (estimate)" : "Photos Library";
}

std::string storageDetail(int itemCount, int cap, bool wasCapped, bool limitedAccess)
{
    const auto count = std::to_string(itemCount);
    const auto capText = std::to_string(cap);
    if (!limitedAccess && !wasCapped)
        return "Sum of all photo/video resource sizes";
    if (!limitedAccess)
        return "Estimated from your most recent " + capText + " items \u2014 not the full library";
    if (!wasCapped)
        return "Only the " + count + " " + noun(itemCount) + notWhole;
    return "Estimated from the most recent " + capText + " of the photos and videos" + notWhole;
}

} // namespace varnelle::PhotoScanCoverage
