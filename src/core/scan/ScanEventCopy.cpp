/*
 * Turns scan counts and byte sums into the fraction and the texts that show progress, treating a
 * total that is absent or below 1 as unknown.
 */
#include "core/scan/ScanEventCopy.h"

#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle::ScanEventCopy {

std::optional<double> fraction(std::int64_t current, std::optional<std::int64_t> total)
{
    if (!total || *total < 1)
        return std::nullopt;
    // Both sides become double first, as whole-number division would turn 3 of 4 into 0 instead of
    // 0.75.
    const auto quotient = static_cast<double>(current) / static_cast<double>(*total);
    return std::clamp(quotient, 0.0, 1.0);
}

std::string progressLabel(std::int64_t current, std::optional<std::int64_t> total)
{
    if (!total || *total < 1)
        return std::string(measuring);
    // When more was found than expected, 7 against a total of 5 reads "5 of 5".
    return std::to_string(std::min(current, *total)) + " of " + std::to_string(*total);
}

std::string liveDetail(std::int64_t itemCount, std::int64_t bytes, bool isComplete)
{
    auto out = std::to_string(itemCount) + (itemCount == 1 ? " item" : " items");
    if (bytes >= 1)
        out += " \u00B7 " + formattedBytes(bytes);
    if (!isComplete)
        out += " \u2014 " + std::string(stillFinding);
    return out;
}

} // namespace varnelle::ScanEventCopy
