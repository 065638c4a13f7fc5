#include "features/window/RealWindow.h"

#include "features/insights/AskVarnelleView.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/sheets/SheetDialog.h"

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

} // namespace
