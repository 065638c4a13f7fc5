#pragma once

#include "core/scan/ItemKind.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <array>
#include <cstdint>
#include <vector>

namespace varnelle {

// The one rule that splits removable found items into safe items (cleaned without review) and
// review items. Together the two lists hold exactly the removable items.
namespace SafeCleanClassifier {

// Kinds whose selected items are safe to clean unseen. Independent of the cleanup tiers:
// developer junk is here although its tier is `noticeable`.
inline constexpr std::array<ItemKind, 4> tierAKinds{ItemKind::cache, ItemKind::log, ItemKind::temp,
                                                    ItemKind::devJunk};

bool isSafe(const ScanItem& item);
std::vector<ScanItem> safeItems(const std::vector<ScanCategory>& categories);
std::vector<ScanItem> reviewItems(const std::vector<ScanCategory>& categories);
// Sums of the items' bytes (every listed item counts; sums saturate).
std::int64_t safeBytes(const std::vector<ScanCategory>& categories);
std::int64_t reviewBytes(const std::vector<ScanCategory>& categories);

} // namespace SafeCleanClassifier

} // namespace varnelle
