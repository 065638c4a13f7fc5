/*
 * Pins down the values and texts of the health, cleanup, activity and tool records, and how they
 * pass through JSON. The record tests build a value, write it, read it back and then damage the
 * JSON: a missing required key must end in DecodingError, while an unset optional is simply left
 * out. The CleanupResult tests all start from makeResult and change only the fields they are
 * about. The ActivityWire tests at the end cover the forgiving name lookups, which accept
 * spellings that the strict JSON decoding refuses.
 */
#include "core/activity/ActivityEvent.h"
#include "core/activity/ActivityWire.h"
#include "core/base/Errors.h"
#include "core/health/HealthScore.h"
#include "core/health/ToolAction.h"
#include "core/scan/CleanupResult.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace varnelle {
namespace {

// The 123 ms at the end make a round trip fail if the time is cut to whole seconds on the way.
const Date kWhen{std::chrono::milliseconds(1'781'345'045'123)};

// The baseline has two removed items and zero reclaimed bytes. Optional fields stay unset, so a
// test that sets one of them sees the effect of that field alone.
CleanupResult makeResult()
{
    CleanupResult r;
    r.id = QUuid::fromString(QStringLiteral("6f1c2a3e-8b4d-4e2f-9a61-1d2c3b4a5f60"));
    r.categoryIds = {"cache", "log"};
    r.removedItemCount = 2;
    r.reclaimedBytes = 0;
    r.finishedAt = kWhen;
    return r;
}

TEST(HealthStatus, ThresholdsAndRawValues)
{
    // Both sides of each threshold are tried: 80 is healthy and 79 needs attention, 50 needs
    // attention and 49 is critical. Scores outside 0 to 100 are classed as well, without an error.
    const std::vector<std::pair<std::int64_t, HealthStatus>> cases{
        {100, HealthStatus::healthy},
        {80, HealthStatus::healthy},
        {250, HealthStatus::healthy},
        {79, HealthStatus::attention},
        {50, HealthStatus::attention},
        {49, HealthStatus::critical},
        {0, HealthStatus::critical},
        {-7, HealthStatus::critical},
        {std::numeric_limits<std::int64_t>::min(), HealthStatus::critical},
    };
    for (const auto& [score, status] : cases)
        EXPECT_EQ(healthStatusForScore(score), status) << score;
    EXPECT_EQ(label(HealthStatus::attention), "Needs attention");
    // Raw texts are matched with their case, so a capitalised one gives nullopt instead of a near
    // match.
    EXPECT_EQ(healthStatusFromRaw("Healthy"), std::nullopt);
}

TEST(HealthScore, ConstructorClampsButDecodingKeepsWhatWasStored)
{
    const auto id = QUuid::createUuid();
    // With no status given, the constructor derives it from the score: 120 is clamped to 100 and
    // becomes healthy, and -5 is clamped to 0 and becomes critical.
    const HealthScore high(id, 120, std::nullopt, kWhen);
    EXPECT_EQ(high.value, 100);
    EXPECT_EQ(high.status, HealthStatus::healthy);
    const HealthScore low(id, -5, std::nullopt, kWhen);
    EXPECT_EQ(low.value, 0);
    EXPECT_EQ(low.status, HealthStatus::critical);
    // A status that is passed in wins over the derived one; a score of 95 alone would give
    // healthy.
    const HealthScore given(id, 95, HealthStatus::critical, kWhen);
    EXPECT_EQ(given.value, 95);
    EXPECT_EQ(given.status, HealthStatus::critical);

    nlohmann::json j = given;
    EXPECT_EQ(j.get<HealthScore>(), given);
    // Decoding neither clamps nor derives. The stored 250 comes back as 250 and keeps the stored
    // status, although healthStatusForScore would call it healthy.
    j["value"] = 250;
    j["status"] = "attention";
    const auto decoded = j.get<HealthScore>();
    EXPECT_EQ(decoded.value, 250);
    EXPECT_EQ(decoded.status, HealthStatus::attention);

    for (const char* key : {"id", "value", "status", "computedAt"}) {
        // Erasing from a fresh copy leaves exactly one key missing each time, so a failure points
        // at that key.
        auto broken = j;
        broken.erase(key);
        EXPECT_THROW(broken.get<HealthScore>(), DecodingError) << key;
    }
    auto badId = j;
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(badId.get<HealthScore>(), DecodingError);
}

TEST(CleanupResult, SummarySentences)
{
    // One summary case: setUp changes a fresh baseline, and expected is the whole text. Fields
    // that setUp leaves alone therefore count too, such as the two removed items and the zero
    // reclaimed bytes.
    struct Case {
        const char* name;
        std::function<void(CleanupResult&)> setUp;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"stopped, trashed, no moved bytes",
         [](CleanupResult& r) {
             // A stopped clean only puts "Stopped." in front; the rest of the sentence reads as
             // usual. movedBytes is unset here, and the size still shows as 0 bytes.
             r.cancelled = true;
             r.movedToTrash = true;
         },
         "Stopped. Moved to Trash: 2 items, 0\u00A0bytes."},
        {"removed uses reclaimed even with moved bytes",
         [](CleanupResult& r) {
             // Without a move to the Trash the size comes from reclaimedBytes. Units are decimal,
             // so 512'000 is 512 KB, and the 1.2 GB in movedBytes is not mentioned.
             r.movedToTrash = false;
             r.reclaimedBytes = 512'000;
             r.movedBytes = 1'200'000'000;
         },
         "Removed: 2 items, 512\u00A0KB."},
        {"trashed uses moved bytes",
         [](CleanupResult& r) {
             // movedItemCount is unset, so all three removed items count as moved. The size is
             // that of movedBytes, and the 5 reclaimed bytes don't appear.
             r.removedItemCount = 3;
             r.movedToTrash = true;
             r.reclaimedBytes = 5;
             r.movedBytes = 1'200'000'000;
         },
         "Moved to Trash: 3 items, 1.2\u00A0GB."},
        {"moved and deleted for good say both",
         [](CleanupResult& r) {
             // Two of the three removed items were moved, which leaves 3 - 2 = 1 deleted for good.
             // Each part names its own size: movedBytes for the Trash, reclaimedBytes for the
             // deletion.
             r.removedItemCount = 3;
             r.movedItemCount = 2;
             r.movedToTrash = true;
             r.reclaimedBytes = 512'000;
             r.movedBytes = 1'200'000'000;
             r.errors = {"x"};
         },
         "Moved to Trash: 2 items, 1.2\u00A0GB. Deleted for good: 1 item, 512\u00A0KB freed. 1 "
         "issue "
         "needs review."},
        {"one item, one issue",
         [](CleanupResult& r) {
             // Nouns and verbs follow the count: "1 item" and "1 issue needs" here, "3 issues
             // need" in the next case.
             r.removedItemCount = 1;
             r.errors = {"x"};
         },
         "Removed: 1 item, 0\u00A0bytes. 1 issue needs review."},
        {"zero items, three issues, cancelled false",
         [](CleanupResult& r) {
             // With nothing removed the sentence names no size. An explicit false for cancelled
             // reads like an unset one, so "Stopped." stays away.
             r.removedItemCount = 0;
             r.cancelled = false;
             r.errors = {"a", "b", "c"};
         },
         "Nothing was moved to the Trash or deleted. 3 issues need review."},
        {"a failed delete for good is not a move to the Trash",
         [](CleanupResult& r) {
             // movedToTrash is true, yet no item was removed. The count decides, so the text must
             // not claim a move.
             r.removedItemCount = 0;
             r.movedToTrash = true;
             r.movedBytes = 0;
             r.errors = {"a"};
         },
         "Nothing was moved to the Trash or deleted. 1 issue needs review."},
        {"a partly deleted item says what it freed",
         [](CleanupResult& r) {
             // No item counts as removed, but bytes were freed all the same. The text then says
             // that nothing was deleted "whole" and reports the 512 KB as a deletion in part.
             r.removedItemCount = 0;
             r.movedToTrash = true;
             r.reclaimedBytes = 512'000;
             r.errors = {"a"};
         },
         "Nothing was moved to the Trash or deleted whole. Deleted for good in part: "
         "512\u00A0KB freed. 1 issue needs review."},
        {"items gone before the clean are neither moved nor issues",
         [](CleanupResult& r) {
             // removedItemCount includes the items that were already gone, so 3 - 2 = 1 was moved.
             // The gone ones get a sentence of their own and don't raise the issue count.
             r.removedItemCount = 3;
             r.goneItemCount = 2;
             r.movedToTrash = true;
             r.movedBytes = 1'200'000'000;
         },
         "Moved to Trash: 1 item, 1.2\u00A0GB. 2 items were already gone."},
        {"only gone items",
         [](CleanupResult& r) {
             // Here 1 - 1 = 0 items are left, so the text is the one for an empty clean, followed
             // by the gone item.
             r.removedItemCount = 1;
             r.goneItemCount = 1;
             r.movedToTrash = true;
             r.movedBytes = 0;
         },
         "Nothing was moved to the Trash or deleted. 1 item was already gone."},
        {"gone beside a mixed clean and a failure",
         [](CleanupResult& r) {
             // All the counts work together: 4 removed, less 1 gone, less 2 moved, leaves 1
             // deleted for good. The sentences come in a fixed order: moved, deleted, gone,
             // issues.
             r.removedItemCount = 4;
             r.movedItemCount = 2;
             r.goneItemCount = 1;
             r.movedToTrash = true;
             r.reclaimedBytes = 512'000;
             r.movedBytes = 1'200'000'000;
             r.errors = {"x"};
         },
         "Moved to Trash: 2 items, 1.2\u00A0GB. Deleted for good: 1 item, 512\u00A0KB freed. 1 "
         "item was already gone. 1 issue needs review."},
        {"negative count", [](CleanupResult& r) { r.removedItemCount = -1; },
         "Removed: -1 items, 0\u00A0bytes."},
    };
    for (const auto& c : cases) {
        // A new baseline for each case keeps the fields set by one case out of the next.
        auto r = makeResult();
        c.setUp(r);
        EXPECT_EQ(r.summary(), c.expected) << c.name;
    }
}

TEST(CleanupResult, DerivedValues)
{
    auto r = makeResult();
    r.reclaimedBytes = 10;
    // An unset movedBytes counts as zero, so the sum is 10 + 0 here and 10 + 5 once it is set.
    EXPECT_EQ(r.processedBytes(), 10);
    r.movedBytes = 5;
    EXPECT_EQ(r.processedBytes(), 15);
    // movedBytes is still 5, so a plain sum would overflow, which is undefined for signed
    // integers. The result stops at the largest value instead.
    r.reclaimedBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(r.processedBytes(), std::numeric_limits<std::int64_t>::max());
    // Unset and false give the same answer here, whereas equality and the hash keep them apart.
    EXPECT_FALSE(r.wasCancelled());
    r.cancelled = false;
    EXPECT_FALSE(r.wasCancelled());
    r.cancelled = true;
    EXPECT_TRUE(r.wasCancelled());
    EXPECT_TRUE(r.completedItemIDs().empty());
    // The repeated "a" counts once, so three ids give two. Before this, the unset list gave an
    // empty result.
    r.removedItemIDs = std::vector<std::string>{"a", "b", "a"};
    EXPECT_EQ(r.completedItemIDs().size(), 2u);
}

TEST(CleanupResult, RetainingUnremovedKeepsShapeAndOrder)
{
    auto item = [](std::string id) {
        ScanItem i;
        i.id = std::move(id);
        return i;
    };
    ScanCategory a;
    a.id = "a";
    a.items = {item("1"), item("2"), item("3")};
    ScanCategory b;
    b.id = "b";
    b.notScannedReason = "reason";
    b.items = {item("4")};
    const std::vector<ScanCategory> input{a, b};

    auto r = makeResult();
    // An unset list, an empty list and an id that matches nothing each leave the input equal to
    // what it was.
    EXPECT_EQ(r.retainingUnremoved(input), input);
    r.removedItemIDs = std::vector<std::string>{};
    EXPECT_EQ(r.retainingUnremoved(input), input);
    r.removedItemIDs = std::vector<std::string>{"nowhere"};
    EXPECT_EQ(r.retainingUnremoved(input), input);

    // Ids are looked up across all categories: "2" is taken out of a and "4" out of b. Items 1 and
    // 3 keep their order, and b stays in the list with its reason although it has no items left.
    r.removedItemIDs = std::vector<std::string>{"2", "4"};
    const auto out = r.retainingUnremoved(input);
    // The size is asserted, not just expected, because the lines below index into the result.
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].items.size(), 2u);
    EXPECT_EQ(out[0].items[0].id, "1");
    EXPECT_EQ(out[0].items[1].id, "3");
    EXPECT_TRUE(out[1].items.empty());
    EXPECT_EQ(out[1].notScannedReason, "reason");
    EXPECT_TRUE(r.retainingUnremoved({}).empty());
}

TEST(CleanupResult, JsonRoundTripAndHash)
{
    auto r = makeResult();
    nlohmann::json j = r;
    // Unset optionals must leave no key behind, not even one with a null value.
    for (const char* key :
         {"removedItemIDs", "cancelled", "movedToTrash", "movedBytes", "movedItemCount"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j.get<CleanupResult>(), r);

    auto full = r;
    full.errors = {"Couldn't move one item."};
    full.removedItemIDs = std::vector<std::string>{"cache:/a"};
    // A false that is present must come back as false and not as unset.
    full.cancelled = false;
    full.movedToTrash = true;
    full.movedBytes = 77;
    full.movedItemCount = 1;
    j = full;
    EXPECT_EQ(j.get<CleanupResult>(), full);
    // Reading is more lenient than writing: an explicit null counts as absent.
    j["movedBytes"] = nullptr;
    EXPECT_EQ(j.get<CleanupResult>().movedBytes, std::nullopt);

    for (const char* key :
         {"id", "categoryIds", "removedItemCount", "reclaimedBytes", "finishedAt", "errors"}) {
        // The JSON is built again from r for each key, so only that key is missing. An errors list
        // without entries still has to be present.
        nlohmann::json broken = r;
        broken.erase(key);
        EXPECT_THROW(broken.get<CleanupResult>(), DecodingError) << key;
    }

    // An absent optional differs from every present value, false included.
    auto withFalse = r;
    withFalse.cancelled = false;
    EXPECT_NE(withFalse, r);
    // Unequal values may share a hash in general. With these fixed inputs, a difference shows that
    // the field takes part in the hash.
    EXPECT_NE(std::hash<CleanupResult>{}(withFalse), std::hash<CleanupResult>{}(r));
    auto later = r;
    // A single millisecond must be enough, so the time may not be rounded before it is hashed.
    later.finishedAt += std::chrono::milliseconds(1);
    EXPECT_NE(std::hash<CleanupResult>{}(later), std::hash<CleanupResult>{}(r));
}

TEST(ActivityEvent, RawTextsFillFromTypedValues)
{
    // The optional arguments come in pairs, a typed value and then its raw text, first for the
    // type and then for the section. A missing raw text is filled from the typed value, and with
    // "unknown" when that is missing too.
    const ActivityEvent tuneup("e1", ActivityType::tuneup, std::nullopt, std::nullopt, std::nullopt,
                               "Tuned", 0, 0, kWhen, "Desk", "macOS");
    EXPECT_EQ(tuneup.rawType, "tuneup");
    EXPECT_EQ(tuneup.rawSection, "unknown");
    EXPECT_EQ(tuneup.typeLabel(), "Tune-up");
    EXPECT_EQ(tuneup.typeSymbolName(), "gauge.with.dots.needle.67percent");

    // Raw texts that are given stay as they are: "ask_varnelle" is kept beside Section::aiChat.
    // Without a typed value the label and symbol fall back to the general ones, whatever the raw
    // text says.
    const ActivityEvent stored("e2", std::nullopt, "Deep-Scan", Section::aiChat, "ask_varnelle", "",
                               1, 2, kWhen, "Desk", "macOS");
    EXPECT_EQ(stored.rawType, "Deep-Scan");
    EXPECT_EQ(stored.rawSection, "ask_varnelle");
    EXPECT_EQ(stored.typeLabel(), "Activity");
    EXPECT_EQ(stored.typeSymbolName(), "clock.arrow.circlepath");

    const ActivityEvent none("e3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", 0, 0,
                             kWhen, "", "");
    EXPECT_EQ(none.rawType, "unknown");
}

TEST(ActivityEvent, JsonRoundTrip)
{
    const ActivityEvent e("e1", ActivityType::cleanup, std::nullopt, Section::cleanup, std::nullopt,
                          "Removed: 2 items, 5 KB.", 5000, 2, kWhen, "Desk", "macOS");
    nlohmann::json j = e;
    EXPECT_EQ(j.at("type"), "cleanup");
    EXPECT_EQ(j.at("section"), "cleanup");
    EXPECT_EQ(j.get<ActivityEvent>(), e);

    auto untyped = e;
    // Only the typed values are cleared. Their keys disappear from the JSON, and reading it back
    // must leave them unset.
    untyped.type.reset();
    untyped.section.reset();
    j = untyped;
    EXPECT_FALSE(j.contains("type"));
    EXPECT_FALSE(j.contains("section"));
    EXPECT_EQ(j.get<ActivityEvent>(), untyped);
    EXPECT_NE(std::hash<ActivityEvent>{}(untyped), std::hash<ActivityEvent>{}(e));

    auto badType = nlohmann::json(e);
    // Decoding wants the exact raw value, so this spelling is an error here although
    // ActivityWire::activityType accepts it.
    badType["type"] = "Tune-Up";
    EXPECT_THROW(badType.get<ActivityEvent>(), DecodingError);
    auto missing = nlohmann::json(e);
    missing.erase("platform");
    EXPECT_THROW(missing.get<ActivityEvent>(), DecodingError);
}

TEST(ToolAction, RunLabel)
{
    // A leading verb is kept in the title's own spelling and followed by "now", after outer
    // whitespace is trimmed. It has to be the whole word, so "Emptying" doesn't count as "Empty".
    // A blank title is put after "Run " untrimmed: three spaces give four in the result.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Flush DNS Cache  ", "Flush now"},
        {"EMPTY Trash", "EMPTY now"},
        {"Secure-erase free space", "Secure-erase now"},
        {"Launch Services", "Launch Services"},
        {"\tRebuild  index", "Rebuild now"},
        {"\xC2\xA0Launch Services\xE2\x80\x83", "Launch Services"}, // NBSP, em space
        {"   ", "Run    "},
        {"", "Run "},
        {"Emptying\nTrash", "Emptying\nTrash"},
    };
    for (const auto& [title, expected] : cases) {
        ToolAction tool;
        tool.title = title;
        EXPECT_EQ(tool.runLabel(), expected) << title;
    }
    // The exact count means that adding or dropping a verb has to be matched here.
    EXPECT_EQ(ToolAction::leadingVerbs().size(), 15u);
}

TEST(ToolAction, JsonRoundTrip)
{
    ToolAction tool{"emptyTrash", "Empty Trash", "Free space", "trash", true, true, std::nullopt};
    nlohmann::json j = tool;
    EXPECT_FALSE(j.contains("estimatedBytes"));
    EXPECT_EQ(j.get<ToolAction>(), tool);
    tool.estimatedBytes = 123;
    j = tool;
    EXPECT_EQ(j.get<ToolAction>(), tool);
    // Only the unset size may be left out; isAvailable is required.
    j.erase("isAvailable");
    EXPECT_THROW(j.get<ToolAction>(), DecodingError);
}

TEST(ActivityWire, ForgivingLookups)
{
    // Case, spaces, hyphens and underscores make no difference, so "clean_up" is cleanup. Digits
    // and accented letters do, so "scan2" finds nothing, and neither does a text made up of
    // separators.
    const std::vector<std::pair<std::string, std::optional<ActivityType>>> types{
        {"Tune-Up", ActivityType::tuneup},
        {"tune up", ActivityType::tuneup},
        {"TUNEUP", ActivityType::tuneup},
        {"Security", ActivityType::security},
        {"SCAN", ActivityType::scan},
        {"clean_up", ActivityType::cleanup},
        {"", std::nullopt},
        {"--", std::nullopt},
        {"scan2", std::nullopt},
        {"sc\xC3\xA1n", std::nullopt},
    };
    for (const auto& [text, expected] : types)
        EXPECT_EQ(ActivityWire::activityType(text), expected) << text;

    // The same loose matching holds for sections, which can also be found under other wording,
    // such as "my_tools" for tools or "ask_varnelle" for aiChat.
    const std::vector<std::pair<std::string, std::optional<Section>>> sections{
        {"my_clutter", Section::clutter},
        {"My Clutter", Section::clutter},
        {"MY-CLUTTER", Section::clutter},
        {"my_tools", Section::tools},
        {"my activity", Section::activity},
        {"ask_varnelle", Section::aiChat},
        {"AskVarnelle", Section::aiChat},
        {"ASK-VARNELLE", Section::aiChat},
        {"cloud_cleanup", Section::cloudCleanup},
        {"ai-chat", Section::aiChat},
        {"Cloud Cleanup", Section::cloudCleanup},
        {"halvorn", Section::halvorn},
        {"duskmap1", std::nullopt},
        {" _ ", std::nullopt},
        {"cl\xC3\xBCtter", std::nullopt},
    };
    for (const auto& [text, expected] : sections)
        EXPECT_EQ(ActivityWire::section(text), expected) << text;
    EXPECT_TRUE(ActivityWire::typeAliases().empty());
    EXPECT_EQ(ActivityWire::sectionAliases().size(), 5u);
}

TEST(ActivityWire, NormalisationIsUnicodeAware)
{
    EXPECT_EQ(ActivityWire::normalize("Tune-Up!"), "tuneup");
    // Capitals are lowered with their accents kept, the space is dropped and the digit stays. The
    // 2 needs a literal of its own because a hex escape takes in every hex digit after it and
    // would swallow the 2.
    EXPECT_EQ(ActivityWire::normalize("\xC3\x89T\xC3\x89 2"), "\xC3\xA9t\xC3\xa9"
                                                              "2");
    // Full lower-casing: capital I with dot above lowers to "i" plus a combining dot.
    EXPECT_EQ(ActivityWire::normalize("\xC4\xB0"), "i\xCC\x87");
    // Nothing here is a letter or a digit, so nothing is left.
    EXPECT_EQ(ActivityWire::normalize("\xE2\x80\x94\xF0\x9F\x98\x80 \t"), "");
    EXPECT_EQ(ActivityWire::canonicalSections().size(), 12u);
    EXPECT_EQ(ActivityWire::canonicalActivityTypes(),
              (std::vector<std::string>{"scan", "cleanup", "tuneup", "security"}));
    // Every canonical text and alias lands on its own key.
    std::set<std::string> keys;
    for (const auto& s : ActivityWire::canonicalSections())
        keys.insert(ActivityWire::normalize(s));
    for (const auto& [k, v] : ActivityWire::sectionAliases())
        keys.insert(ActivityWire::normalize(k));
    // Twelve canonical texts and five aliases make 17 entries but 16 keys, so two of the entries
    // share a normalised form.
    EXPECT_EQ(keys.size(), 16u);
}

} // namespace
} // namespace varnelle
