// Where the keyboard is must be seen: a control that takes focus scrolls into sight, a sheet's
// first control shows its ring before anything is pressed, and Tab follows the order the eye
// reads in, however late a control was made.

#include "ui/accessibility/TabChain.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/FocusKeeper.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace varnelle {
namespace {

// The part of `control` that shows in the scroll area's viewport, in viewport coordinates.
QRect shownPart(QScrollArea& area, QWidget* control)
{
    const QRect at(control->mapTo(area.viewport(), QPoint(0, 0)), control->size());
    return at.intersected(area.viewport()->rect());
}

// A window holding a short scroll area of 30 buttons, and one button outside it.
struct ScrolledColumn {
    ScrolledColumn()
    {
        auto* layout = new QVBoxLayout(ui.root.get());
        outside = new QPushButton(QStringLiteral("Cancel"));
        layout->addWidget(outside);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFixedHeight(200);
        area->setFocusPolicy(Qt::NoFocus);
        auto* column = new QWidget;
        auto* rows = new QVBoxLayout(column);
        for (int i = 0; i < 30; ++i) {
            buttons.push_back(new QPushButton(QStringLiteral("Row %1").arg(i)));
            rows->addWidget(buttons.back());
        }
        area->setWidget(column);
        layout->addWidget(area);
        ui.root->show();
        ui.root->activateWindow();
    }
    test::UiHarness ui;
    QPushButton* outside = nullptr;
    QScrollArea* area = nullptr;
    std::vector<QPushButton*> buttons;
};

// Focus that arrives from outside the area (Tab wrapping round, a page putting the keyboard on
// a row it built) brings the row wholly into sight; a click's focus on a row partly in sight
// leaves the view where the person put it.
TEST(FocusInSight, AFocusedRowComesIntoSightWhereverTheFocusCameFrom)
{
    ScrolledColumn w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.ui.root.get()));
    QScrollBar* bar = w.area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    struct Case {
        const char* what;
        int row;
        Qt::FocusReason reason;
    };
    for (const Case& c : {Case{"Tab from outside to a row far below", 25, Qt::TabFocusReason},
                          Case{"Shift+Tab back to the first row", 0, Qt::BacktabFocusReason},
                          Case{"the program, to a row below", 18, Qt::OtherFocusReason}}) {
        SCOPED_TRACE(c.what);
        w.outside->setFocus(Qt::TabFocusReason);
        w.buttons[std::size_t(c.row)]->setFocus(c.reason);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownPart(*w.area, w.buttons[std::size_t(c.row)]).size(),
                  w.buttons[std::size_t(c.row)]->size());
    }

    // A click on a row half out of sight does not scroll under the pointer.
    bar->setValue(0);
    QPushButton* half = nullptr;
    for (QPushButton* b : w.buttons) {
        const QRect part = shownPart(*w.area, b);
        if (!part.isEmpty() && part.height() < b->height())
            half = b;
    }
    ASSERT_NE(half, nullptr);
    half->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // One wholly out of sight (the program standing in for a click) still comes into it.
    w.buttons.back()->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownPart(*w.area, w.buttons.back()).isEmpty());
}

// The first control of a sheet holds focus the moment the sheet is up, given as its window
// becomes active: the ring shows it there before any key is pressed. Focus coming back to the
// window later keeps what it showed.
TEST(FocusInSight, ASheetsFirstFocusShowsItsRing)
{
    test::UiHarness ui;
    auto* layout = new QVBoxLayout(ui.root.get());
    auto* opener = new QPushButton(QStringLiteral("Move to Trash"));
    layout->addWidget(opener);
    ui.root->show();
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    opener->setFocus(Qt::MouseFocusReason); // opened by a click: nothing showed the keyboard

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        SheetDialog sheet(ui.root.get(), 400);
        auto* row = new QWidget;
        auto* buttons = new QHBoxLayout(row);
        auto* cancel = new ThemedButton(QStringLiteral("Cancel"), ButtonStyle::secondary);
        auto* confirm = new QPushButton(QStringLiteral("Move to Trash"));
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        sheet.contentLayout()->addWidget(row);
        sheet.present();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isActiveWindow(); }, 5000));
        QWidget* first = QApplication::focusWidget();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first == cancel || first == confirm);
        EXPECT_TRUE(ui.focus.isKeyboardFocus(first))
            << "the first focus shows where the keyboard is";

        // A click elsewhere in the sheet shows no ring, and the window's coming back to the
        // front does not bring it back.
        QWidget* other = first == cancel ? static_cast<QWidget*>(confirm) : cancel;
        other->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(ui.focus.isKeyboardFocus(other));
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(other, &out);
        QApplication::sendEvent(other, &in);
        EXPECT_FALSE(ui.focus.isKeyboardFocus(other));
        sheet.reject();
    }
}

// Two windows whose hosts carry indicators of their own (two applications' or two tests'): the
// keyboard's focus in one is ringed once, by its own indicator, and the other sees nothing.
TEST(FocusInSight, AnIndicatorRingsOnlyTheControlsBelowItsHosts)
{
    test::UiHarness mine;
    test::UiHarness other;
    auto* button = new QPushButton(QStringLiteral("Scan"), mine.root.get());
    mine.root->show();
    mine.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mine.root.get()));
    button->clearFocus(); // the window's activation may have given it focus already
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());

    EXPECT_TRUE(mine.focus.isKeyboardFocus(button));
    EXPECT_EQ(mine.focus.target(), button);
    EXPECT_FALSE(other.focus.isKeyboardFocus(button));
    EXPECT_EQ(other.focus.target(), nullptr);
    EXPECT_EQ(mine.root->findChildren<QWidget*>(QStringLiteral("varnelleFocusRing")).size(), 1);
}

// A control made after its neighbours but placed before them in the layout comes first in
// the reading order: a filter row added once a layer shows, an account button inserted above
// the appearance choice.
TEST(FocusInSight, ReadingOrderFollowsTheLayoutNotTheOrderMade)
{
    QWidget part;
    auto* layout = new QVBoxLayout(&part);
    auto* list = new QPushButton(QStringLiteral("List"));
    auto* appearance = new QPushButton(QStringLiteral("Dark appearance"));
    layout->addWidget(list);
    layout->addWidget(appearance);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    auto* all = new QPushButton(QStringLiteral("All"));
    auto* apps = new QPushButton(QStringLiteral("Apps"));
    chipRow->addWidget(all);
    chipRow->addWidget(apps);
    layout->insertWidget(0, chips);
    auto* signIn = new QPushButton(QStringLiteral("Sign in"));
    layout->insertWidget(layout->indexOf(appearance), signIn);

    const std::vector<QWidget*> expected{all, apps, list, signIn, appearance};
    EXPECT_EQ(TabChain::readingOrder(&part), expected);
}

// A page rebuilds a part while the keyboard is on a control outside that part (a celebration
// laid over the page, the orb): the keyboard stays there, or comes back to it once the person
// is done with what took it, whatever its words say by then. Only a control that went with the
// part hands the keyboard to the one that stands for it.
TEST(FocusKeeperTest, AControlThatSurvivesARebuildKeepsTheKeyboard)
{
    test::UiHarness ui;
    auto* layout = new QVBoxLayout(ui.root.get());
    auto* segment = new QPushButton(QStringLiteral("Simple view"));
    auto* part = new QPushButton(QStringLiteral("Clean"));
    auto* over = new QPushButton(QStringLiteral("Stop cleanup"));
    layout->addWidget(segment);
    layout->addWidget(part);
    layout->addWidget(over);
    ui.root->show();
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));

    over->setFocus(Qt::TabFocusReason);
    {
        const FocusKeeper keeper(ui.root.get());
        delete part; // the part goes and comes back anew
        layout->insertWidget(1, part = new QPushButton(QStringLiteral("Clean")));
        keeper.restore(segment);
    }
    EXPECT_TRUE(over->hasFocus());

    const FocusKeeper keeper(ui.root.get());
    over->setText(QStringLiteral("Scan")); // its words change while something else has focus
    segment->setFocus(Qt::OtherFocusReason);
    keeper.restore(segment);
    EXPECT_TRUE(over->hasFocus());

    ASSERT_TRUE(QTest::qWaitFor([&] { return part->isVisible(); }, 5000));
    part->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(part->hasFocus());
    const FocusKeeper leaving(ui.root.get());
    part->hide();
    leaving.restore(segment);
    EXPECT_TRUE(segment->hasFocus());
}

} // namespace
} // namespace varnelle
