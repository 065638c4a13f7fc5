/*
 * Checks how item sizes are turned into rectangles, in two ways. A table pins exact tiles for
 * small inputs that can be worked out by hand, while a generated input of 302 items is checked by
 * properties: share of area, bounds and overlap. Both build their items with sized(), whose ids
 * carry the input position, so a tile can be traced back after sorting.
 */
#include "features/duskmap/TreemapLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnelle {
namespace {

std::vector<ScanItem> sized(const std::vector<std::int64_t>& bytes)
{
    std::vector<ScanItem> items;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        items.push_back({.id = "i" + std::to_string(i), .displayName = "item", .bytes = bytes[i]});
    return items;
}

struct LayoutCase {
    const char* name;
    std::vector<std::int64_t> bytes;
    QSizeF size;
    // In output order, not input order: an item's id with its rectangle. Empty means no tiles at
    // all.
    std::vector<std::pair<std::string, QRectF>> expected;
};

class TreemapLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TreemapLayoutCases, PlacesTheRectanglesOfTheGreedyRows)
{
    const LayoutCase& c = GetParam();
    const auto tiles = TreemapLayout::tiles(sized(c.bytes), c.size);
    ASSERT_EQ(tiles.size(), c.expected.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i].id, c.expected[i].first);
        EXPECT_EQ(tiles[i].item.id, c.expected[i].first);
        const QRectF& want = c.expected[i].second;
        EXPECT_NEAR(tiles[i].rect.x(), want.x(), 1e-9);
        EXPECT_NEAR(tiles[i].rect.y(), want.y(), 1e-9);
        EXPECT_NEAR(tiles[i].rect.width(), want.width(), 1e-9);
        EXPECT_NEAR(tiles[i].rect.height(), want.height(), 1e-9);
    }
}

// Comparisons such as NaN < 1 are false, so a plain lower-bound check on the size would let this
// value through.
const double nan = std::numeric_limits<double>::quiet_NaN();

// In "descending" 100 bytes share 800 x 300, so a byte gets 2,400 square units: i1 takes the full
// height and 40 * 2,400 / 300 = 320 of width, i3 takes 240. The 240 x 300 left is taller than
// wide, so i2 and i0 stack in it, 200 and 100 high. Case names become test names, so keep them
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, TreemapLayoutCases,
    ::testing::Values(
        LayoutCase{"empty", {}, {200, 100}, {}},
        LayoutCase{"nothingPositive", {0, -5}, {200, 100}, {}},
        LayoutCase{"narrow", {10}, {1, 100}, {}}, LayoutCase{"flat", {10}, {100, 1}, {}},
        LayoutCase{"nanSize", {10}, {nan, 100}, {}},
        LayoutCase{"zeroAndNegativeSkipped", {0, -5, 10}, {200, 100}, {{"i2", {0, 0, 200, 100}}}},
        LayoutCase{"one", {7}, {500, 300}, {{"i0", {0, 0, 500, 300}}}},
        LayoutCase{"twoEqualKeepOrder",
                   {5, 5},
                   {300, 100},
                   {{"i0", {0, 0, 150, 100}}, {"i1", {150, 0, 150, 100}}}},
        LayoutCase{"fourEqualSquares",
                   {1, 1, 1, 1},
                   {100, 100},
                   {{"i0", {0, 0, 50, 50}},
                    {"i1", {0, 50, 50, 50}},
                    {"i2", {50, 0, 50, 50}},
                    {"i3", {50, 50, 50, 50}}}},
        LayoutCase{"descending",
                   {10, 40, 20, 30}, // placed largest first whatever the given order
                   {800, 300},
                   {{"i1", {0, 0, 320, 300}},
                    {"i3", {320, 0, 240, 300}},
                    {"i2", {560, 0, 240, 200}},
                    {"i0", {560, 200, 240, 100}}}},
        LayoutCase{"classic",
                   {6, 6, 4, 3, 2, 2, 1},
                   {6, 4},
                   {{"i0", {0, 0, 3, 2}},
                    {"i1", {0, 2, 3, 2}},
                    {"i2", {3, 0, 12.0 / 7, 7.0 / 3}},
                    {"i3", {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3}},
                    {"i4", {3, 7.0 / 3, 1.2, 5.0 / 3}},
                    {"i5", {4.2, 7.0 / 3, 1.2, 5.0 / 3}},
                    {"i6", {5.4, 7.0 / 3, 0.6, 5.0 / 3}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Areas stay proportional, tiles cover the area without overlapping, and huge sizes do not
// overflow, on uneven inputs with many tiny items.
TEST(TreemapLayout, CoversTheAreaProportionallyWithoutOverlap)
{
    // The two giants add up to half the largest 64-bit value, so their sum fits, but either one
    // times the width would not.
    std::vector<std::int64_t> bytes{std::numeric_limits<std::int64_t>::max() / 4,
                                    std::numeric_limits<std::int64_t>::max() / 4};
    // Scattered sizes from 1 to 9,999,991; i = 1 gives 1,000,004. The cast keeps the product in 64
    // bits, as it reaches about 9e10, and the + 1 rules out a zero, which would get no tile and
    // break the count below.
    for (int i = 1; i <= 300; ++i)
        bytes.push_back(static_cast<std::int64_t>(i) * i * 1'000'003 % 9'999'991 + 1);
    const auto items = sized(bytes);
    const QSizeF size(1280, 780);
    const auto tiles = TreemapLayout::tiles(items, size);
    ASSERT_EQ(tiles.size(), items.size());

    double total = 0;
    for (auto b : bytes)
        total += static_cast<double>(b);
    double area = 0;
    for (const auto& t : tiles) {
        const double expected = size.width() * size.height() * t.item.bytes / total;
        EXPECT_NEAR(t.rect.width() * t.rect.height(), expected,
                    1e-6 * size.width() * size.height());
        EXPECT_GE(t.rect.left(), -1e-9);
        EXPECT_GE(t.rect.top(), -1e-9);
        // Rounding over a long run of strips may overshoot by a fraction of a pixel.
        EXPECT_LE(t.rect.right(), size.width() + 0.01);
        EXPECT_LE(t.rect.bottom(), size.height() + 0.01);
        area += t.rect.width() * t.rect.height();
    }
    // With the tiles inside the bounds and no two overlapping, a full sum of areas means no gaps.
    EXPECT_NEAR(area, size.width() * size.height(), 1e-3);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        for (std::size_t j = i + 1; j < tiles.size(); ++j) {
            const QRectF overlap = tiles[i].rect.intersected(tiles[j].rect);
            EXPECT_LT(overlap.width() * overlap.height(), 1e-6) << i << " " << j;
        }
    }
    // Largest first, and the two giants come out as near squares rather than slivers.
    EXPECT_EQ(tiles[0].id, "i0");
    for (int i = 0; i < 2; ++i) {
        const QRectF r = tiles[i].rect;
        // Side by side each giant is about 640 x 780, a ratio near 1.2; stacked they would be 1280
        // x 390, about 3.3, and fail.
        EXPECT_LT(std::max(r.width() / r.height(), r.height() / r.width()), 3.0);
    }
}

} // namespace
} // namespace varnelle
