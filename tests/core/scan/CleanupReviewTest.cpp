/*
 * Checks the text and state a user sees before confirming a clean. The CleanupReviewCopy tests
 * pass item lists to free-standing text builders and compare whole sentences, so a changed space
 * or a changed non-breaking space fails them. The CleanupReviewModel tests then drive a model
 * through checking, unchecking and confirming, and read back its titles, totals and alert. The
 * items come from the shared helpers, where the id also serves as display name and as the last
 * part of the path. The last test installs a hold-back rule before it reads what would be kept.
 */
#include "core/scan/CleanupReview.h"

#include "core/scan/CleanupReviewItems.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace varnelle {
namespace {

using namespace test;

// Serves both as a whole expected text and as a building block. When a selection mixes in items
// already in the Trash the wording differs ("The other selected files", "Their disk space"), so
// that case spells out its own sentence.
const std::string kTrash = "Selected files move to Trash and can be restored there. Disk space "
                           "is not freed until Trash is emptied separately.";

TEST(CleanupReviewCopyTest, DestinationAddsTheStartupAndUninstallSentencesAroundTheTrashOne)
{
    // The joining spaces belong to the outer sentences: this one ends with a space and the
    // uninstall one begins with a space. The Trash sentence can therefore also stand alone without
    // stray blanks.
    const std::string startup = "Selected startup settings will be disabled; you can enable them "
                                "again in Login Items. ";
    const std::string uninstall = " Uninstall moves only the app to the Trash. Its saved data — "
                                  "caches, preferences, support files — is kept.";
    EXPECT_EQ(CleanupReviewCopy::destination({item("a", 1)}), kTrash);
    // The application comes first in the list, yet the startup sentence leads the result. The
    // order of sentences is fixed by the text and does not follow the order of the items.
    EXPECT_EQ(CleanupReviewCopy::destination(
                  {item("a", 1, ItemKind::application), item("b", 1, ItemKind::loginItem)}),
              startup + kTrash + uninstall);
}

// The first line names up to three items and turns the rest into a count. Four items give "and 1
// more reviewed item" and five give "2 more reviewed items", so both singular and plural are
// covered. The second line sums the sizes: five times 600'000 is 3000000 bytes, shown as 3 MB with
// the exact figure in brackets.
TEST(CleanupReviewCopyTest, ConfirmationNamesThreeItemsAndCountsTheRest)
{
    struct Case {
        std::vector<ScanItem> items;
        std::string firstLine;
        std::string secondLine;
    };
    const Case cases[] = {
        {{item("A", 1000)}, "A", "1 item, 1\u00A0KB (1000\u00A0bytes)."},
        {{item("A", 1), item("B", 1), item("C", 1), item("D", 1)},
         "A, B, C and 1 more reviewed item",
         "4 items, 4\u00A0bytes (4\u00A0bytes)."},
        {{item("A", 600'000), item("B", 600'000), item("C", 600'000), item("D", 600'000),
          item("E", 600'000)},
         "A, B, C and 2 more reviewed items",
         "5 items, 3\u00A0MB (3000000\u00A0bytes)."},
    };
    // The destination sentence closes the message on a line of its own. None of these items is in
    // the Trash, a startup item or an application, so the plain Trash sentence is enough.
    for (const Case& c : cases)
        EXPECT_EQ(CleanupReviewCopy::confirmation(c.items),
                  c.firstLine + "\n" + c.secondLine + "\n" + kTrash);
}

// Items already in the Trash are deleted for good: the rows, the destination, the alert's
// title and message all say which, so nobody expects to restore them.
TEST(CleanupReviewCopyTest, ItemsAlreadyInTheTrashAreNamedAsDeletedForGood)
{
    const auto old = item("old.iso", 2'000'000, ItemKind::trash);
    const auto older = item("older.iso", 1'000'000, ItemKind::trash);
    const auto cache = item("fontconfig", 500'000);
    // The row has up to three parts: kind, size, and a warning that appears for an item of the
    // trash kind. The cache row below has no third part, because such an item can still be
    // restored.
    EXPECT_EQ(CleanupReviewCopy::rowDetail(old),
              "Trash · 2\u00A0MB (2000000\u00A0bytes) · Deleted for good");
    EXPECT_EQ(CleanupReviewCopy::rowDetail(cache), "Caches · 500\u00A0KB (500000\u00A0bytes)");

    EXPECT_EQ(CleanupReviewCopy::destination({old, older}),
              "Selected items are already in the Trash, so they are deleted for good and can't "
              "be restored. This frees their space now.");
    // One trash item beside one cache item makes the singular "1 item is", followed by a sentence
    // about the others. With trash items alone, as above, the text says instead that the space is
    // freed now.
    const std::string mixed = "1 item is already in the Trash, so it is deleted for good and "
                              "can't be restored. The other selected files move to Trash and can "
                              "be restored there. Their disk space is not freed until Trash is "
                              "emptied separately.";
    EXPECT_EQ(CleanupReviewCopy::destination({cache, old}), mixed);
    // The sizes add up across both fates: 500'000 plus 2'000'000 is 2500000 bytes, or 2.5 MB. The
    // extra line names just the item that cannot be restored.
    EXPECT_EQ(CleanupReviewCopy::confirmation({cache, old}),
              "fontconfig, old.iso\n2 items, 2.5\u00A0MB (2500000\u00A0bytes).\nDeleted for good: "
              "old.iso.\n" +
                  mixed);

    struct Case {
        std::vector<ScanItem> items;
        std::string title;
    };
    // The title depends on the mix: trash items alone are deleted, trash with ordinary files is
    // cleaned, ordinary files alone are moved. A startup item outranks these, so the last case
    // reads "Resolve" even though it also holds a trash item.
    const Case cases[] = {
        {{old, older}, "Delete selected items for good"},
        {{cache, old}, "Clean selected items"},
        {{cache}, "Move selected files to Trash"},
        {{old, item("login", 1, ItemKind::loginItem)}, "Resolve selected issues"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanupReviewModel(c.items, "t").actionTitle(), c.title);
}

TEST(CleanupReviewCopyTest, RowsNameTheFolderSoItemsOfOneNameCanBeToldApart)
{
    // The display name stays "ab" while the path changes, which leaves the folder as the one thing
    // that tells the rows apart.
    auto at = [](std::string path) {
        auto i = item("ab", 1);
        i.path = std::move(path);
        return i;
    };
    EXPECT_EQ(CleanupReviewCopy::location(at("/home/p/.cache/go-build/ab"), "/home/p"),
              "In ~/.cache/go-build");
    EXPECT_EQ(CleanupReviewCopy::location(at("/home/p/.cache/pip/ab"), "/home/p"),
              "In ~/.cache/pip");
    // A folder outside the given home is written in full; the tilde replaces just the home prefix.
    EXPECT_EQ(CleanupReviewCopy::location(at("/tmp/ab"), "/home/p"), "In /tmp");
    // This path has no folder part, so the row gets an empty text and not a misleading "In".
    EXPECT_EQ(CleanupReviewCopy::location(at("smappservice:mainApp"), "/home/p"), "");
}

TEST(CleanupReviewModelTest, KeepsOnlyRemovableItemsAllCheckedAndTotalsWhatIsChecked)
{
    // "locked" is not removable and is dropped on construction, which is why three items go in and
    // two come out.
    CleanupReviewModel model({item("a", 1'234'567), item("locked", 5, ItemKind::cache, false),
                              item("b", 10, ItemKind::loginItem)},
                             "Review selected items");
    ASSERT_EQ(model.items().size(), 2u);
    EXPECT_EQ(model.selected().size(), 2u);
    EXPECT_EQ(model.actionTitle(), "Resolve selected issues");
    EXPECT_EQ(model.alertTitle(), "Resolve selected issues?");

    // "b" is the one startup item. Unchecking it changes the title from "Resolve" to "Move"
    // further down, which shows that the title follows the checked items and not the offered ones.
    model.setChecked("b", false);
    model.setChecked("locked", true); // not offered, so it cannot be checked
    EXPECT_EQ(CleanupReviewCopy::total(model.selected()),
              "Selected: 1 item · 1.2\u00A0MB (1234567\u00A0bytes)");
    EXPECT_EQ(model.actionTitle(), "Move selected files to Trash");

    model.selectNone();
    EXPECT_FALSE(model.canContinue());
    EXPECT_EQ(CleanupReviewCopy::total(model.selected()),
              "Selected: 0 items · 0\u00A0bytes (0\u00A0bytes)");
    model.selectAll();
    // 1'234'567 plus 10. The 5 bytes of "locked" are missing from the sum, so selecting everything
    // does not bring back an item that was never offered.
    EXPECT_EQ(model.bytes(), 1'234'577);
}

TEST(CleanupReviewModelTest, TotalSaturatesInsteadOfOverflowing)
{
    // Adding these two sizes as plain signed integers would be undefined behaviour, so the model
    // has to stop at the largest value.
    CleanupReviewModel model({item("a", INT64_MAX), item("b", INT64_MAX)}, "t");
    EXPECT_EQ(model.bytes(), INT64_MAX);
}

TEST(CleanupReviewModelTest, CountsOnlyWhatTheCleanTakesAndSaysWhichCopyItKeeps)
{
    CleanupReviewModel model(reportCopies(), "Review selected items");
    // The spy must be attached before the rule is set, or the single signal expected from
    // setHoldBackRule would be missed.
    QSignalSpy changed(&model, &CleanupReviewModel::selectionChanged);
    model.setHoldBackRule(keepsDesktopReport());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.heldBack().size(), 1u);
    EXPECT_EQ(model.heldBack()[0].id, "desktop");
    EXPECT_EQ(model.heldBackNotes(), std::vector<std::string>{kKept});
    EXPECT_EQ(model.toClean().size(), 2u);
    // "downloads" with 1'000 and "c" with 10; the held-back "desktop" is checked but not counted.
    EXPECT_EQ(model.bytes(), 1'010);
    const std::string alert = model.alertMessage();
    EXPECT_TRUE(alert.starts_with("report.pdf, c\n2 items, ")) << alert;
    EXPECT_NE(alert.find("(1010\u00A0bytes)"), std::string::npos) << alert;
    EXPECT_TRUE(alert.ends_with(kTrash + "\n" + kKept)) << alert;
    // The confirmed list is every checked item: the clean itself keeps the copy and says so.
    std::vector<ScanItem> confirmed;
    QObject::connect(&model, &CleanupReviewModel::confirmed,
                     [&](const std::vector<ScanItem>& items) { confirmed = items; });

    // Unchecking one copy leaves nothing to keep back.
    model.setChecked("downloads", false);
    EXPECT_TRUE(model.heldBack().empty());
    EXPECT_TRUE(model.heldBackNotes().empty());
    // The same number as before but from other items: now "desktop" and "c" are taken, since the
    // rule no longer finds both copies checked.
    EXPECT_EQ(model.bytes(), 1'010);

    // Only the kept copy checked with its twin: Continue would take just the twin.
    model.setChecked("downloads", true);
    model.setChecked("c", false);
    EXPECT_EQ(model.toClean().size(), 1u);
    EXPECT_TRUE(model.canContinue());
    model.confirm();
    // Two items are confirmed although toClean() holds one: confirm() hands over the checked list,
    // held-back copy included.
    EXPECT_EQ(confirmed.size(), 2u);
}

} // namespace
} // namespace varnelle
