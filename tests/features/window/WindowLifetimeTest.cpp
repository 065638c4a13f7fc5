#include "features/window/RealWindow.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "features/insights/AskVarnelleView.h"
#include "features/tools/ToolsScreen.h"
#include "ui/ConfirmationSheet.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/SheetDialog.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// "Run a scan" on the assistant's page opens the overview from inside its own click: the page
// it belongs to must outlive the click, and goes once it has been delivered.
TEST(WindowLifetime, RunAScanFromQuickAnswersOpensTheOverviewFromItsOwnClick)
{
    ScreenFactories screens;
    registerFeatureScreens(screens);
    RootView root(scriptedServices(), screens);
    root.resize(1200, 800);
    root.show();
    root.setSelection(Section::aiChat);
    QPointer<AskVarnelleView> ask = qobject_cast<AskVarnelleView*>(root.currentScreen());
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(
        spinUntil([&] { return ask->runScanButton() && ask->runScanButton()->isVisible(); }));

    QTest::mouseClick(ask->runScanButton(), Qt::LeftButton);

    EXPECT_EQ(root.selection(), Section::halvorn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ask.isNull()) << "the page that was left is gone once its click returned";
    root.env().scanRun().stop();
    spinUntil([&] { return !root.env().scanRun().isBusy(); });
}

// The menu's Empty Trash from another page lands on the tools page with its confirmation
// open; cancelling it leaves the Trash as it was.
TEST(WindowLifetime, EmptyTrashFromAnotherPageAsksOnTheToolsPage)
{
    RealWindow window;
    RootView& root = *window.root;
    root.setSelection(Section::performance);
    const auto trashed = window.home.dataHome() / "Trash/files/old.txt";
    ASSERT_TRUE(std::filesystem::exists(trashed));

    root.env().center().post(AppNotificationName::varnelleEmptyTrash);
    EXPECT_EQ(root.selection(), Section::tools);
    auto* tools = qobject_cast<ToolsScreen*>(root.currentScreen());
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(spinUntil([&] { return tools->confirmation() && tools->confirmation()->isVisible(); }));
    auto* sheet = qobject_cast<ConfirmationSheet*>(tools->confirmation());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->button(ConfirmationSheet::Role::action)->text(), QStringLiteral("Empty Trash"));

    sheet->button(ConfirmationSheet::Role::cancel)->click();
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !tools->confirmation();
    }));
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(std::filesystem::exists(trashed)) << "cancelling empties nothing";
    EXPECT_TRUE(window.engine->refusals().empty());
}

} // namespace
