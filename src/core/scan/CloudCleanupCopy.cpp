/*
 * Turns a byte total into a headline and a supporting sentence, choosing between an empty and a
 * measured wording.
 */
#include "core/scan/CloudCleanupCopy.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/HumanScale.h"

namespace varnelle::CloudCleanupCopy {

Verdict verdict(std::int64_t measuredBytes, std::string_view device)
{
    // Zero and negative totals share the empty wording, so the size and comparison texts below
    // only see one byte or more.
    if (measuredBytes <= 0)
        return {"Your cloud apps aren't holding any cache here.", emptyMessage(device)};
    return {formattedBytes(measuredBytes) + " of cloud-app cache sits on this " +
                std::string(device) + ".",
            "That's " + HumanScale::comparison(measuredBytes) +
                ". Manage offline copies from each provider's own app."};
}

std::string emptyMessage(std::string_view device)
{
    return "Varnelle found no Dropbox or cloud-drive cache on this " + std::string(device) + ".";
}

} // namespace varnelle::CloudCleanupCopy
