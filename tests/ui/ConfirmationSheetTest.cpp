// The one confirmation every question uses: what it lists, how it is laid out and how its
// buttons answer.

#include "ui/sheets/ConfirmationSheet.h"
#include "ui/text/ThemedText.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace varnelle;

namespace {

// Collects the text of each ThemedText below root with this object name, in the order findChildren
// returns them, so a comparison checks order as well as content. It gives an empty list when
// nothing carries the name, which makes a misspelt name fail against a list that is not empty.
QStringList texts(const QWidget& root, const QString& name)
{
    QStringList out;
    for (auto* text : root.findChildren<ThemedText*>(name))
        out << text->text();
    return out;
}

} // namespace

// Up to three names are listed in full; from four on, the first three are followed by one line
// that counts the rest, so 12 names give three lines and "and 9 more".
TEST(ConfirmationSheetTest, ListsAFewNamesThenHowManyMore)
{
    const auto names = [](int n) {
        std::vector<QString> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(QStringLiteral("item %1").arg(i));
        return out;
    };
    EXPECT_EQ(ConfirmationSheet::listedNames({}), QStringList());
    EXPECT_EQ(ConfirmationSheet::listedNames(names(1)), QStringList({"item 1"}));
    EXPECT_EQ(ConfirmationSheet::listedNames(names(3)),
              QStringList({"item 1", "item 2", "item 3"}));
    // Four is the edge case: the last name is counted rather than listed, although its line would
    // take no more room than "and 1 more".
    EXPECT_EQ(ConfirmationSheet::listedNames(names(4)),
              QStringList({"item 1", "item 2", "item 3", "and 1 more"}));
    EXPECT_EQ(ConfirmationSheet::listedNames(names(12)),
              QStringList({"item 1", "item 2", "item 3", "and 9 more"}));
}

// A reader that reads the question as it opens hears its sentence with the names it lists, in
// one text (words standing alone in ones and twos, as names on their lines do, are left out of
// what a reader reads of a dialog); the lines are not read a second time.
TEST(ConfirmationSheetTest, TheSpokenTextNamesWhatTheQuestionIsAbout)
{
    // Nine names leave 9 - 3 = 6 to be counted after the first three, in the spoken sentence and
    // in the lines alike.
    const std::vector<QString> nine = {QStringLiteral("example-viewer"),
                                       QStringLiteral("slow-sample"),
                                       QStringLiteral("Trash"),
                                       QStringLiteral("d"),
                                       QStringLiteral("e"),
                                       QStringLiteral("f"),
                                       QStringLiteral("g"),
                                       QStringLiteral("h"),
                                       QStringLiteral("i")};
    test::UiHarness ui;
    ui.root->show();
    ConfirmationSheet::Content content;
    content.title = QStringLiteral("Move selected files to Trash?");
    content.text = QStringLiteral("Disk space is not freed until Trash is emptied separately.");
    content.items = nine;
    content.buttons = {{QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}},
                       {QStringLiteral("Move selected files to Trash"),
                        ConfirmationSheet::Role::action,
                        nullptr,
                        {}}};
    // Gathers the accessible names of the texts that are reported as neither invisible nor
    // offscreen. The item lines are ThemedTexts too, so the expected lists below hold only if
    // those lines are kept out by their state.
    const auto read = [](const ConfirmationSheet& sheet) {
        QStringList out;
        for (auto* text : sheet.findChildren<ThemedText*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(text);
            if (!a->state().invisible && !a->state().offscreen)
                out << a->text(QAccessible::Name);
        }
        return out;
    };
    // Declared after ui, so it is destroyed first and leaves its parent in time. A sheet on the
    // stack that was still a child when the root went would be deleted a second time.
    ConfirmationSheet sheet(ui.root.get(), content);
    // Has to come before read, which skips whatever is reported as invisible.
    sheet.show();
    EXPECT_EQ(read(sheet),
              QStringList({content.title, content.text + QStringLiteral(" example-viewer, "
                                                                        "slow-sample, Trash and "
                                                                        "6 more.")}));
    // One name alone is said after the sentence too.
    content.items = {QStringLiteral("pip")};
    // The changed content goes to a second sheet; the first keeps its nine names, which the last
    // check of this test relies on.
    ConfirmationSheet one(ui.root.get(), content);
    one.show();
    EXPECT_EQ(read(one), QStringList({content.title, content.text + QStringLiteral(" pip.")}));
    // On screen the names still stand one a line.
    EXPECT_EQ(
        texts(sheet, QStringLiteral("confirmation.item")),
        QStringList({QStringLiteral("\u2022 example-viewer"), QStringLiteral("\u2022 slow-sample"),
                     QStringLiteral("\u2022 Trash"), QStringLiteral("and 6 more")}));
}

TEST(ConfirmationSheetTest, DrawsItsPartsWithRoomAroundThemAsPlainText)
{
    test::UiHarness ui;
    ui.root->show();
    ConfirmationSheet::Content content;
    content.title = QStringLiteral("Empty Trash?");
    content.text = QStringLiteral("<b>Everything</b> in the Trash is deleted for good.");
    // Five names give three lines and "and 2 more". The first holds markup, as the text above
    // does, so both ways in for outside text are covered.
    content.items = {QStringLiteral("<i>report</i>.pdf"), QStringLiteral("b"), QStringLiteral("c"),
                     QStringLiteral("d"), QStringLiteral("e")};
    content.buttons = {
        {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}},
        {QStringLiteral("Empty Trash"), ConfirmationSheet::Role::action, nullptr, {}}};
    ConfirmationSheet sheet(ui.root.get(), content);
    sheet.show();

    EXPECT_EQ(texts(sheet, QStringLiteral("confirmation.title")), QStringList({"Empty Trash?"}));
    EXPECT_EQ(texts(sheet, QStringLiteral("confirmation.text")), QStringList({content.text}))
        << "outside text is kept as it is, never read as markup";
    EXPECT_EQ(texts(sheet, QStringLiteral("confirmation.item")),
              QStringList({"\u2022 <i>report</i>.pdf", "\u2022 b", "\u2022 c", "and 2 more"}));

    // Every part stands inside the margins, one under the other, and every button shows its
    // whole title.
    const QRect inside = sheet.rect().marginsRemoved(QMargins(24, 24, 24, 24));
    // Carries the lower edge of the last text from this loop into the one over the buttons.
    int previousBottom = 0;
    for (QWidget* part : sheet.findChildren<ThemedText*>()) {
        // Maps the position to the sheet's own coordinates, because a part may sit inside a nested
        // widget where its pos() would mean something else.
        const QRect r(part->mapTo(&sheet, QPoint()), part->size());
        EXPECT_TRUE(inside.contains(r)) << part->objectName().toStdString();
        // QRect::bottom() is top + height - 1, the last row covered: a part at 24 with a height of
        // 20 ends at 43, and one right below it starts at 44. The check also relies on
        // findChildren giving the texts from top to bottom.
        EXPECT_GE(r.top(), previousBottom);
        previousBottom = r.bottom();
    }
    for (const QString& title : {QStringLiteral("Cancel"), QStringLiteral("Empty Trash")}) {
        auto* button = sheet.button(title);
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->width(), button->sizeHint().width()) << title.toStdString();
        const QRect r(button->mapTo(&sheet, QPoint()), button->size());
        EXPECT_TRUE(inside.contains(r)) << title.toStdString();
        // previousBottom is not moved on here, so each button is compared with the last text and
        // the two may share a row.
        EXPECT_GT(r.top(), previousBottom);
    }
    // A floor of 96 pixels, 48 of them the top and bottom margins checked above.
    EXPECT_GE(sheet.height(), 24 + 24 + 3 * 16);
}

TEST(ConfirmationSheetTest, AButtonClosesTheSheetFirstThenActsOnceAndEscapeCancels)
{
    test::UiHarness ui;
    ui.root->show();
    std::vector<std::string> calls;
    const auto make = [&] {
        ConfirmationSheet::Content content;
        content.title = QStringLiteral("Quit Firefox?");
        // The button's callback is written before the sheet exists, so it shares a holder that is
        // filled after construction. A plain QPointer captured by value here would stay null, and
        // the callback could not tell whether the sheet was still up.
        auto current = std::make_shared<QPointer<ConfirmationSheet>>();
        content.buttons = {
            {QStringLiteral("Cancel"),
             ConfirmationSheet::Role::cancel,
             [&] { calls.push_back("cancel"); },
             {}},
            {QStringLiteral("Force Quit"),
             ConfirmationSheet::Role::alternative,
             [&] { calls.push_back("force"); },
             {}},
            {QStringLiteral("Quit"),
             ConfirmationSheet::Role::action,
             [&calls, current] {
                 // Records whether the sheet was still visible when the action ran; a plain "quit"
                 // means it had been hidden or was gone by then.
                 calls.push_back(*current && (*current)->isVisible() ? "quit while shown" : "quit");
             },
             {}},
        };
        auto* sheet = new ConfirmationSheet(ui.root.get(), content);
        *current = sheet;
        // Qt defers this deletion, so the sheet outlives the click that closes it and can be
        // clicked again below.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return QPointer<ConfirmationSheet>(sheet);
    };

    auto sheet = make();
    sheet->button(QStringLiteral("Quit"))->click();
    // The second click lands on a sheet that has already answered and must add nothing to calls.
    sheet->button(QStringLiteral("Quit"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"quit"}));

    calls.clear();
    sheet = make();
    sheet->button(QStringLiteral("Force Quit"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"force"}));

    calls.clear();
    sheet = make();
    QSignalSpy rejected(sheet.data(), &QDialog::rejected);
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(rejected.count(), 1);
    QTest::keyClick(sheet.data(), Qt::Key_Return);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel"})) << "Return presses nothing by itself";
    // Carries out the pending deletions while calls and ui, which the sheets and their callbacks
    // refer to, are still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
