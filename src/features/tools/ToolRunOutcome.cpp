#include "features/tools/ToolRunOutcome.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"

namespace varnelle::ToolRunOutcome {

namespace {

std::string items(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

// A tool that frees no space (the DNS cache, app icons) has no bytes to tell of: "0 bytes
// reclaimed" would mean nothing there.
std::string reclaimed(const CleanupResult& result, std::string_view before)
{
    if (result.reclaimedBytes < 1)
        return {};
    return std::string(before) + formattedBytes(result.reclaimedBytes) + " reclaimed";
}

} // namespace

std::string bannerText(const CleanupResult& result)
{
    // A stopped run is never "Done": it tells what went before the stop, and that the rest
    // stayed.
    if (result.wasCancelled())
        return "Stopped \u2014 " + items(result.removedItemCount) + reclaimed(result, ", ") +
               " before the stop; the rest was left as it was.";
    return std::string(result.errors.empty() ? "Done" : "Partly done") + " \u2014 " +
           items(result.removedItemCount) + reclaimed(result, ", ");
}

std::optional<std::string> failureMessage(const CleanupResult& result, std::string_view device)
{
    if (result.errors.empty())
        return std::nullopt;
    return PlainError::removalFailure(result.errors, device);
}

std::string activitySummary(const std::string& toolTitle, const CleanupResult& result)
{
    std::string summary = "Ran " + toolTitle + reclaimed(result, ": ");
    if (!result.errors.empty())
        summary +=
            ". " + items(static_cast<std::int64_t>(result.errors.size())) + " left as they were.";
    return summary;
}

bool celebrates(const CleanupResult& result)
{
    return result.reclaimedBytes > 0 && result.errors.empty() && result.cancelled != true;
}

} // namespace varnelle::ToolRunOutcome
