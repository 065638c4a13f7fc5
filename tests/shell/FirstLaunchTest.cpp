// A first start as a new person meets it: the introduction comes above its window once the
// window is on screen, at the width it asks, and quitting while it is open ends the application.

#include "ShellTestSupport.h"

#include "shell/MainWindow.h"
#include "shell/OnboardingView.h"
#include "shell/RootView.h"
#include "shell/ScreenFactories.h"
#include "shell/VarnelleApp.h"
#include "ui/sheets/SheetDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

SheetDialog* shownSheet(MainWindow& window)
{
    for (auto* sheet : window.findChildren<SheetDialog*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

struct FirstLaunch : ::testing::Test {
    AppServices services = scriptedServices();
    VarnelleApp app{services, ScreenFactories(), {}};
};

} // namespace

TEST_F(FirstLaunch, TheIntroductionComesAboveItsWindowOnceTheWindowIsOnScreen)
{
    MainWindow* window = app.openWindow();
    ASSERT_TRUE(spinUntil([&] { return shownSheet(*window) != nullptr; }));
    SheetDialog* sheet = shownSheet(*window);
    EXPECT_TRUE(window->windowHandle()->isExposed()) << "the sheet came after its window";
    ASSERT_NE(sheet->windowHandle(), nullptr);
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), sheet);

    auto* view = qobject_cast<OnboardingView*>(window->root().modalContent());
    ASSERT_NE(view, nullptr);
    // The sheet is as wide as its content asks, so no control is cut.
    EXPECT_GE(sheet->width(), view->minimumWidth());
    for (QAbstractButton* button : {view->skipButton(), view->primaryButton()}) {
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_TRUE(QRect(QPoint(), sheet->size())
                        .contains(QRect(button->mapTo(sheet, QPoint()), button->size())))
            << button->text().toStdString();
    }

    // The sheet as the window shows it, for people to look at.
    QDir().mkpath(QStringLiteral(VARNELLE_SHELL_SHOTS_DIR));
    EXPECT_TRUE(
        sheet->grab().save(QStringLiteral(VARNELLE_SHELL_SHOTS_DIR "/first-launch-sheet.png")));

    // Raising the window again (a second start, the tray) keeps the sheet above it.
    EXPECT_TRUE(app.raiseWindow());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(FirstLaunch, QuittingWhileTheIntroductionIsOpenEndsTheApplicationAndCountsAsSkipped)
{
    MainWindow* window = app.openWindow();
    ASSERT_TRUE(spinUntil([&] { return shownSheet(*window) != nullptr; }));
    SheetDialog* sheet = shownSheet(*window);
    // Quit asked from the introduction, where the main window's menu cannot hear it. (The
    // offscreen platform binds no keys to Quit; the end-to-end run presses Ctrl+Q itself.)
    auto* quit = sheet->findChild<QAction*>(QStringLiteral("sheet.quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcutContext(), Qt::WindowShortcut);
    bool forced = false;
    QTimer::singleShot(0, quit, &QAction::trigger);
    // The guard goes with this test: a later test's event loop is never ended by it.
    QObject guard;
    QTimer::singleShot(5000, &guard, [&] {
        forced = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(forced) << "quitting was refused";
    // Closing the windows leaves the application's own Quit queued behind the loop that
    // ended; handled outside an event loop it would mark the application as quitting, and the
    // next loop any later test opens (a dialog's, a menu's) would end before it began.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    EXPECT_EQ(services.defaults->boolValue(OnboardingFlag::key), true)
        << "the next start does not ask again";
}

// Escape leaves the introduction as "Skip" does, wherever the keyboard is in it: the sheet
// goes, the window is left to the person and the next start does not ask again.
TEST_F(FirstLaunch, EscapeOnTheIntroductionDoesWhatSkipDoes)
{
    MainWindow* window = app.openWindow();
    ASSERT_TRUE(spinUntil([&] { return shownSheet(*window) != nullptr; }));
    SheetDialog* sheet = shownSheet(*window);
    auto* view = qobject_cast<OnboardingView*>(window->root().modalContent());
    ASSERT_NE(view, nullptr);
    view->primaryButton()->click();
    ASSERT_EQ(view->page(), 1);
    view->primaryButton()->setFocus(Qt::TabFocusReason);
    QPointer<SheetDialog> gone(sheet);
    QTest::keyClick(view->primaryButton(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !gone || !gone->isVisible(); }));
    EXPECT_FALSE(window->root().modal().has_value());
    EXPECT_EQ(window->root().selection(), Section::halvorn);
    EXPECT_EQ(services.defaults->boolValue(OnboardingFlag::key), true);
}

// A second start brings a maximised window forward as it was: minimised and brought back, it
// is maximised again, not the size it had before it was maximised.
TEST_F(FirstLaunch, ASecondStartBringsAMaximisedWindowBackMaximised)
{
    services.defaults->setBool(OnboardingFlag::key, true);
    MainWindow* window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(spinUntil([&] { return window->isMaximized(); }));
    EXPECT_TRUE(app.raiseWindow());
    EXPECT_TRUE(window->isMaximized());

    window->setWindowState(Qt::WindowMinimized); // as a window manager reports a minimised one
    ASSERT_TRUE(spinUntil([&] { return window->isMinimized(); }));
    EXPECT_TRUE(app.raiseWindow());
    EXPECT_TRUE(spinUntil([&] { return window->isMaximized() && !window->isMinimized(); }))
        << int(window->windowState());
}
