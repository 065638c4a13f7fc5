// Every count two pages show is taken from one place, so the pages say the same number.

#include "core/scan/ProtectionCounts.h"
#include "core/scan/StartupItemCount.h"
#include "core/text/ByteCountFormatting.h"
#include "features/halvorn/HalvornTiles.h"
#include "features/performance/PerformancePresentation.h"
#include "features/sectionscan/FoundItems.h"
#include "features/sectionscan/SectionResults.h"
#include "ui/theme/ThemeColors.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnelle;

namespace {

using test::foundCategory;
using test::foundItem;

// Builds a zero-byte login item for a desktop file in the autostart folder. Its two flags stay
// false, where ownEntry passes its state in the first of them.
ScanItem loginEntry(std::string name)
{
    auto item = foundItem(std::move(name), 0, ItemKind::loginItem, false, false);
    // The name was moved from above, so the file name is taken from the id the item now carries.
    item.path = "/home/p/.config/autostart/" + item.id + ".desktop";
    return item;
}

// The path is what ties this entry to the application itself; opensAtLogin lands in the flag that
// loginEntry leaves false.
ScanItem ownEntry(bool opensAtLogin)
{
    auto item = foundItem("login:own", 0, ItemKind::loginItem, opensAtLogin, false);
    item.path = std::string(kOwnLoginItemPath);
    return item;
}

// Runs one section's finished results through the overview's own tile code. The seed must yield a
// tile for that section, because the search result is dereferenced directly; the tile is returned
// by value, as the list it sits in is local.
ScanResultTile overviewTile(Section section, const std::vector<ScanCategory>& categories)
{
    auto tiles = HalvornTiles::seed({section}, ScanDepth::extensive, [](Section) { return true; });
    HalvornTiles::updateFinal(tiles, section, categories, true);
    return *std::ranges::find(tiles, section, &ScanResultTile::section);
}

// Reads the startup tile's value by its id. With no such tile it returns an empty string, which
// equals no number, so the comparison fails rather than reading past the end.
QString performanceStartupTile(const std::vector<ScanCategory>& categories)
{
    // Kept in a named variable because simpleTiles takes its address.
    const SectionFindingsModel::Phase phase = SectionFindingsModel::Results{categories};
    const auto tiles =
        PerformancePresentation::simpleTiles(std::nullopt, {}, &phase, ThemeColors::dark(), {});
    const auto tile =
        std::ranges::find(tiles, QStringLiteral("performance.startup"), &ChapterTileContent::id);
    return tile == tiles.end() ? QString() : tile->value;
}

} // namespace

TEST(PagesAgree, EveryCountTwoPagesShowComesFromOnePlace)
{
    // Startup items: the login scan lists the application's own entry with its state; it is a
    // startup item only while it opens at login. The overview, Performance and Protection (which
    // lists the same autostarts to recognise) say one number.
    const std::vector<ScanItem> autostarts{loginEntry("at-spi"), loginEntry("orca"),
                                           loginEntry("user-dirs")};
    for (const bool opensAtLogin : {false, true}) {
        SCOPED_TRACE(opensAtLogin ? "own entry on" : "own entry off");
        auto login = autostarts;
        login.insert(login.begin(), ownEntry(opensAtLogin));
        const std::vector<ScanCategory> performance{
            foundCategory("performance.login", login, Section::performance)};
        const std::int64_t startup = startupItemCount(performance);
        // The literal pins the number itself: without it, pages that agreed on a wrong count would
        // still pass. Three autostarts give 3, and the own entry adds one only when it is on.
        EXPECT_EQ(startup, opensAtLogin ? 4 : 3);
        EXPECT_EQ(overviewTile(Section::performance, performance).value, std::to_string(startup));
        EXPECT_EQ(performanceStartupTile(performance), QString::number(startup));
        // The protection list is built without the own entry, so it can match only while that
        // entry is off: 3 to recognise against 3 startup items. With it on, startup is 4.
        if (!opensAtLogin) {
            const std::vector<ScanCategory> protection{
                foundCategory("protection.review", autostarts, Section::protection)};
            EXPECT_EQ(protectionCounts(protection).toRecognise, startup);
        }
    }

    // The overview's Protection tile and the Protection page's verdict: the same counts, said in
    // the same words.
    struct ProtectionCase {
        std::vector<ScanItem> items;
        std::string value;
        std::string caption;
        QString headline;
    };
    // Any threat takes over the wording: in the third case orca, still to recognise, is not
    // mentioned. Threats built with a false flag read as suspicious startup items in the tile,
    // while the one left at the default reads as an item to resolve. An empty list and a list with
    // only items to recognise share a headline but differ in caption.
    const std::vector<ProtectionCase> protection{
        {autostarts, "Clear", "Nothing suspicious · 3 to recognise",
         "Nothing suspicious turned up."},
        {{foundItem("a", 0, ItemKind::threat, false), foundItem("b", 0, ItemKind::threat, false)},
         "2",
         "startup items look suspicious",
         "2 startup items look suspicious."},
        {{foundItem("a", 0, ItemKind::threat), loginEntry("orca")},
         "1",
         "item to resolve",
         "1 startup item looks suspicious."},
        {{}, "Clear", "No security problems found", "Nothing suspicious turned up."},
    };
    for (const auto& c : protection) {
        // The four captions differ, so each one identifies its case in a failure.
        SCOPED_TRACE(c.caption);
        const std::vector<ScanCategory> categories{
            foundCategory("p", c.items, Section::protection)};
        const auto tile = overviewTile(Section::protection, categories);
        EXPECT_EQ(tile.value, c.value);
        EXPECT_EQ(tile.caption, c.caption);
        EXPECT_EQ(SectionResults::verdict(Section::protection, categories).headline, c.headline);
    }

    // Applications: two launchers of one package show its size each, and every total counts the
    // package once: the headline, the section's tile and the scan's own total (the ring's).
    auto xterm = foundItem("XTerm", 2'550'000, ItemKind::application, true, false);
    auto uxterm = foundItem("UXTerm", 2'550'000, ItemKind::application, true, false);
    // Takes the second launcher out of the byte totals while it stays in the list of apps.
    uxterm.countsTowardTotal = false;
    const auto vim = foundItem("Vim", 3'700'000, ItemKind::application, true, false);
    const std::vector<ScanCategory> apps{
        foundCategory("applications", {xterm, uxterm, vim}, Section::applications)};
    const std::int64_t total = measuredBytes(apps);
    // 2,550,000 + 3,700,000; counting the package twice would give 8,800,000.
    EXPECT_EQ(total, 6'250'000);
    const auto verdict = SectionResults::verdict(Section::applications, apps);
    // The headline counts launchers, so it says 3 although only two sizes are summed.
    EXPECT_EQ(verdict.headline, "3 apps are installed here.");
    EXPECT_TRUE(verdict.support.startsWith("Together they hold " +
                                           QString::fromStdString(formattedBytes(total))))
        << verdict.support.toStdString();
    // 3.7 of 6.25 million is 59.2%; over a doubled package it would be about 42%.
    EXPECT_TRUE(verdict.support.contains("The biggest is Vim, at 59% of that."))
        << verdict.support.toStdString();
    const auto tiles = SectionResults::tiles(apps);
    // Must stop the test on a mismatch, since the next line indexes the first tile.
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].value, QString::fromStdString(formattedBytes(total)));
    // The overview's tile shows the number of apps, matching the headline, not the bytes.
    EXPECT_EQ(overviewTile(Section::applications, apps).value, "3");
}
