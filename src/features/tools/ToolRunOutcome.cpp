#include "features/tools/ToolRunOutcome.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"

namespace varnelle::ToolRunOutcome {

namespace {

std::string items(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

} // namespace

std::string bannerText(const CleanupResult& result)
{
    return std::string(result.errors.empty() ? "Done" : "Partly done") + " \u2014 " +
           items(result.removedItemCount) + ", " + formattedBytes(result.reclaimedBytes) +
           " reclaimed";
}

std::optional<std::string> failureMessage(const CleanupResult& result, std::string_view device)
{
    if (result.errors.empty())
        return std::nullopt;
    return PlainError::removalFailure(result.errors, device);
}

std::string activitySummary(const std::string& toolTitle, const CleanupResult& result)
{
    std::string summary =
        "Ran " + toolTitle + ": " + formattedBytes(result.reclaimedBytes) + " reclaimed";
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
