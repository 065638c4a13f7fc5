/*
 * Drives the application's shell with scripted services: the screen table, the sidebar's symbols,
 * page changes in the root view, the main window's size and menu, and the application object that
 * opens and reopens windows. A selection comes from a sidebar row or setSelection, the screen
 * table builds the page for it, and the root view shows that page and later deletes it. Pages and
 * windows are deleted through posted events, so tests deliver those events before checking that
 * something is gone. What outlives one window, such as the engine, the stored defaults or a closed
 * window's environment, is checked by address or by reading the store from a second window.
 */
#include "ShellTestSupport.h"

#include "core/base/WorkerPool.h"
#include "monitor/AutoMaintenance.h"
#include "monitor/FakeTimers.h"

#include "shell/AppEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/RootView.h"
#include "shell/ScanRunModel.h"
#include "shell/ScreenFactories.h"
#include "shell/SidebarColumn.h"
#include "shell/VarnelleApp.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SidebarItem.h"
#include "ui/page/PageMode.h"
#include "ui/scan/OrbDock.h"
#include "ui/surfaces/IconTile.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/ThemeColors.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

using ShellEngineForSchedule = test::ShellEngine;

// A screen table with one entry, whose builder counts its calls; other sections get the table's
// empty state. The builder captures this, so a copied table would still count into the original
// object, which has to outlive every build. The tests declare it before the root view for that
// reason.
struct CountingScreens {
    int built = 0;
    ScreenFactories table;

    CountingScreens()
    {
        table.add(Section::cleanup, [this](AppEnvironment&, QWidget* parent) {
            ++built;
            auto* label = new QLabel(QStringLiteral("cleanup screen"), parent);
            // The name tells this page apart from an empty state once it is on screen.
            label->setObjectName(QStringLiteral("cleanup"));
            return label;
        });
    }
};

} // namespace

TEST(ScreenFactoriesTest, SectionWithoutScreenShowsEmptyStateTitledWithSection)
{
    ScreenFactories table;
    AppEnvironment env(test::scriptedServices());
    // The page is built without a parent, so no Qt object tree would delete it and the unique_ptr
    // owns it.
    std::unique_ptr<QWidget> page(table.build(Section::network, env, nullptr));
    auto* empty = page->findChild<EmptyState*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->content().title, QStringLiteral("Optimize Internet Speed"));
    // Building the fallback does not register it: the section still counts as having no screen.
    EXPECT_FALSE(table.has(Section::network));
}

// The sidebar's rows are built before the window's first paint; their symbols are made on a
// worker meanwhile, at the size, colour and pixel ratio the rows' tiles then ask for, so the
// first paint draws none of them on the interface thread.
TEST(SidebarSymbolsTest, BuildingTheSidebarMakesItsRowsSymbolsAheadOfItsFirstPaint)
{
    // The size comes from the sidebar's own look, since an image made at another size would not
    // answer the lookup below.
    const double symbolSize = IconTilePainter::sidebarLook(ThemeColors::light(), false).symbolSize;
    // Collects names rather than a count, so that a failure prints which symbols are missing.
    const auto notMade = [&](double ratio) {
        std::vector<std::string> missing;
        for (Section section : allSections())
            if (!SymbolCatalog::hasImage(symbolName(section), symbolSize, Qt::white, ratio))
                missing.emplace_back(symbolName(section));
        return missing;
    };
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // The images are looked up through static calls and so outlast any one sidebar. If some
    // existed already, the final check could pass without this sidebar having made them, hence the
    // demand that all of them are missing at the start.
    ASSERT_EQ(notMade(ratio).size(), allSections().size()) << "this process drew a sidebar before";
    SidebarColumn sidebar(nullptr);
    // The lookup includes the pixel ratio, so the ratio asked for here has to be the one the
    // sidebar has.
    ASSERT_EQ(sidebar.devicePixelRatioF(), ratio);
    // The symbols are made on pool threads; waiting keeps the check from racing them. The sidebar
    // is never shown, so no paint can have made the images instead.
    workerPool().waitForDone();
    EXPECT_TRUE(notMade(ratio).empty()) << testing::PrintToString(notMade(ratio));
}

TEST(RootViewTest, BuildsTheSelectedScreenAnewOnEveryChange)
{
    CountingScreens screens;
    RootView root(test::scriptedServices(), screens.table);
    EXPECT_EQ(root.selection(), Section::halvorn);
    EXPECT_EQ(root.pageScroller(), nullptr) << "the Halvorn page arranges its own space";

    root.setSelection(Section::cleanup);
    // A QPointer turns null when its widget is deleted, so the test can watch for the deletion
    // without touching freed memory.
    QPointer<QWidget> first = root.currentScreen();
    EXPECT_EQ(first->objectName(), QStringLiteral("cleanup"));
    EXPECT_NE(root.pageScroller(), nullptr);
    EXPECT_TRUE(root.sidebar().item(Section::cleanup)->isSelected());
    EXPECT_FALSE(root.sidebar().item(Section::halvorn)->isSelected());

    root.setSelection(Section::tools);
    ASSERT_FALSE(first.isNull()) << "a page goes only after the event that left it";
    EXPECT_FALSE(first->isVisible());
    // No event loop runs here, so a deferred deletion stays posted until it is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "leaving a section ends its screen";
    root.setSelection(Section::cleanup);
    // One build for each of the two visits to cleanup. The tools page in between is an empty state
    // and does not count.
    EXPECT_EQ(screens.built, 2);
}

// The first page is made before the window is on screen. It is laid out as the window opens,
// at the size it keeps, not beforehand at one it does not; a page chosen once the window is
// up shows at once.
TEST(RootViewTest, TheFirstPageIsLaidOutAsTheWindowOpensAndALaterOneShowsAtOnce)
{
    // Set by the builder on each call, which lets the test look inside whichever halvorn page was
    // built last.
    QPointer<QLabel> part;
    ScreenFactories table;
    table.add(Section::halvorn, [&part](AppEnvironment&, QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* layout = new QVBoxLayout(page);
        part = new QLabel(QStringLiteral("first page"), page);
        layout->addWidget(part);
        return page;
    });
    table.add(Section::cleanup, [](AppEnvironment&, QWidget* parent) {
        return new QLabel(QStringLiteral("cleanup screen"), parent);
    });
    RootView root(test::scriptedServices(), table);
    // The constructor alone has already built the starting section's page; nothing has been shown
    // yet.
    ASSERT_NE(part, nullptr);
    // Qt gives a child widget 100 by 30 pixels at the origin until something sizes it, so this
    // rectangle means that no layout has run.
    EXPECT_EQ(part->geometry(), QRect(0, 0, 100, 30))
        << "the page was laid out before the window opened";

    root.resize(1000, 700);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    EXPECT_TRUE(root.currentScreen()->isVisible());
    EXPECT_TRUE(part->isVisible());
    EXPECT_NE(part->geometry(), QRect(0, 0, 100, 30));

    root.setSelection(Section::cleanup);
    EXPECT_TRUE(root.currentScreen()->isVisible()) << "a page chosen on screen shows at once";
    // Coming back builds a second halvorn page and points part at its label, so the last check is
    // about the new page and not the first one.
    root.setSelection(Section::halvorn);
    EXPECT_TRUE(root.currentScreen()->isVisible());
    EXPECT_TRUE(part->isVisible());
}

TEST(RootViewTest, TheOrbAndItsCaptionStayBelowThePageContent)
{
    // A page taller than the window, scrolled to its end, under a one-line caption.
    ScreenFactories table;
    table.add(Section::performance, [](AppEnvironment&, QWidget* parent) {
        auto* page = new QWidget(parent);
        // Taller than both window sizes below, so the page has to scroll.
        page->setMinimumHeight(3000);
        return page;
    });
    for (const QSize size : {QSize(1000, 720), QSize(1280, 780)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        RootView root(test::scriptedServices(), table);
        root.setSelection(Section::performance);
        root.resize(size);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        ScanOrbDock* dock = root.orbDock();
        ASSERT_NE(dock, nullptr);
        // Only the caption is replaced; the rest of the display stays what the run reports for
        // this section.
        OrbDisplay display = root.env().scanRun().display(Section::performance);
        display.caption = QStringLiteral("5% memory in use");
        dock->setDisplay(display);
        auto* scroller = qobject_cast<QScrollArea*>(root.pageScroller());
        ASSERT_NE(scroller, nullptr);
        // At the end of the scroll range the page's last rows sit at the viewport's lower edge,
        // where an overlap with the dock would show.
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();

        // The viewport and the dock each have their own coordinates; both are mapped into the root
        // view's before they are compared.
        const QRect viewport(scroller->viewport()->mapTo(&root, QPoint(0, 0)),
                             scroller->viewport()->size());
        const QRectF caption =
            dock->captionRect().translated(QPointF(dock->mapTo(&root, QPoint(0, 0))));
        // An empty rectangle would say nothing about where the caption is drawn.
        ASSERT_FALSE(caption.isEmpty());
        // QRect::bottom() is top + height - 1, the last row inside. A viewport at 0 with height
        // 600 has bottom 599, so the caption may start at 600 at the earliest.
        EXPECT_GE(caption.top(), viewport.bottom() + 1);
        EXPECT_GE(dock->geometry().top(), viewport.bottom() + 1);
    }
}

TEST(RootViewTest, SidebarRowSelectsItsSectionOnce)
{
    CountingScreens screens;
    RootView root(test::scriptedServices(), screens.table);
    int changes = 0;
    QObject::connect(&root, &RootView::selectionChanged, [&] { ++changes; });

    root.sidebar().item(Section::cleanup)->click();
    EXPECT_EQ(root.selection(), Section::cleanup);
    root.sidebar().item(Section::cleanup)->click(); // the selected row again changes nothing
    EXPECT_EQ(changes, 1);
    // The second click must not rebuild the page either, which would throw away what the page
    // holds.
    EXPECT_EQ(screens.built, 1);
    EXPECT_TRUE(root.sidebar().item(Section::cleanup)->isSelected());
}

// Pages open in their simple layer: leaving one drops its stored layer, except while the run
// is busy or when the person keeps the layer; the page arrived at keeps its own.
TEST(RootViewTest, LeavingAPageDropsItsStoredLayerUnlessBusyOrRemembered)
{
    const std::string cleanupKey = pageModeStorageKey(Section::cleanup);
    const std::string toolsKey = pageModeStorageKey(Section::tools);
    struct Case {
        const char* name;
        bool remembered;
        bool busy;
        bool dropped;
    };
    // The layer is dropped only when neither flag is set. The third case leaves out dropped, which
    // aggregate initialization makes false.
    for (const Case& c : {Case{"idle", false, false, true}, Case{"remembered", true, false, false},
                          Case{"scanning", false, true, false}}) {
        CountingScreens screens;
        RootView root(test::scriptedServices(), screens.table);
        UserDefaults& defaults = root.env().defaults();
        root.setSelection(Section::cleanup);
        // Both layers are stored after cleanup has become current, so arriving there cannot be
        // what drops them.
        defaults.setString(cleanupKey, "advanced");
        defaults.setString(toolsKey, "advanced");
        defaults.setBool(AdvancedViewMemory::storageKey, c.remembered);
        // The scan is never finished, so the run is still busy when the page is left below.
        if (c.busy)
            root.env().scanRun().beginScan(3);

        root.setSelection(Section::cleanup); // built anew, not left
        EXPECT_TRUE(defaults.contains(cleanupKey)) << c.name;
        root.setSelection(Section::tools);
        EXPECT_EQ(defaults.contains(cleanupKey), !c.dropped) << c.name;
        // Holds in all three cases: the drop is aimed at the section being left, not the one being
        // entered.
        EXPECT_TRUE(defaults.contains(toolsKey)) << c.name;
    }
}

TEST(VarnelleAppTest, WindowHooksRunEachTimeAWindowComesOnScreen)
{
    int recorders = 0, schedules = 0, watches = 0;
    // Captured by reference, so the hook's answer changes between the two windows. With it false
    // the first window starts no schedule; once true the second starts one.
    bool autoOn = false;
    VarnelleApp::WindowHooks hooks;
    hooks.setBackgroundRecorder = [&] { ++recorders; };
    hooks.isAutoMaintenanceEnabled = [&] { return autoOn; };
    hooks.startBackgroundScheduler = [&] { ++schedules; };
    hooks.isProtectionWatchEnabled = [] { return false; };
    hooks.startProtectionWatch = [&] { ++watches; };
    VarnelleApp app(test::scriptedServices(), ScreenFactories(), hooks);

    app.openWindow();
    EXPECT_EQ(recorders, 1);
    EXPECT_EQ(schedules, 0) << "automatic maintenance off starts no schedule";
    autoOn = true;
    app.openWindow();
    EXPECT_EQ(recorders, 2);
    EXPECT_EQ(schedules, 1);
    EXPECT_EQ(watches, 0);
    ASSERT_EQ(app.windows().size(), 2u);
    EXPECT_NE(&app.windows()[0]->root().env(), &app.windows()[1]->root().env())
        << "one environment per window";
    // The environments differ but point to one engine.
    EXPECT_EQ(app.windows()[0]->root().env().sharedEngine(),
              app.windows()[1]->root().env().sharedEngine());
}

TEST(VarnelleAppTest, ReopenRaisesAWindowOrOpensOneWhenAllAreClosed)
{
    // None of the hooks is set, and opening a window has to work all the same.
    VarnelleApp app(test::scriptedServices(), ScreenFactories(), {});
    MainWindow* window = app.openWindow();
    app.activate();
    EXPECT_EQ(app.windows().size(), 1u);
    window->close();
    // Closing only posts the window's deletion. Once it has been delivered the window has left the
    // list, and the local pointer must not be used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app.windows().empty());
    app.activate();
    EXPECT_EQ(app.windows().size(), 1u);
}

// Results are the application's, not the window's: a window closed to the tray and opened
// again finds the finished scan where it was.
TEST(VarnelleAppTest, AFinishedScanOutlivesTheWindowThatShowedIt)
{
    VarnelleApp app(test::scriptedServices(), ScreenFactories(), {});
    MainWindow* window = app.openWindow();
    // Kept as a pointer because it is read after the window is deleted, which works only as long
    // as the application keeps the environment alive.
    AppEnvironment* env = &window->root().env();
    env->scanRun().beginRun();
    env->scanRun().finishRun(4'000'000);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(app.windows().empty());

    app.activate();
    ASSERT_EQ(app.windows().size(), 1u);
    // The same address shows that the kept environment itself was handed to the new window, not a
    // fresh one with equal values.
    EXPECT_EQ(&app.windows()[0]->root().env(), env);
    EXPECT_EQ(env->scanRun().phase().kind(), RunPhase::Kind::done);
    EXPECT_EQ(env->scanRun().lastReclaimedBytes(), 4'000'000);
    // A second window open beside it gets an environment of its own.
    app.openWindow();
    ASSERT_EQ(app.windows().size(), 2u);
    EXPECT_NE(&app.windows()[1]->root().env(), env);
}

TEST(MainWindowTest, MenuCommandsKeepTheirShortcutsAndFileHasNoNew)
{
    MainWindow window(test::scriptedServices(), ScreenFactories());
    // A missing action gives an empty sequence, so a renamed one fails the comparison instead of
    // dereferencing null.
    const auto shortcut = [&](const char* name) {
        auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
        return action ? action->shortcut() : QKeySequence();
    };
    EXPECT_EQ(shortcut("findAnything"), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(shortcut("runHalvornScan"), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(shortcut("emptyTrash"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Delete));
    for (QAction* action : window.findChildren<QAction*>())
        EXPECT_NE(action->shortcut(), QKeySequence(QKeySequence::New));
    // The first size is the default where the screen holds it (this one is smaller).
    EXPECT_EQ(window.size(),
              MainWindow::firstSize(QGuiApplication::primaryScreen()->availableGeometry().size()));
    // The smallest size is what the screen's free area holds under a title bar, at most the
    // application's own smallest.
    const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Only the top margin is set, so the title bar takes height from the free area and no width.
    EXPECT_EQ(window.minimumSize(),
              MainWindow::minimumSizeOn(free, QMargins(0, MainWindow::titleBarRoom, 0, 0)));
    EXPECT_LE(window.minimumSize().width(), free.width());
}

// The window comes back as the person left it: its size, within the screen it opens on, and
// whether it was maximised, across a close and a new start.
TEST(MainWindowTest, ComesBackAtTheSizeAndStateItWasLeftIn)
{
    // Each window in this test is made from these services, so what one stores at closing is what
    // the next one reads.
    auto services = test::scriptedServices();
    const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize room = free - QSize(0, MainWindow::titleBarRoom);

    // Made with new because the window deletes itself on close.
    auto* window = new MainWindow(services, ScreenFactories());
    // A little above the minimum, so a window that merely fell back to its smallest size would be
    // noticed: a minimum of 900 by 600 gives 907 by 605, if the screen has room.
    const QSize left = (window->minimumSize() + QSize(7, 5)).boundedTo(room);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(left);
    // The window system may apply a resize later, and closing before it has settled could store
    // the old size.
    ASSERT_TRUE(test::spinUntil([&] { return window->size() == left; }));
    QPointer<MainWindow> closing(window);
    window->close(); // the window deletes itself on close
    ASSERT_TRUE(test::spinUntil([&] { return closing.isNull(); }));
    // Read once the window is gone, so the state must have been stored by then.
    const auto kept = services.defaults->dictionary(MainWindow::stateKey);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->value("width").toInt(), left.width());
    EXPECT_EQ(kept->value("height").toInt(), left.height());
    EXPECT_FALSE(kept->value("maximized").toBool());

    struct Case {
        const char* what;
        QVariantMap saved;
        QSize size;
        bool maximized;
    };
    const QSize least = MainWindow(services, ScreenFactories()).minimumSize();
    // With room for 1200 by 800 and a least size of 900 by 600, the stored 9000 by 9000 comes back
    // as 1200 by 800 and 10 by 10 as 900 by 600. The third case has no maximized entry, which must
    // read as not maximised.
    const std::vector<Case> cases{
        {"as it was left", *kept, left, false},
        {"larger than this screen: within it",
         {{"width", 9000}, {"height", 9000}, {"maximized", false}},
         room.expandedTo(least),
         false},
        {"smaller than the least: the least", {{"width", 10}, {"height", 10}}, least, false},
        {"maximised",
         {{"width", left.width()}, {"height", left.height()}, {"maximized", true}},
         left,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwritten before each window is built, so no case depends on the one before.
        services.defaults->setDictionary(MainWindow::stateKey, c.saved);
        MainWindow again(services, ScreenFactories());
        // A maximised window takes its size from the screen, so only the others are held to the
        // stored one.
        if (!c.maximized)
            EXPECT_EQ(again.size(), c.size);
        EXPECT_EQ(bool(again.windowState() & Qt::WindowMaximized), c.maximized);
    }
}

TEST(VarnelleAppTest, TwoWindowsRunOneHourlySchedule)
{
    auto engine = std::make_shared<ShellEngineForSchedule>();
    auto services = test::scriptedServices(engine);
    // Switched on in the same store that AutoMaintenance is given below, so the hook answers yes
    // for both windows.
    services.defaults->setBool(AutoMaintenance::enabledKey, true);
    // The timers and the slot are declared before the AutoMaintenance that is given them, so they
    // are destroyed after it.
    test::FakeTimers timers;
    MaintenanceScheduleSlot slot;
    AutoMaintenance autoMaintenance(
        engine, services.defaults, [] { return BackgroundRecorder(); }, timers, slot);
    VarnelleApp::WindowHooks hooks;
    hooks.isAutoMaintenanceEnabled = [&] { return autoMaintenance.isAutoMaintenanceEnabled(); };
    hooks.startBackgroundScheduler = [&] { autoMaintenance.startBackgroundScheduler(); };
    VarnelleApp app(services, ScreenFactories(), hooks);
    app.openWindow();
    const MaintenanceSchedule* first = slot.current();
    ASSERT_NE(first, nullptr);
    app.openWindow();
    // Only checked for not being null: a new schedule may reuse the old one's address, so
    // comparing with first would prove nothing. The timer count decides, as two schedules running
    // side by side would give 2.
    ASSERT_NE(slot.current(), nullptr);
    EXPECT_EQ(timers.activeCount(), 1) << "the second window's start replaced the first schedule";
}
