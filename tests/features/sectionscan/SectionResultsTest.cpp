/*
 * Builds scan categories by hand and checks what the results helpers derive from them: the verdict
 * sentences, the summary tiles, and the filtered, sorted list with its chips. The helpers are
 * called as plain functions on vectors of categories, so no engine, window or event loop is
 * involved and the tests share no state. Sort choice and listing are two steps: effectiveSort
 * turns the requested order into the one to use, and its answer is then handed to
 * filteredCategories. Expected texts are compared literally, so a wording change in the helpers
 * has to be made here too.
 */
#include "features/sectionscan/SectionResults.h"
#include "features/sectionscan/FoundItems.h"

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::SectionResults;

namespace {

using varnelle::test::foundItem;

// Every category is built as a cleanup one, even where a case asks about protection, applications
// or clutter. The verdict cases pass the section separately, and that argument selects the wording
// they expect. A reason in the last parameter marks the category as not scanned.
ScanCategory resultsCategory(std::string id, std::vector<ScanItem> items,
                             std::optional<std::string> notScannedReason = std::nullopt)
{
    return test::foundCategory(std::move(id), std::move(items), Section::cleanup,
                               std::move(notScannedReason));
}

} // namespace

TEST(SectionVerdict, ReadsEachSectionsCase)
{
    // The headline must match in full, while supportStart is just the opening of the supporting
    // text, so a case can leave the rest of a long sentence open.
    struct Case {
        Section section;
        std::vector<ScanCategory> categories;
        QString headline;
        QString supportStart;
    };
    // Order matters: the checks after the loop pick cases by index, so insert new ones at the end.
    // Sizes use decimal units, 5000 bytes reading as 5 KB, and are joined by a no-break space; an
    // ordinary space in an expected string would fail the comparison. In the clutter case without
    // access, the category's own reason becomes the start of the headline.
    const std::vector<Case> cases{
        {Section::cleanup, {}, "There's nothing left to clean.", "Varnelle looked"},
        // Review-only items: no safe bytes.
        {Section::cleanup,
         {resultsCategory("big", {foundItem("x", 5000, ItemKind::largeFile, true, false)})},
         "5\u00A0KB can be removed after a look.",
         "Nothing here is safe"},
        // Four categories of safe bytes: the three largest, largest first, ties in order.
        {Section::cleanup,
         {resultsCategory("A", {foundItem("a", 1000)}),
          resultsCategory("B", {foundItem("b", 3000)}),
          resultsCategory("C", {foundItem("c", 3000)}),
          resultsCategory("D", {foundItem("d", 2000)}),
          resultsCategory("R", {foundItem("r", 7000, ItemKind::largeFile, true, false)})},
         "You can safely free up 9\u00A0KB.",
         "That's"},
        {Section::protection,
         {},
         "Nothing suspicious turned up.",
         "No startup item shows a warning sign"},
        {Section::protection,
         {resultsCategory("p", {foundItem("t", 1, ItemKind::threat),
                                foundItem("v", 1, ItemKind::privacyTrace),
                                foundItem("l", 1, ItemKind::loginItem, false)})},
         "1 startup item looks suspicious.",
         "This scan flagged 1 startup item worth a look. 1 privacy trace can be cleared. 1 "
         "startup item is listed for you to recognise; it shows no warning sign."},
        {Section::applications,
         {resultsCategory("apps", {foundItem("Zed", 0, ItemKind::application)})},
         "1 app is installed here.",
         "Together they hold 0\u00A0bytes"},
        {Section::clutter,
         {resultsCategory("photos", {}, "Needs Photos access")},
         "Needs Photos access to check for clutter there.",
         "Varnelle found no duplicates"},
        {Section::clutter,
         {resultsCategory("dups", {foundItem("d", 2000, ItemKind::duplicate)})},
         "2\u00A0KB of files you already have twice.",
         "2\u00A0KB in total"},
        // Stock autostarts to recognise: nothing is said to be flagged beside "nothing
        // suspicious".
        {Section::protection,
         {resultsCategory("r", {foundItem("at-spi", 0, ItemKind::loginItem, false),
                                foundItem("orca", 0, ItemKind::loginItem, false),
                                foundItem("user-dirs", 0, ItemKind::loginItem, false)})},
         "Nothing suspicious turned up.",
         "3 startup items are listed for you to recognise; none shows a warning sign."},
    };
    for (const auto& c : cases) {
        const auto v = verdict(c.section, c.categories);
        EXPECT_EQ(v.headline, c.headline);
        EXPECT_TRUE(v.support.startsWith(c.supportStart)) << v.support.toStdString();
    }
    // Index 2 is the case with four safe categories: 1000 + 3000 + 3000 + 2000 gives the 9 KB of
    // the headline. B and C tie at 3000 and keep their order, D follows with 2000, and A is left
    // out as the smallest. The 7000 review-only bytes stay out of that sum and get a closing
    // sentence of their own.
    const auto four = verdict(Section::cleanup, cases[2].categories);
    EXPECT_TRUE(four.support.contains("Most of it sits in B, C and D."))
        << four.support.toStdString();
    EXPECT_TRUE(four.support.endsWith(" Another 7\u00A0KB needs a look before it goes."));
    EXPECT_TRUE(verdict(Section::applications, cases[5].categories)
                    .support.contains(" The biggest is Zed. "));
}

TEST(SectionTiles, NotScannedFirstThenTheLargestMeasured)
{
    // Sizes run from 0 for m0 to 500 for m5, so the four places go to m5, m4, m3 and m2. The bar
    // is relative to the largest tile, hence 500 / 500 = 1.0 for the first.
    std::vector<ScanCategory> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(resultsCategory("m" + std::to_string(i),
                                      {foundItem("i" + std::to_string(i), i * 100)}));
    auto t = tiles(six);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].categoryId, "m5");
    EXPECT_EQ(t[0].fraction, 1.0);
    EXPECT_EQ(t[3].categoryId, "m2");

    // One unscanned category goes in front and one at the back, to show that both move ahead of
    // the measured ones wherever they stood. They use up two of the four places, leaving two for
    // m5 and m4.
    six.insert(six.begin(), resultsCategory("ns1", {}, "needs access"));
    six.push_back(resultsCategory("ns2", {}, "needs access"));
    t = tiles(six);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(t[0].notScanned && t[1].notScanned);
    EXPECT_EQ(t[1].categoryId, "ns2");
    EXPECT_EQ(t[2].categoryId, "m5");

    // No bytes at all: the value is the item count and the bar follows the counts.
    t = tiles({resultsCategory("a", {foundItem("x", 0), foundItem("y", 0)}),
               resultsCategory("b", {foundItem("z", 0)})});
    // The larger count, 2, sets the scale: 2 / 2 = 1.0 and 1 / 2 = 0.5.
    EXPECT_EQ(t[0].value, "2");
    EXPECT_EQ(t[0].fraction, 1.0);
    EXPECT_EQ(t[1].fraction, 0.5);
    EXPECT_EQ(t[1].fact, "1 item");

    // A category a clean emptied reads as a size, like every other byte figure.
    t = tiles({resultsCategory("a", {foundItem("x", 2'000)}), resultsCategory("emptied", {})});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].categoryId, "emptied");
    EXPECT_EQ(t[1].value, "0\u00A0bytes");
    EXPECT_EQ(t[1].fact, "0 items");
    EXPECT_EQ(t[1].fraction, 0.0);

    // The limit of four does not cut off categories that could not be scanned: with five of them,
    // five tiles come back.
    std::vector<ScanCategory> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(resultsCategory("n" + std::to_string(i), {}, "r"));
    EXPECT_EQ(tiles(five).size(), 5u);
}

TEST(AdvancedList, FiltersSortsAndCountsChips)
{
    const std::vector<ScanCategory> categories{
        resultsCategory("one", {foundItem("b", 10, ItemKind::cache),
                                foundItem("A", 10, ItemKind::application),
                                foundItem("c", 30, ItemKind::log)}),
        resultsCategory("empty", {}),
        resultsCategory("skipped", {foundItem("s", 1, ItemKind::photoLibrary)}, "no access"),
    };
    // An unknown filter and an unknown sort fall back to everything in size order. The two cards
    // are "one" and "skipped": a category that was not scanned keeps its card here, though its
    // item is left out of the chip counts below.
    auto all = filteredCategories(categories, "nonsense", "whatever");
    ASSERT_EQ(all.size(), 2u);          // the empty category has no card
    EXPECT_EQ(all[0].items[0].id, "c"); // size order, ties keep the engine's order
    EXPECT_EQ(all[0].items[1].id, "b");

    EXPECT_EQ(filteredCategories(categories, "all", "name")[0].items[0].id, "A");
    // Sorting by kind gives application, cache, log, which differs from the chip order checked
    // further down: cache, log, application. The two orders must not be assumed to match.
    const auto byKind = filteredCategories(categories, "all", "kind")[0].items;
    EXPECT_EQ(byKind[0].kind, ItemKind::application);
    EXPECT_EQ(byKind[2].kind, ItemKind::log);
    // A filter also drops categories left with no matching item: "skipped" holds a photo library
    // and no log, so its card goes.
    EXPECT_EQ(filteredCategories(categories, "log", "size").size(), 1u);

    const auto chips = filterOptions(categories);
    ASSERT_EQ(chips.size(), 4u); // All, cache, log, application — the skipped one not counted
    EXPECT_EQ(chips[0].count, 3);
    EXPECT_EQ(chips[1].id, "cache");
    EXPECT_EQ(chips[2].id, "log");
    EXPECT_EQ(chips[3].id, "application");
    // The All chip is present even without categories, so index 0 can be read here.
    EXPECT_EQ(filterOptions({})[0].count, 0);
}

// A list of startup items is a list of settings: it shows no sizes and is never put in size
// order; one that holds anything sized keeps the order asked for.
TEST(AdvancedList, StartupItemsAreNeitherSizedNorSortedBySize)
{
    const auto startup =
        resultsCategory("review", {foundItem("orca", 0, ItemKind::loginItem, false),
                                   foundItem("at-spi", 0, ItemKind::loginItem, false),
                                   foundItem("odd", 0, ItemKind::threat)});
    const auto traces =
        resultsCategory("privacy", {foundItem("state", 4000, ItemKind::privacyTrace)});
    // "asked" is the order requested and "shown" the one effectiveSort should answer with. A
    // request for size becomes name when nothing listed is sized, an empty list included, while a
    // request for kind is kept. A single privacy trace among the startup items is enough to keep
    // size.
    struct Case {
        const char* what;
        std::vector<ScanCategory> categories;
        std::string asked;
        bool sized;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"startup items only", {startup}, "size", false, "name"},
        {"startup items by kind", {startup}, "kind", false, "kind"},
        {"with a privacy trace", {startup, traces}, "size", true, "size"},
        {"nothing at all", {}, "size", false, "name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listsSizes(c.categories), c.sized);
        EXPECT_EQ(effectiveSort(c.categories, c.asked), c.shown);
    }
    // With every size at 0, a size sort would be one long tie and leave orca first, as it was
    // added. Finding at-spi first shows that the replaced order really reached the list.
    const auto byName = filteredCategories({startup}, "all", effectiveSort({startup}, "size"));
    ASSERT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName[0].items[0].id, "at-spi");
    EXPECT_FALSE(isSized(startup.items[0]));
    EXPECT_TRUE(isSized(traces.items[0]));
}
