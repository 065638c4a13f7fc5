#include "features/duskmap/TreemapLayout.h"

#include <algorithm>
#include <limits>

namespace varnelle::TreemapLayout {

namespace {

struct Entry {
    const ScanItem* item;
    double area;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// The running totals of the row being built, so that judging one more item costs the same
// however long the row already is.
struct RowStats {
    double sum = 0;
    double largest = 0;
    double smallest = 0;
    bool empty = true;

    RowStats with(double area) const
    {
        RowStats next = *this;
        next.sum += area;
        next.largest = empty ? area : std::max(largest, area);
        next.smallest = empty ? area : std::min(smallest, area);
        next.empty = false;
        return next;
    }
};

// The largest aspect ratio a tile of the row would have along a side of length `side`.
double worst(const RowStats& row, double side)
{
    if (row.empty || !(side > 0) || !(row.sum > 0) || !(row.smallest > 0))
        return infinity;
    const double a = side * side * row.largest / (row.sum * row.sum);
    const double b = row.sum * row.sum / (side * side * row.smallest);
    return a <= b ? b : a;
}

// Lays the row as one strip spanning the remaining rectangle's shorter side and removes it.
void placeRow(const std::vector<Entry>& row, QRectF& remaining, std::vector<Tile>& out)
{
    double sum = 0;
    for (const Entry& e : row)
        sum += e.area;
    if (row.empty() || !(sum > 0))
        return;
    const double x = remaining.x(), y = remaining.y();
    const double w = remaining.width(), h = remaining.height();
    if (!(std::min(w, h) > 0)) {
        // Rounding used up the area before the last, vanishingly small items: they get empty
        // tiles at the corner rather than the infinities a division by zero would give.
        for (const Entry& e : row)
            out.push_back({e.item->id, *e.item, QRectF(x, y, 0, 0)});
        return;
    }
    if (w < h) {
        const double thickness = sum / w;
        double cx = x;
        for (const Entry& e : row) {
            const double width = w * e.area / sum;
            out.push_back({e.item->id, *e.item, QRectF(cx, y, width, thickness)});
            cx += width;
        }
        remaining = QRectF(x, y + thickness, w, std::max(h - thickness, 0.0));
    } else {
        const double thickness = sum / h;
        double cy = y;
        for (const Entry& e : row) {
            const double height = h * e.area / sum;
            out.push_back({e.item->id, *e.item, QRectF(x, cy, thickness, height)});
            cy += height;
        }
        remaining = QRectF(x + thickness, y, std::max(w - thickness, 0.0), h);
    }
}

} // namespace

std::vector<Tile> tiles(const std::vector<ScanItem>& items, QSizeF size)
{
    const double width = size.width();
    const double height = size.height();
    std::vector<Entry> entries;
    double total = 0;
    for (const ScanItem& item : items) {
        if (item.bytes > 0) {
            entries.push_back({&item, 0});
            total += static_cast<double>(item.bytes);
        }
    }
    if (entries.empty() || !(width > 1) || !(height > 1))
        return {};

    const double scale = width * height / total;
    for (Entry& e : entries)
        e.area = scale * static_cast<double>(e.item->bytes);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.area > b.area; });

    std::vector<Tile> out;
    out.reserve(entries.size());
    QRectF remaining(0, 0, width, height);
    std::vector<Entry> row;
    RowStats stats;
    std::size_t i = 0;
    while (i < entries.size()) {
        const double side = std::min(remaining.width(), remaining.height());
        if (row.empty()) {
            stats = stats.with(entries[i].area);
            row.push_back(entries[i++]);
            continue;
        }
        const RowStats grown = stats.with(entries[i].area);
        if (worst(grown, side) <= worst(stats, side)) {
            stats = grown;
            row.push_back(entries[i++]);
        } else {
            placeRow(row, remaining, out);
            row.clear();
            stats = RowStats{};
        }
    }
    placeRow(row, remaining, out);
    return out;
}

} // namespace varnelle::TreemapLayout
