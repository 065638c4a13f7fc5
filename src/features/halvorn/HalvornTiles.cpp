/*
 * Turns scan findings into the figure, caption and flags of each section's tile. seed() lays out
 * the tiles, applyLiveTotals() writes running figures while a section is read, and updateFinal()
 * or markFailed() settles it; markIncomplete() then words what a stopped scan left open, and
 * recompute() derives figures again from what remains after a cleanup. The state lives in the
 * caller's vector, where the updates look a tile up by section and do nothing if there is none.
 * visual() and spokenSummary() only read the flags, so those must be kept consistent by the
 * functions that write them.
 */
#include "features/halvorn/HalvornTiles.h"

#include "core/base/Saturating.h"
#include "core/scan/CleanupFigure.h"
#include "core/scan/CoverageNotice.h"
#include "core/scan/MeasuredSize.h"
#include "core/scan/ProtectionCounts.h"
#include "core/scan/StartupItemCount.h"
#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle {

namespace {

// Gives null when no tile has the section, which callers must check. The pointer leads into the
// vector itself and is good only until the vector grows or is replaced.
ScanResultTile* find(std::vector<ScanResultTile>& tiles, Section section)
{
    auto it = std::ranges::find(tiles, section, &ScanResultTile::section);
    return it == tiles.end() ? nullptr : &*it;
}

// Only exactly one takes the singular, so zero reads as a plural.
std::string plural(std::int64_t n, std::string_view one, std::string_view many)
{
    return std::string(n == 1 ? one : many);
}

// Adds up list lengths without comparing items, so an item listed under two categories counts
// twice.
std::int64_t itemCount(const std::vector<ScanCategory>& categories)
{
    std::int64_t n = 0;
    for (const auto& c : categories)
        n += static_cast<std::int64_t>(c.items.size());
    return n;
}

// The sum stops at the type's limit instead of overflowing, which for a signed integer would be
// undefined.
std::int64_t reclaimable(const std::vector<ScanCategory>& categories)
{
    std::int64_t b = 0;
    for (const auto& c : categories)
        b = saturatingAdd(b, c.reclaimableBytes());
    return b;
}

// The three flags move together, so refreshing a tile's figure also resets whether it is selected:
// a tile with nothing to act on cannot stay selected.
void setActionable(ScanResultTile& tile, bool on)
{
    tile.isActionable = tile.isRemovable = tile.isSelected = on;
}

// Shared by updateFinal() and recompute(), so the figure is worked out the same way before and
// after a cleanup. Acting and reviewing are separate: a figure with something to review but
// nothing safe leaves the tile unselected yet still open to review.
void applyCleanupFigure(ScanResultTile& tile, const std::vector<ScanCategory>& categories)
{
    const auto figure = CleanupFigure::make(categories);
    tile.value = figure.value;
    tile.caption = figure.caption;
    tile.reclaimableBytes = figure.reclaimableBytes();
    setActionable(tile, figure.hasSafe());
    tile.hasReview = figure.hasReview();
}

// Copies the matching categories in their given order. An empty result is normal and means the
// section has nothing left.
std::vector<ScanCategory> ofSection(const std::vector<ScanCategory>& categories, Section section)
{
    std::vector<ScanCategory> out;
    for (const auto& c : categories)
        if (c.section == section)
            out.push_back(c);
    return out;
}

} // namespace

bool isCountedSection(Section section)
{
    return std::ranges::find(kCountedSections, section) != kCountedSections.end();
}

// The first match wins, so the order is the rule: a failure note hides completion, and a skipped
// or unavailable section never shows as active. hasFinding alone does not mean a problem, as
// updateFinal() sets it for clear results too: Performance with no startup items has it set, but
// is neither actionable nor up for review, and so counts as completedClear.
ScanResultTile::Visual ScanResultTile::visual(bool isActive) const
{
    if (isUnavailable)
        return Visual::unavailable;
    if (isSkipped)
        return Visual::skipped;
    if (failureNote)
        return Visual::failed;
    if (isComplete)
        return hasFinding && (isActionable || hasReview) ? Visual::completedFindings
                                                         : Visual::completedClear;
    return isActive ? Visual::active : Visual::queued;
}

// Builds one sentence for assistive tools: the section's title, its state, then the detail. A
// finished Performance tile with three startup items reads as its title followed by ", checked. 3
// startup items to review".
std::string ScanResultTile::spokenSummary(bool isActive) const
{
    std::string phrase;
    switch (visual(isActive)) {
    case Visual::completedClear:
        phrase = "checked, nothing to act on";
        break;
    case Visual::completedFindings:
        phrase = "checked";
        break;
    case Visual::queued:
        phrase = wasStopped ? "not checked, the scan stopped" : "waiting to be checked";
        break;
    case Visual::active:
        phrase = "being checked now";
        break;
    case Visual::failed:
        phrase = "could not be checked";
        break;
    case Visual::skipped:
        phrase = "not included in this scan";
        break;
    case Visual::unavailable:
        phrase = "not part of this scan";
        break;
    }
    std::string text = std::string(title(section)) + ", " + phrase;
    // A failure note takes the place of any figure. The measuring phrases are reached only by an
    // active tile that has neither a note nor a finding yet.
    if (failureNote) {
        text += ". " + *failureNote;
    } else if (hasFinding) {
        text += ". " + value + " " + caption;
        if (!isComplete)
            text += ", still finding";
    } else if (isActive) {
        switch (section) {
        case Section::cleanup:
        case Section::clutter:
        case Section::duskmap:
        case Section::cloudCleanup:
            text += ". Measuring…";
            break;
        case Section::protection:
        case Section::performance:
        case Section::applications:
            text += ". Finding items…";
            break;
        default:
            text += ". Checking…";
            break;
        }
    }
    return text;
}

namespace HalvornTiles {

// Tiles follow the order of kTileSections, not of `planned`. Availability is tested first, so a
// section that is planned but unavailable is marked unavailable, not skipped. `isAvailable` is
// called for each tile and must hold a function, since calling an empty std::function throws.
std::vector<ScanResultTile> seed(const std::vector<Section>& planned, ScanDepth,
                                 const std::function<bool(Section)>& isAvailable)
{
    std::vector<ScanResultTile> tiles;
    for (Section section : kTileSections) {
        ScanResultTile tile;
        tile.section = section;
        if (!isAvailable(section)) {
            tile.isUnavailable = true;
            tile.caption = "Not available on this device";
        } else if (std::ranges::find(planned, section) == planned.end()) {
            tile.isSkipped = true;
            tile.caption = "Not included in a quick scan";
        }
        tiles.push_back(tile);
    }
    return tiles;
}

// Sums the section afresh from `live` on each call instead of adding the latest change, so a
// repeated update cannot count twice. If one category goes from 2 items to 5 while another holds
// 3, the tile goes from 5 to 8.
void applyLiveTotals(std::vector<ScanResultTile>& tiles, Section section,
                     const std::map<std::string, LiveCategory>& live)
{
    auto* tile = find(tiles, section);
    // A settled tile keeps its figure and note even if a live update for its section comes
    // afterwards.
    if (!tile || tile->isComplete || tile->failureNote || tile->isSkipped || tile->isUnavailable)
        return;
    std::int64_t n = 0;
    std::int64_t b = 0;
    bool any = false;
    for (const auto& [id, entry] : live)
        if (entry.section == section) {
            any = true;
            n += entry.itemCount;
            b = saturatingAdd(b, entry.bytes);
        }
    // With nothing counted yet the tile is left alone, so it goes on reading as waiting or active
    // instead of showing a zero.
    if (!any || n < 1)
        return;
    switch (section) {
    case Section::cleanup:
    case Section::clutter:
    case Section::duskmap:
        // A size is preferred once there is one; until then the count stands in, so three items
        // without a size read "3" and "items found".
        if (b > 0) {
            tile->value = formattedBytes(b);
            tile->caption = std::string(CleanupFigure::liveCaption);
        } else {
            tile->value = std::to_string(n);
            tile->caption = plural(n, "item found", "items found");
        }
        // The running total beside the tile adds this same figure while it grows; a map only
        // measures, and frees nothing.
        tile->reclaimableBytes = section == Section::duskmap ? 0 : std::max<std::int64_t>(b, 0);
        break;
    case Section::protection:
        tile->value = std::to_string(n);
        tile->caption = plural(n, "item found", "items found");
        break;
    case Section::applications:
        tile->value = std::to_string(n);
        tile->caption = plural(n, "app found", "apps found");
        break;
    case Section::performance:
        tile->value = std::to_string(n);
        tile->caption = plural(n, "startup item found", "startup items found");
        break;
    // Other sections have no live wording, so they return before hasFinding is set and keep their
    // waiting text.
    default:
        return;
    }
    tile->hasFinding = true;
    tile->isComplete = false;
}

// Replaces any live figure with the one for `categories`. A cancelled scan passes false for
// `isComplete`: the figure is written but the tile stays open, which is how markIncomplete() later
// recognises it as partial.
void updateFinal(std::vector<ScanResultTile>& tiles, Section section,
                 const std::vector<ScanCategory>& categories, bool isComplete)
{
    auto* tile = find(tiles, section);
    if (!tile)
        return;
    const std::int64_t n = itemCount(categories);
    switch (section) {
    case Section::cleanup:
        applyCleanupFigure(*tile, categories);
        break;
    case Section::protection: {
        // Counted as the section's own verdict counts them, and said in its words: a tile never
        // calls for a review where the page says nothing suspicious turned up.
        const auto counts = protectionCounts(categories);
        // The most pressing count supplies the words, and lower ones are not mentioned. With none
        // to resolve, 2 threats and 4 to recognise, the tile says "2" and "startup items look
        // suspicious". It offers a review but is not actionable, because only items to resolve
        // make it so.
        if (counts.toResolve > 0) {
            tile->value = std::to_string(counts.toResolve);
            tile->caption = plural(counts.toResolve, "item to resolve", "items to resolve");
        } else if (counts.threats > 0) {
            tile->value = std::to_string(counts.threats);
            tile->caption = plural(counts.threats, "startup item looks suspicious",
                                   "startup items look suspicious");
        } else if (counts.toRecognise > 0) {
            tile->value = "Clear";
            tile->caption =
                "Nothing suspicious · " + std::to_string(counts.toRecognise) + " to recognise";
        } else {
            tile->value = "Clear";
            tile->caption = "No security problems found";
        }
        tile->reclaimableBytes = reclaimable(categories);
        setActionable(*tile, counts.toResolve > 0);
        tile->hasReview = counts.toResolve > 0 || counts.threats > 0 || counts.toRecognise > 0;
        break;
    }
    case Section::performance: {
        // The startup items the Protection tile counts too: the application's own entry only
        // while it opens at login.
        const std::int64_t startup = startupItemCount(categories);
        tile->value = startup > 0 ? std::to_string(startup) : "Clear";
        tile->caption = startup > 0
                            ? plural(startup, "startup item to review", "startup items to review")
                            : "Nothing to review";
        tile->reclaimableBytes = 0;
        // Startup items are offered for review only: the tile is never selected for cleaning and
        // adds nothing to the bytes found.
        setActionable(*tile, false);
        tile->hasReview = startup > 0;
        break;
    }
    case Section::applications:
        tile->value = n > 0 ? std::to_string(n) : "None";
        tile->caption = n > 0 ? plural(n, "app installed", "apps installed") : "No apps found";
        tile->reclaimableBytes = 0;
        setActionable(*tile, false);
        tile->hasReview = n > 0;
        break;
    case Section::clutter: {
        const std::int64_t b = reclaimable(categories);
        // Bytes found win even when some category was not scanned. With no bytes, an unscanned
        // category must be reported as such, because "No duplicates found" would claim a check
        // that did not happen; the tile then stays open to review.
        const bool u = std::ranges::any_of(categories, &ScanCategory::isNotScanned);
        tile->value = b > 0 ? formattedBytes(b)
                      : u   ? std::string(CoverageNotice::notScannedValue)
                            : "Nothing";
        tile->caption = b > 0 ? "of duplicate, large and old files"
                        : u   ? std::string(CoverageNotice::tileCaption)
                              : "No duplicates found";
        tile->reclaimableBytes = b;
        setActionable(*tile, b > 0);
        tile->hasReview = b > 0 || u;
        break;
    }
    case Section::duskmap: {
        // The figure depends on the bytes measured but the review on the item count, so items that
        // add up to zero bytes read "Nothing to map" and can still be opened.
        const std::int64_t m = measuredBytes(categories);
        tile->value =
            m >= 1 ? MeasuredSize::text(m, MeasuredSize::anyLowerBound(categories)) : "Nothing";
        tile->caption = m >= 1 ? "measured here" : "Nothing to map";
        tile->reclaimableBytes = 0;
        setActionable(*tile, false);
        tile->hasReview = n > 0;
        break;
    }
    default:
        return;
    }
    // visual() tests the note before completion, so a note left from an earlier failure would keep
    // showing the tile as failed despite its new result.
    tile->failureNote.reset();
    tile->hasFinding = true;
    tile->isComplete = isComplete;
}

// Includes live figures as well as final ones, whether or not a tile is selected. Failed and
// partial tiles add nothing, because marking them sets their bytes to zero.
std::int64_t foundSoFarBytes(const std::vector<ScanResultTile>& tiles)
{
    std::int64_t total = 0;
    for (const auto& tile : tiles)
        if (tile.hasFinding)
            total = saturatingAdd(total, tile.reclaimableBytes);
    return total;
}

// Clearing hasFinding and the bytes takes any live figure back out of foundSoFarBytes(). The old
// value and caption stay in the tile, but spokenSummary() reads the note instead.
void markFailed(std::vector<ScanResultTile>& tiles, Section section, const std::string& note)
{
    auto* tile = find(tiles, section);
    if (!tile)
        return;
    tile->failureNote = note;
    tile->isComplete = tile->hasFinding = tile->hasReview = false;
    setActionable(*tile, false);
    tile->reclaimableBytes = 0;
}

// Meant for after the last event, since a later updateFinal() would overwrite these captions. A
// tile with a running figure keeps its value but offers nothing to act on or review; one that was
// never reached is marked stopped, which spokenSummary() words as "not checked, the scan stopped".
// Completed, failed, skipped and unavailable tiles are left as they are.
void markIncomplete(std::vector<ScanResultTile>& tiles)
{
    for (auto& tile : tiles)
        if (tile.hasFinding && !tile.isComplete) {
            tile.caption = "Partial result";
            setActionable(tile, false);
            tile.hasReview = false;
            tile.reclaimableBytes = 0;
        } else if (!tile.hasFinding && !tile.isComplete && !tile.isSkipped && !tile.isUnavailable &&
                   !tile.failureNote) {
            tile.caption = "Scan stopped";
            tile.wasStopped = true;
        }
}

// `remaining` must cover what is left in all sections, not just the one cleaned, because a section
// missing from it is taken to have nothing left.
void recompute(std::vector<ScanResultTile>& tiles, const std::vector<ScanCategory>& remaining)
{
    for (auto& tile : tiles) {
        const auto mine = ofSection(remaining, tile.section);
        if (tile.section == Section::cleanup) {
            applyCleanupFigure(tile, mine);
            if (!tile.hasReview) {
                tile.value = "Clear";
                tile.caption = "Cleaned";
            }
        } else if (tile.section == Section::clutter && tile.reclaimableBytes > 0) {
            // Only a tile that had something to clean can have been cleaned.
            const std::int64_t b = reclaimable(mine);
            // A tile left with 2 GB shows that size and keeps its caption; one left with nothing
            // reads "Clear" and "Cleaned".
            tile.value = b >= 1 ? formattedBytes(b) : "Clear";
            setActionable(tile, b > 0);
            if (b < 1)
                tile.caption = "Cleaned";
        } else if ((tile.section == Section::protection || tile.section == Section::performance) &&
                   tile.hasFinding && !tile.failureNote) {
            // A startup item resolved anywhere leaves the figures: they count what is left.
            updateFinal(tiles, tile.section, mine, tile.isComplete);
        }
    }
}

} // namespace HalvornTiles
} // namespace varnelle
