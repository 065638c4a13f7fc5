#pragma once

#include "core/scan/ScanCategory.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnelle {

class MaintenanceEngine;

// The cleanup section's Trash category inside a result.
namespace TrashCategory {
inline constexpr std::string_view id = "cleanup.trash";

// `categories` with the Trash category replaced by `fresh`, or, when the result had none
// and `fresh` holds items, with it added in scan order (after the caches and the logs).
std::vector<ScanCategory> replaced(std::vector<ScanCategory> categories, const ScanCategory& fresh);

// What a result's Trash category listed when it was scanned, each item by its path (by its id
// when it has none); nothing when the result listed no Trash.
using Listed = std::optional<std::unordered_set<std::string>>;
Listed listed(const std::vector<ScanCategory>& categories);
// `fresh` with only the items `listed` holds: what a clean moved into the Trash since the scan
// is that clean's doing, already counted as reclaimed, and never a finding of the result.
ScanCategory sinceScan(ScanCategory fresh, const Listed& listed);
// Measures the Trash again on a worker; nothing where the engine cannot or the measure failed.
QCoro::Task<std::optional<ScanCategory>> measure(std::shared_ptr<MaintenanceEngine> engine);
} // namespace TrashCategory

} // namespace varnelle
