#include "core/base/Errors.h"
#include "core/health/TuneUp.h"
#include "core/scan/CleanupFigure.h"
#include "core/scan/CleanupTier.h"
#include "core/scan/SafeCleanClassifier.h"
#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

// The two flags at the end are easy to swap: first whether the item is selected by default, then
// whether it can be removed. "fixed" below passes true, false, so it is selected yet locked.
ScanItem item(std::string id, ItemKind kind, std::int64_t bytes, bool selected = true,
              bool removable = true)
{
    ScanItem i;
    i.id = std::move(id);
    i.kind = kind;
    i.bytes = bytes;
    i.isSelectedByDefault = selected;
    i.isRemovable = removable;
    return i;
}

// Categories built here share one id, so the checks below rest on the items and not on which
// category held them.
ScanCategory category(std::vector<ScanItem> items)
{
    ScanCategory c;
    c.id = "cleanup.test";
    c.items = std::move(items);
    return c;
}

// Keeps order and duplicates, so a comparison with a V also proves the sequence and that nothing
// was merged.
std::vector<std::string> ids(const std::vector<ScanItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

using V = std::vector<std::string>;

TEST(CleanupTier, KindsAndRawValues)
{
    // One slot for each raw tier value from 0 to 2. The raw value is used directly as an index, so
    // a further tier needs a larger array.
    int counts[3] = {0, 0, 0};
    int none = 0;
    for (const auto& entry : kItemKinds) {
        if (const auto tier = cleanupTierFor(entry.value))
            ++counts[rawValue(*tier)];
        else
            ++none;
    }
    // The four figures add up to 19 kinds. A kind added to kItemKinds, or moved to another tier,
    // makes one of them fail, which forces a decision about where it belongs.
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 5);
    EXPECT_EQ(counts[2], 5);
    EXPECT_EQ(none, 6);
    for (auto kind : {ItemKind::application, ItemKind::loginItem, ItemKind::threat,
                      ItemKind::privacyTrace, ItemKind::photoLibrary, ItemKind::other})
        EXPECT_EQ(cleanupTierFor(kind), std::nullopt);
    EXPECT_EQ(cleanupTierFor(ItemKind::devJunk), CleanupTier::noticeable);
    EXPECT_EQ(cleanupTierFor(ItemKind::cloudCopy), CleanupTier::noticeable);
    // 2 is the highest valid raw value; numbers on either side of the range give no tier instead
    // of being clamped.
    EXPECT_EQ(cleanupTierFromRaw(2), CleanupTier::reviewable);
    EXPECT_EQ(cleanupTierFromRaw(3), std::nullopt);
    EXPECT_EQ(cleanupTierFromRaw(-1), std::nullopt);
    EXPECT_EQ(actionLabel(CleanupTier::noticeable), "Go one step further");
    EXPECT_EQ(
        explanation(CleanupTier::regenerable),
        "Caches, logs, temporary files and build leftovers. Your computer makes these again by "
        "itself \u2014 there is nothing here to lose.");
}

// An item must be removable to appear in either list. The safe list further needs default
// selection and a suitable kind: "trash" is selected but still goes to review, and so does
// "cache-unselected". The two locked items, 1000 and 320 bytes, are in neither list nor in either
// sum.
TEST(SafeCleanClassifier, SplitsRemovableItemsExactly)
{
    const std::vector<ScanCategory> cats{
        category({item("cache", ItemKind::cache, 10),
                  item("cache-unselected", ItemKind::cache, 20, false),
                  item("trash", ItemKind::trash, 40), item("dev", ItemKind::devJunk, 80),
                  item("fixed", ItemKind::log, 1000, true, false)}),
        category({item("app", ItemKind::application, 160, false),
                  item("locked-app", ItemKind::application, 320, true, false),
                  item("cache", ItemKind::cache, 5)}), // counted twice: nothing is de-duplicated
    };
    EXPECT_EQ(ids(SafeCleanClassifier::safeItems(cats)), (V{"cache", "dev", "cache"}));
    EXPECT_EQ(ids(SafeCleanClassifier::reviewItems(cats)), (V{"cache-unselected", "trash", "app"}));
    // Safe is 10 + 80 + 5 = 95, with both items called "cache" counted. Review is 20 + 40 + 160 =
    // 220.
    EXPECT_EQ(SafeCleanClassifier::safeBytes(cats), 95);
    EXPECT_EQ(SafeCleanClassifier::reviewBytes(cats), 220);
    // Tiers ignore default selection, so "cache-unselected" is listed here though it is not safe.
    // Safe and tier are separate questions: "dev" is safe but sits in the noticeable tier, beside
    // "trash", which is not. The application has no tier and shows up in none of these lists.
    EXPECT_EQ(ids(itemsIn(cats, CleanupTier::regenerable)),
              (V{"cache", "cache-unselected", "cache"}));
    EXPECT_EQ(ids(itemsIn(cats, CleanupTier::noticeable)), (V{"trash", "dev"}));
    EXPECT_TRUE(itemsIn(cats, CleanupTier::reviewable).empty());
    // The plan gives the same ids in the same order as the safe list, duplicate included.
    EXPECT_EQ(ids(TuneUp::plan(cats)), (V{"cache", "dev", "cache"}));

    // Byte sums saturate instead of overflowing.
    const std::vector<ScanCategory> huge{
        category({item("a", ItemKind::cache, std::numeric_limits<std::int64_t>::max()),
                  item("b", ItemKind::cache, 1)})};
    EXPECT_EQ(SafeCleanClassifier::safeBytes(huge), std::numeric_limits<std::int64_t>::max());
}

TEST(CleanupFigure, SafeThenReviewThenNothing)
{
    const auto empty = CleanupFigure::make({});
    EXPECT_EQ(empty, (CleanupFigure{"Nothing", "No junk found", 0, 0}));
    EXPECT_FALSE(empty.hasSafe());
    EXPECT_FALSE(empty.hasReview());

    // With nothing safe, the headline falls back to the size waiting for review, while safeBytes
    // stays 0. A caller must not read the shown value as an amount that can be cleaned
    // automatically.
    const auto review = CleanupFigure::make({category({item("big", ItemKind::largeFile, 5000)})});
    EXPECT_EQ(review.value, formattedBytes(5000));
    EXPECT_EQ(review.caption, "to review \u2014 nothing here is safe to clean automatically");
    EXPECT_EQ(review.safeBytes, 0);
    EXPECT_FALSE(review.hasSafe());
    EXPECT_TRUE(review.hasReview());

    const auto safe = CleanupFigure::make({category({item("c", ItemKind::cache, 1)})});
    EXPECT_EQ(safe, (CleanupFigure{formattedBytes(1), "of safe cleanup found", 1, 0}));
    EXPECT_TRUE(safe.hasSafe());
    // hasReview() is true here too, although the one item is safe. Of the three figures in this
    // test, just the empty one answers false to it.
    EXPECT_TRUE(safe.hasReview());
    EXPECT_EQ(CleanupFigure::liveCaption, "found so far");
}

// reclaimedBytes is a fixed 7, unlike any moved size used below, so the outcome test can tell the
// two fields apart.
CleanupResult result(std::int64_t removed, std::optional<std::int64_t> moved,
                     std::vector<std::string> errors)
{
    CleanupResult r;
    r.removedItemCount = removed;
    r.movedBytes = moved;
    r.reclaimedBytes = 7;
    r.errors = std::move(errors);
    return r;
}

TEST(TuneUp, OutcomeSentences)
{
    // movedBytes feeds the sentence and reclaimedBytes is passed along beside it, since files
    // moved to the Trash still take up space until it is emptied.
    auto o = TuneUp::outcome(result(1, 2'000'000, {}));
    EXPECT_EQ(o.summary, "Tune-up moved " + formattedBytes(2'000'000) +
                             " to Trash across 1 item. Empty Trash later to free that space.");
    EXPECT_EQ(o.itemCount, 1);
    EXPECT_EQ(o.movedBytes, 2'000'000);
    EXPECT_EQ(o.reclaimedBytes, 7);
    EXPECT_TRUE(o.removedItemIDs.empty());
    auto moved = result(2, 10, {});
    moved.removedItemIDs = V{"cache:/a", "cache:/b"};
    EXPECT_EQ(TuneUp::outcome(moved).removedItemIDs, (V{"cache:/a", "cache:/b"}));

    // An unknown moved size is worded as zero bytes, not left out. The two errors become a count
    // at the end of the summary, and their texts stay available in the outcome.
    o = TuneUp::outcome(result(3, std::nullopt, {"a", "b"}));
    EXPECT_EQ(o.summary, "Tune-up moved " + formattedBytes(0) +
                             " to Trash across 3 items. Empty Trash later to free that space. "
                             "2 items need review.");
    EXPECT_EQ(o.errors, (V{"a", "b"}));

    // What was gone already was not moved, and is no issue either.
    auto gone = result(3, 10, {});
    // The removed count includes items that were gone already, so 3 removed less 1 gone leaves "2
    // items" moved.
    gone.goneItemCount = 1;
    o = TuneUp::outcome(gone);
    EXPECT_EQ(o.summary, "Tune-up moved " + formattedBytes(10) +
                             " to Trash across 2 items. Empty Trash later to free that space. "
                             "1 item was already gone.");
    // Now 3 less 3 leaves nothing moved, and the sentence changes form. The 10 moved bytes still
    // in the result are not mentioned.
    gone.goneItemCount = 3;
    EXPECT_EQ(TuneUp::outcome(gone).summary,
              "Tune-up: nothing was moved to the Trash. 3 items were already gone.");

    // With no item removed, the 999 bytes are ignored: the item count decides the wording, not the
    // size.
    o = TuneUp::outcome(result(0, 999, {"a"}));
    EXPECT_EQ(o.summary, "Tune-up: nothing was moved to the Trash. 1 item need review.");
    EXPECT_TRUE(o.remediableItems.empty());
}

// Stands in for the real actions. It keeps the ids of each approved list, and the fail flag makes
// the next tune-up throw.
class RecordingActions : public HalvornActions {
public:
    std::vector<ScanItem> planTuneUp(std::stop_token) override { return {}; }
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>& approved,
                                     std::stop_token) override
    {
        // Recorded before the failure check, so a call that throws is still counted.
        calls.push_back(ids(approved));
        if (fail)
            throw PlainLanguageError("The Trash could not be reached.");
        QuickActionOutcome o;
        o.summary = "done";
        o.itemCount = static_cast<std::int64_t>(approved.size());
        return o;
    }
    QuickActionOutcome performSecurityCheck(std::stop_token) override { return {}; }

    std::vector<V> calls;
    bool fail = false;
};

TEST(TuneUp, RunFiltersAndPassesFailuresOn)
{
    RecordingActions actions;
    // Each item fails a different condition: "big" has a kind that is not safe, and "c" is a cache
    // that is not selected by default. The filtered list is empty, so run() answers by itself and
    // the actions are not called.
    const std::vector<ScanItem> onlyReview{item("big", ItemKind::largeFile, 10),
                                           item("c", ItemKind::cache, 1, false)};
    auto r = TuneUp::run(onlyReview, actions, {});
    EXPECT_EQ(r.finished.summary,
              "Tune-up: nothing to reclaim \u2014 your computer is already tidy.");
    EXPECT_EQ(r.finished.processedBytes(), 0);
    EXPECT_EQ(r.finished.itemCount, 0);
    EXPECT_TRUE(actions.calls.empty());

    // "big" is selected by default here, yet run() drops it because of its kind. An approved list
    // is thus filtered again and not taken as it comes.
    const std::vector<ScanItem> mixed{item("big", ItemKind::largeFile, 10),
                                      item("log", ItemKind::log, 1),
                                      item("tmp", ItemKind::temp, 1)};
    r = TuneUp::run(mixed, actions, {});
    EXPECT_EQ(r.finished.summary, "done");
    // Asserted, not just expected, because the next line reads the first call and would go out of
    // bounds without one.
    ASSERT_EQ(actions.calls.size(), 1u);
    EXPECT_EQ(actions.calls[0], (V{"log", "tmp"}));

    actions.fail = true;
    // The failure reaches the caller as the same exception type and is not turned into an outcome
    // with errors.
    EXPECT_THROW(TuneUp::run(mixed, actions, {}), PlainLanguageError);
    EXPECT_EQ(mixed.size(), 3u);
}

} // namespace
} // namespace varnelle
