#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include "core/scan/CleanupReviewItems.h"

#include "UiTestSupport.h"
#include "common/TestSupport.h"

#include <QAbstractScrollArea>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

namespace varnelle {
namespace {

using namespace test;

// The sheet hands back what it was shown and the person checked, even when the caller's list
// changes (or goes away) while the sheet is open.
TEST(CleanupReviewSheetTest, HandsBackItsOwnCopyOfTheCheckedItemsOnceAfterClosing)
{
    test::UiHarness ui;
    ui.root->show();
    auto callerList = std::make_unique<std::vector<ScanItem>>(std::vector<ScanItem>{
        item("a", 100), item("b", 200), item("c", 300), item("x", 9, ItemKind::cache, false)});
    std::vector<std::vector<ScanItem>> handedBack;
    bool sheetWasHiddenWhenCalled = false;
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
    callerList->push_back(item("late", 1));
    callerList.reset();

    QTest::mouseClick(sheet->row("c"), Qt::LeftButton); // uncheck c
    EXPECT_EQ(sheet->totalText(),
              QStringLiteral("Selected: 2 items · 300\u00A0bytes (300\u00A0bytes)"));

    sheet->askToConfirm();
    ASSERT_NE(sheet->alert(), nullptr);
    EXPECT_EQ(sheet->alert()->content().title, QStringLiteral("Move selected files to Trash?"));
    EXPECT_EQ(
        sheet->alert()->content().text,
        QStringLiteral("2 items, 300\u00A0bytes (300\u00A0bytes). Selected files move to Trash and "
                       "can be restored there. Disk space is not freed until Trash is "
                       "emptied separately."));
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
    EXPECT_EQ(handedBack[0][0], item("a", 100));
    EXPECT_EQ(handedBack[0][1], item("b", 200));

    sheet->model()->confirm(); // a second confirmation hands nothing back
    EXPECT_EQ(handedBack.size(), 1u);
    delete sheet;
}

TEST(CleanupReviewSheetTest, ContinueIsDisabledWithNothingCheckedAndSelectAllKeyChecksAgain)
{
    test::UiHarness ui;
    ui.root->show();
    int confirmed = 0;
    CleanupReviewSheet sheet(
        ui.root.get(), {item("a", 1), item("b", 2)}, QStringLiteral("Review"),
        [&](const std::vector<ScanItem>&) { ++confirmed; }, &ui.driver);
    sheet.show();
    sheet.model()->selectNone();
    EXPECT_FALSE(sheet.continueButton()->isEnabled());
    EXPECT_FALSE(sheet.row("a")->isChecked());
    sheet.askToConfirm();
    EXPECT_EQ(sheet.alert(), nullptr);

    QTest::keyClick(&sheet, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(sheet.row("a")->isChecked());
    EXPECT_TRUE(sheet.continueButton()->isEnabled());

    QTest::keyClick(&sheet, Qt::Key_Escape); // Cancel: closes without calling anything
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(confirmed, 0);
}

TEST(CleanupReviewSheetTest, SaysBeforeConfirmingWhichCopyTheCleanKeeps)
{
    test::UiHarness ui;
    ui.root->show();
    CleanupReviewSheet sheet(
        ui.root.get(), reportCopies(), QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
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
    EXPECT_TRUE(sheet.totalText().endsWith(QStringLiteral("(1010\u00A0bytes)")));
    sheet.askToConfirm();
    ASSERT_NE(sheet.alert(), nullptr);
    EXPECT_TRUE(sheet.alert()->content().text.endsWith(QString::fromStdString(kKept)));
    EXPECT_EQ(sheet.alert()->content().items, (std::vector<QString>{"report.pdf", "c"}));
    sheet.alert()->button(ConfirmationSheet::Role::cancel)->click();

    QTest::mouseClick(sheet.row("downloads"), Qt::LeftButton);
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(sheet.heldBackText().isEmpty());
    EXPECT_FALSE(sheet.row("desktop")->isKept());
}

// An item's detail is a sentence: at the sheet's narrowest it wraps onto as many lines as it
// takes, and the row is tall enough for all of them, never cut mid-word.
TEST(CleanupReviewSheetTest, ALongDetailWrapsWholeAtTheNarrowestSheet)
{
    test::UiHarness ui;
    ui.root->show();
    auto temp = item("left-behind", 8000, ItemKind::temp);
    temp.detail = "Left in your computer's temporary folder and untouched for hours. Nothing but "
                  "a restart ever clears these.";
    auto plain = item("plain", 8000, ItemKind::temp);
    plain.detail = "Short.";
    CleanupReviewSheet sheet(
        ui.root.get(), {temp, plain}, QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
    sheet.resize(sheet.minimumSize());
    sheet.show();
    auto* longRow = sheet.row("left-behind");
    auto* shortRow = sheet.row("plain");
    ASSERT_TRUE(longRow && shortRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return longRow->width() > 0 && longRow->isVisible(); }));
    const double textWidth = longRow->width() - 12 - 16 - 10 - 12;
    const QFontMetricsF caption(AppFont::caption());
    ASSERT_GT(caption.horizontalAdvance(QString::fromStdString(*temp.detail)), textWidth)
        << "the sentence must be longer than one line for this to show anything";
    const auto wrapped = [&](const ScanItem& item) {
        return PaintKit::wrappedTextHeight(QString::fromStdString(*item.detail),
                                           AppFont::caption(), textWidth);
    };
    EXPECT_GE(wrapped(temp), 2 * caption.height() - 1) << "the sentence takes two lines or more";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return longRow->height() - shortRow->height() >= wrapped(temp) - wrapped(plain) - 1;
    })) << longRow->height() << " against " << shortRow->height() << " for "
        << wrapped(temp) << " against " << wrapped(plain);
    EXPECT_EQ(longRow->height(), longRow->heightForWidth(longRow->width()));
}

// A row's detail is a sentence: in a sheet too narrow for it on one line it wraps at whole
// words and the row grows to hold every line, never cut in the middle or at its end.
TEST(CleanupReviewSheetTest, ARowsSentenceWrapsWhole)
{
    test::UiHarness ui;
    ui.root->show();
    ScanItem app = item("frob", 200'000, ItemKind::application);
    app.detail = "Update from the vendor\u2019s website \u00B7 Its launcher, "
                 "frobnicator.desktop, goes to the Trash with it";
    auto* sheet = new CleanupReviewSheet(
        ui.root.get(), {app}, QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
    sheet->open();
    QWidget* row = sheet->row("frob");
    ASSERT_NE(row, nullptr);
    const int oneLine = row->heightForWidth(4000);
    EXPECT_GT(row->heightForWidth(260), oneLine) << "two lines of sentence at a narrow width";
    ASSERT_TRUE(spinUntil(
        [&] { return row->width() > 0 && row->height() >= row->heightForWidth(row->width()); }));
}

// The sheet's title is the heading of what follows it for assistive technology.
TEST(CleanupReviewSheetTest, TheTitleSpeaksAsAHeading)
{
    test::UiHarness ui;
    CleanupReviewSheet sheet(
        ui.root.get(), {item("a", 100)}, QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
    auto* title = sheet.findChild<ThemedText*>(QStringLiteral("cleanup.review.title"));
    ASSERT_NE(title, nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Heading);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Review selected items"));
}

// Tab stops only where something can be done, each one named: the list that scrolls the rows
// is not a stop of its own.
TEST(CleanupReviewSheetTest, EveryTabStopIsANamedControl)
{
    test::UiHarness ui;
    CleanupReviewSheet sheet(
        ui.root.get(), {item("a", 100), item("b", 200)}, QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
    for (QWidget* w : sheet.findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        SCOPED_TRACE(w->metaObject()->className());
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(spoken, nullptr);
        EXPECT_FALSE(spoken->text(QAccessible::Name).isEmpty());
        EXPECT_NE(spoken->role(), QAccessible::Client);
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(w), nullptr);
    }
}

// Tab round a long review, both ways and wrapping at the ends: every stop it reaches is on
// screen, the rows the list had scrolled away included.
TEST(CleanupReviewSheetTest, EveryStopTabReachesIsInSight)
{
    test::UiHarness ui;
    ui.root->show();
    std::vector<ScanItem> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(item("item" + std::to_string(i), 1000 + i));
    CleanupReviewSheet sheet(
        ui.root.get(), items, QStringLiteral("Review selected items"),
        [](const std::vector<ScanItem>&) {}, &ui.driver);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isActiveWindow(); }, 5000));
    const auto inSight = [&](QWidget* w) {
        for (QWidget* p = w->parentWidget(); p && p != &sheet; p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
                const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                if (!area->viewport()->rect().contains(at))
                    return false;
            }
        return true;
    };
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        for (int step = 0; step < 100; ++step) {
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            QTest::keyClick(now, key);
            QWidget* next = QApplication::focusWidget();
            ASSERT_NE(next, nullptr);
            EXPECT_TRUE(inSight(next)) << next->accessibleName().toStdString();
        }
    }
}

} // namespace
} // namespace varnelle
