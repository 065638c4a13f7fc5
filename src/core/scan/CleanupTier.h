#pragma once

#include "core/scan/ItemKind.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// How much a person would notice the removal of an item kind: three grades, each with a
// button label and an explanation. Raw values are the integers 0, 1, 2.
enum class CleanupTier { regenerable = 0, noticeable = 1, reviewable = 2 };

inline constexpr std::array<CleanupTier, 3> kCleanupTiers{
    CleanupTier::regenerable, CleanupTier::noticeable, CleanupTier::reviewable};

constexpr int rawValue(CleanupTier tier)
{
    return static_cast<int>(tier);
}

std::optional<CleanupTier> cleanupTierFromRaw(int raw);

// The tier of a kind; applications, login items, threats, privacy traces, photo libraries and
// `other` have none.
std::optional<CleanupTier> cleanupTierFor(ItemKind kind);

std::string_view actionLabel(CleanupTier tier);
std::string explanation(CleanupTier tier);

// The removable items of the given tier, in category and item order (nothing de-duplicated).
std::vector<ScanItem> itemsIn(const std::vector<ScanCategory>& categories, CleanupTier tier);

} // namespace varnelle
