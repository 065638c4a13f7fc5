/*
 * Pins down how the installed-app list picks, filters, orders and words its entries. Each test
 * builds scan items in memory through the local helper, passes them to static functions of
 * InstalledAppList and compares the results, so no real scan or installed application is involved.
 * List results are reduced to display names, which makes order and duplicates part of each
 * comparison. The tests share only a constant string and can run in any order.
 */
#include "features/sectionscan/FoundItems.h"

#include "features/sectionscan/InstalledAppList.h"

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// An application item whose name serves as both id and display name. Passing measured as false
// keeps the byte count in place, so tests can show that an unmeasured size is disregarded.
ScanItem app(std::string name, std::int64_t bytes, std::optional<std::string> detail = {},
             bool measured = true)
{
    auto i = foundItem(name, bytes, ItemKind::application);
    // Replaces the cache path set by foundItem; advancedDetail shows this path when an item has no
    // detail.
    i.path = "/usr/share/applications/" + name + ".desktop";
    i.detail = std::move(detail);
    i.isSizeMeasured = measured;
    return i;
}

std::vector<std::string> names(const std::vector<ScanItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.displayName);
    return out;
}

const std::string store = "Updates through the Software store";

} // namespace

TEST(InstalledAppList, ApplicationsAreTheApplicationItemsInCategoryOrder)
{
    // The cache item must drop out, the empty category adds nothing, and the second GIMP stays
    // because results are not deduplicated across categories.
    const std::vector<ScanCategory> categories{
        foundCategory("a", {app("GIMP", 1), foundItem("cache", 5), app("Inkscape", 2)}),
        foundCategory("b", {}), foundCategory("c", {app("GIMP", 1)})};
    EXPECT_EQ(names(InstalledAppList::applications(categories)),
              (std::vector<std::string>{"GIMP", "Inkscape", "GIMP"}));
    EXPECT_TRUE(InstalledAppList::applications({}).empty());
}

TEST(InstalledAppList, SearchIgnoresCaseAndAccentsAndReadsTheUpdateSource)
{
    // Two apps share the update source, so a match on it must return both in input order, while
    // the other two have no detail to search.
    const std::vector<ScanItem> apps{app("Café", 1), app("Notes", 2, store), app("Firefox", 3),
                                     app("Maps", 4, store)};
    const struct {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"", {"Café", "Notes", "Firefox", "Maps"}},
        {" \n\t ", {"Café", "Notes", "Firefox", "Maps"}}, // blank: everything, input order
        {"cafe", {"Café"}},
        {"CAFÉ", {"Café"}},
        {"FIREFOX", {"Firefox"}},
        {"  fire  ", {"Firefox"}},             // the query is trimmed
        {"software store", {"Notes", "Maps"}}, // the source is searched
        {"notes updates", {"Notes"}},          // across the joining space
        {"notes  updates", {}},                // spacing counts: words are not split
        {"store maps", {}},                    // word order counts
        {"zz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(InstalledAppList::search(apps, QString::fromUtf8(c.query))), c.found)
            << c.query;
}

TEST(InstalledAppList, LargestMeasuredFirstThenByNameWithUnmeasuredLast)
{
    // B has the largest byte count but is unmeasured, so it must sort by name between Alpha and
    // beta, behind every measured app. A and d tie at 10,000,000 bytes and fall back to name
    // order.
    auto b = app("B", 900'000'000, {}, false);
    const std::vector<ScanItem> apps{app("A", 10'000'000),      b,
                                     app("C", 50'000'000),      app("d", 10'000'000),
                                     app("beta", 1, {}, false), app("Alpha", 99, {}, false)};
    EXPECT_EQ(names(InstalledAppList::sortedLargestFirst(apps)),
              (std::vector<std::string>{"C", "A", "d", "Alpha", "B", "beta"}));

    // Top apps: search, order, then the limit; a negative limit gives none.
    EXPECT_TRUE(InstalledAppList::topApps(apps, {}, -1).empty());
    EXPECT_EQ(names(InstalledAppList::topApps(apps, {}, 2)), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(InstalledAppList::topApps(apps, {}, 60).size(), apps.size());
    // Three names contain the letter, fewer than the limit of 6. A leads because it is measured;
    // Alpha and beta follow by name.
    EXPECT_EQ(names(InstalledAppList::topApps(apps, QStringLiteral("a"), 6)),
              (std::vector<std::string>{"A", "Alpha", "beta"}));
}

TEST(InstalledAppList, TextsOfOneApplication)
{
    // Equal shown and total counts, zero included, give the detail wording; a larger total is
    // printed without digit grouping.
    EXPECT_EQ(InstalledAppList::viewAllLabel(6, 6), QStringLiteral("Show every detail"));
    EXPECT_EQ(InstalledAppList::viewAllLabel(0, 0), QStringLiteral("Show every detail"));
    EXPECT_EQ(InstalledAppList::viewAllLabel(6, 1200), QStringLiteral("View all 1200 apps"));

    auto bare = app("Tool", 2'000'000);
    EXPECT_EQ(InstalledAppList::updateSourceLabel(bare), QStringLiteral("Update source unknown"));
    EXPECT_EQ(InstalledAppList::advancedDetail(bare),
              QStringLiteral("/usr/share/applications/Tool.desktop"));
    // A detail of only spaces counts as absent, so the path remains, now preceded by the trimmed
    // version.
    bare.detail = "   ";
    bare.version = "  2.1 ";
    EXPECT_EQ(InstalledAppList::updateSourceLabel(bare), QStringLiteral("Update source unknown"));
    EXPECT_EQ(InstalledAppList::advancedDetail(bare),
              QStringLiteral("Version 2.1 \u00b7 /usr/share/applications/Tool.desktop"));
    // A real detail takes the place of the path and loses its surrounding whitespace.
    bare.detail = " " + store + "\n";
    EXPECT_EQ(InstalledAppList::updateSourceLabel(bare), QString::fromStdString(store));
    EXPECT_EQ(InstalledAppList::advancedDetail(bare),
              QStringLiteral("Version 2.1 \u00b7 ") + QString::fromStdString(store));

    EXPECT_EQ(InstalledAppList::sizeLabel(app("X", 1, {}, false)),
              QStringLiteral("Calculating\u2026"));
    EXPECT_EQ(InstalledAppList::rowAccessibleLabel(app("X", 1, store, false)),
              QStringLiteral("X, size still being calculated, ") + QString::fromStdString(store));
    // The expected size comes from sizeLabel, so this checks the order of the parts without fixing
    // the number format.
    EXPECT_TRUE(InstalledAppList::rowAccessibleLabel(app("Y", 2'000'000))
                    .startsWith(QStringLiteral("Y, ") +
                                InstalledAppList::sizeLabel(app("Y", 2'000'000)) +
                                QStringLiteral(", Update source unknown")));

    EXPECT_EQ(InstalledAppList::emptyMessage(QStringLiteral("  zz "), 3),
              QStringLiteral("No installed app matches \u201czz\u201d."));
    // A blank query with 3 apps and a real query with 0 apps both give the general message; the
    // query is quoted only when there were apps to search.
    for (const auto& [query, total] : {std::pair{" \n", 3}, std::pair{"zz", 0}})
        EXPECT_EQ(InstalledAppList::emptyMessage(QString::fromUtf8(query), total),
                  QStringLiteral("Varnelle found no installed applications to list."));
}
