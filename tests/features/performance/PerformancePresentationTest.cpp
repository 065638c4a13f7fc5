/*
 * Pins the words, fractions and colours that the performance page derives from a reading, a list
 * of app groups and a startup scan, and the way EmphasisFlow lays out cards. Most presentation
 * tests hand hand-made values to free functions and compare the result, while the filter counts
 * come from a PerformanceModel run on a fake engine. The helpers below build the groups and scan
 * results. The last two flow tests use a shown window, because the height they check comes from
 * the layout at work.
 */
#include "features/performance/PerformancePresentation.h"

#include "PerformanceFakes.h"
#include "core/base/WorkerPool.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "monitor/FakeTimers.h"
#include "monitor/RunTask.h"

#include <cmath>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;
namespace P = varnelle::PerformancePresentation;

namespace {

// Builds a group with the given memory and number of processes, replacing whatever memory group()
// worked out. Pids start at 100 in each group, so they repeat between groups, and names are
// numbered: "Heavy" with 2 processes gives Heavy0 and Heavy1.
AppProcessGroup app(std::string id, std::string name, std::int64_t memory, int processes,
                    bool bundled = true)
{
    std::vector<RunningProcess> procs;
    for (int i = 0; i < processes; ++i) {
        procs.push_back(process(100 + i, name + std::to_string(i)));
        // A program that is no installed application runs in the background unless it shows
        // a window.
        procs.back().isBackground = !bundled;
    }
    // The name is moved away here, so the loop that still reads it has to come first. From this
    // point the id is read from g.
    auto g = group(std::move(id), std::move(name), std::move(procs));
    g.memoryBytes = memory;
    if (bundled)
        g.bundleID = "org.example." + g.id;
    return g;
}

ScanItem startupItem(std::string name, bool removable)
{
    ScanItem item;
    item.displayName = std::move(name);
    item.kind = ItemKind::loginItem;
    item.isRemovable = removable;
    return item;
}

// Wraps one category around each inner list. An empty outer list still gives finished results with
// nothing in them, which is a different phase from scanning or an error.
SectionFindingsModel::Phase startupResults(std::vector<std::vector<ScanItem>> categories)
{
    SectionFindingsModel::Results results;
    for (auto& items : categories) {
        ScanCategory category;
        category.items = std::move(items);
        results.categories.push_back(std::move(category));
    }
    return results;
}

// Expected sentences format their amounts with the same function as the code under test, so these
// tests fix the wording around an amount and not how bytes are written.
QString b(std::int64_t value)
{
    return PerformanceText::bytes(value);
}

} // namespace

TEST(PerformancePresentation, VerdictWordsFollowTheReading)
{
    EXPECT_EQ(P::simpleHeadline(std::nullopt), "Reading this computer's vitals…");
    // A group is handed over, yet it is not mentioned: without a reading the text is the fixed
    // introduction.
    EXPECT_EQ(P::simpleSupport(std::nullopt, {app("a", "A", 1, 1)}),
              "Live CPU and memory come straight from Linux, sampled every two seconds. Nothing "
              "here is estimated.");

    auto v = reading();
    v.memoryPressure = MemoryPressure::warning;
    v.memoryCompressedBytes = 500'000'000;
    v.swapUsedBytes = 1'000'000'000;
    v.swapTotalBytes = 2'000'000'000;
    EXPECT_EQ(P::simpleHeadline(v), "Linux is asking apps for memory back.");
    // Two groups hold the same largest amount: the earlier one is named; one process is
    // "process", not "processes".
    const std::vector groups{app("small", "Small", 10, 3), app("first", "First", 900, 1),
                             app("second", "Second", 900, 2)};
    EXPECT_EQ(P::simpleSupport(v, groups),
              b(4'000'000'000) + " of " + b(16'000'000'000) +
                  " is in use — normal on Linux, which keeps memory busy rather than idle. What "
                  "matters is the pressure, and right now it is warning. First is holding the "
                  "most, across 1 process. Compressed memory: " +
                  b(500'000'000) + ". Swap in use: " + b(1'000'000'000) + " of " +
                  b(2'000'000'000) + ".");

    // No groups, no compressed figure, unknown used swap, then no swap at all.
    v.memoryPressure = MemoryPressure::critical;
    // The pressure sentence is now followed directly by the compressed one, as no group is there
    // to name. A known total with an unknown used amount still gives a swap sentence, with
    // "Measuring…" in place of the first figure.
    v.memoryCompressedBytes.reset();
    v.swapUsedBytes.reset();
    const QString tail = P::simpleSupport(v, {});
    EXPECT_TRUE(tail.endsWith("right now it is critical. Compressed memory: Measuring…. Swap in "
                              "use: Measuring… of " +
                              b(2'000'000'000) + "."))
        << tail.toStdString();
    // A total of zero means that there is no swap, so the swap sentence is dropped although the
    // used amount is still unknown. "Measuring…" at the end belongs to the compressed figure.
    v.swapTotalBytes = 0;
    EXPECT_TRUE(P::simpleSupport(v, {app("x", "Two", 5, 2)})
                    .endsWith("Two is holding the most, across 2 processes. Compressed memory: "
                              "Measuring…."));
    EXPECT_EQ(P::simpleHeadline(v), "Your computer is out of memory headroom.");
}

TEST(PerformancePresentation, RingAndLoadBadgeReadThePressureAndTheMeasuredProcessorOnly)
{
    const auto& c = ThemeColors::dark();
    EXPECT_EQ(P::memoryRing(std::nullopt, c), (P::MemoryRing{0, c.muted, "Measuring…"}));
    EXPECT_FALSE(P::loadSeverity(std::nullopt)) << "no badge before a reading";

    struct Case {
        MemoryPressure pressure;
        P::MemoryRing ring;
    };
    // The ring follows the pressure level and not the share of memory in use: the readings differ
    // in pressure alone, yet the ring falls from 1.0 to 0.5 to 0.18. A fuller ring means more
    // headroom.
    for (const auto& [pressure, ring] :
         {Case{MemoryPressure::normal, {1.0, c.success, "Normal"}},
          Case{MemoryPressure::warning, {0.5, c.warn, "Warning"}},
          Case{MemoryPressure::critical, {0.18, c.live, "Critical"}}}) {
        auto v = reading();
        v.memoryPressure = pressure;
        EXPECT_EQ(P::memoryRing(v, c), ring);
    }

    // A processor share not yet measured is left out: memory alone decides.
    auto busy = reading(0.99, false);
    EXPECT_EQ(P::loadSeverity(busy), LoadSeverity::normal);
    busy.cpuMeasured = true;
    EXPECT_EQ(P::loadSeverity(busy), currentLoadSeverity(MemoryPressure::normal, 0.99));
    // Without this line the comparison above would also hold if the processor were ignored and
    // both sides came out normal.
    EXPECT_NE(P::loadSeverity(busy), LoadSeverity::normal);
    EXPECT_EQ(P::loadBadgeText(LoadSeverity::elevated), "Load: Elevated");
    EXPECT_EQ(P::loadBadgeSpoken(LoadSeverity::high), "Load severity: High");
    EXPECT_EQ(P::severityColor(LoadSeverity::elevated, c), c.info);
}

TEST(PerformancePresentation, TilesAppearWithWhatTheySumUpAndOpenTheirChapter)
{
    const auto& c = ThemeColors::light();
    std::vector<QString> opened;
    const auto open = [&opened](const QString& chapter) { opened.push_back(chapter); };

    // Before any reading: only a startup tile, and only once the startup scan has results.
    EXPECT_TRUE(P::simpleTiles(std::nullopt, {}, nullptr, c, open).empty());
    const SectionFindingsModel::Phase scanning = SectionFindingsModel::Scanning{};
    EXPECT_TRUE(P::simpleTiles(std::nullopt, {}, &scanning, c, open).empty());
    const auto none = startupResults({});
    // Finished results with no items give a tile that says 0. Its bar is 0 as well, where
    // removable divided by total would be 0 / 0.
    auto tiles = P::simpleTiles(std::nullopt, {}, &none, c, open);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].value, "0");
    EXPECT_EQ(tiles[0].fraction, 0);
    EXPECT_EQ(tiles[0].fact, "login & background");

    auto v = reading(0.371);
    v.memoryPressure = MemoryPressure::warning;
    auto clock = app("e", "xclock", 10, 1, false);
    clock.processes[0].isBackground = false; // its window is on screen
    // Alpha, Heavy, Also heavy and xclock count as apps, the last one only because its window is
    // shown; daemon is the single background item. That gives 4 of 5, or 0.8. Heavy and Also heavy
    // tie at 900, and the earlier one is named.
    const std::vector groups{app("a", "Alpha", 100, 1), app("b", "Heavy", 900, 2),
                             app("c", "Also heavy", 900, 1), app("d", "daemon", 50, 1, false),
                             clock};
    // Items are added up across categories: One and Three are removable, Two and Four are not, so
    // the tile reads 4 with 2 that can be disabled and a bar of 0.5.
    const auto startup = startupResults({{startupItem("One", true), startupItem("Two", false)},
                                         {startupItem("Three", true), startupItem("Four", false)}});
    tiles = P::simpleTiles(v, groups, &startup, c, open);
    ASSERT_EQ(tiles.size(), 4u);
    struct Expect {
        QString id, value;
        double fraction;
        QString fact;
        QColor tint;
        std::optional<QString> hint;
    };
    // In tile order. The processor text is rounded to 37% while its bar keeps the exact 0.371, and
    // the memory bar is 4 of 16 billion bytes. The first two tiles carry no hint.
    const std::vector<Expect> expected{
        {"performance.memory", b(4'000'000'000), 0.25, "pressure: warning", c.warn, std::nullopt},
        {"performance.cpu", "37%", 0.371, "4 cores", c.info, std::nullopt},
        {"performance.apps", "4", 0.8, "plus 1 system background items", c.warn,
         "Heaviest: Heavy. Opens the Advanced layer at the process tree."},
        {"performance.startup", "4", 0.5, "2 can be disabled", c.accent,
         "Opens the Advanced layer at the startup list"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(tiles[i].id, expected[i].id);
        EXPECT_EQ(tiles[i].value, expected[i].value);
        EXPECT_DOUBLE_EQ(tiles[i].fraction, expected[i].fraction);
        EXPECT_EQ(tiles[i].fact, expected[i].fact);
        EXPECT_EQ(tiles[i].tint, expected[i].tint);
        EXPECT_EQ(tiles[i].hint, expected[i].hint);
        // Running the actions in tile order fills the opened list, which is compared as a whole
        // after the loop. Memory and processor lead to the same chapter, so it appears twice.
        tiles[i].action();
    }
    EXPECT_EQ(opened, (std::vector<QString>{"performance.vitals", "performance.vitals",
                                            "performance.processes", "performance.login"}));

    // Unmeasured processor: "Measuring…" over an empty bar. Every app bundled: "all yours".
    // A total below one byte gives an empty memory bar rather than a division by zero.
    auto early = reading(0.8, false);
    early.memoryTotalBytes = 0;
    tiles = P::simpleTiles(early, {app("a", "Alpha", 1, 1)}, nullptr, c, open);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].fraction, 0);
    EXPECT_EQ(tiles[1].value, "Measuring…");
    EXPECT_EQ(tiles[1].fraction, 0);
    EXPECT_EQ(tiles[2].fact, "all yours");
    EXPECT_EQ(tiles[2].fraction, 1);
}

TEST(PerformancePresentation, FilterCountsFollowEveryAppAndTheStartupScanWhateverTheSort)
{
    // The engine lives on the stack and the sources get no owner, so nothing keeps it alive for a
    // worker that is still reading. The wait at the end of the test covers this.
    FakeEngine engine;
    FakeTimers timers;
    PerformanceSources sources;
    sources.provider = &engine;
    sources.grouping = &engine;
    sources.processManager = &engine;
    engine.setVitals(reading());
    PerformanceModel model(sources, timers);

    // No groups: the single processes count.
    engine.setProcesses({process(1, "one"), process(2, "two")});
    runToEnd(model.tick());
    const auto startup = startupResults({{startupItem("a", true)}, {startupItem("b", false)}});
    auto filters = P::advancedFilters(model, &startup);
    ASSERT_EQ(filters.size(), 3u);
    // "All" is the sum of the other two filters: 2 processes and 2 startup items, where the item
    // that can't be removed counts too.
    EXPECT_EQ(filters[0], (AdvancedFilter{"all", "All", 4}));
    EXPECT_EQ(filters[1], (AdvancedFilter{"apps", "Apps & processes", 2}));
    EXPECT_EQ(filters[2], (AdvancedFilter{"startup", "Startup items", 2}));

    // Ten groups of different sizes, the largest last in memory order and first by name: the
    // count is every process of every group, counted here from the groups handed over, whichever
    // eight the short list shows and whether or not all are shown. A startup scan that is not
    // in its results counts nothing.
    std::vector<AppProcessGroup> groups;
    std::int64_t processes = 0;
    for (int i = 0; i < 10; ++i) {
        // Sizes run from 1 to 9 and then 30, so the total is 75. The group of 30 has the least
        // memory (991) but the first name, "A". Counting only the eight shown would give 36 by
        // memory and 72 by name, so a count taken from the short list can't pass.
        const int size = i == 9 ? 30 : i + 1;
        groups.push_back(
            app("g" + std::to_string(i), std::string(1, char('J' - i)), 1'000 - i, size));
        groups.back().totalProcessCount = size;
        processes += size;
    }
    // The two single processes from before are still set in the fake, but once there are groups
    // the expected count is 75 and not 77.
    engine.setGroups(groups);
    runToEnd(model.tick());
    const SectionFindingsModel::Phase failed = SectionFindingsModel::Error{"no"};
    for (const auto sort : {PerformanceSort::memory, PerformanceSort::name, PerformanceSort::cpu}) {
        SCOPED_TRACE(std::string(info(sort).rawValue));
        model.setSort(sort);
        // A tick is run to its end after each change of sort, so that the list is settled under
        // the new order before it is read.
        runToEnd(model.tick());
        ASSERT_EQ(model.visibleGroups().size(), 8u);
        // The scan failed, so the startup filter falls to 0 and "All" equals the process count
        // alone.
        filters = P::advancedFilters(model, &failed);
        EXPECT_EQ(filters[0].count, processes);
        EXPECT_EQ(filters[1].count, processes);
        EXPECT_EQ(filters[2].count, 0);
    }
    model.setShowAllApps(true);
    EXPECT_EQ(P::advancedFilters(model, nullptr)[1].count, processes);

    EXPECT_TRUE(P::showsLogin("startup") && P::showsLogin("all") && !P::showsLogin("apps"));
    EXPECT_TRUE(P::showsVitalsAndProcesses("apps") && !P::showsVitalsAndProcesses("startup"));

    // Each change of sort starts a capture of its own that reads the fake engine on a pooled
    // thread; it ends before the engine goes, and its suspended frame before the test does.
    workerPool().waitForDone();
    // Delivers what the finished workers posted to this thread. It has to follow the wait, since a
    // worker still running could post its result after the events had been sent.
    QCoreApplication::sendPostedEvents();
}

// The line over the list says what the short list holds under each order: the heaviest only
// while the order is by weight.
TEST(PerformancePresentation, CountLineSaysWhatTheShortListHoldsUnderEachSort)
{
    // The visible and total counts and the flag are passed separately. When the flag says that all
    // are shown, the order no longer matters to the wording: sorting by name then gives "Showing
    // all 22 apps." with no mention of names. A total of 1 takes the singular.
    struct Case {
        PerformanceSort sort;
        std::size_t visible, total;
        bool all;
        QString text;
    } cases[] = {
        {PerformanceSort::cpu, 8, 22, false, "Showing the 8 heaviest of 22 apps."},
        {PerformanceSort::memory, 8, 9, false, "Showing the 8 heaviest of 9 apps."},
        {PerformanceSort::network, 8, 22, false,
         "Showing the 8 busiest on the network of 22 apps."},
        {PerformanceSort::name, 8, 22, false, "Showing the first 8 of 22 apps by name."},
        {PerformanceSort::name, 22, 22, true, "Showing all 22 apps."},
        {PerformanceSort::cpu, 1, 1, true, "Showing all 1 app."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(P::countLine(c.sort, c.visible, c.total, c.all), c.text);
    }
}

// The vitals card's six figures and two meters, over readings with each optional figure present
// or absent, the processor measured or not, and a reading that could not be renewed.
TEST(PerformancePresentation, VitalsFiguresSayWhatEachReadingHoldsAndMarkTheAbsentOnes)
{
    using PerformanceText::bytes;
    const auto measuring = QStringLiteral("Measuring…");
    // Returns a fresh reading with each optional figure filled in, so a case can blank out what it
    // is about without touching the others.
    const auto full = [] {
        auto v = reading(0.456);
        v.userCPU = 0.301;
        v.systemCPU = 0.155;
        v.appMemoryBytes = 180'000'000;
        v.memoryPressure = MemoryPressure::warning;
        v.memoryCompressedBytes = 300'000'000;
        v.swapUsedBytes = 1'000'000'000;
        v.swapTotalBytes = 2'000'000'000;
        return v;
    };
    struct Case {
        const char* name;
        SystemVitals vitals;
        bool stale;
        std::vector<P::VitalsTile> first;
        std::vector<P::VitalsTile> second;
        double cpuMeter;
        double memoryMeter;
    };
    auto unmeasured = full();
    unmeasured.cpuMeasured = false;
    auto noSwapTotal = full();
    noSwapTotal.memoryCompressedBytes.reset();
    noSwapTotal.swapTotalBytes.reset();
    // Built on the reading before it, so the compressed figure and the swap total are absent here
    // too.
    auto nothingOptional = noSwapTotal;
    nothingOptional.swapUsedBytes.reset();
    // Only the overall usage is not a number; the user and system shares stay valid. The tile
    // therefore shows "0%" above "user 30% · sys 16%", and both meters are 0, one for the bad
    // usage and one for the zero total.
    auto noTotal = full();
    noTotal.memoryTotalBytes = 0;
    noTotal.cpuUsage = std::nan("");
    const P::VitalsTile varnelle{"Varnelle", bytes(180'000'000), std::nullopt};
    const P::VitalsTile memory{"Memory in use", bytes(4'000'000'000),
                               "of " + bytes(16'000'000'000)};
    const P::VitalsTile pressure{"Pressure", "Warning", "The system's own reading"};
    // Figures are rounded to whole percents: 0.456 gives 46, 0.301 gives 30 and 0.155 gives 16.
    // The meter keeps 0.456 itself.
    const P::VitalsTile cpu{"CPU", "46%", "user 30% · sys 16%"};
    const P::VitalsTile compressed{"Compressed", bytes(300'000'000), std::nullopt};
    const P::VitalsTile swap{"Swap used", bytes(1'000'000'000),
                             "of " + bytes(2'000'000'000) + " on disk"};
    const std::vector<Case> cases = {
        {"every figure read",
         full(),
         false,
         {cpu, memory, varnelle},
         {compressed, swap, pressure},
         0.456,
         0.25},
        {"processor not yet measured",
         unmeasured,
         false,
         {{"CPU", measuring, std::nullopt}, memory, varnelle},
         {compressed, swap, pressure},
         0,
         0.25},
        {"no compressed figure, no swap total",
         noSwapTotal,
         false,
         {cpu, memory, varnelle},
         {{"Compressed", measuring, std::nullopt},
          {"Swap used", bytes(1'000'000'000), std::nullopt},
          pressure},
         0.456,
         0.25},
        {"no swap figures at all",
         nothingOptional,
         false,
         {cpu, memory, varnelle},
         {{"Compressed", measuring, std::nullopt},
          {"Swap used", measuring, std::nullopt},
          pressure},
         0.456,
         0.25},
        {"no physical memory total, processor not a number",
         noTotal,
         false,
         {{"CPU", "0%", "user 30% · sys 16%"},
          {"Memory in use", bytes(4'000'000'000), "of " + bytes(0)},
          varnelle},
         {compressed, swap, pressure},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto figures = P::vitalsFigures(c.vitals, c.stale);
        EXPECT_EQ(figures.firstRow, c.first);
        EXPECT_EQ(figures.secondRow, c.second);
        EXPECT_DOUBLE_EQ(figures.cpuMeter, c.cpuMeter);
        EXPECT_DOUBLE_EQ(figures.memoryMeter, c.memoryMeter);
    }

    // A reading that failed this time keeps its figures but none passes for live.
    const auto stale = P::vitalsFigures(full(), true);
    EXPECT_EQ(stale.firstRow[0].value, "46%");
    // The note replaces the second line of each tile, also where a live reading has none, such as
    // the compressed figure.
    for (const auto* row : {&stale.firstRow, &stale.secondRow})
        for (const auto& tile : *row)
            EXPECT_EQ(tile.secondary, QStringLiteral("Unavailable right now"))
                << tile.title.toStdString();

    // Meters: clamped into the bar, spoken as a truncated whole percent.
    EXPECT_EQ(P::meterSpoken("Memory", 0.429), "Memory 42 percent");
    EXPECT_EQ(P::meterSpoken("CPU", 1.7), "CPU 100 percent");
    EXPECT_EQ(P::meterSpoken("CPU", -0.2), "CPU 0 percent");
    // Not a number compares false with everything, so a plain clamp would let it through. It has
    // to be caught and spoken as 0.
    EXPECT_EQ(P::meterSpoken("CPU", std::nan("")), "CPU 0 percent");
}

// The first argument tells whether a sample has come in. The card goes away just when all three
// are true, so each of the last three lines turns on one argument at a time or none.
TEST(PerformancePresentation, ProcessCardHidesOnlyOnceLoadedWithNothingListed)
{
    EXPECT_TRUE(P::showsProcessCard(false, true, true)) << "before the first sample";
    EXPECT_FALSE(P::showsProcessCard(true, true, true));
    EXPECT_TRUE(P::showsProcessCard(true, false, true));
    EXPECT_TRUE(P::showsProcessCard(true, true, false));
}

// Rows of cards of one width that fill the width there is, as many as base widths fit.
TEST(EmphasisFlow, FillsEachRowWithCardsOfOneWidth)
{
    // The index makes each card's height different, so a row's height shows which card set it:
    // cards 0 to 2 give 102, the tallest. The width adds nothing below 1000.
    const auto height = [](int index, int width) { return 100 + index + width / 1000; };
    struct Case {
        const char* name;
        int available;
        std::vector<double> emphases;
        std::vector<EmphasisFlow::Row> rows;
    };
    // With base cards of 232 and gaps of 12, 800 holds three: 3 * 232 + 2 * 12 = 720. Three cards
    // then share what the gaps leave, (800 - 24) / 3 = 258 rounded down, and two take (800 - 12) /
    // 2 = 394. A last row that is not full keeps the width of the row above. The emphases, even
    // one that is not a number, leave the widths alone.
    const std::vector<Case> cases{
        {"three cards share 800", 800, {1, 1, 1}, {{{0, 1, 2}, {258, 258, 258}, 102}}},
        {"an emphasised card is as wide as the others", 600, {2, 1}, {{{0, 1}, {294, 294}, 101}}},
        {"two cards fill a row that would hold three",
         800,
         {0.5, std::nan("")},
         {{{0, 1}, {394, 394}, 101}}},
        {"four cards in 800: three to a row, the fourth as wide below",
         800,
         {1, 2, 1, 1},
         {{{0, 1, 2}, {258, 258, 258}, 102}, {{3}, {258}, 103}}},
        {"too narrow: raised to one base card per row",
         100,
         {1, 1},
         {{{0}, {232}, 100}, {{1}, {232}, 101}}},
        {"never wider than the width there is", 300, {3}, {{{0}, {300}, 100}}},
        {"nothing to place", 800, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmphasisFlow::rows(c.available, c.emphases, 12, height), c.rows);
    }
    // Three base cards and two gaps: 3 * 232 + 2 * 12 = 720.
    EXPECT_EQ(EmphasisFlow::naturalWidth(12), 720);
}

// The same cards given again after their words changed: the flow says whether it needs
// another height, takes it, and places the cards at their new heights; nothing changed, it
// asks for nothing.
TEST(EmphasisFlow, TheSameCardsGrowingOrShrinkingGetTheirNewHeight)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* flow = new EmphasisFlow(12);
    layout->addWidget(flow);
    // The stretch takes up the rest of the window's 600, so the flow gets the height it asks for
    // and the checks below measure that.
    layout->addStretch();
    struct Card : QWidget {
        explicit Card(int wanted) : wanted(wanted) {}
        QSize sizeHint() const override { return {EmphasisFlow::baseWidth, wanted}; }
        int wanted;
    };
    std::vector<Card*> made{new Card(60), new Card(60), new Card(60)};
    const auto items = [&] {
        std::vector<std::pair<QWidget*, double>> result;
        for (auto* card : made)
            result.emplace_back(card, 1.0);
        return result;
    };
    EXPECT_TRUE(flow->setItems(items()));
    window.resize(800, 600); // one row
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    ASSERT_EQ(flow->height(), 60);

    // The return value tells whether another height is needed; the same cards with the same hints
    // must give false.
    EXPECT_FALSE(flow->setItems(items())); // nothing changed
    const struct {
        const char* what;
        int height;
    } steps[] = {{"taller", 90}, {"as tall again", 90}, {"shorter", 40}};
    // Only the middle card changes. At 90 it sets the height of the row; at 40 the other two still
    // want 60, so the row goes back to 60 and not to 40. The repeated 90 checks that an unchanged
    // height reports nothing.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = made[1]->wanted;
        made[1]->wanted = step.height;
        // Changing the field alone goes unnoticed; this call tells the layout that the card's size
        // hint is no longer the one it knew.
        made[1]->updateGeometry();
        EXPECT_EQ(flow->setItems(items()), step.height != before);
        QTest::qWait(20);
        EXPECT_EQ(flow->height(), std::max(60, step.height));
        // Cards in a row all take the row's height, including the one that asked for only 40.
        for (auto* card : made)
            EXPECT_EQ(card->height(), std::max(60, step.height));
    }
}

// New cards of the same size at the width shown ask nothing of the layout above, yet the
// flow still gets the height they need at a width the layout measured before they came.
TEST(EmphasisFlow, NewCardsGetTheirHeightAtAWidthMeasuredBefore)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* flow = new EmphasisFlow(12);
    layout->addWidget(flow);
    layout->addStretch();
    struct Card : QWidget {
        explicit Card(int height) : height(height) {}
        QSize sizeHint() const override { return {EmphasisFlow::baseWidth, height}; }
        int height;
    };
    const auto cards = [](std::initializer_list<int> heights) {
        std::vector<std::pair<QWidget*, double>> items;
        for (const int h : heights)
            items.emplace_back(new Card(h), 1.0);
        return items;
    };
    flow->setItems(cards({100, 60, 60}));
    window.resize(800, 600); // one row
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // At 240 only one base card of 232 fits, so the three are stacked with two gaps: 100 + 60 + 60
    // + 24 = 244. That is the height a layout could remember for this width.
    window.resize(240, 600); // one card a row: measured at 240 now
    QTest::qWait(20);
    EXPECT_EQ(flow->height(), 100 + 60 + 60 + 2 * 12);
    window.resize(800, 600);
    QTest::qWait(20);
    ASSERT_EQ(flow->height(), 100);

    // As tall as before on one row, taller stacked.
    const auto old = flow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The old cards are collected before the new ones arrive, as a later search would find both.
    // They are deleted only after setItems has replaced them, so the flow is not left holding
    // deleted cards; replacing them does not delete them.
    flow->setItems(cards({100, 100, 100}));
    for (auto* card : old)
        delete card;
    QTest::qWait(20);
    EXPECT_EQ(flow->height(), 100);
    window.resize(240, 600);
    QTest::qWait(20);
    // Three cards of 100 and two gaps make 324. A height remembered from the first set would still
    // be 244 and cut the stack short.
    EXPECT_EQ(flow->height(), 3 * 100 + 2 * 12);
}
