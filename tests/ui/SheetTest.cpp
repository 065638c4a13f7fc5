// Sheets as the window shows them: the width their content asks, when a sheet comes on screen,
// and quitting while one is open.

#include "ui/sheets/SheetDialog.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace varnelle;

namespace {

// A piece of content that needs at least `width` pixels, as a sheet's view may.
QWidget* contentAtLeast(int width)
{
    auto* content = new QWidget;
    content->setMinimumSize(width, 300);
    return content;
}

} // namespace

TEST(SheetTest, ASheetTakesTheWidthItsContentAsksAndKeepsItOnEveryFit)
{
    test::UiHarness ui;
    struct Case {
        int sheetWidth;
        int contentMinimum;
        int expected;
    };
    for (const Case c :
         {Case{460, 520, 520}, Case{540, 520, 540}, Case{460, 0, 460}, Case{560, 600, 600}}) {
        SheetDialog sheet(ui.root.get(), 460);
        sheet.setSheetWidth(c.sheetWidth);
        sheet.contentLayout()->addWidget(contentAtLeast(c.contentMinimum));
        sheet.fitHeight();
        EXPECT_EQ(sheet.width(), c.expected) << c.sheetWidth << " / " << c.contentMinimum;
        // Fitting again after the content changed never falls back to the first width.
        sheet.contentLayout()->addWidget(new QWidget);
        sheet.fitHeight();
        EXPECT_EQ(sheet.width(), c.expected) << "refit " << c.sheetWidth;
    }
}

// However it is opened, a sheet opens centred over its window, and stays centred when its
// content makes it taller or wider while shown.
TEST(SheetPlacementTest, ASheetOpensCentredOverItsWindowAndStaysCentredAsItGrows)
{
    QWidget window;
    window.setGeometry(70, 40, 700, 520); // on the test screen (800 x 600), off its centre
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint middle = window.geometry().center();
    const auto centredOver = [&](const QWidget& sheet) {
        const QPoint c = sheet.geometry().center();
        return std::abs(c.x() - middle.x()) <= 1 && std::abs(c.y() - middle.y()) <= 1;
    };
    for (const bool modal : {false, true}) {
        SheetDialog sheet(&window, 460);
        auto* content = new QWidget;
        content->setMinimumSize(200, 160);
        sheet.contentLayout()->addWidget(content);
        sheet.fitHeight();
        if (modal)
            sheet.open();
        else
            sheet.present();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
        EXPECT_TRUE(centredOver(sheet))
            << modal << " window " << window.geometry().x() << "," << window.geometry().y()
            << " sheet " << sheet.geometry().x() << "," << sheet.geometry().y() << " "
            << sheet.width() << "x" << sheet.height();

        sheet.setSheetWidth(600);
        content->setMinimumSize(520, 260);
        sheet.fitHeight();
        QTest::qWait(20);
        EXPECT_EQ(sheet.width(), 600);
        EXPECT_EQ(sheet.height(), 260);
        EXPECT_TRUE(centredOver(sheet)) << modal << " after growing";
        sheet.closeQuietly();
    }
}

TEST(SheetPresentTest, ASheetOfAWindowNotYetOnScreenWaitsForItThenShowsAboveIt)
{
    QWidget window;
    window.resize(800, 600);
    window.show(); // on its way to the screen; exposure comes from the event loop
    SheetDialog sheet(&window, 400);
    sheet.present();
    if (window.windowHandle()->isExposed()) {
        EXPECT_TRUE(sheet.isVisible());
    } else {
        EXPECT_TRUE(sheet.isWaitingToPresent());
        EXPECT_FALSE(sheet.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
        EXPECT_TRUE(window.windowHandle()->isExposed());
    }
    ASSERT_NE(sheet.windowHandle(), nullptr);
    EXPECT_EQ(sheet.windowHandle()->transientParent(), window.windowHandle());
    EXPECT_FALSE(sheet.isWaitingToPresent());

    // A sheet answered before its window came on screen never shows.
    QWidget other;
    other.show();
    SheetDialog answered(&other, 400);
    answered.present();
    answered.closeQuietly();
    QTest::qWait(50);
    EXPECT_FALSE(answered.isVisible());
}

TEST(SheetQuitTest, QuittingClosesASheetThatRefusesThePersonsClose)
{
    test::UiHarness ui;
    ui.root->show();
    SheetDialog sheet(ui.root.get(), 400);
    sheet.setCanDismiss([] { return false; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    // Escape and the close button are refused while the owner says so.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());

    int finished = -2;
    QObject::connect(&sheet, &QDialog::finished, [&](int result) { finished = result; });
    bool forced = false;
    QTimer::singleShot(0, qApp, &QApplication::quit);
    // Were quitting refused, this ends the loop and the test fails instead of hanging. The timer
    // goes with the test, so it never fires into a later one.
    QObject timerScope;
    QTimer::singleShot(5000, &timerScope, [&] {
        forced = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(forced);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(finished, QDialog::Rejected);
}

// Escape on a sheet gives the keyboard back to the control that opened it; when a refresh
// replaced that control while the sheet was up, to the control that now stands for it rather
// than to the window's first control.
TEST(SheetFocusTest, ClosingASheetGivesFocusBackToItsOpener)
{
    enum class Opener { kept, replaced };
    for (const Opener fate : {Opener::kept, Opener::replaced}) {
        SCOPED_TRACE(static_cast<int>(fate));
        test::UiHarness ui;
        auto* layout = new QVBoxLayout(ui.root.get());
        layout->addWidget(new QPushButton(QStringLiteral("Dark appearance")));
        auto* opener = new QPushButton(QStringLiteral("Sign in"));
        layout->addWidget(opener);
        ui.root->show();
        ui.root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(opener->hasFocus());

        SheetDialog sheet(ui.root.get(), 400);
        auto* inside = new QPushButton(QStringLiteral("Continue"));
        sheet.contentLayout()->addWidget(inside);
        sheet.present();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isActiveWindow(); }, 5000));
        inside->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(sheet.opener(), opener);

        QPointer<QPushButton> replacement;
        if (fate == Opener::replaced) {
            delete opener;
            opener = nullptr;
            replacement = new QPushButton(QStringLiteral("Sign in"));
            layout->addWidget(replacement);
            ASSERT_TRUE(QTest::qWaitFor([&] { return replacement->isVisible(); }, 5000));
        }
        QTest::keyClick(&sheet, Qt::Key_Escape);
        ASSERT_FALSE(sheet.isVisible());
        ui.root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        switch (fate) {
        case Opener::kept:
            ASSERT_TRUE(QTest::qWaitFor([&] { return opener->hasFocus(); }, 5000));
            break;
        case Opener::replaced:
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return replacement && replacement->hasFocus(); }, 5000));
            break;
        }
    }
}

// A sheet reached by the keyboard that moves the person on as it closes (a page chosen in the
// palette) hands the keyboard to where they go on, and the ring shows there as the window comes
// back, as it would for a Tab; a sheet reached by a click shows none.
TEST(SheetFocusTest, WhereTheKeyboardGoesOnShowsItsRing)
{
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard);
        test::UiHarness ui;
        auto* layout = new QVBoxLayout(ui.root.get());
        // Takes the window's first focus, so the opener takes its own as the test gives it.
        layout->addWidget(new QPushButton(QStringLiteral("Search")));
        auto* opener = new QPushButton(QStringLiteral("Sections"));
        layout->addWidget(opener);
        auto* onward = new QPushButton(QStringLiteral("Advanced view"));
        layout->addWidget(onward);
        ui.root->show();
        ui.root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        opener->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        ASSERT_EQ(FocusIndicator::hasKeyboardFocus(opener), byKeyboard);

        SheetDialog palette(ui.root.get(), 400);
        auto* field = new QPushButton(QStringLiteral("Duskmap"));
        palette.contentLayout()->addWidget(field);
        palette.present();
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette.isActiveWindow(); }, 5000));
        field->setFocus(Qt::TabFocusReason);
        palette.setFocusAfterwards([onward] { return onward; });
        EXPECT_EQ(palette.opener(), opener);
        palette.done(QDialog::Accepted);
        ui.root->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return onward->hasFocus(); }, 5000));
        EXPECT_EQ(FocusIndicator::hasKeyboardFocus(onward), byKeyboard);
    }
}

// A question over a sheet, answered so that both close in one turn (a confirmation, then the
// review it confirmed): no window manager hands the keyboard back through a sheet already gone,
// so the window must take it again itself, with the focus on the control that opened the first
// sheet. A sheet over a sheet that stays hands it back to that sheet.
TEST(SheetFocusTest, SheetsClosedTogetherLeaveTheirWindowActiveWithTheOpenerFocused)
{
    enum class Answer { both, questionOnly };
    for (const Answer answer : {Answer::both, Answer::questionOnly}) {
        SCOPED_TRACE(static_cast<int>(answer));
        test::UiHarness ui;
        auto* layout = new QVBoxLayout(ui.root.get());
        layout->addWidget(new QPushButton(QStringLiteral("Dark appearance")));
        auto* opener = new QPushButton(QStringLiteral("Review selected items"));
        layout->addWidget(opener);
        ui.root->show();
        ui.root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        opener->setFocus(Qt::TabFocusReason);

        SheetDialog review(ui.root.get(), 400);
        auto* move = new QPushButton(QStringLiteral("Move to Trash"));
        review.contentLayout()->addWidget(move);
        review.present();
        ASSERT_TRUE(QTest::qWaitFor([&] { return review.isActiveWindow(); }, 5000));
        move->setFocus(Qt::TabFocusReason);

        SheetDialog question(&review, 300);
        auto* act = new QPushButton(QStringLiteral("Move selected files to Trash"));
        question.contentLayout()->addWidget(act);
        question.present();
        ASSERT_TRUE(QTest::qWaitFor([&] { return question.isActiveWindow(); }, 5000));
        act->setFocus(Qt::TabFocusReason);

        question.done(QDialog::Accepted);
        if (answer == Answer::both) {
            review.done(QDialog::Accepted);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ui.root->isActiveWindow(); }, 5000))
                << "no window holds the keyboard";
            EXPECT_TRUE(QTest::qWaitFor([&] { return opener->hasFocus(); }, 5000));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return review.isActiveWindow(); }, 5000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return move->hasFocus(); }, 5000));
            review.done(QDialog::Rejected);
            EXPECT_TRUE(QTest::qWaitFor([&] { return opener->hasFocus(); }, 5000));
        }
    }
}
