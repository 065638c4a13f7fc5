/*
 * Sorts item kinds into cleanup tiers and supplies the button label and explanation of each tier.
 * cleanupTierFor is the single place where a kind gets its tier, and itemsIn uses it to collect
 * the items of one tier, so moving a kind there also changes what is collected. The explanation
 * texts describe the kinds by hand and need to be kept in step.
 */
#include "core/scan/CleanupTier.h"

#include "core/settings/AppConfig.h"

namespace varnelle {

std::optional<CleanupTier> cleanupTierFromRaw(int raw)
{
    for (auto tier : kCleanupTiers)
        if (rawValue(tier) == raw)
            return tier;
    return std::nullopt;
}

// A kind in the last group belongs to no tier, so itemsIn never returns it. The switch has no
// default label, which lets a compiler warn when a new kind is not listed.
std::optional<CleanupTier> cleanupTierFor(ItemKind kind)
{
    switch (kind) {
    case ItemKind::cache:
    case ItemKind::log:
    case ItemKind::temp:
        return CleanupTier::regenerable;
    case ItemKind::trash:
    case ItemKind::browserData:
    case ItemKind::devJunk:
    case ItemKind::devJunkHeavy:
    case ItemKind::cloudCopy:
        return CleanupTier::noticeable;
    case ItemKind::duplicate:
    case ItemKind::largeFile:
    case ItemKind::oldFile:
    case ItemKind::screenshot:
    case ItemKind::blurryPhoto:
        return CleanupTier::reviewable;
    case ItemKind::application:
    case ItemKind::loginItem:
    case ItemKind::threat:
    case ItemKind::privacyTrace:
    case ItemKind::photoLibrary:
    case ItemKind::other:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view actionLabel(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::regenerable:
        return "Clear the safe stuff";
    case CleanupTier::noticeable:
        return "Go one step further";
    case CleanupTier::reviewable:
        return "Clear the big leftovers";
    }
    return {};
}

std::string explanation(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::regenerable:
        return "Caches, logs, temporary files and build leftovers. Your " +
               std::string(AppConfig::deviceNoun) +
               " makes these again by itself \u2014 there is nothing here to lose.";
    case CleanupTier::noticeable:
        return "Your Trash, browser caches and developer caches. Safe to clear, but you may "
               "notice: sites log you back in more slowly and the next build takes longer.";
    case CleanupTier::reviewable:
        return "Duplicates, large files you haven't opened in a year, old build archives and "
               "simulators. Real files, safe to remove \u2014 worth a glance first.";
    }
    return {};
}

std::vector<ScanItem> itemsIn(const std::vector<ScanCategory>& categories, CleanupTier tier)
{
    // Copies the matches in category order, then item order. An empty optional never equals a
    // tier, so kinds without one drop out in the comparison, as do items that are not removable.
    std::vector<ScanItem> out;
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (item.isRemovable && cleanupTierFor(item.kind) == tier)
                out.push_back(item);
    return out;
}

} // namespace varnelle
