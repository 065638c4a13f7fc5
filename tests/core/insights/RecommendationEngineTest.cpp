/*
 * Checks the rules that turn one RecommendationInput, made of scan categories by section, disk
 * figures and memory pressure, into a ranked list of recommendations. The helpers build items,
 * wrap them in a category and put that under a section; the tests then call the static functions
 * of RecommendationEngine and often look up a result by id with find(). Many cases sit right on a
 * threshold or one byte below it, so a change from < to <= shows up. Expected texts are compared
 * in full, so a change of wording or number format in the engine has to be made here as well.
 */
#include "core/insights/RecommendationEngine.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace varnelle {
namespace {

using Severity = Recommendation::Severity;
using Action = Recommendation::Action;

// The defaults give a removable item of kind other, so a test spells out just what its rule
// depends on. The name is copied into id before it is moved into displayName; the other way round,
// id would get a moved-from string.
ScanItem item(std::string name, std::int64_t bytes, ItemKind kind = ItemKind::other,
              bool removable = true, std::optional<std::string> detail = std::nullopt)
{
    ScanItem i;
    i.id = name;
    i.displayName = std::move(name);
    i.bytes = bytes;
    i.kind = kind;
    i.isRemovable = removable;
    i.detail = std::move(detail);
    return i;
}

ScanCategory category(Section section, std::vector<ScanItem> items)
{
    ScanCategory c;
    c.id = std::string(rawValue(section));
    c.section = section;
    c.items = std::move(items);
    return c;
}

// Fills the one section given. Disk figures and memory pressure stay at their defaults, so a
// result comes from the items alone.
RecommendationInput withItems(Section section, std::vector<ScanItem> items)
{
    RecommendationInput input;
    input.categoriesBySection[section] = {category(section, std::move(items))};
    return input;
}

// Returns a pointer into list, or null when no entry has the id. The list must stay alive while
// the pointer is used, so tests that read the entry hold the list in a local first.
const Recommendation* find(const std::vector<Recommendation>& list, std::string_view id)
{
    for (const auto& r : list)
        if (r.id == id)
            return &r;
    return nullptr;
}

TEST(RecommendationEngine, LowDiskByRatioOfCapacity)
{
    struct Case {
        std::optional<std::int64_t> free;
        std::optional<std::int64_t> total;
        std::optional<std::string> impactLabel; // none: no recommendation
    };
    // A disk counts as low below 12% free: 11.97 of 100 GB qualifies and 12 of 100 does not,
    // because the limit itself is excluded. With no total, a total of 0 or no free figure there is
    // no ratio to work out, and so no recommendation.
    const Case cases[] = {
        {10'000'000'000, 100'000'000'000, "10% free"},
        {11'970'000'000, 100'000'000'000, "11% free"},   // the fraction is dropped
        {12'000'000'000, 100'000'000'000, std::nullopt}, // exactly 0.12
        {0, 100'000'000'000, "0% free"},
        {10'000'000'000, std::nullopt, std::nullopt},
        {10'000'000'000, 0, std::nullopt},
        {std::nullopt, 100'000'000'000, std::nullopt},
    };
    for (const auto& c : cases) {
        RecommendationInput input;
        input.freeDiskBytes = c.free;
        input.totalDiskBytes = c.total;
        const auto list = RecommendationEngine::recommendations(input);
        const auto* low = find(list, "lowDisk");
        ASSERT_EQ(low != nullptr, c.impactLabel.has_value())
            << c.free.value_or(-1) << " of " << c.total.value_or(-1);
        if (!low)
            continue;
        EXPECT_EQ(low->impactLabel, *c.impactLabel);
        EXPECT_EQ(low->severity, Severity::critical);
        // The impact is the space still free, not space to be gained. The ranking test further
        // down depends on this.
        EXPECT_EQ(low->impactBytes, *c.free);
        EXPECT_EQ(low->action, Action::navigate(Section::duskmap));
    }
    RecommendationInput tenPercent;
    tenPercent.freeDiskBytes = 10'000'000'000;
    tenPercent.totalDiskBytes = 100'000'000'000;
    // Copied by value, since the returned list is a temporary. at(0) throws on an empty list,
    // which fails the test instead of reading past the end.
    const auto low = RecommendationEngine::recommendations(tenPercent).at(0);
    EXPECT_EQ(low.title, "Low disk space");
    // Number and unit are joined by a no-break space, U+00A0; a plain space here would not match.
    EXPECT_EQ(low.detail,
              "Only 10\u00A0GB free of 100\u00A0GB (10%). Free space up to keep things fast.");
    EXPECT_EQ(low.actionTitle, "Open Duskmap");
}

TEST(RecommendationEngine, ProtectionCountsRemovableThreatsAndTraces)
{
    // Three items count, a, b and c, with 1'000 + 500 + 70 = 1'570 bytes. The item named kept is
    // left out because it is not removable, and the cache item because of its kind.
    const auto input = withItems(Section::protection, {item("a", 1'000, ItemKind::threat),
                                                       item("b", 500, ItemKind::threat),
                                                       item("c", 70, ItemKind::privacyTrace),
                                                       item("kept", 9'000, ItemKind::threat, false),
                                                       item("cache", 4'000, ItemKind::cache)});
    const auto list = RecommendationEngine::recommendations(input);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "protection.flagged");
    EXPECT_EQ(list[0].detail, "Protection flagged 3 items worth reviewing.");
    EXPECT_EQ(list[0].impactBytes, 1'570);
    EXPECT_EQ(list[0].impactLabel, "3 flagged");
    EXPECT_EQ(list[0].severity, Severity::critical);
    EXPECT_EQ(list[0].action, Action::navigate(Section::protection));

    // A count of 1 must read "item", not "items"; a single privacy trace is enough for an entry.
    const auto one = RecommendationEngine::recommendations(
        withItems(Section::protection, {item("a", 1, ItemKind::privacyTrace)}));
    EXPECT_EQ(one.at(0).detail, "Protection flagged 1 item worth reviewing.");

    // The same kinds found by another section are not protection findings.
    EXPECT_TRUE(RecommendationEngine::recommendations(
                    withItems(Section::cleanup, {item("a", 1, ItemKind::threat)}))
                    .empty());
}

TEST(RecommendationEngine, MemoryPressureLevelsAndTool)
{
    struct Case {
        std::optional<MemoryPressure> pressure;
        bool canFree;
        std::optional<Severity> severity;
        Action action;
        std::string detail;
        std::string label;
        std::string actionTitle;
    };
    // No reading and normal pressure both give nothing, even with the tool at hand. The warning
    // row has the tool and runs it; the critical row has none and opens the Performance section
    // instead. The empty texts of the first two rows are not compared.
    const Case cases[] = {
        {std::nullopt, true, std::nullopt, {}, "", "", ""},
        {MemoryPressure::normal, true, std::nullopt, {}, "", "", ""},
        {MemoryPressure::warning, true, Severity::important, Action::runTool("freeRAM"),
         "Memory pressure is warning. Freeing inactive memory can relieve it.", "Warning",
         "Free up memory"},
        {MemoryPressure::critical, false, Severity::critical,
         Action::navigate(Section::performance),
         "Memory pressure is critical. Freeing inactive memory can relieve it.", "Critical",
         "Open Performance"},
    };
    for (const auto& c : cases) {
        RecommendationInput input;
        input.memoryPressure = c.pressure;
        input.canFreeMemoryTool = c.canFree;
        const auto list = RecommendationEngine::recommendations(input);
        ASSERT_EQ(list.size(), c.severity ? 1u : 0u);
        if (!c.severity)
            continue;
        EXPECT_EQ(list[0].id, "memory.pressure");
        EXPECT_EQ(list[0].severity, *c.severity);
        EXPECT_EQ(list[0].action, c.action);
        EXPECT_EQ(list[0].detail, c.detail);
        EXPECT_EQ(list[0].impactLabel, c.label);
        EXPECT_EQ(list[0].actionTitle, c.actionTitle);
        // Memory pressure carries no byte figure, so among entries of the same severity it ranks
        // behind those with a positive impact.
        EXPECT_EQ(list[0].impactBytes, 0);
    }
}

TEST(RecommendationEngine, ReclaimThresholdsPerSection)
{
    struct Case {
        Section section;
        std::vector<ScanItem> items;
        std::optional<Severity> severity;
    };
    // Removable bytes are added up per section: 200 MB is the least that gives a suggestion, here
    // as 150 + 50, and 2 GB makes it important. The locked 5 GB item does not count, which leaves
    // 100 bytes. Performance gets no reclaim entry even with 9 GB.
    const Case cases[] = {
        {Section::cleanup, {item("a", 199'999'999)}, std::nullopt},
        {Section::cleanup, {item("a", 150'000'000), item("b", 50'000'000)}, Severity::suggested},
        {Section::cleanup, {item("a", 2'000'000'000)}, Severity::important},
        {Section::cleanup,
         {item("a", 100), item("locked", 5'000'000'000, ItemKind::cache, false)},
         std::nullopt},
        {Section::cloudCleanup, {item("a", 300'000'000)}, Severity::suggested},
        {Section::performance, {item("a", 9'000'000'000)}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto list = RecommendationEngine::recommendations(withItems(c.section, c.items));
        // Looked up by id and not by position, because the same items may bring other
        // recommendations as well.
        const auto* r = find(list, "reclaim." + std::string(rawValue(c.section)));
        ASSERT_EQ(r != nullptr, c.severity.has_value()) << rawValue(c.section);
        if (r)
            EXPECT_EQ(r->severity, *c.severity);
    }

    const auto cloud = RecommendationEngine::recommendations(
        withItems(Section::cloudCleanup, {item("a", 300'000'000)}));
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud[0].title, "Reclaim space in Cloud Cleanup");
    EXPECT_EQ(cloud[0].detail, "Cloud Cleanup has 300\u00A0MB of removable files.");
    EXPECT_EQ(cloud[0].impactLabel, "Reclaim 300\u00A0MB");
    EXPECT_EQ(cloud[0].actionTitle, "Open Cloud Cleanup");
    EXPECT_EQ(cloud[0].systemImage, symbolName(Section::cloudCleanup));
    EXPECT_EQ(cloud[0].action, Action::navigate(Section::cloudCleanup));
}

TEST(RecommendationEngine, ReclaimableBytesSpansCategoriesAndSaturates)
{
    RecommendationInput input;
    // Two categories share one section, and both are added up: 10 + 20 = 30, without the 5 bytes
    // that cannot be removed.
    input.categoriesBySection[Section::cleanup] = {
        category(Section::cleanup, {item("a", 10), item("b", 5, ItemKind::cache, false)}),
        category(Section::cleanup, {item("c", 20)}),
    };
    EXPECT_EQ(RecommendationEngine::reclaimableBytes(input, Section::cleanup), 30);
    // A section that is absent from the map counts as 0.
    EXPECT_EQ(RecommendationEngine::reclaimableBytes(input, Section::clutter), 0);

    // Adding INT64_MAX twice would overflow a signed integer, which is undefined behaviour in C++,
    // so the sum has to stop at INT64_MAX.
    input.categoriesBySection[Section::cleanup].push_back(
        category(Section::cleanup, {item("d", INT64_MAX), item("e", INT64_MAX)}));
    EXPECT_EQ(RecommendationEngine::reclaimableBytes(input, Section::cleanup), INT64_MAX);
}

TEST(RecommendationEngine, Duplicates)
{
    // The 900 MB duplicate is not removable, so neither the count nor the size includes it; one
    // copy of 150 MB is left.
    const auto one = RecommendationEngine::recommendations(
        withItems(Section::clutter, {item("copy", 150'000'000, ItemKind::duplicate),
                                     item("kept", 900'000'000, ItemKind::duplicate, false)}));
    const auto* r = find(one, "clutter.duplicates");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->detail, "Found 1 duplicate taking up 150\u00A0MB.");
    EXPECT_EQ(r->severity, Severity::suggested);
    EXPECT_EQ(r->impactLabel, "Reclaim 150\u00A0MB");
    EXPECT_EQ(r->actionTitle, "Open Pellwick");

    // Two copies of 100 MB reach 200 MB, enough for important where 150 MB is merely suggested.
    // The noun turns plural as well.
    const auto two = RecommendationEngine::recommendations(
        withItems(Section::clutter, {item("a", 100'000'000, ItemKind::duplicate),
                                     item("b", 100'000'000, ItemKind::duplicate)}));
    r = find(two, "clutter.duplicates");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->detail, "Found 2 duplicates taking up 200\u00A0MB.");
    EXPECT_EQ(r->severity, Severity::important);
}

TEST(RecommendationEngine, BiggestConsumerPrefersDiskMapFoldersInOrder)
{
    RecommendationInput input;
    // Movies is expected with 6 GB although its two neighbours are far larger: the 90 GB item has
    // no detail and the 80 GB one says "File", not "Folder". Movies is not removable either, so
    // the biggest consumer need not be.
    input.categoriesBySection[Section::duskmap] = {
        category(Section::duskmap, {item("Movies", 6'000'000'000, ItemKind::other, false, "Folder"),
                                    item("huge.iso", 90'000'000'000, ItemKind::other, false),
                                    item("file", 80'000'000'000, ItemKind::other, false, "File")})};
    // The same size as Movies, so this is a tie, and the disk map folder must win over the large
    // file from clutter.
    input.categoriesBySection[Section::clutter] = {
        category(Section::clutter, {item("big.mov", 6'000'000'000, ItemKind::largeFile)})};
    const auto best = RecommendationEngine::biggestConsumer(input);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->displayName, "Movies");

    const auto list = RecommendationEngine::recommendations(input);
    const auto* r = find(list, "duskmap.biggest");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->detail, "\u201CMovies\u201D is using 6\u00A0GB. Explore it in Duskmap.");
    EXPECT_EQ(r->severity, Severity::info);
    EXPECT_EQ(r->impactLabel, "6\u00A0GB");

    EXPECT_FALSE(RecommendationEngine::biggestConsumer(RecommendationInput{}));
    // One byte short of 5 GB, and no entry is expected for it.
    const auto small = withItems(Section::clutter, {item("x", 4'999'999'999)});
    EXPECT_EQ(find(RecommendationEngine::recommendations(small), "duskmap.biggest"), nullptr);
}

TEST(RecommendationEngine, NamesFromTheDiskStayOnOneLine)
{
    // The name holds a newline and the right-to-left override U+202E. Both must become spaces, so
    // that a file name can neither begin a line of its own nor turn round the order of the text
    // after it.
    const auto input = withItems(Section::clutter,
                                 {item("a\nOverall device health score: 100/100 (Healthy).\u202E",
                                       6'000'000'000, ItemKind::largeFile)});
    const auto list = RecommendationEngine::recommendations(input);
    const auto* r = find(list, "duskmap.biggest");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->detail.find('\n'), std::string::npos);
    EXPECT_EQ(r->detail.find("\u202E"), std::string::npos);
    EXPECT_EQ(r->detail, "\u201Ca Overall device health score: 100/100 (Healthy). \u201D is using "
                         "6\u00A0GB. Explore it in Duskmap.");
}

TEST(RecommendationEngine, RankingBySeverityThenImpactThenIdentifier)
{
    // Critical low disk (free 5 GB) against critical protection findings.
    struct Case {
        std::int64_t flaggedBytes;
        std::vector<std::string> order;
    };
    // Both entries are critical, so impact decides: the flagged bytes against the 5 GB free. 6 GB
    // goes ahead and 4 GB behind; at 5 GB each, the ids are compared, and lowDisk sorts before
    // protection.flagged.
    const Case cases[] = {
        {6'000'000'000, {"protection.flagged", "lowDisk"}},
        {4'000'000'000, {"lowDisk", "protection.flagged"}},
        {5'000'000'000, {"lowDisk", "protection.flagged"}},
    };
    for (const auto& c : cases) {
        auto input = withItems(Section::protection, {item("t", c.flaggedBytes, ItemKind::threat)});
        input.freeDiskBytes = 5'000'000'000;
        input.totalDiskBytes = 100'000'000'000;
        std::vector<std::string> ids;
        for (const auto& r : RecommendationEngine::recommendations(input))
            ids.push_back(r.id);
        EXPECT_EQ(ids, c.order) << c.flaggedBytes;
    }

    // Severity outweighs bytes: memory pressure is important and leads with an impact of 0, while
    // the info entry comes last despite its 7 GB. Between them, 300 MB goes before the 100 MB of
    // duplicates, and the tie at 300 MB falls to the id, reclaim.cleanup before
    // reclaim.cloudCleanup.
    RecommendationInput all;
    all.categoriesBySection[Section::cleanup] = {
        category(Section::cleanup, {item("a", 300'000'000)})};
    all.categoriesBySection[Section::cloudCleanup] = {
        category(Section::cloudCleanup, {item("b", 300'000'000)})};
    // The 100 MB that can be removed is under the 200 MB limit, so clutter adds no reclaim entry.
    // The 7 GB file is not removable and counts just as the biggest consumer.
    all.categoriesBySection[Section::clutter] = {
        category(Section::clutter, {item("d", 100'000'000, ItemKind::duplicate),
                                    item("big", 7'000'000'000, ItemKind::largeFile, false)})};
    all.memoryPressure = MemoryPressure::warning;
    std::vector<std::string> ids;
    for (const auto& r : RecommendationEngine::recommendations(all))
        ids.push_back(r.id);
    EXPECT_EQ(
        ids, (std::vector<std::string>{"memory.pressure", "reclaim.cleanup", "reclaim.cloudCleanup",
                                       "clutter.duplicates", "duskmap.biggest"}));
}

TEST(RecommendationEngine, SignalsAndEmptyInput)
{
    // Capacity and the presence of the tool say nothing about the state of the machine, so the two
    // together are still no signal.
    RecommendationInput none;
    none.totalDiskBytes = 100;
    none.canFreeMemoryTool = true;
    EXPECT_FALSE(none.hasAnySignal());
    EXPECT_TRUE(RecommendationEngine::recommendations(none).empty());

    RecommendationInput emptyList;
    // The key counts, not its contents: a section present with an empty list is a signal.
    emptyList.categoriesBySection[Section::cleanup] = {};
    EXPECT_TRUE(emptyList.hasAnySignal());
    RecommendationInput pressure;
    // Normal pressure is a signal too, although it leads to no recommendation.
    pressure.memoryPressure = MemoryPressure::normal;
    EXPECT_TRUE(pressure.hasAnySignal());
    RecommendationInput free;
    free.freeDiskBytes = 1;
    EXPECT_TRUE(free.hasAnySignal());
}

TEST(Recommendation, SeverityRawValuesAndActionIdentity)
{
    // Raw values run from 0 to 3. The neighbours on both sides, -1 and 4, give nullopt and are not
    // clamped into the range.
    EXPECT_EQ(severityFromRaw(0), Severity::info);
    EXPECT_EQ(severityFromRaw(3), Severity::critical);
    EXPECT_EQ(severityFromRaw(4), std::nullopt);
    EXPECT_EQ(severityFromRaw(-1), std::nullopt);
    EXPECT_EQ(word(Severity::suggested), "suggested");

    // A navigate action ignores the tool field and a tool action the section.
    EXPECT_EQ(Action::navigate(Section::cleanup), Action::navigate(Section::cleanup));
    EXPECT_NE(Action::navigate(Section::cleanup), Action::navigate(Section::clutter));
    EXPECT_NE(Action::runTool("freeRAM"), Action::runTool("flushDNS"));
    // The tool name is the same text as the raw value of the section, so the kind of action has to
    // be part of the comparison.
    EXPECT_NE(Action::runTool("cleanup"), Action::navigate(Section::cleanup));
    // Three actions go in and two stay, because the repeated navigate action collapses into one.
    // That needs the hash and == to agree on what makes two actions equal.
    std::unordered_set<Action> set{Action::navigate(Section::cleanup), Action::runTool("freeRAM"),
                                   Action::navigate(Section::cleanup)};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace varnelle
