#pragma once

#include "core/scan/ScanItem.h"

#include <QRectF>
#include <QSizeF>

#include <string>
#include <vector>

namespace varnelle {

// Squarified treemap: cuts a drawing area into rows of tiles whose areas are proportional to
// the items' sizes and whose shapes come as close to square as the greedy rule allows.
// Pure computation; rectangles are exact (no rounding) and meet edge to edge, origin top-left.
namespace TreemapLayout {

struct Tile {
    std::string id;
    ScanItem item;
    QRectF rect;
    bool operator==(const Tile&) const = default;
};

// Tiles in placement order, largest item first. Items of 0 or negative size get no tile; a
// size whose width or height is 1 or less (or NaN) gives none at all.
std::vector<Tile> tiles(const std::vector<ScanItem>& items, QSizeF size);

} // namespace TreemapLayout

} // namespace varnelle
