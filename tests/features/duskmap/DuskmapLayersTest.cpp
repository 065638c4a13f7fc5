/*
 * Feeds small hand-built levels to the functions that prepare the page's text, numbers and item
 * sets, and compares the results with exact values. Items go straight in, so no scan, model or
 * event loop takes part. Flags on an item steer the outcome: whether its bytes count toward the
 * total, whether its size was measured, and whether that size is only a lower bound. Shares are
 * percentages of the level's counted total, while tile fractions are relative to the largest item.
 */
#include "features/duskmap/DuskmapLayers.h"
#include "features/duskmap/DuskmapTestSupport.h"
#include "features/duskmap/TreemapView.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/HumanScale.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using test::fileItem;
using test::folderItem;
using test::level;

// Keeps the order of the items, so one comparison checks both which items came back and how they
// were sorted.
std::vector<std::string> names(const std::vector<ScanItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.displayName);
    return out;
}

// The size is 0 as well as unmeasured, so only the flag tells such a folder from one that was
// measured and found empty.
ScanItem unmeasured(const std::string& name)
{
    ScanItem item = folderItem(name, 0);
    item.isSizeMeasured = false;
    return item;
}

TEST(DuskmapMeasure, TileTextFollowsTheCountedBytes)
{
    ScanItem uncounted = fileItem("swap", 500);
    uncounted.countsTowardTotal = false;
    EXPECT_EQ(DuskmapMeasure::tile({}),
              std::make_pair(std::string("Nothing"), std::string("Nothing to map")));
    // Neither item adds to the sum: swap has 500 bytes that don't count, and the other file counts
    // but has 0. A level with items in it can therefore still read as "Nothing".
    EXPECT_EQ(DuskmapMeasure::tile(level({uncounted, fileItem("empty", 0)})).first, "Nothing");
    EXPECT_EQ(DuskmapMeasure::tile(level({uncounted, fileItem("a", 2000)})),
              std::make_pair(formattedBytes(2000), std::string("measured here")));
}

// A folder only partly measured holds more than its figure: every place that shows it, and
// every sum it is part of, says "at least".
TEST(DuskmapMeasure, APartlyMeasuredFolderIsShownAsAFloorWhereverItAppears)
{
    // 1.93 GB plus the 0.07 GB of notes.txt makes exactly 2 GB, so the level's total and the
    // folder's own size are different figures to look for.
    ScanItem cut = folderItem("Halvorn", 1'930'000'000);
    cut.isLowerBound = true;
    ScanItem whole = fileItem("notes.txt", 70'000'000);
    ScanItem uncountedCut = folderItem("library", 5);
    uncountedCut.countsTowardTotal = false;
    uncountedCut.isLowerBound = true;

    EXPECT_EQ(DuskmapMeasure::tile(level({cut, whole})).first, "at least 2\u00A0GB");
    // The library folder is a lower bound, but its 5 bytes are not part of the sum, so they must
    // not turn the total into an "at least".
    EXPECT_EQ(DuskmapMeasure::tile(level({whole, uncountedCut})).first, formattedBytes(70'000'000));

    const auto summary = DuskmapSummary::of(level({cut, whole}), std::string("home"));
    EXPECT_TRUE(summary.totalIsLowerBound);
    ASSERT_EQ(summary.tiles.size(), 2u);
    EXPECT_EQ(summary.tiles[0].value, "at least 1.93\u00A0GB");
    // The wording belongs to the partly measured row alone; the file beside it keeps an exact
    // figure even though the level's total is a floor.
    EXPECT_EQ(summary.tiles[1].value, formattedBytes(70'000'000));
    EXPECT_TRUE(summary.support.starts_with("It holds at least 1.93\u00A0GB")) << summary.support;
    EXPECT_FALSE(DuskmapSummary::of(level({whole}), std::nullopt).totalIsLowerBound);

    EXPECT_EQ(TreemapView::spokenLabel(cut, true),
              QStringLiteral("Halvorn, at least 1.93\u00A0GB, folder, opens"));
    EXPECT_EQ(TreemapView::spokenLabel(whole, false),
              QString::fromStdString("notes.txt, " + formattedBytes(70'000'000)));
}

TEST(DuskmapFilter, KeepsFoldersOrFilesAndCountsOverEverything)
{
    ScanItem noDetail = fileItem("loose", 3);
    // An item with no detail at all lands among the files, just like one whose detail is a
    // different word.
    noDetail.detail.reset();
    ScanItem lowercase = fileItem("odd", 3);
    lowercase.detail = "folder"; // only the exact word marks a folder
    const std::vector<ScanItem> items{folderItem("A", 1), noDetail, lowercase, folderItem("B", 2)};

    EXPECT_EQ(names(DuskmapFilter::apply("folders", items)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names(DuskmapFilter::apply("files", items)),
              (std::vector<std::string>{"loose", "odd"}));
    // An unknown filter key keeps all four items, as "all" does, rather than hiding everything.
    EXPECT_EQ(DuskmapFilter::apply("bogus", items).size(), 4u);
    EXPECT_EQ(DuskmapFilter::options(items),
              (std::vector<DuskmapFilter::Option>{
                  {"all", "All", 4}, {"folders", "Folders", 2}, {"files", "Files", 2}}));
}

TEST(DuskmapSort, NameIsCaseInsensitiveAndStableAndUnknownKeysSortBySize)
{
    // "Alpha" and "alpha" are equal once case is ignored, so their input order has to survive the
    // sort. By size, beta and gamma tie at 5 bytes and also stay in input order.
    const std::vector<ScanItem> items{fileItem("beta", 5), fileItem("Alpha", 1),
                                      fileItem("alpha", 9), fileItem("gamma", 5)};
    EXPECT_EQ(names(DuskmapSorts::apply(DuskmapSorts::fromKey("name"), items)),
              (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma"}));
    EXPECT_EQ(names(DuskmapSorts::apply(DuskmapSorts::fromKey("size"), items)),
              (std::vector<std::string>{"alpha", "beta", "gamma", "Alpha"}));
    EXPECT_EQ(DuskmapSorts::fromKey("colour"), DuskmapSort::size);
}

TEST(DuskmapAdvancedItems, TakesTheLargestMeasuredItemsBeforeOrderingThem)
{
    // 30 measured items; "zzz-huge" sorts last by name but is by far the largest.
    std::vector<ScanItem> items;
    // Sizes run from 100 to 128, and the padding to two digits makes name order follow the
    // numbers: by name item00 comes before item28, by size it is the reverse.
    for (int i = 0; i < 29; ++i)
        items.push_back(
            folderItem("item" + std::string(i < 10 ? "0" : "") + std::to_string(i), 100 + i));
    items.push_back(folderItem("zzz-huge", 1'000'000));
    for (const char* name : {"u1", "u2", "u3", "u4", "u5"})
        items.push_back(unmeasured(name));

    const auto bySize = DuskmapAdvancedItems::of(level(items), "all", "size");
    ASSERT_EQ(bySize.treemap.size(), 16u);
    EXPECT_EQ(bySize.treemap.front().displayName, "zzz-huge");
    // The list is the 20 largest measured items followed by the 5 unmeasured ones. zzz-huge takes
    // index 0 and item28 down to item10 fill indexes 1 to 19.
    EXPECT_EQ(bySize.list.size(), 25u);
    EXPECT_EQ(bySize.list[19].displayName, "item10");
    EXPECT_EQ(names({bySize.list.begin() + 20, bySize.list.end()}),
              (std::vector<std::string>{"u1", "u2", "u3", "u4", "u5"}));

    const auto byName = DuskmapAdvancedItems::of(level(items), "all", "name");
    // The 16 largest are zzz-huge and item28 down to item14, put in name order afterwards. Cutting
    // after the name sort would have kept item00 to item15 and lost the largest item.
    EXPECT_EQ(byName.treemap.back().displayName, "zzz-huge");
    EXPECT_EQ(byName.treemap.front().displayName, "item14"); // smallest of the 16 largest
    EXPECT_EQ(byName.list[19].displayName, "zzz-huge");
    for (const auto& item : byName.treemap)
        EXPECT_TRUE(item.isSizeMeasured);

    // A filter without matches still gives the full chip counts and empty sets.
    const auto onlyFiles = DuskmapAdvancedItems::of(level(items), "files", "size");
    EXPECT_TRUE(onlyFiles.treemap.empty());
    EXPECT_TRUE(onlyFiles.list.empty());
    // Unmeasured items count in the chips too: 30 measured plus 5 unmeasured.
    EXPECT_EQ(onlyFiles.filters[0].count, 35);
    EXPECT_EQ(onlyFiles.filters[2].count, 0);
}

TEST(DuskmapSummary, HeadlineSentenceSegmentsAndTiles)
{
    const auto six =
        DuskmapSummary::of(level({fileItem("e", 10), fileItem("a", 50), fileItem("b", 40),
                                  fileItem("c", 30), fileItem("d", 20), fileItem("f", 5)}),
                           std::nullopt);
    EXPECT_EQ(six.headline, "a is the biggest thing here.");
    // By size, 50, 40, 30 and 20 each get a segment of their own, and the remaining 10 and 5 merge
    // into a fifth worth 15.
    ASSERT_EQ(six.segments.size(), 5u);
    EXPECT_EQ(six.segments[4].id, "rest");
    EXPECT_EQ(six.segments[4].label, "everything else");
    EXPECT_EQ(six.segments[4].value, 15);
    EXPECT_EQ(six.segments[4].palette, -1);
    EXPECT_EQ(six.tiles.size(), 4u);

    const auto three = DuskmapSummary::of(
        level({folderItem("Caches", 40), fileItem("b", 20), fileItem("c", 10)}), "Library");
    EXPECT_EQ(three.headline, "Caches is the biggest thing in Library.");
    EXPECT_EQ(three.support, "It holds " + formattedBytes(40) + " \u2014 " +
                                 HumanScale::comparison(40) +
                                 ", and 57% of everything measured here.");
    EXPECT_EQ(three.segments.size(), 3u);
    ASSERT_EQ(three.tiles.size(), 3u);
    // The divisor is the largest item: 40/40, 20/40 and 10/40, which binary floating point holds
    // exactly, so plain equality works. The facts divide by the total of 70 instead: 40/70 rounds
    // to 57% and 10/70 to 14%.
    EXPECT_EQ(three.tiles[0].fraction, 1.0);
    EXPECT_EQ(three.tiles[1].fraction, 0.5);
    EXPECT_EQ(three.tiles[2].fraction, 0.25);
    EXPECT_EQ(three.tiles[0].fact, "57% of what's measured");
    EXPECT_EQ(three.tiles[2].fact, "14% of what's measured");
    EXPECT_EQ(three.tiles[0].hint, "Opens the Advanced layer at Caches");

    // Beyond the fourth only zero bytes: no rest. All zero: no share, folder/file facts.
    const auto zeros =
        DuskmapSummary::of(level({folderItem("A", 0), fileItem("b", 0), fileItem("c", 0),
                                  fileItem("d", 0), fileItem("e", 0)}),
                           std::nullopt);
    EXPECT_EQ(zeros.segments.size(), 4u);
    EXPECT_EQ(zeros.tiles[0].fact, "folder");
    EXPECT_EQ(zeros.tiles[1].fact, "file");
    // With a largest item and a total of 0 there is nothing to divide by, so the fraction is 0 and
    // the sentence drops its share clause.
    EXPECT_EQ(zeros.tiles[0].fraction, 0);
    EXPECT_EQ(zeros.support.find(", and"), std::string::npos);

    ScanItem uncounted = fileItem("swap", 500);
    uncounted.countsTowardTotal = false;
    // An uncounted item gets no tile or segment, so a level holding nothing else gives the same
    // summary as one with nothing to chart.
    const auto nothing = DuskmapSummary::of(level({uncounted}), std::nullopt);
    EXPECT_EQ(nothing.headline, "Nothing measurable here.");
    EXPECT_EQ(nothing.support, "Duskmap found no accessible files to chart.");
    EXPECT_TRUE(nothing.segments.empty());
    EXPECT_TRUE(nothing.tiles.empty());
}

} // namespace
} // namespace varnelle
