#pragma once

#include "core/scan/ScanCategory.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace varnelle {

class MaintenanceEngine;

// The cleanup section's Trash category inside a result.
namespace TrashCategory {
inline constexpr std::string_view id = "cleanup.trash";

// `categories` with the Trash category replaced by `fresh`, or, when the result had none
// and `fresh` holds items, with it added in scan order (after the caches and the logs).
std::vector<ScanCategory> replaced(std::vector<ScanCategory> categories, const ScanCategory& fresh);
// Measures the Trash again on a worker; nothing where the engine cannot or the measure failed.
QCoro::Task<std::optional<ScanCategory>> measure(std::shared_ptr<MaintenanceEngine> engine);
} // namespace TrashCategory

} // namespace varnelle
