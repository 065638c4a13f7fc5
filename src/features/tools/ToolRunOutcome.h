#pragma once

#include "core/scan/CleanupResult.h"

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// What a finished tool run shows and records: the banner, the failure sentence, the activity
// summary and whether it earns the celebration.
namespace ToolRunOutcome {
// "Done — 3 items, 1.2 GB reclaimed"; "Partly done — …" when some items failed; "Done — 1
// item" when the run freed no space.
std::string bannerText(const CleanupResult& result);
std::optional<std::string> failureMessage(const CleanupResult& result, std::string_view device);
// "Ran Empty Trash: 1.2 GB reclaimed" ("Ran Fix App Icons" when it freed no space), then ". 2
// items left as they were." on failures.
std::string activitySummary(const std::string& toolTitle, const CleanupResult& result);
bool celebrates(const CleanupResult& result);
} // namespace ToolRunOutcome

} // namespace varnelle
