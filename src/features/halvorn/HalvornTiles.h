#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanDepth.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// Live totals of one category while a guided scan walks it.
struct LiveCategory {
    Section section = Section::cleanup;
    std::int64_t itemCount = 0;
    std::int64_t bytes = 0;
};

// One section's tile on the overview: its figure, caption and what it offers.
struct ScanResultTile {
    Section section = Section::cleanup;
    std::string value = "—";
    std::string caption = "Waiting…";
    std::int64_t reclaimableBytes = 0;
    bool isComplete = false;
    bool hasFinding = false;
    bool isActionable = false;
    bool isRemovable = false;
    bool isSelected = false;
    bool hasReview = false;
    bool isSkipped = false;
    bool isUnavailable = false;
    // The person's "Include" toggle: only included sections go into the safe clean.
    bool isIncluded = true;
    std::optional<std::string> failureNote;
    // The scan stopped before this section was checked.
    bool wasStopped = false;

    enum class Visual {
        queued,
        active,
        completedClear,
        completedFindings,
        failed,
        skipped,
        unavailable
    };
    Visual visual(bool isActive) const;
    std::string spokenSummary(bool isActive) const;
};

// The sections that get a tile, in tile order.
inline constexpr std::array<Section, 6> kTileSections{Section::cleanup,     Section::protection,
                                                      Section::performance, Section::applications,
                                                      Section::clutter,     Section::duskmap};

// The sections whose findings the overview counts (safe items and items to review alike).
inline constexpr std::array<Section, 3> kCountedSections{Section::cleanup, Section::protection,
                                                         Section::clutter};
bool isCountedSection(Section section);

// Every rule that writes a tile. Each finds its tile by section and does nothing without one.
namespace HalvornTiles {

std::vector<ScanResultTile> seed(const std::vector<Section>& planned, ScanDepth depth,
                                 const std::function<bool(Section)>& isAvailable);
void applyLiveTotals(std::vector<ScanResultTile>& tiles, Section section,
                     const std::map<std::string, LiveCategory>& live);
void updateFinal(std::vector<ScanResultTile>& tiles, Section section,
                 const std::vector<ScanCategory>& categories, bool isComplete);
// What every tile with a figure has found, the one still growing included: the scanning
// stage's running total, which holds each live figure the stage shows.
std::int64_t foundSoFarBytes(const std::vector<ScanResultTile>& tiles);
void markFailed(std::vector<ScanResultTile>& tiles, Section section, const std::string& note);
// A scan that ended early: partial figures are marked so, and a section it never reached says
// it stopped rather than that it waits.
void markIncomplete(std::vector<ScanResultTile>& tiles);
// After a clean or a resolve, from the categories that remain.
void recompute(std::vector<ScanResultTile>& tiles, const std::vector<ScanCategory>& remaining);

} // namespace HalvornTiles

} // namespace varnelle
