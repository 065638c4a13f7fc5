/*
 * Pins down the data that a scan produces: item kinds, items, categories and the size text shown
 * for them. Items and categories are built by two helpers, turned into JSON and read back, and
 * compared by equality and by hash. Decoding is strict about types and spelling but lenient about
 * two flags that may be absent. The category tests show which item flag affects which sum, and
 * that sums stop at the integer limits. The last test fixes how byte counts are rounded and when
 * they change unit.
 */
#include "core/base/Errors.h"
#include "core/scan/ScanCategory.h"
#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace varnelle {
namespace {

// The id gets a "cache:" prefix, so makeItem("a") has the id "cache:a" while its display name is
// plain "a". The three flags are removable, selected and counts, in that order.
ScanItem makeItem(std::string id, std::int64_t bytes, bool removable = true, bool selected = true,
                  bool counts = true)
{
    ScanItem item;
    item.id = "cache:" + id;
    item.path = "/home/u/.cache/" + id;
    item.displayName = id;
    item.bytes = bytes;
    item.kind = ItemKind::cache;
    item.isSelectedByDefault = selected;
    item.isRemovable = removable;
    item.countsTowardTotal = counts;
    return item;
}

// The default reason is absent, which means the category was scanned. Passing an empty string is
// different: it marks the category as not scanned.
ScanCategory makeCategory(std::string id, std::vector<ScanItem> items,
                          std::optional<std::string> reason = std::nullopt)
{
    ScanCategory c;
    c.id = std::move(id);
    c.section = Section::cleanup;
    c.title = "User caches";
    c.iconName = "internaldrive";
    c.items = std::move(items);
    c.notScannedReason = std::move(reason);
    return c;
}

TEST(ItemKind, RawValuesTitlesAndOrder)
{
    const auto all = allItemKinds();
    EXPECT_EQ(all.front(), ItemKind::cache);
    EXPECT_EQ(all.back(), ItemKind::other);
    // Reading back the raw value of each listed kind must give the same kind, which also rules out
    // two kinds sharing one raw value.
    for (auto k : all)
        EXPECT_EQ(itemKindFromRaw(rawValue(k)), k);
    EXPECT_EQ(title(ItemKind::loginItem), "Startup items");
    EXPECT_EQ(symbolName(ItemKind::blurryPhoto), "photo.trianglebadge.exclamationmark");
    // Matching is exact: another case, an underscore spelling or an empty string gives no kind,
    // and there is no fallback to ItemKind::other.
    for (const char* bad : {"Cache", "unknown", "", "dev_junk"})
        EXPECT_EQ(itemKindFromRaw(bad), std::nullopt) << bad;
    EXPECT_EQ(categoryStatusFromRaw("scanning"), CategoryStatus::scanning);
    EXPECT_EQ(categoryStatusFromRaw("Ready"), std::nullopt);
}

TEST(ScanItem, JsonDefaultsAndOptionals)
{
    auto item = makeItem("a", 42);
    nlohmann::json j = item;
    // The exact text can be compared because nlohmann::json keeps object keys sorted by default.
    // The unset detail and version are left out of the record and not written as null.
    EXPECT_EQ(j.dump(), R"({"bytes":42,"countsTowardTotal":true,"displayName":"a","id":"cache:a",)"
                        R"("isRemovable":true,"isSelectedByDefault":true,"isSizeMeasured":true,)"
                        R"("kind":"cache","path":"/home/u/.cache/a"})");
    EXPECT_FALSE(j.contains("detail"));
    EXPECT_FALSE(j.contains("version"));
    EXPECT_EQ(j.at("countsTowardTotal"), true);
    EXPECT_EQ(j.at("kind"), "cache");
    EXPECT_EQ(j.get<ScanItem>(), item);

    item.detail = "Last used in 2019";
    item.version = "1.2";
    item.isSizeMeasured = false;
    item.countsTowardTotal = false;
    j = item;
    EXPECT_EQ(j.at("detail"), "Last used in 2019");
    EXPECT_EQ(j.at("version"), "1.2");
    EXPECT_EQ(j.get<ScanItem>(), item);

    // Older records lack the two flags: they read as true; null reads like missing.
    auto old = j;
    // Three ways a field can lack a value: a flag erased, a flag set to null, and an optional text
    // set to null. Both flags were false before, so reading true proves that the default was
    // applied and the old value did not survive. The version was left alone and is still read.
    old.erase("countsTowardTotal");
    old["isSizeMeasured"] = nullptr;
    old["detail"] = nullptr;
    const auto decoded = old.get<ScanItem>();
    EXPECT_TRUE(decoded.countsTowardTotal);
    EXPECT_TRUE(decoded.isSizeMeasured);
    EXPECT_EQ(decoded.detail, std::nullopt);
    EXPECT_EQ(decoded.version, "1.2");
}

// Each case changes one field of a valid record, so a failure points to that field. Nothing is
// converted on the way: text, fractions and numbers in place of flags are refused, and so is
// 18446744073709551615, which is above the int64 limit of 9223372036854775807.
TEST(ScanItem, DecodingRefusesBadInput)
{
    const nlohmann::json good = makeItem("a", 1);
    struct Case {
        const char* name;
        nlohmann::json patch;
    };
    const std::vector<Case> cases{
        {"kind in wrong case", {{"kind", "Cache"}}},
        {"unknown kind", {{"kind", "unknown"}}},
        {"bytes as text", {{"bytes", "12"}}},
        {"bytes as fraction", {{"bytes", 1.5}}},
        {"bytes beyond int64", {{"bytes", 18446744073709551615ULL}}},
        {"flag as number", {{"isRemovable", 1}}},
        {"id missing (null)", {{"id", nullptr}}},
    };
    for (const auto& c : cases) {
        auto j = good;
        // In a merge patch a null deletes the key, so the last case decodes a record without an id
        // and not one that holds null.
        j.merge_patch(c.patch);
        if (c.patch.begin().value().is_null())
            j.erase(c.patch.begin().key());
        EXPECT_THROW(j.get<ScanItem>(), DecodingError) << c.name;
    }
    // A value that is not an object has to fail with the same DecodingError, so callers can handle
    // one type.
    EXPECT_THROW(nlohmann::json::array().get<ScanItem>(), DecodingError);
}

TEST(ScanItem, EqualityAndHashTakeEveryField)
{
    const auto a = makeItem("a", 10);
    // The variants start as eight copies of the same item, and each then differs in one field.
    // Index 4 sets detail to an empty string, which must count as different from no detail.
    std::vector<ScanItem> variants(8, a);
    variants[0].id = "other";
    variants[1].bytes = 11;
    variants[2].kind = ItemKind::log;
    variants[3].isSelectedByDefault = false;
    variants[4].detail = "";
    variants[5].countsTowardTotal = false;
    variants[6].isSizeMeasured = false;
    variants[7].version = "1";
    const auto h = std::hash<ScanItem>{}(a);
    for (const auto& v : variants) {
        EXPECT_NE(v, a);
        // std::hash does not promise distinct values for distinct items. What this checks is that
        // the changed field goes into the hash, using values known to differ.
        EXPECT_NE(std::hash<ScanItem>{}(v), h);
    }
    // A separately built equal item must give the same hash, which unordered containers depend on.
    EXPECT_EQ(std::hash<ScanItem>{}(makeItem("a", 10)), h);
}

// Each item differs from "plain" in one respect, so each sum shows which flag it obeys. The total
// takes all five: 4122. Reclaimable drops the locked 20: 4102. Measured drops the placeholder's
// 4000 but keeps the locked item: 122. Default-selected needs both removable and selected, which
// leaves 4099. The negative size is subtracted in all four and not treated as zero.
TEST(ScanCategory, SumsFollowTheItemFlags)
{
    const auto c = makeCategory("cleanup.userCaches",
                                {
                                    makeItem("plain", 100),
                                    makeItem("keep", 20, /*removable*/ false, /*selected*/ true),
                                    makeItem("unselected", 3, true, false),
                                    makeItem("placeholder", 4000, true, true, /*counts*/ false),
                                    makeItem("negative", -1),
                                });
    EXPECT_EQ(c.totalBytes(), 100 + 20 + 3 + 4000 - 1);
    EXPECT_EQ(c.reclaimableBytes(), 100 + 3 + 4000 - 1);
    EXPECT_EQ(c.measuredBytes(), 100 + 20 + 3 - 1);
    EXPECT_EQ(c.defaultSelectedBytes(), 100 + 4000 - 1);
    EXPECT_FALSE(c.isNotScanned());

    const auto empty = makeCategory("e", {}, "");
    EXPECT_EQ(empty.totalBytes(), 0);
    EXPECT_EQ(empty.measuredBytes(), 0);
    EXPECT_TRUE(empty.isNotScanned()); // an empty reason still counts
}

// Limits hold at both levels and in both directions. Two items of the largest size stop at max
// inside one category, and two such categories stop there again when the list is summed. Going
// down, min plus -5 stays at min and does not wrap to a positive number.
TEST(ScanCategory, SumsSaturate)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const auto c = makeCategory("big", {makeItem("a", max), makeItem("b", max)});
    EXPECT_EQ(c.totalBytes(), max);
    EXPECT_EQ(measuredBytes({c, c}), max);
    const auto n = makeCategory("neg", {makeItem("a", min), makeItem("b", -5)});
    EXPECT_EQ(n.totalBytes(), min);
}

TEST(ScanCategory, ListPartitionKeepsOrderAndCountsEverything)
{
    // "b" was not scanned and sits in the middle, so the measured list must skip it and still keep
    // "a" before "c".
    const std::vector<ScanCategory> list{
        makeCategory("a", {makeItem("1", 5)}),
        makeCategory("b", {makeItem("2", 7)}, "Folder access was not granted"),
        makeCategory("c", {makeItem("3", 11)}),
    };
    // 5 + 7 + 11. The sum therefore differs from what measured(list) alone would give, which is
    // 16.
    EXPECT_EQ(measuredBytes(list), 23); // the not-scanned category's bytes count too
    const auto m = measured(list);
    const auto n = notScanned(list);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].id, "a");
    EXPECT_EQ(m[1].id, "c");
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].id, "b");
    EXPECT_EQ(measuredBytes({}), 0);
}

TEST(ScanCategory, JsonRoundTripAndRequiredKeys)
{
    auto c = makeCategory("cleanup.logs", {makeItem("x", 1), makeItem("y", 2)});
    // A status set by hand, so that the round trip cannot succeed by falling back to a default.
    c.status = CategoryStatus::scanning;
    nlohmann::json j = c;
    EXPECT_EQ(j.at("section"), "cleanup");
    EXPECT_EQ(j.at("status"), "scanning");
    EXPECT_FALSE(j.contains("subtitle"));
    EXPECT_FALSE(j.contains("notScannedReason"));
    EXPECT_EQ(j.get<ScanCategory>(), c);

    c.subtitle = "Safe to remove";
    // An empty reason has to survive the round trip as an empty string. If it were dropped on
    // writing, the category would come back as scanned and the comparison would fail.
    c.notScannedReason = "";
    j = c;
    EXPECT_EQ(j.get<ScanCategory>(), c);

    // Each pass starts from a fresh copy, so exactly one key is missing. Unlike the two item flags
    // above, none of these has a default.
    for (const char* key : {"id", "section", "title", "iconName", "items", "status"}) {
        auto broken = j;
        broken.erase(key);
        EXPECT_THROW(broken.get<ScanCategory>(), DecodingError) << key;
    }
    auto badStatus = j;
    badStatus["status"] = "done";
    EXPECT_THROW(badStatus.get<ScanCategory>(), DecodingError);
    auto badItem = j;
    // The bad kind is in the second item, which shows that one broken item refuses the whole
    // category and is not skipped.
    badItem["items"][1]["kind"] = "Cache";
    EXPECT_THROW(badItem.get<ScanCategory>(), DecodingError);
}

// Same items in another order: both equality and hash must notice, so an order-blind way of
// combining the item hashes, such as adding them up, would not do.
TEST(ScanCategory, HashTakesItemsElementByElement)
{
    const auto a = makeCategory("a", {makeItem("1", 1), makeItem("2", 2)});
    auto swapped = makeCategory("a", {makeItem("2", 2), makeItem("1", 1)});
    EXPECT_NE(a, swapped);
    EXPECT_NE(std::hash<ScanCategory>{}(a), std::hash<ScanCategory>{}(swapped));
    auto reason = a;
    reason.notScannedReason = "";
    EXPECT_NE(std::hash<ScanCategory>{}(a), std::hash<ScanCategory>{}(reason));
}

// Units go up in steps of 1000, and the precision grows with them: whole KB, one decimal for MB,
// two for GB, with trailing zeros dropped. Halves round up, as 1500 gives 2 KB and 1'250'000 gives
// 1.3 MB. The unit is chosen after rounding: 999'500 would read 1000 KB and becomes 1 MB. The
// smallest int64 has no positive counterpart, so its sign cannot be removed by plain negation.
TEST(ByteCountFormatting, FileStyleTable)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0\u00A0bytes"},
        {1, "1\u00A0byte"},
        {2, "2\u00A0bytes"},
        {999, "999\u00A0bytes"},
        {1000, "1\u00A0KB"},
        {1499, "1\u00A0KB"},
        {1500, "2\u00A0KB"},
        {999'499, "999\u00A0KB"},
        {999'500, "1\u00A0MB"},
        {1'000'000, "1\u00A0MB"},
        {1'250'000, "1.3\u00A0MB"},
        {12'340'000, "12.3\u00A0MB"},
        {999'960'000, "1\u00A0GB"},
        {1'200'000'000, "1.2\u00A0GB"},
        {1'234'567'890, "1.23\u00A0GB"},
        {2'000'000'000'000, "2\u00A0TB"},
        {-5'000, "-5\u00A0KB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22\u00A0EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22\u00A0EB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formattedBytes(bytes), text) << bytes;
        EXPECT_EQ(formattedBytes(bytes), text) << bytes;
    }
}

} // namespace
} // namespace varnelle
