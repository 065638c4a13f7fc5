/*
 * Picks the figure and caption of a result tile from two byte sums: safe bytes come first, review
 * bytes are the fallback.
 */
#include "core/scan/CleanupFigure.h"

#include "core/scan/SafeCleanClassifier.h"
#include "core/text/ByteCountFormatting.h"

namespace varnelle {

CleanupFigure CleanupFigure::make(const std::vector<ScanCategory>& categories)
{
    const auto safe = SafeCleanClassifier::safeBytes(categories);
    const auto review = SafeCleanClassifier::reviewBytes(categories);
    if (safe >= 1)
        return {formattedBytes(safe), "of safe cleanup found", safe, review};
    // Reached only with safe below 1, so safeBytes is stored as 0.
    if (review >= 1)
        return {formattedBytes(review),
                "to review \u2014 nothing here is safe to clean automatically", 0, review};
    return {"Nothing", "No junk found", 0, 0};
}

} // namespace varnelle
