/*
 * Checks three layers that stand between a list of scanned items and the callback that receives
 * them: the wording functions, the selection model and the sheet. The wording and model tests call
 * the code directly, while the sheet tests drive it with clicks, keys and its alert. In the sheet,
 * row clicks change the model, askToConfirm opens an alert describing the current selection, and
 * the alert's action hides the sheet before the callback runs. With a hold-back rule set, totals
 * and alert text cover only what the clean takes, while the model's confirmed signal still carries
 * every checked item.
 */
#include "ui/sheets/CleanupReview.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/controls/ThemedButton.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace varnelle {
namespace {

// The id also serves as display name and as the last part of the path, so expected texts can be
// read straight off the ids. Tests that need twins or another folder overwrite those fields
// afterwards.
ScanItem item(std::string id, std::int64_t bytes, ItemKind kind = ItemKind::cache,
              bool removable = true)
{
    ScanItem i;
    i.id = id;
    i.path = "/home/p/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.kind = kind;
    i.isRemovable = removable;
    return i;
}

// Shared by the destination, confirmation and alert checks, which put it between other sentences.
// It has no space or newline at either end, so each expected text supplies its own separators.
const std::string kTrash = "Selected files move to Trash and can be restored there. Disk space "
                           "is not freed until Trash is emptied separately.";

TEST(CleanupReviewCopyTest, DestinationAddsTheStartupAndUninstallSentencesAroundTheTrashOne)
{
    const std::string startup = "Selected startup settings will be disabled; you can enable them "
                                "again in Login Items. ";
    const std::string uninstall = " Uninstall moves only the app to the Trash. Its saved data — "
                                  "caches, preferences, support files — is kept.";
    EXPECT_EQ(CleanupReviewCopy::destination({item("a", 1)}), kTrash);
    // The login item comes second in the list but its sentence comes first, so the order of the
    // sentences does not follow the order of the items.
    EXPECT_EQ(CleanupReviewCopy::destination(
                  {item("a", 1, ItemKind::application), item("b", 1, ItemKind::loginItem)}),
              startup + kTrash + uninstall);
}

TEST(CleanupReviewCopyTest, ConfirmationNamesThreeItemsAndCountsTheRest)
{
    struct Case {
        std::vector<ScanItem> items;
        std::string firstLine;
        std::string secondLine;
    };
    // Four items leave one unnamed and need the singular "item"; five leave two and need the
    // plural. Sizes use decimal units: 5 × 600'000 = 3'000'000 bytes reads as 3 MB.
    const Case cases[] = {
        {{item("A", 1000)}, "A", "1 item, 1 KB (1000 bytes)."},
        {{item("A", 1), item("B", 1), item("C", 1), item("D", 1)},
         "A, B, C and 1 more reviewed item",
         "4 items, 4 bytes (4 bytes)."},
        {{item("A", 600'000), item("B", 600'000), item("C", 600'000), item("D", 600'000),
          item("E", 600'000)},
         "A, B, C and 2 more reviewed items",
         "5 items, 3 MB (3000000 bytes)."},
    };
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
    // The third part appears only for an item already in the Trash; the cache row below stops
    // after its size.
    EXPECT_EQ(CleanupReviewCopy::rowDetail(old), "Trash · 2 MB (2000000 bytes) · Deleted for good");
    EXPECT_EQ(CleanupReviewCopy::rowDetail(cache), "Caches · 500 KB (500000 bytes)");

    EXPECT_EQ(CleanupReviewCopy::destination({old, older}),
              "Selected items are already in the Trash, so they are deleted for good and can't "
              "be restored. This frees their space now.");
    // This differs from kTrash because only part of the selection waits for the Trash to be
    // emptied: "other" and "Their" limit that sentence to the files that are moved there now.
    const std::string mixed = "1 item is already in the Trash, so it is deleted for good and "
                              "can't be restored. The other selected files move to Trash and can "
                              "be restored there. Their disk space is not freed until Trash is "
                              "emptied separately.";
    EXPECT_EQ(CleanupReviewCopy::destination({cache, old}), mixed);
    // A mixed selection gets an extra line naming the items that can't be restored, between the
    // total and the destination. The total covers both kinds: 500'000 + 2'000'000 = 2'500'000
    // bytes.
    EXPECT_EQ(CleanupReviewCopy::confirmation({cache, old}),
              "fontconfig, old.iso\n2 items, 2.5 MB (2500000 bytes).\nDeleted for good: "
              "old.iso.\n" +
                  mixed);

    struct Case {
        std::vector<ScanItem> items;
        std::string title;
    };
    // The last case shows precedence: a login item makes the title "Resolve selected issues" even
    // beside an item that would be deleted for good.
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
    // Id and display name stay the same for each path, so the folder is the only thing that can
    // tell the results apart.
    auto at = [](std::string path) {
        auto i = item("ab", 1);
        i.path = std::move(path);
        return i;
    };
    // The home folder is passed in, so the "~" shortening does not depend on the machine that runs
    // the test.
    EXPECT_EQ(CleanupReviewCopy::location(at("/home/p/.cache/go-build/ab"), "/home/p"),
              "In ~/.cache/go-build");
    EXPECT_EQ(CleanupReviewCopy::location(at("/home/p/.cache/pip/ab"), "/home/p"),
              "In ~/.cache/pip");
    EXPECT_EQ(CleanupReviewCopy::location(at("/tmp/ab"), "/home/p"), "In /tmp");
    // A login item's identifier is not a file path and has no folder to name, so the result is
    // empty.
    EXPECT_EQ(CleanupReviewCopy::location(at("smappservice:mainApp"), "/home/p"), "");
}

TEST(CleanupReviewModelTest, KeepsOnlyRemovableItemsAllCheckedAndTotalsWhatIsChecked)
{
    // The locked item is dropped on construction, which is why two of the three remain, both
    // checked from the start.
    CleanupReviewModel model({item("a", 1'234'567), item("locked", 5, ItemKind::cache, false),
                              item("b", 10, ItemKind::loginItem)},
                             "Review selected items");
    ASSERT_EQ(model.items().size(), 2u);
    EXPECT_EQ(model.selected().size(), 2u);
    EXPECT_EQ(model.actionTitle(), "Resolve selected issues");
    EXPECT_EQ(model.alertTitle(), "Resolve selected issues?");

    model.setChecked("b", false);
    model.setChecked("locked", true); // not offered, so it cannot be checked
    EXPECT_EQ(CleanupReviewCopy::total(model.selected()),
              "Selected: 1 item · 1.2 MB (1234567 bytes)");
    // The title follows what is checked, not what is offered: with the login item unchecked, only
    // the cache item decides it.
    EXPECT_EQ(model.actionTitle(), "Move selected files to Trash");

    model.selectNone();
    EXPECT_FALSE(model.canContinue());
    EXPECT_EQ(CleanupReviewCopy::total(model.selected()), "Selected: 0 items · 0 bytes (0 bytes)");
    model.selectAll();
    // 1'234'567 + 10; the locked item's 5 bytes are missing because selectAll reaches only the
    // offered items.
    EXPECT_EQ(model.bytes(), 1'234'577);
}

TEST(CleanupReviewModelTest, TotalSaturatesInsteadOfOverflowing)
{
    // Adding these two as signed 64-bit numbers would be undefined behaviour, so the sum has to be
    // capped before the addition overflows.
    CleanupReviewModel model({item("a", INT64_MAX), item("b", INT64_MAX)}, "t");
    EXPECT_EQ(model.bytes(), INT64_MAX);
}

// The sheet hands back what it was shown and the person checked, even when the caller's list
// changes (or goes away) while the sheet is open.
TEST(CleanupReviewSheetTest, HandsBackItsOwnCopyOfTheCheckedItemsOnceAfterClosing)
{
    test::UiHarness ui;
    ui.root->show();
    // Held by pointer so that the test can destroy the list while the sheet is still open.
    auto callerList = std::make_unique<std::vector<ScanItem>>(std::vector<ScanItem>{
        item("a", 100), item("b", 200), item("c", 300), item("x", 9, ItemKind::cache, false)});
    std::vector<std::vector<ScanItem>> handedBack;
    bool sheetWasHiddenWhenCalled = false;
    // Declared before construction because the callback captures it by reference; it is assigned
    // by the time the callback reads it.
    CleanupReviewSheet* sheet = nullptr;
    sheet = new CleanupReviewSheet(
        ui.root.get(), *callerList, QStringLiteral("Review selected items"),
        [&](const std::vector<ScanItem>& items) {
            handedBack.push_back(items);
            sheetWasHiddenWhenCalled = !sheet->isVisible();
        },
        &ui.driver);
    sheet->open();

    // The caller rewrites and then drops its list while the sheet is open.
    (*callerList)[0].path = "/etc/passwd";
    (*callerList)[1].isRemovable = false;
    // Growing the vector may move its elements, so a sheet that kept references into it would
    // already be left dangling here, before the list is freed.
    callerList->push_back(item("late", 1));
    callerList.reset();

    QTest::mouseClick(sheet->row("c"), Qt::LeftButton); // uncheck c
    EXPECT_EQ(sheet->totalText(), QStringLiteral("Selected: 2 items · 300 bytes (300 bytes)"));

    sheet->askToConfirm();
    ASSERT_NE(sheet->alert(), nullptr);
    EXPECT_EQ(sheet->alert()->content().title, QStringLiteral("Move selected files to Trash?"));
    EXPECT_EQ(sheet->alert()->content().text,
              QStringLiteral("2 items, 300 bytes (300 bytes). Selected files move to Trash and "
                             "can be restored there. Disk space is not freed until Trash is "
                             "emptied separately."));
    // The names travel as a separate list, so the alert's text starts at the count, unlike the
    // confirmation text, which opens with the names.
    EXPECT_EQ(sheet->alert()->content().items, (std::vector<QString>{"a", "b"}));
    // Cancelling the alert keeps the sheet and its selection.
    sheet->alert()->button(ConfirmationSheet::Role::cancel)->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(handedBack.empty());
    EXPECT_FALSE(sheet->model()->isChecked("c"));

    sheet->askToConfirm();
    QAbstractButton* act = sheet->alert()->button(ConfirmationSheet::Role::action);
    ASSERT_NE(act, nullptr);
    act->click();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_TRUE(sheetWasHiddenWhenCalled);
    ASSERT_EQ(handedBack[0].size(), 2u);
    // The expected items are built afresh with the values from before the caller's rewrite, such
    // as the path /home/p/a.
    EXPECT_EQ(handedBack[0][0], item("a", 100));
    EXPECT_EQ(handedBack[0][1], item("b", 200));

    sheet->model()->confirm(); // a second confirmation hands nothing back
    EXPECT_EQ(handedBack.size(), 1u);
    // The sheet outlives its own closing, which the calls to its model above rely on. Deleting it
    // here also takes it off its parent's list of children, so the root does not delete it again.
    delete sheet;
}

TEST(CleanupReviewSheetTest, ContinueIsDisabledWithNothingCheckedAndSelectAllKeyChecksAgain)
{
    test::UiHarness ui;
    ui.root->show();
    int confirmed = 0;
    // Declared after the harness, so it is destroyed first; otherwise its parent would try to
    // delete an object on the stack.
    CleanupReviewSheet sheet(
        ui.root.get(), {item("a", 1), item("b", 2)}, QStringLiteral("Review"),
        [&](const std::vector<ScanItem>&) { ++confirmed; }, &ui.driver);
    sheet.show();
    sheet.model()->selectNone();
    EXPECT_FALSE(sheet.continueButton()->isEnabled());
    EXPECT_FALSE(sheet.row("a")->isChecked());
    // Called directly, past the disabled button, to show that the sheet itself refuses to open an
    // alert for an empty selection.
    sheet.askToConfirm();
    EXPECT_EQ(sheet.alert(), nullptr);

    QTest::keyClick(&sheet, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(sheet.row("a")->isChecked());
    EXPECT_TRUE(sheet.continueButton()->isEnabled());

    QTest::keyClick(&sheet, Qt::Key_Escape); // Cancel: closes without calling anything
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(confirmed, 0);
}

// The rule names, for the checked items, the copies the clean would keep: here "report.pdf"
// on the Desktop while its twin in Downloads is checked too.
CleanupReviewModel::HoldBackRule keepsDesktopReport()
{
    // Returns positions in the list it is given, not ids. For downloads, desktop and c that is
    // {1}; without downloads it is empty. The rule captures nothing, so it can outlive this
    // function.
    return [](const std::vector<ScanItem>& items) {
        std::vector<std::size_t> held;
        const auto has = [&](std::string_view id) {
            return std::ranges::any_of(items, [&](const ScanItem& i) { return i.id == id; });
        };
        if (has("downloads") && has("desktop"))
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].id == "desktop")
                    held.push_back(i);
        return held;
    };
}

std::vector<ScanItem> reportCopies()
{
    auto downloads = item("downloads", 1'000, ItemKind::duplicate);
    auto desktop = item("desktop", 1'000, ItemKind::duplicate);
    // One display name for both copies, so only the id tells which is kept. All three items come
    // to 2010 bytes, of which 1010 remain once a copy is held back.
    downloads.displayName = desktop.displayName = "report.pdf";
    return {downloads, desktop, item("c", 10)};
}

const std::string kKept = "report.pdf: Every other copy of this file was selected too, so this "
                          "one was kept: a clean never takes your last copy.";

TEST(CleanupReviewModelTest, CountsOnlyWhatTheCleanTakesAndSaysWhichCopyItKeeps)
{
    CleanupReviewModel model(reportCopies(), "Review selected items");
    // Attached before the rule is set, to show that setting a rule alone announces a change once,
    // though no check mark moved.
    QSignalSpy changed(&model, &CleanupReviewModel::selectionChanged);
    model.setHoldBackRule(keepsDesktopReport());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.heldBack().size(), 1u);
    EXPECT_EQ(model.heldBack()[0].id, "desktop");
    EXPECT_EQ(model.heldBackNotes(), std::vector<std::string>{kKept});
    EXPECT_EQ(model.toClean().size(), 2u);
    EXPECT_EQ(model.bytes(), 1'010);
    const std::string alert = model.alertMessage();
    EXPECT_TRUE(alert.starts_with("report.pdf, c\n2 items, ")) << alert;
    EXPECT_NE(alert.find("(1010 bytes)"), std::string::npos) << alert;
    EXPECT_TRUE(alert.ends_with(kTrash + "\n" + kKept)) << alert;
    // The confirmed list is every checked item: the clean itself keeps the copy and says so.
    std::vector<ScanItem> confirmed;
    QObject::connect(&model, &CleanupReviewModel::confirmed,
                     [&](const std::vector<ScanItem>& items) { confirmed = items; });

    // Unchecking one copy leaves nothing to keep back.
    model.setChecked("downloads", false);
    EXPECT_TRUE(model.heldBack().empty());
    EXPECT_TRUE(model.heldBackNotes().empty());
    // The same number as before for another reason: it is now the desktop copy's 1'000 plus c's
    // 10, where earlier it was the downloads copy's.
    EXPECT_EQ(model.bytes(), 1'010);

    // Only the kept copy checked with its twin: Continue would take just the twin.
    model.setChecked("downloads", true);
    model.setChecked("c", false);
    EXPECT_EQ(model.toClean().size(), 1u);
    EXPECT_TRUE(model.canContinue());
    model.confirm();
    // Two items are confirmed although toClean holds one, because the kept copy is still part of
    // the confirmed list.
    EXPECT_EQ(confirmed.size(), 2u);
}

TEST(CleanupReviewSheetTest, SaysBeforeConfirmingWhichCopyTheCleanKeeps)
{
    test::UiHarness ui;
    ui.root->show();
    CleanupReviewSheet sheet(
        ui.root.get(), reportCopies(), QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
    // Shown before the note is examined, since a child of a hidden window reports itself as not
    // visible whatever its own state.
    sheet.show();
    auto* note = sheet.findChild<QWidget*>(QStringLiteral("cleanup.review.heldBack"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    sheet.setHoldBackRule(keepsDesktopReport());
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(sheet.heldBackText(), QString::fromStdString(kKept));
    // The row of the copy that stays says so.
    EXPECT_TRUE(sheet.row("desktop")->isKept());
    EXPECT_FALSE(sheet.row("downloads")->isKept());
    EXPECT_TRUE(sheet.totalText().startsWith(QStringLiteral("Selected: 2 items · ")));
    // 1'000 for the downloads copy plus 10 for c; the desktop copy is checked but not counted.
    EXPECT_TRUE(sheet.totalText().endsWith(QStringLiteral("(1010 bytes)")));
    sheet.askToConfirm();
    ASSERT_NE(sheet.alert(), nullptr);
    EXPECT_TRUE(sheet.alert()->content().text.endsWith(QString::fromStdString(kKept)));
    EXPECT_EQ(sheet.alert()->content().items, (std::vector<QString>{"report.pdf", "c"}));
    sheet.alert()->button(ConfirmationSheet::Role::cancel)->click();

    // This leaves the desktop copy checked without its twin, so the rule holds nothing back and
    // the note and the row's mark both go.
    QTest::mouseClick(sheet.row("downloads"), Qt::LeftButton);
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(sheet.heldBackText().isEmpty());
    EXPECT_FALSE(sheet.row("desktop")->isKept());
}

} // namespace
} // namespace varnelle
