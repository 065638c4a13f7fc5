/*
 * Drives the network page end to end against a fake monitor, fake processes and fake timers, and
 * checks what a person would see, hear or cause. Most tests build a Page, which shows a
 * NetworkView fed with one fixed reading, then put another reading into the monitor's script, run
 * the model's refresh to its end and settle before looking at widgets. That order matters: the
 * model changes first, and the widgets follow once the event loop has turned. Stops are judged by
 * the pids the fake processes record as asked or forced, so nothing real is ever signalled. Other
 * tests call the view's static helpers directly with small tables of figures and expected results.
 */
#include "features/network/NetworkView.h"
#include "core/base/AppNotificationName.h"
#include "core/process/QuitWording.h"
#include "engine/services/LinuxNotificationDelegate.h"
#include "features/network/NetworkFakes.h"
#include "monitor/FakeTimers.h"
#include "monitor/NetworkRateHistory.h"
#include "monitor/RunTask.h"
#include "shell/AppEnvironment.h"
#include "shell/RootView.h"
#include "shell/ScreenFactories.h"
#include "shell/ShellTestSupport.h"
#include "shell/SidebarColumn.h"
#include "shell/SingleInstance.h"
#include "ui/UiTestSupport.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictVisuals.h"

#include "features/network/NetworkListModels.h"
#include "features/network/NetworkListViews.h"
#include "features/network/NetworkRows.h"
#include "features/network/NetworkWidgets.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SectionHeader.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDBusVariant>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using Tab = NetworkMonitorModel::Tab;
// Shared by the readings and by the fake table of running processes, so a pid in a snapshot and
// its entry in running carry the same start date.
const Date started = Date(std::chrono::seconds(1'700'000'000));

// Builds an app with a single process that carries the app's own figures. The name serves as id
// and shown name alike, so tests can look rows up by it. The upload rate is a quarter of rate by
// integer division: 840'000 down gives 210'000 up, 1'050'000 together. Passing false for measured
// marks both the app's and the process's rates as not measured.
NetworkAppUsage app(std::string name, std::int32_t pid, std::int64_t down, std::int64_t up,
                    std::int64_t rate, bool measured = true,
                    std::optional<std::string> desktopID = std::nullopt)
{
    // The process takes the bare name as its own name and the name with "-p" as its id, so a
    // process id never equals the id of the app it belongs to.
    auto p = NetworkProcessUsage::make(name + "-p", pid, name, down, up,
                                       NetworkThroughput::make(rate, rate / 4, measured), 3, true,
                                       started);
    return NetworkAppUsage::make(name, name, desktopID, "app", std::nullopt, down, up,
                                 NetworkThroughput::make(rate, rate / 4, measured), name, 3, {p},
                                 true, std::nullopt);
}

// The base reading. Tests index apps by position (0 Firefox, 1 Thunderbird, 2 Steam, 3 Syncthing,
// 4 Signal), so the order here must stay. It is deliberately not the order the By App list shows,
// which goes by traffic.
NetworkSnapshot richSnapshot()
{
    NetworkSnapshot s;
    s.totals = NetworkInterfaceTotals::make("enp3s0", 8'400'000'000, 910'000'000);
    // Three apps move data now (Firefox, Steam, Syncthing), Thunderbird is measured but idle, and
    // Signal is not measured. The "active" filter and the heat tiles' active marks are tested
    // against exactly this split. Firefox is the one app with a desktop id, which the test of the
    // polite stop looks for.
    s.apps = {app("Firefox", 101, 2'100'000'000, 120'000'000, 840'000, true, "org.mozilla.firefox"),
              app("Thunderbird", 102, 310'000'000, 42'000'000, 0),
              app("Steam", 103, 5'200'000'000, 9'000'000, 3'400'000),
              app("Syncthing", 104, 150'000'000, 160'000'000, 12'000),
              app("Signal", 105, 12'000'000, 3'000'000, 0, false)};
    // The apps' rates add up to 4'252'000 down and 1'063'000 up, 5'315'000 together, against
    // 4'910'000 here. With this reading the tests expect no row for traffic outside the apps;
    // withOtherTraffic raises the figures to bring that row up.
    s.throughput = NetworkThroughput::make(4'600'000, 310'000);
    s.perAppAvailable = true;
    s.terminationAvailable = true;
    return s;
}

// A shown network page with everything it depends on. Members are destroyed in reverse order, so
// the harness with its widgets goes before the history, the timers and the fakes that the view and
// its model point to; keep ui declared after them. The view belongs to the widget tree and the
// pointer here only refers to it.
struct Page {
    std::shared_ptr<test::FakeProcesses> processes = std::make_shared<test::FakeProcesses>();
    std::shared_ptr<test::FakeNetworkMonitor> monitor =
        std::make_shared<test::FakeNetworkMonitor>(processes);
    test::FakeTimers timers;
    NetworkRateHistory history;
    test::UiHarness ui;
    NetworkView* view = nullptr;

    // By default a dark page 1000 pixels wide, in the advanced mode, with the base reading loaded.
    // Tests of the simple mode switch over themselves afterwards.
    explicit Page(bool dark = true, bool available = true,
                  const std::function<void(NetworkRateHistory&)>& prepare = {}, int width = 1000)
        : ui(dark ? ThemeColors::dark() : ThemeColors::light(), {width, 900})
    {
        // Runs before the view exists, so the samples it records are already in the history when
        // the page is first shown, and older than the sample the page's own first reading adds.
        if (prepare)
            prepare(history);
        // Availability and script are set before the view is built and shown, because showing it
        // starts the loop that takes the first reading.
        monitor->available = available;
        monitor->script = {richSnapshot()};
        NetworkMonitorModel::Dependencies deps;
        deps.monitor = monitor;
        deps.processManager = std::make_shared<test::FakeProcessManager>(processes);
        deps.timers = &timers;
        auto* layout = new QVBoxLayout(ui.root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The defaults live in memory, so a mode or filter set by a test does not land in a
        // person's stored settings.
        view = new NetworkView(std::move(deps), &history, nullptr, UserDefaults::inMemory());
        view->pageMode().setMode(PageMode::advanced);
        layout->addWidget(view);
        ui.root->show();
        // An unavailable page stays in its unavailable phase and never reaches loaded, so there is
        // nothing to wait for.
        if (available)
            test::spinUntil(
                [&] { return view->model().phase() == NetworkMonitorModel::Phase::loaded; });
        settle();
    }
    // Hiding the page ends its loop; the loop's frame goes once the event loop turns.
    ~Page()
    {
        ui.root->hide();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Lets the page catch up with its model. Several passes are needed because handling one event
    // can post another, as a layout request does, and the next pass picks that up. Call it between
    // a change and any check of geometry, visibility or painting.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ui.advance(0.5);
    }
    QImage shot() const { return ui.render(ui.host->colors().bg); }
    // Finds a button by its exact words among those that can be seen now. Hidden ones are passed
    // over, so null means the page does not offer that button at present, and tests use it to
    // prove an absence.
    QAbstractButton* button(const QString& text) const
    {
        for (auto* b : ui.root->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
};

TEST(NetworkPage, ShowingStartsTheLoopAndHidingStopsIt)
{
    Page page;
    EXPECT_TRUE(page.view->model().isLoopRunning());
    // One sample: the first reading was recorded once, and the loop has not gone round again
    // because nothing has moved the fake timers on.
    EXPECT_EQ(page.history.ring().samples().size(), 1u);
    page.ui.root->hide();
    // Checked without settling, so the loop must end while the hide is being handled and not at
    // some later turn of the event loop.
    EXPECT_FALSE(page.view->model().isLoopRunning());
}

TEST(NetworkPage, UnavailableHasNoLiveControls)
{
    Page page(true, false);
    EXPECT_EQ(page.view->model().phase(), NetworkMonitorModel::Phase::unavailable);
    EXPECT_EQ(page.button("Refresh"), nullptr);
}

TEST(NetworkPage, EveryStopIsConfirmedAndTheBatchNamesHiddenPicks)
{
    Page page;
    {
        // The table is shared with the code that asks processes to stop, so it is changed under
        // its own lock. The braces let the lock go before the page is driven again.
        std::lock_guard guard(page.processes->lock);
        page.processes->running[101] = started;
    }
    auto& model = page.view->model();
    model.setSelection({"Firefox", "Thunderbird"});
    // Thunderbird's rate is 0, so this filter hides it while it stays picked. The batch question
    // must still count it, hence "2 apps", and must name it as hidden.
    page.view->setFilter("active");
    page.view->requestBatchStop();
    ASSERT_TRUE(page.view->openSheet());
    EXPECT_EQ(page.view->sheetTitle(), "Stop 2 apps?");
    EXPECT_TRUE(page.view->sheetMessage().contains("hidden by the filter: Thunderbird."));
    // The batch question is closed first, so the sheet waited for below can only be the one about
    // the single process.
    page.view->openSheet()->reject();

    page.view->requestStop(model.snapshot()->apps[0].processes[0]);
    // The question about one process opens some turns after the request, unlike the batch
    // question, which is there as soon as the call returns.
    ASSERT_TRUE(test::spinUntil([&] { return page.view->openSheet() != nullptr; }));
    EXPECT_EQ(page.view->sheetTitle(), "Stop Firefox?");
    EXPECT_TRUE(page.processes->asked.empty()); // nothing before the confirmation
    auto* stop = page.view->sheetButton("Stop process");
    ASSERT_TRUE(stop);
    // From here the timers run on their own, so the stop can reach its outcome without the test
    // moving them on by hand.
    page.timers.setAuto(true);
    stop->click();
    EXPECT_TRUE(test::spinUntil([&] { return model.actionMessage().has_value(); }));
    EXPECT_EQ(page.processes->asked, std::vector<std::int32_t>{101});
    EXPECT_EQ(model.actionMessage(), "Firefox closed — its bandwidth is now free.");
}

// The page's question belongs to the page: when the window goes to another page by the
// application's openSection action or by a click on one of its desktop notifications, the
// question closes with it and its button can no longer act for a page that is gone.
TEST(NetworkPage, AQuestionGoesWithItsPageHoweverTheWindowLeavesIt)
{
    // Both ways run the same script on a window of their own, so what one leaves behind cannot
    // help or hinder the other.
    enum class Way { openSectionAction, notificationClick };
    for (const Way way : {Way::openSectionAction, Way::notificationClick}) {
        SCOPED_TRACE(way == Way::openSectionAction ? "openSection" : "notification");
        auto processes = std::make_shared<test::FakeProcesses>();
        processes->running[101] = started;
        auto monitor = std::make_shared<test::FakeNetworkMonitor>(processes);
        monitor->script = {richSnapshot()};
        test::FakeTimers timers;
        NetworkRateHistory history;
        ScreenFactories screens;
        // The window builds its network screen through this factory, so the test gets a view with
        // fakes behind it. The lambda captures locals by reference and the view keeps pointers to
        // two of them; all are declared before the window and so outlive it.
        screens.add(Section::network, [&](AppEnvironment&, QWidget* parent) -> QWidget* {
            NetworkMonitorModel::Dependencies deps;
            deps.monitor = monitor;
            deps.processManager = std::make_shared<test::FakeProcessManager>(processes);
            deps.timers = &timers;
            auto* view = new NetworkView(std::move(deps), &history, nullptr,
                                         UserDefaults::inMemory(), parent);
            view->pageMode().setMode(PageMode::advanced);
            return view;
        });
        RootView root(test::scriptedServices(), screens);
        root.resize(1100, 760);
        root.show();
        root.setSelection(Section::network);
        // A guarded pointer, because the test expects the window to delete this page: it turns
        // null then, where a plain pointer would dangle.
        QPointer<NetworkView> view = qobject_cast<NetworkView*>(root.currentScreen());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(test::spinUntil(
            [&] { return view->model().phase() == NetworkMonitorModel::Phase::loaded; }));
        view->requestStop(view->model().snapshot()->apps[0].processes[0]);
        ASSERT_TRUE(test::spinUntil([&] { return view->openSheet() != nullptr; }));
        // Sheet and button are remembered while the page still stands. Once it is gone there is no
        // view left to ask for them.
        QPointer<SheetDialog> sheet = view->openSheet();
        QPointer<QAbstractButton> stop = view->sheetButton("Stop process");
        ASSERT_NE(stop, nullptr);

        // The two ways the outside asks the window for a section, wired as the application
        // wires them.
        SingleInstance instance(QDBusConnection(QStringLiteral("varnelle-test-no-bus")));
        // Passes the request on as a notification carrying the section, and the window is expected
        // to act on it. The handler does not touch the window itself.
        QObject::connect(&instance, &SingleInstance::openSection, [](Section section) {
            AppNotificationCenter::defaultCenter().post(
                AppNotificationName::varnelleOpenSection,
                AppNotificationName::openSectionUserInfo(section));
        });
        // A connection object made from a name that was never registered is simply not connected.
        // Both objects can therefore be built without a session bus, and the test calls their
        // entry points directly.
        platform::DesktopNotifications notifications(
            QDBusConnection(QStringLiteral("varnelle-test-no-bus")));
        LinuxNotificationDelegate::Hooks hooks;
        hooks.raiseMainWindow = [] { return true; };
        LinuxNotificationDelegate delegate(notifications, hooks);
        // The section travels as a variant wrapped in a D-Bus variant, the form in which an
        // action's parameters arrive over the bus. The other branch raises the signal a clicked
        // notification gives, with the section in its user info.
        if (way == Way::openSectionAction)
            instance.ActivateAction(QStringLiteral("openSection"),
                                    {QVariant::fromValue(QDBusVariant(QStringLiteral("tools")))},
                                    {});
        else
            emit notifications.activated(QStringLiteral("1"),
                                         AppNotificationName::openSectionUserInfo(Section::tools));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Outside a running event loop, processEvents leaves objects marked with deleteLater
        // alone. Sending the deferred deletes explicitly is what lets the page that was left
        // really go, so the null check below can hold.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(root.selection(), Section::tools);
        EXPECT_TRUE(view.isNull()) << "the page that was left is gone";
        EXPECT_TRUE(sheet.isNull() || !sheet->isVisible()) << "its question went with it";
        // If the button outlived the page and still shows, it is pressed on purpose: even then no
        // process may be asked to stop.
        if (stop && stop->isVisible())
            stop->click();
        // The condition is never true, so this spends the whole wait turning the event loop. A
        // stop that came late would land within it and be caught by the next check.
        test::spinUntil([] { return false; }, 100);
        EXPECT_TRUE(processes->asked.empty()) << "nothing was stopped for a page that is gone";
    }
}

// An app's stop button goes at once only where the app can be asked the way its own Quit
// would; where a terminate signal is all there is, it asks first and promises no save prompt.
TEST(NetworkPage, AnAppStopAsksFirstOnlyWhenNoPoliteWayExists)
{
    Page page;
    page.timers.setAuto(true);
    auto& model = page.view->model();
    {
        // Both processes are running, but only Firefox's can be asked politely. That is the one
        // difference between the two stops below.
        std::lock_guard guard(page.processes->lock);
        page.processes->running[101] = started;
        page.processes->running[103] = started;
        page.monitor->polite.insert(101);
    }
    // The apps are copied, not referenced, because the model may replace its snapshot while the
    // stops run.
    const auto firefox = model.snapshot()->apps[0];
    const auto steam = model.snapshot()->apps[2];

    page.view->requestStopApp(firefox);
    EXPECT_TRUE(test::spinUntil([&] { return model.actionMessage().has_value(); }));
    EXPECT_EQ(page.view->openSheet(), nullptr);
    // The polite request is recorded twice over: the pid among the processes asked, and the
    // desktop id among the applications asked.
    EXPECT_EQ(page.processes->asked, std::vector<std::int32_t>{101});
    ASSERT_EQ(page.monitor->askedApplications.size(), 1u);
    EXPECT_EQ(page.monitor->askedApplications[0], "org.mozilla.firefox");

    page.view->requestStopApp(steam);
    ASSERT_TRUE(test::spinUntil([&] { return page.view->openSheet() != nullptr; }));
    EXPECT_EQ(page.view->sheetTitle(), "Stop Steam?");
    EXPECT_EQ(page.view->sheetMessage(), NetworkView::stopMessage(steam.processes[0], false));
    EXPECT_TRUE(page.view->sheetMessage().contains("won't get a chance to ask you to save"));
    // Still the one request made for Firefox: Steam's has to wait for an answer to the question.
    EXPECT_EQ(page.processes->asked.size(), 1u);
    page.view->sheetButton("Cancel")->click();
    page.settle();
    EXPECT_EQ(page.processes->asked.size(), 1u); // cancelled: nothing sent

    // A process's own stop always asks; with a polite way it says the app may ask to save.
    page.view->requestStop(firefox.processes[0]);
    ASSERT_TRUE(test::spinUntil([&] { return page.view->openSheet() != nullptr; }));
    EXPECT_TRUE(page.view->sheetMessage().contains("the same as choosing Quit in its menu"));
    page.view->openSheet()->reject();
}

// The ids of the apps the By App list shows, in order.
std::vector<std::string> shownApps(NetworkView& view)
{
    std::vector<std::string> ids;
    auto* items = view.appItems();
    for (int row = 0; row < items->rowCount(); ++row)
        if (!items->row(row).isProcess)
            ids.push_back(items->row(row).app.id);
    return ids;
}

// The point is in the viewport's coordinates, so clicks at it have to be sent to the list's
// viewport and not to the list itself.
QPoint centreOf(NetworkView& view, int row)
{
    return view.appList()->visualRect(view.appItems()->index(row)).center();
}

// Refreshes move rows by what they show: the current row and a screen reader's place follow
// the app, rows of apps that left go, and the list is never reset.
TEST(NetworkPage, ARefreshMovesRowsByIdentity)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* items = page.view->appItems();
    // Ordered by traffic, down plus up: Steam 5'209 million bytes, Firefox 2'220, Thunderbird 352,
    // Syncthing 310 and Signal 15.
    EXPECT_EQ(shownApps(*page.view),
              (std::vector<std::string>{"Steam", "Firefox", "Thunderbird", "Syncthing", "Signal"}));
    page.view->appList()->setCurrentIndex(items->index(*page.view->appRowIndex("Firefox")));
    // A persistent index follows its row when the model announces a move, and turns invalid when
    // the row is removed or the model is reset. That it is valid later and still names Firefox
    // proves the row was moved and not rebuilt.
    const QPersistentModelIndex firefox(page.view->appList()->currentIndex());
    int resets = 0;
    QObject::connect(items, &QAbstractItemModel::modelReset, [&] { ++resets; });

    auto next = richSnapshot();
    // Firefox now has 9'120 million bytes in all against Steam's 5'209 million, so the two change
    // places.
    next.apps[0].downloadBytes = 9'000'000'000; // Firefox overtakes Steam
    next.apps.pop_back();                       // Signal left
    page.monitor->script = {next};
    test::runToEnd(model.refresh());
    page.settle();
    EXPECT_EQ(shownApps(*page.view),
              (std::vector<std::string>{"Firefox", "Steam", "Thunderbird", "Syncthing"}));
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(page.view->appRowIndex("Signal"));
    ASSERT_TRUE(firefox.isValid());
    EXPECT_EQ(firefox.data(NetworkKeyedListModel::AppIdRole).toString(), "Firefox");
    EXPECT_EQ(page.view->appList()->currentIndex(), QModelIndex(firefox));
    // The top of the row one past the last equals the height of all the rows together, so the list
    // shows every row and needs no scrolling of its own.
    EXPECT_EQ(page.view->appList()->height(), page.view->appList()->rowTop(items->rowCount()))
        << "the list is as tall as its rows";
}

// A refresh that only moves figures leaves the page's shape as it was, and the page is not
// measured again for it; one that shows another card is.
TEST(NetworkPage, OnlyRefreshesThatChangeThePageShapeMeasureItAgain)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    // A baseline and not zero, because showing the page and switching the tab have already caused
    // measuring. Later checks count from here.
    const int measured = page.view->relayoutCount();
    const QRect card = page.view->appList()->parentWidget()->geometry();

    auto next = richSnapshot();
    // Firefox goes from 2'220 to 2'260 million bytes, still far below Steam, so figures change
    // while no row moves.
    next.apps[0].downloadBytes += 40'000'000;
    next.apps[2].uploadBytes += 1'000'000;
    page.monitor->script = {next};
    test::runToEnd(model.refresh());
    page.settle();
    EXPECT_EQ(page.view->relayoutCount(), measured);
    const auto* items = page.view->appItems();
    const auto steam = page.view->appRowIndex("Steam");
    ASSERT_TRUE(steam);
    EXPECT_EQ(items->row(*steam).app.uploadBytes, next.apps[2].uploadBytes) << "the figures moved";
    EXPECT_EQ(page.view->appList()->parentWidget()->geometry(), card);

    // Without apps the card shows an empty state in place of the list. Its shape changes, so
    // exactly one more measuring is expected, and another when the apps come back.
    auto empty = richSnapshot();
    empty.apps.clear();
    page.monitor->script = {empty};
    test::runToEnd(model.refresh());
    page.settle();
    EXPECT_EQ(page.view->relayoutCount(), measured + 1);
    EXPECT_FALSE(page.view->appList()->isVisible());

    page.monitor->script = {richSnapshot()};
    test::runToEnd(model.refresh());
    page.settle();
    EXPECT_EQ(page.view->relayoutCount(), measured + 2);
    EXPECT_TRUE(page.view->appList()->isVisible());
    EXPECT_EQ(page.view->appList()->height(), page.view->appList()->rowTop(items->rowCount()));
}

// A refresh that moves one app's figures draws that app's row again and no other: the list is
// not laid out again for it, and the rest of its rows stay as they were drawn.
TEST(NetworkPage, ARefreshDrawsAgainOnlyTheRowsThatChanged)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* list = page.view->appList();
    // Gathers the area painted while it is installed as an event filter. It sits on the viewport
    // because that is the widget an item view draws its rows on.
    test::PaintedRegion painted;
    list->viewport()->installEventFilter(&painted);
    page.settle(); // what the first showing left to draw
    painted.region = {};

    auto next = richSnapshot();
    // Both conditions matter. Every bar is a share of the busiest app's traffic, so a change to
    // that app would touch the other rows too. With 353 million bytes Thunderbird also stays
    // between Firefox and Syncthing, so no row moves.
    next.apps[1].downloadBytes += 1'000'000; // Thunderbird, neither first nor the busiest
    page.monitor->script = {next};
    test::runToEnd(model.refresh());
    page.settle();
    const auto row = page.view->appRowIndex("Thunderbird");
    ASSERT_TRUE(row);
    const QRect drawn = list->visualRect(page.view->appItems()->index(*row));
    EXPECT_FALSE(painted.region.isEmpty());
    // What was painted, less the row's own rectangle, must leave nothing. The check before it
    // keeps this from passing merely because nothing was painted at all.
    EXPECT_TRUE(painted.region.subtracted(drawn).isEmpty());
}

// Nor does it draw anything else of the card: the count of picks and the Force Quit button,
// which it leaves as they were, are neither drawn again nor told of a change. A pick draws the
// count again, in its other colour.
TEST(NetworkPage, ARefreshLeavesTheCardAroundTheRowsAsItWasDrawn)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* card = page.ui.root->findChild<QWidget*>("varnelle.network.byApp");
    ASSERT_TRUE(card);
    QAbstractButton* force = nullptr;
    for (auto* b : card->findChildren<QAbstractButton*>())
        if (b->text() == "Force Quit failed apps")
            force = b;
    ASSERT_TRUE(force);
    // Counts tooltip changes on the button it watches. Qt sends this event each time a tooltip is
    // set, even to the same text, so a count of 0 means the refresh did not set it at all.
    // Returning false lets the event go on to the button.
    struct TipChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::ToolTipChange;
            return false;
        }
    } tips;
    force->installEventFilter(&tips);
    test::PaintedRegion painted;
    card->installEventFilter(&painted);
    page.settle();
    painted.region = {};

    auto next = richSnapshot();
    next.apps[1].downloadBytes += 1'000'000;
    page.monitor->script = {next};
    test::runToEnd(model.refresh());
    page.settle();
    const auto row = page.view->appRowIndex("Thunderbird");
    ASSERT_TRUE(row);
    auto* list = page.view->appList();
    const QRect drawn = list->visualRect(page.view->appItems()->index(*row));
    // The filter on the card records areas in the card's coordinates, while visualRect answers in
    // the viewport's, so the row is mapped across before the two are compared.
    const QRect onCard(list->viewport()->mapTo(card, drawn.topLeft()), drawn.size());
    EXPECT_FALSE(painted.region.isEmpty());
    EXPECT_TRUE(painted.region.subtracted(onCard).isEmpty());
    EXPECT_EQ(tips.count, 0);

    painted.region = {};
    page.view->selectAllVisibleApps();
    page.settle();
    ASSERT_FALSE(model.selection().empty());
    // The label is found by the very words it should show for the current picks, so finding it
    // also proves what it says.
    QWidget* count = nullptr;
    for (auto* text : card->findChildren<ThemedText*>())
        if (text->text() == NetworkView::selectionCountText(model.selection().size(), 0))
            count = text;
    ASSERT_TRUE(count) << "the count says what is picked";
    EXPECT_TRUE(painted.region.intersects(QRect(count->mapTo(card, QPoint()), count->size())));
}

// The reading with traffic that no app accounts for, shown in a row of its own.
NetworkSnapshot withOtherTraffic(NetworkSnapshot snapshot)
{
    // 8'000'000 together against the apps' 5'315'000. That leaves 1'748'000 down and 937'000 up
    // which no app accounts for.
    snapshot.throughput = NetworkThroughput::make(6'000'000, 2'000'000);
    return snapshot;
}

// A reading that brings the same figures again changes nothing on the By App card: nothing
// of it is drawn again and the page is not measured again. One that moves the traffic no app
// accounts for gives that row its new figures and name.
TEST(NetworkPage, AReadingThatChangesNothingDrawsNothingAndLeavesTheNamesAsTheyWere)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* card = page.ui.root->findChild<QWidget*>("varnelle.network.byApp");
    ASSERT_TRUE(card);
    // Looked up while the row is still hidden. The same widget is shown and hidden as readings
    // come and go, so the pointer stays good for the whole test.
    auto* other = card->findChild<OtherTrafficRow*>();
    page.monitor->script = {withOtherTraffic(richSnapshot())};
    test::runToEnd(model.refresh());
    page.settle();
    ASSERT_TRUE(other && other->isVisible()) << "the reading has traffic no app accounts for";
    test::PaintedRegion painted;
    card->installEventFilter(&painted);
    page.settle();
    painted.region = {};
    const int measured = page.view->relayoutCount();
    const QString otherName = other->accessibleName();

    // Built anew and equal in every figure, so the page has to notice that the values are the
    // same.
    page.monitor->script = {withOtherTraffic(richSnapshot())};
    test::runToEnd(model.refresh());
    page.settle();
    EXPECT_TRUE(painted.region.isEmpty());
    EXPECT_EQ(page.view->relayoutCount(), measured);
    EXPECT_EQ(other->accessibleName(), otherName);

    auto next = withOtherTraffic(richSnapshot());
    // The connection's download goes from 6'000'000 to 7'000'000 while the apps' rates stay, so
    // the whole increase falls to the row for other traffic.
    next.throughput.downloadBytesPerSec += 1'000'000;
    page.monitor->script = {next};
    test::runToEnd(model.refresh());
    page.settle();
    // The expected name is put together from the rates the row draws, so what is spoken and what
    // is shown have to agree.
    EXPECT_EQ(other->accessibleName(),
              "Other traffic, not attributed to an app: " + other->rates()->downText() + " down, " +
                  other->rates()->upText() + " up");
    EXPECT_NE(other->accessibleName(), otherName);
    EXPECT_FALSE(painted.region.isEmpty());
}

// Readings that bring rows, take them away, or show or hide a part deep inside the By App card
// fit the list to its rows and measure the page again; the figures of the rows are kept.
TEST(NetworkPage, ReadingsThatChangeTheRowsOrTheCardsPartsFitThePageAgain)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* list = page.view->appList();
    auto* items = page.view->appItems();
    auto* other = page.ui.root->findChild<OtherTrafficRow*>();
    ASSERT_TRUE(other);

    const auto busy = withOtherTraffic(richSnapshot());
    auto more = busy;
    more.apps.push_back(app("Zoom", 106, 20'000'000, 1'000, 0));
    auto fewer = busy;
    fewer.apps.resize(2);
    // One reading and what the card must look like after it. The last field is how many more times
    // the page is measured for this step, not a total.
    struct Case {
        const char* what;
        NetworkSnapshot reading;
        int rows;
        bool otherShown;
        int measuredAgain;
    };
    // The cases run on one page, each starting from what the last one left, so their order is part
    // of the test. The number of rows goes 5, 6, 2, 5. A change of rows alone adds nothing to the
    // page's count, since the list takes its new height by itself. The other-traffic row coming or
    // going adds one.
    const Case cases[] = {
        {"the other traffic came", busy, 5, true, 1},
        {"an app came", more, 6, true, 0},
        {"apps went", fewer, 2, true, 0},
        {"the other traffic went", richSnapshot(), 5, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int measured = page.view->relayoutCount();
        page.monitor->script = {c.reading};
        test::runToEnd(model.refresh());
        page.settle();
        EXPECT_EQ(items->rowCount(), c.rows);
        EXPECT_EQ(list->height(), list->rowTop(items->rowCount())) << "as tall as its rows";
        EXPECT_EQ(other->isVisible(), c.otherShown);
        EXPECT_EQ(page.view->relayoutCount(), measured + c.measuredAgain);
    }
}

// While the pointer is over the rows they hold still: a refresh updates them where they are,
// drops the apps that left and adds new ones at the end; they sort again once it leaves.
TEST(NetworkPage, AppRowsHoldStillUnderThePointer)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* list = page.view->appList();
    // Sent by hand, so the outcome does not depend on where the real pointer happens to be.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(list, &enter);

    auto next = richSnapshot();
    next.apps[0].downloadBytes = 9'000'000'000;                  // Firefox overtakes Steam
    next.apps.pop_back();                                        // Signal left
    next.apps.push_back(app("Zoom", 106, 20'000'000'000, 0, 0)); // the heaviest, and new
    page.monitor->script = {next};
    test::runToEnd(model.refresh());
    page.settle();
    // Held in place: Firefox stays second though it now has more traffic than Steam, Signal is
    // dropped, and Zoom goes last though it is the heaviest of all.
    EXPECT_EQ(shownApps(*page.view),
              (std::vector<std::string>{"Steam", "Firefox", "Thunderbird", "Syncthing", "Zoom"}));

    // With the pointer gone the rows sort again: Zoom 20'000 million bytes, Firefox 9'120, Steam
    // 5'209, Thunderbird 352, Syncthing 310.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    page.settle();
    EXPECT_EQ(shownApps(*page.view),
              (std::vector<std::string>{"Zoom", "Firefox", "Steam", "Thunderbird", "Syncthing"}));

    // Picks hold the rows the same way, and the batch question names them.
    model.setSelection({"Syncthing", "Thunderbird"});
    page.view->requestBatchStop();
    ASSERT_TRUE(page.view->openSheet());
    QStringList targets;
    for (auto* line : page.view->openSheet()->findChildren<ThemedText*>("confirmation.item"))
        targets << line->text();
    // Each target is a bullet and the app's name between Unicode's first strong isolate and pop
    // directional isolate characters. These keep a name written right to left from rearranging the
    // text around it.
    const auto iso = [](const char* n) {
        return QStringLiteral("\u2022 ") + QChar(0x2068) + QString(n) + QChar(0x2069);
    };
    // In the order the rows show, Thunderbird first, and not in the order the picks were given
    // above.
    EXPECT_EQ(targets, (QStringList{iso("Thunderbird"), iso("Syncthing")}));
    page.view->openSheet()->reject();
}

TEST(NetworkPage, ExpandedAppsListTheirProcessesBusiestFirstAcrossRefreshes)
{
    Page page;
    auto& model = page.view->model();
    auto snapshot = richSnapshot();
    auto& steam = snapshot.apps[2];
    // The quieter process comes first in the reading, 20 bytes against 1'000, so finding it second
    // on the page proves the sorting. Its name holds markup, which would give itself away if any
    // text on the way were treated as rich text.
    steam.processes = {NetworkProcessUsage::make("steam-a", 201, "<b>steam</b>", 10, 10,
                                                 NetworkThroughput::idle(), 1, true, started),
                       NetworkProcessUsage::make("steam-b", 202, "steamwebhelper", 900, 100,
                                                 NetworkThroughput::idle(), 1, true, started)};
    page.monitor->script = {snapshot};
    test::runToEnd(model.refresh());
    model.setTab(Tab::byApp);
    page.settle();
    auto* items = page.view->appItems();
    auto* list = page.view->appList();
    // Walks down from Steam's row until the next row that is not a process. An app that is closed
    // gives an empty list. Steam must be among the rows, since its position is used unchecked.
    const auto processesUnderSteam = [&] {
        std::vector<std::string> names;
        const int at = *page.view->appRowIndex("Steam");
        for (int row = at + 1; row < items->rowCount() && items->row(row).isProcess; ++row)
            names.push_back(items->row(row).process->name);
        return names;
    };
    const auto spoken = [&](const std::string& id) {
        return items->index(*page.view->appRowIndex(id)).data(Qt::AccessibleTextRole).toString();
    };
    EXPECT_TRUE(processesUnderSteam().empty());
    EXPECT_TRUE(spoken("Steam").endsWith("processes hidden")) << spoken("Steam").toStdString();

    // A click on the row (away from its pick box and stop) opens it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      centreOf(*page.view, *page.view->appRowIndex("Steam")));
    page.settle();
    EXPECT_EQ(processesUnderSteam(), (std::vector<std::string>{"steamwebhelper", "<b>steam</b>"}));
    EXPECT_TRUE(spoken("Steam").endsWith("processes shown"));
    // Each process's stop names its process, as plain text.
    auto* delegate = dynamic_cast<NetworkAppDelegate*>(list->itemDelegate());
    ASSERT_TRUE(delegate);
    // The processes stand directly under their app, so first is steamwebhelper and first + 1 is
    // the one with markup in its name.
    const int first = *page.view->appRowIndex("Steam") + 1;
    const QRect rect = list->visualRect(items->index(first + 1));
    EXPECT_EQ(
        delegate->helpAt(first + 1, rect, NetworkAppDelegate::stopRect(rect).center().toPoint()),
        QStringLiteral("Stop <b>steam</b>"));
    // The app must stay open across a refresh, and its processes must keep their order.
    test::runToEnd(model.refresh());
    page.settle();
    EXPECT_EQ(processesUnderSteam(), (std::vector<std::string>{"steamwebhelper", "<b>steam</b>"}));

    // One process: nothing to open, though a click still toggles it.
    EXPECT_FALSE(spoken("Firefox").contains("processes"));
    // The keyboard: Return on the current row closes it again.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(items->index(*page.view->appRowIndex("Steam")));
    QTest::keyClick(list, Qt::Key_Return);
    page.settle();
    EXPECT_TRUE(processesUnderSteam().empty());
}

// A row drawn again keeps its texts' shaped words from one paint to the next: what it draws
// is what a delegate that never drew it draws, the first time, again after its figures and
// name changed, with a long name cut short, and back to what it was.
TEST(NetworkPage, RowsDrawnFromKeptTextsAreDrawnAsAFreshDelegateDrawsThem)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* list = page.view->appList();
    auto* kept = dynamic_cast<NetworkAppDelegate*>(list->itemDelegate());
    ASSERT_TRUE(kept);
    // Paints Steam's row onto a black image with the delegate it is given. The option holds
    // nothing but the rectangle and the widget, so hover, focus and selection play no part, and
    // two images can differ only through the delegates.
    const auto paintRow = [&](const NetworkAppDelegate& delegate) {
        const QModelIndex steam = page.view->appItems()->index(*page.view->appRowIndex("Steam"));
        QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = list->visualRect(steam);
        option.widget = list;
        delegate.paint(&painter, option, steam);
        return image;
    };
    const auto show = [&](const NetworkSnapshot& snapshot) {
        page.monitor->script = {snapshot};
        test::runToEnd(model.refresh());
        page.settle();
    };
    auto moved = richSnapshot();
    moved.apps[2].downloadBytes += 7'000'000;
    moved.apps[2].uploadBytes += 12'345;
    auto renamed = moved;
    // 206 characters, far too wide for its column, so the name has to be cut short. The id stays
    // "Steam", which is why the row can still be found after the change of name.
    renamed.apps[2].appName = "Steam " + std::string(200, 'W');
    // The last reading equals the first. A text kept from the long name or the changed figures and
    // wrongly used again would show up there.
    const std::vector<NetworkSnapshot> readings{richSnapshot(), moved, renamed, richSnapshot()};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        show(readings[i]);
        // The list's own delegate paints twice, the second time from whatever it kept, and then a
        // delegate made for this reading alone paints the same row. All three pictures must be
        // equal.
        const QImage drawn = paintRow(*kept);
        EXPECT_EQ(paintRow(*kept), drawn) << "drawn twice alike";
        NetworkAppDelegate fresh(*page.view->appItems());
        EXPECT_EQ(drawn, paintRow(fresh));
    }
}

// A refresh draws again only what the rows show differently: the places of the figures and
// words that changed, the usage bars' lane when a share moved, a whole row when something
// else about it changed. Every pixel a fresh delegate draws differently lies in what was drawn
// again, and a figure's change leaves the rest of its row alone.
TEST(NetworkPage, ARefreshDrawsAgainOnlyWhatItsRowsShowDifferently)
{
    struct Case {
        const char* what;
        std::function<void(NetworkSnapshot&)> change;
        bool wholeRow; // Firefox's row is drawn again whole
    };
    // Each case changes one thing about the reading. Tripling Steam's upload takes it from 9 to 27
    // million bytes. It stays the busiest, so no row moves, but the other bars are shares of its
    // traffic and have to follow, Firefox's among them.
    const std::vector<Case> cases{
        {"its bytes", [](NetworkSnapshot& s) { s.apps[0].downloadBytes += 7'000'000; }, false},
        {"its rate",
         [](NetworkSnapshot& s) { s.apps[0].throughput = NetworkThroughput::make(90'000, 1'000); },
         false},
        {"its name", [](NetworkSnapshot& s) { s.apps[0].appName = "Firefox Nightly"; }, false},
        {"the busiest app's bytes", [](NetworkSnapshot& s) { s.apps[2].uploadBytes *= 3; }, false},
        {"a second process",
         [](NetworkSnapshot& s) {
             // A copy under another pid gives Firefox two processes, so its row becomes one that
             // can be opened. That is more than a changed figure, and the row is drawn again
             // whole.
             auto second = s.apps[0].processes.front();
             second.pid = 201;
             s.apps[0].processes.push_back(second);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A page for each case, so one case's change is not part of the next one's starting
        // picture.
        Page page;
        auto& model = page.view->model();
        model.setTab(Tab::byApp);
        page.settle();
        auto* list = page.view->appList();
        auto* items = page.view->appItems();
        // Paints all rows from the model's present data with a delegate that has kept nothing.
        // Taken before and after the refresh, the two pictures show which pixels had to change,
        // whatever the list itself painted.
        const auto paintRows = [&] {
            QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            NetworkAppDelegate fresh(*items);
            for (int row = 0; row < items->rowCount(); ++row) {
                QStyleOptionViewItem option;
                option.rect = list->visualRect(items->index(row));
                option.widget = list;
                fresh.paint(&painter, option, items->index(row));
            }
            return image;
        };
        const QImage before = paintRows();
        auto& ui = page.ui;
        const QRect firefox = list->visualRect(items->index(*page.view->appRowIndex("Firefox")));
        test::PaintedRegion painted;
        list->viewport()->installEventFilter(&painted);
        page.settle(); // what the first showing left to draw
        painted.region = {};
        auto snapshot = richSnapshot();
        c.change(snapshot);
        page.monitor->script = {snapshot};
        test::runToEnd(model.refresh());
        page.settle();
        // Copied, and the filter taken off, before the grabs below: grabbing a widget paints it as
        // well and would add to the region.
        const QRegion drawnAgain = painted.region;
        list->viewport()->removeEventFilter(&painted);
        // The pictures are compared pixel by pixel and the row by its rectangle, so the row has to
        // stand where it stood.
        ASSERT_EQ(list->visualRect(items->index(*page.view->appRowIndex("Firefox"))), firefox);
        const QImage after = paintRows();
        // If the change could not be seen, the count below would be 0 for no good reason.
        ASSERT_NE(before, after);
        // Counts the pixels that changed but lie outside the area drawn again. Any one of them
        // would be stale on screen.
        int outside = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                outside +=
                    before.pixel(x, y) != after.pixel(x, y) && !drawnAgain.contains(QPoint(x, y));
        EXPECT_EQ(outside, 0);
        // What the window shows of the list, drawn in parts, is what the page drawn anew shows.
        const QRect shown(list->viewport()->mapTo(ui.root.get(), QPoint()),
                          list->viewport()->size());
        // Takes what the window system shows, built up from partial paints, while the next picture
        // has the widgets paint themselves anew. Both are brought to one format without alpha so
        // that pixels compare directly. The copied rectangle is in widget coordinates, which match
        // the image's pixels at a display scale of 1.
        const QImage onScreen = ui.root->screen()
                                    ->grabWindow(ui.root->winId())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32)
                                    .copy(shown);
        const QImage anew =
            ui.root->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(shown);
        ASSERT_EQ(onScreen.size(), anew.size());
        // Grows into the box around all differing pixels, so a failure says where on the list to
        // look.
        QRect differs;
        for (int y = 0; y < anew.height(); ++y)
            for (int x = 0; x < anew.width(); ++x)
                if (onScreen.pixel(x, y) != anew.pixel(x, y))
                    differs |= QRect(x, y, 1, 1);
        EXPECT_TRUE(differs.isEmpty()) << differs.x() << "," << differs.y() << " "
                                       << differs.width() << "x" << differs.height();
        // Firefox's rectangle less the area drawn again is empty exactly when its whole row was
        // drawn, which must match the case's flag.
        EXPECT_EQ(QRegion(firefox).subtracted(drawnAgain).isEmpty(), c.wholeRow);
    }
}

// The usage bar is its gradient alone, whatever colours the row's texts were drawn in.
TEST(NetworkPage, TheUsageBarTakesNoColourFromTheTexts)
{
    Page page;
    page.view->model().setTab(Tab::byApp);
    page.settle();
    auto* list = page.view->appList();
    auto* delegate = dynamic_cast<NetworkAppDelegate*>(list->itemDelegate());
    ASSERT_TRUE(delegate);
    const QModelIndex steam = page.view->appItems()->index(*page.view->appRowIndex("Steam"));
    const QRect rect = list->visualRect(steam);
    const auto paintRow = [&] {
        QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = rect;
        option.widget = list;
        delegate->paint(&painter, option, steam);
        return image;
    };
    const QImage before = paintRow();
    auto colors = page.ui.host->colors();
    // Every colour changed here is one the texts use. Red is easy to tell from what was there, so
    // a bar that took up a text's colour would differ.
    colors.fg = colors.muted = colors.live = colors.faint = QColor(255, 0, 0);
    page.ui.host->setColors(colors);
    const QImage after = paintRow();

    // Steam is the busiest app: its bar runs the row's whole width.
    const QRect around =
        NetworkAppDelegate::usageBarRect(rect, 1.0).adjusted(-2, -2, 2, 2).toAlignedRect() &
        before.rect();
    // An empty rectangle would let the loops below compare nothing and pass.
    ASSERT_FALSE(around.isEmpty());
    int differing = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            differing += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // The texts themselves did take the new colour.
    EXPECT_NE(before, after);
}

// A pick box is the row's check state, named with its app; a click on it, Ctrl-click anywhere
// on the row or Space picks one app, Shift picks every app from the last one to this one.
TEST(NetworkPage, PicksByClickKeyAndRange)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.settle();
    auto* items = page.view->appItems();
    auto* list = page.view->appList();
    // Looks the row up anew on each call, since its position is not fixed across refreshes. The
    // app must be shown, as the result is used unchecked.
    const auto rowOf = [&](const char* id) { return *page.view->appRowIndex(id); };
    const auto rectOf = [&](const char* id) { return list->visualRect(items->index(rowOf(id))); };
    auto* delegate = dynamic_cast<NetworkAppDelegate*>(list->itemDelegate());
    ASSERT_TRUE(delegate);
    // Kept and used again after the click, to show that the tip at the very same spot turns from
    // "Pick" to "Unpick".
    const QPoint box = NetworkAppDelegate::checkRect(rectOf("Firefox")).center().toPoint();
    EXPECT_EQ(delegate->helpAt(rowOf("Firefox"), rectOf("Firefox"), box), "Pick Firefox");
    EXPECT_EQ(items->index(rowOf("Firefox")).data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_TRUE(items->flags(items->index(rowOf("Firefox"))) & Qt::ItemIsUserCheckable);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
    page.settle();
    EXPECT_EQ(model.selection(), (std::set<std::string>{"Firefox"}));
    // To a screen reader the table is a list whose items are the apps, each named with its
    // app and checkable: the pick box.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::List);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Apps using the network");
    QAccessibleInterface* item = a11y->child(rowOf("Firefox"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_TRUE(item->text(QAccessible::Name).startsWith("Firefox, "));
    EXPECT_TRUE(item->state().checkable);
    EXPECT_TRUE(item->state().checked);
    EXPECT_FALSE(a11y->child(rowOf("Steam"))->state().checked);
    EXPECT_EQ(items->index(rowOf("Firefox")).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(delegate->helpAt(rowOf("Firefox"), rectOf("Firefox"), box), "Unpick Firefox");

    // Shown order: Steam, Firefox, Thunderbird, Syncthing, Signal. Shift reaches Syncthing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rectOf("Syncthing").center());
    page.settle();
    // The range runs from the last picked app, row 1, to the clicked one, row 3, both included.
    // Steam at row 0 and Signal at row 4 stay out.
    EXPECT_EQ(model.selection(), (std::set<std::string>{"Firefox", "Thunderbird", "Syncthing"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rectOf("Thunderbird").center());
    page.settle();
    // With Ctrl held, a click changes only the app under it, so Thunderbird leaves the range and
    // the other two stay.
    EXPECT_EQ(model.selection(), (std::set<std::string>{"Firefox", "Syncthing"}));

    // A screen reader's toggle goes through the page's model too.
    items->setData(items->index(rowOf("Steam")), Qt::Checked, Qt::CheckStateRole);
    page.settle();
    EXPECT_TRUE(model.selection().contains("Steam"));
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(items->index(rowOf("Steam")));
    QTest::keyClick(list, Qt::Key_Space);
    page.settle();
    EXPECT_FALSE(model.selection().contains("Steam"));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(model.selection().empty());
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(model.selection().size(), 5u);
}

// Run as root, stopping ends nothing: the stop controls and picks are off, and the rows, their
// tips and both lists say why; asked anyway, the page's model sends nothing and says the same.
// A normal run offers the stops and says nothing of the kind.
TEST(NetworkPage, ARunThatStopsNothingSaysWhyOnEveryRowAndList)
{
    // The words the page is expected to show, taken from the constant so the test follows a change
    // of wording.
    const QString why = QString::fromStdString(std::string(QuitWording::runsAsRootEndRefusal));
    // The same checks run for both kinds of run, each comparing with refused or its opposite. A
    // text that were always there, or never, would fail one of the two rounds.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "offered");
        Page page;
        auto& model = page.view->model();
        // Set after the page has loaded, so the refresh that follows is what brings the refusal to
        // the rows.
        if (refused)
            page.processes->refusal = "Varnelle is running as root, so it doesn't quit other apps.";
        test::runToEnd(model.refresh());
        model.setTab(Tab::byApp);
        page.settle();
        auto* items = page.view->appItems();
        auto* list = page.view->appList();
        EXPECT_EQ(items->state().canStop, !refused);
        const int firefox = *page.view->appRowIndex("Firefox");
        const QModelIndex index = items->index(firefox);
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString().contains(why), refused);
        EXPECT_EQ(bool(items->flags(index) & Qt::ItemIsUserCheckable), !refused);
        EXPECT_EQ(list->accessibleDescription() == why, refused);
        const QRect rect = list->visualRect(index);
        const QPoint stop = NetworkAppDelegate::stopRect(rect).center().toPoint();
        const QString tip = list->toolTipAt(stop);
        EXPECT_EQ(tip.contains(why), refused) << tip.toStdString();
        EXPECT_EQ(tip.contains("Stop Firefox"), !refused) << tip.toStdString();

        model.setTab(Tab::processes);
        page.settle();
        auto* processItems = page.view->processItems();
        auto* processList = page.view->processList();
        ASSERT_GT(processItems->rowCount(), 0);
        EXPECT_EQ(processItems->canStop(), !refused);
        EXPECT_EQ(processItems->index(0).data(Qt::AccessibleDescriptionRole).toString() == why,
                  refused);
        EXPECT_EQ(processList->accessibleDescription() == why, refused);
        EXPECT_EQ(processList->toolTipAt(processList->visualRect(processItems->index(0)).center())
                      .contains(why),
                  refused);

        if (refused) {
            // Asked anyway, by a key or straight through the model: nothing is sent.
            model.setTab(Tab::byApp);
            page.settle();
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(items->index(firefox));
            QTest::keyClick(list, Qt::Key_Delete);
            page.settle();
            EXPECT_EQ(page.view->openSheet(), nullptr);
            // Three separate ways into a stop: the app's top process, one given process, and the
            // picked apps. Each must refuse by itself, without relying on the disabled controls.
            test::runToEnd(model.terminateTopProcess(model.snapshot()->apps[0]));
            test::runToEnd(model.terminate(model.snapshot()->apps[0].processes[0]));
            model.setSelection({"Firefox"});
            test::runToEnd(model.stopSelected());
            EXPECT_EQ(model.actionMessage(), std::string(QuitWording::runsAsRootEndRefusal));
            std::lock_guard guard(page.processes->lock);
            // Neither list may hold anything: a refused stop must not end in a forced quit either.
            EXPECT_TRUE(page.processes->asked.empty());
            EXPECT_TRUE(page.processes->forced.empty());
        }
    }
}

// What became of a stop stands under the row it was asked from.
TEST(NetworkPage, AStopsOutcomeStandsUnderItsRow)
{
    Page page;
    page.timers.setAuto(true);
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    {
        std::lock_guard guard(page.processes->lock);
        page.processes->running[103] = started;
        // Steam will be asked and will stay open, so the outcome is a message worth keeping under
        // its row. The polite way set next lets the stop go ahead without a question first.
        page.processes->ignoresAsk.insert(103);
        page.monitor->polite.insert(103);
    }
    page.settle();
    auto* items = page.view->appItems();
    const int before = page.view->appList()->height();
    page.view->requestStopApp(model.snapshot()->apps[2]);
    // Settles inside the condition, because the note reaches the row only after the model has its
    // message and the page has taken it over.
    ASSERT_TRUE(test::spinUntil([&] {
        page.settle();
        const auto row = page.view->appRowIndex("Steam");
        return row && items->row(*row).note.has_value();
    }));
    const auto& row = items->row(*page.view->appRowIndex("Steam"));
    EXPECT_EQ(row.note, model.actionMessage());
    EXPECT_TRUE(items->index(*page.view->appRowIndex("Steam"))
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QString::fromStdString(*model.actionMessage())));
    EXPECT_GT(page.view->appList()->height(), before) << "the note has a line of its own";
    test::saveShot(page.shot(), QStringLiteral("network-row-note-dark.png"));
    // Another message replaces it: the note goes with it.
    model.setActionMessage("Something else happened.");
    page.settle();
    EXPECT_FALSE(items->row(*page.view->appRowIndex("Steam")).note);
    EXPECT_EQ(page.view->appList()->height(), before) << "its line goes with it";
    // A process that ignores the request can lead the page to ask what to do next. That question
    // is closed if it came up.
    if (page.view->openSheet())
        page.view->openSheet()->reject();
}

TEST(NetworkPage, SelectAllAndEscapeActOnlyWhileTheTableHasFocus)
{
    Page page;
    auto& model = page.view->model();
    model.setTab(Tab::byApp);
    page.view->setFilter("active");
    page.settle();
    model.setSelection({"Signal"}); // hidden by the filter, dropped by Ctrl+A
    auto* table = page.ui.root->findChild<QWidget*>("varnelle.network.byApp");
    ASSERT_TRUE(table);

    // Focus elsewhere: the keys do nothing.
    page.view->setFocus();
    // Sent to whichever widget holds the focus, as a real key press would be, so it reaches the
    // table only if the page hands it on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"Signal"}));

    table->setFocus();
    ASSERT_TRUE(page.view->byAppFocused());
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    // Only the apps the filter shows are picked. Thunderbird, also at rate 0, stays out, and the
    // earlier pick of Signal is replaced and not added to.
    EXPECT_EQ(model.selection(), (std::set<std::string>{"Firefox", "Steam", "Syncthing"}));
    page.settle();
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_TRUE(model.selection().empty());
}

TEST(NetworkPage, OpeningAnAppScrollsToItsRow)
{
    Page page;
    auto& model = page.view->model();
    // A small window inside the shell's kind of scroll area.
    auto* layout = page.ui.root->layout();
    // Taking the view out of the layout neither deletes it nor changes its parent; handing it to
    // the scroll area below does the latter.
    layout->removeWidget(page.view);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(page.view);
    layout->addWidget(scroll);
    // Far lower than the page, so the row cannot be in view without scrolling.
    scroll->setFixedHeight(360);
    page.view->setFilter("idle");
    page.settle();
    const auto signal = model.snapshot()->apps[4];
    page.view->openApp(signal);
    page.settle();
    EXPECT_EQ(page.view->filter(), "all");
    EXPECT_EQ(model.tab(), Tab::byApp);
    // A target left waiting would make the page jump again at some later refresh.
    EXPECT_FALSE(page.view->pendingScrollTarget());
    const auto row = page.view->appRowIndex("Signal");
    ASSERT_TRUE(row);
    auto* list = page.view->appList();
    EXPECT_EQ(list->currentIndex().row(), *row);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    const QRect rect = list->visualRect(page.view->appItems()->index(*row));
    // Mapped into the scroll area's viewport, where 0 is the upper edge of what can be seen. The
    // checks below want the whole row inside, not just its first line.
    const QPoint top = list->viewport()->mapTo(scroll->viewport(), rect.topLeft());
    EXPECT_GE(top.y(), 0);
    EXPECT_LE(top.y() + rect.height(), scroll->viewport()->height());
}

TEST(NetworkPage, TheHistoryChartsTheRangeAndSaysWhatItShows)
{
    SampleRing<NetworkRateSample> ring;
    const auto summary = [&](NetworkView::HistoryRange range, double now) {
        return NetworkView::historySummary(ring, range, now).toStdString();
    };
    const std::string zero = formattedRate(0);
    // With an empty ring there is no latest sample to name, so that sentence is left out and the
    // fastest speed is given as zero.
    EXPECT_EQ(summary(NetworkView::HistoryRange::fiveMinutes, 100),
              "Internet speed over the last 5 minutes. Fastest combined " + zero + ".");

    // 0, 2, 4 | 40: a gap of 36 s cuts the line.
    for (const double at : {0.0, 2.0, 4.0, 40.0})
        ring.append(NetworkRateSample{static_cast<std::int64_t>(at) * 1000, 10}, at);
    // Takes the run number of each point. Points with the same number are joined by a line, and a
    // new number starts a new one.
    const auto runsOf = [](const HistorySeries& series) {
        std::vector<int> runs;
        for (const auto& point : series.points)
            runs.push_back(point.run);
        return runs;
    };
    const auto series = NetworkView::historySeries(ring, NetworkView::HistoryRange::fiveMinutes, 40,
                                                   ThemeColors::dark());
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].id, "down");
    EXPECT_EQ(series[1].id, "up");
    // The gaps of 2 s keep run 0, and the 36 s from 4 to 40 start run 1. With the 30 s case below,
    // this puts the limit somewhere from 30 up to 36 s.
    EXPECT_EQ(runsOf(series[0]), (std::vector<int>{0, 0, 0, 1}));
    // The samples record 1'000 times their time as download and a steady 10 as upload, so the one
    // at 40 s gives 40'000 in the first series and 10 in the second.
    EXPECT_EQ(series[0].points[3].value, 40'000);
    EXPECT_EQ(series[1].points[3].value, 10);

    // 30 s apart is still one line.
    SampleRing<NetworkRateSample> steady;
    steady.append({1, 1}, 0);
    steady.append({1, 1}, 30);
    EXPECT_EQ(runsOf(NetworkView::historySeries(steady, NetworkView::HistoryRange::oneMinute, 30,
                                                ThemeColors::dark())[0]),
              (std::vector<int>{0, 0}));

    // One minute leaves out what is older than 60 s, in the chart and in the sentence.
    ring.append(NetworkRateSample{2'000'000, 100'000}, 90);
    const auto minute = NetworkView::historySeries(ring, NetworkView::HistoryRange::oneMinute, 90,
                                                   ThemeColors::dark());
    // At 90 s the minute reaches back to 30 s, so the samples at 0, 2 and 4 fall out.
    EXPECT_EQ(minute[0].points.size(), 2u); // 40 and 90
    // The fastest combined speed adds both directions of one sample: 2'000'000 down and 100'000 up
    // make 2'100'000.
    EXPECT_EQ(summary(NetworkView::HistoryRange::oneMinute, 90),
              "Internet speed over the last minute. Latest " + formattedRate(2'000'000) +
                  " down, " + formattedRate(100'000) + " up. Fastest combined " +
                  formattedRate(2'100'000) + ".");
    // Five minutes still charts what the ring kept of the first seconds.
    EXPECT_LT(NetworkView::historySeries(ring, NetworkView::HistoryRange::fiveMinutes, 90,
                                         ThemeColors::dark())[0]
                  .points.front()
                  .at,
              30);
}

TEST(NetworkPage, TheShareStripNeverExceedsTheWhole)
{
    // Each share is a total divided by the sum of all: 300 of 400 gives 0.75. A sum of 0 gives
    // zeros and no division by zero. Two totals of INT64_MAX would overflow if they were added as
    // 64-bit integers, and must still come out as halves.
    const std::vector<std::pair<std::vector<std::int64_t>, std::vector<double>>> cases{
        {{}, {}},
        {{0, 0}, {0, 0}},
        {{300, 100}, {0.75, 0.25}},
        {{-50, 100}, {0, 1}}, // a negative count is no share
        {{INT64_MAX, INT64_MAX}, {0.5, 0.5}},
    };
    for (const auto& [totals, expected] : cases) {
        const auto shares = ProportionStrip::fractions(totals);
        ASSERT_EQ(shares.size(), expected.size());
        for (std::size_t i = 0; i < shares.size(); ++i)
            EXPECT_DOUBLE_EQ(shares[i], expected[i]);
    }
    const auto colors = ThemeColors::light();
    // The colours repeat after six tiles: index 5 takes the last one and index 6 is back at the
    // first.
    EXPECT_EQ(ProportionStrip::tileColor(0, colors), colors.accent);
    EXPECT_EQ(ProportionStrip::tileColor(5, colors), colors.success);
    EXPECT_EQ(ProportionStrip::tileColor(6, colors), colors.accent);

    // Laid out, the tiles and their gaps stay inside the strip.
    ProportionStrip strip;
    auto snapshot = richSnapshot();
    strip.setApps(snapshot.apps);
    const auto rects = strip.tileRects(600);
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_LE(rects.back().right(), 600.0);
    // Each tile begins exactly one gap after the end of the one before, so tiles neither overlap
    // nor drift apart.
    for (std::size_t i = 1; i < rects.size(); ++i)
        EXPECT_DOUBLE_EQ(rects[i].left(), rects[i - 1].right() + ProportionStrip::gap);
}

TEST(NetworkPage, HeatColoursStepThroughThePalette)
{
    const auto c = ThemeColors::dark();
    // The opacity is 0.45 + 0.55 × f, so 0.1 gives 0.505 and 0.5 gives 0.725. The fraction is
    // first held between 0 and 1, which is why 3 looks like 1 and -1 like 0. The colour has
    // already changed at 0.125 itself.
    const std::vector<std::tuple<double, QColor, double>> cases{
        {0, c.info, 0.45},       {0.1, c.info, 0.505}, {0.125, c.accent, 0.51875},
        {0.5, c.accent2, 0.725}, {1, c.live, 1},       {3, c.live, 1},
        {-1, c.info, 0.45}};
    for (const auto& [f, color, alpha] : cases) {
        const auto heat = HeatCell::heatColor(f, c);
        // rgb() leaves the opacity out, so the colour is compared here and the opacity by itself
        // below. The tolerance there covers rounding to steps of 1/255, at most about 0.00196.
        EXPECT_EQ(heat.rgb(), color.rgb()) << f;
        EXPECT_NEAR(heat.alphaF(), alpha, 0.002) << f;
    }
}

TEST(NetworkPage, SparklineBarsAreSharesOfTheLargestRecentTotal)
{
    // Each bar is its total divided by the largest: with 200 as the largest, 100 gives 0.5 and 50
    // gives 0.25. When all totals are 0 the bars are 0, and a single total fills its bar.
    const std::vector<std::pair<std::vector<std::int64_t>, std::vector<double>>> cases{
        {{}, {}}, {{0, 0, 0}, {0, 0, 0}}, {{100, 50, 200, 0}, {0.5, 0.25, 1, 0}}, {{7}, {1}}};
    for (const auto& [totals, bars] : cases)
        EXPECT_EQ(NetworkView::sparklineBars(totals), bars) << totals.size();
}

TEST(NetworkPage, TheVerdictDrawsTheRecentSpeedsAsASparkline)
{
    // Ten samples 2 s apart, from 20 s ago to 2 s ago, rising from 100'000 to 1'000'000. The
    // page's own first reading comes on top as the newest.
    const auto history = [](NetworkRateHistory& h) {
        const double now = NetworkView::monotonicNow();
        for (int i = 0; i < 10; ++i)
            h.record(NetworkThroughput::make(100'000 * (i + 1), 0), now - 20 + 2 * i);
    };
    Page page(false, true, history);
    page.view->pageMode().setMode(PageMode::simple);
    page.settle();
    auto* sparkline = page.view->findChild<VerdictSparkline*>("network.sparkline");
    ASSERT_TRUE(sparkline);
    EXPECT_TRUE(sparkline->isVisible());
    EXPECT_EQ(sparkline->diameter(), PageLayer::visualMedium);
    ASSERT_EQ(sparkline->bars().size(), std::size_t(VerdictSparkline::barCount));
    EXPECT_EQ(sparkline->bars(), NetworkView::sparklineBars(page.history.recentTotals()));
    EXPECT_EQ(sparkline->value(), QString::fromStdString(formattedRate(4'600'000)));
    EXPECT_EQ(sparkline->caption(),
              "down now · " + QString::fromStdString(formattedRate(310'000)) + " up");

    // A new sample moves the bars in place.
    const auto before = sparkline->bars();
    // Larger than every total recorded so far, the page's own 4'910'000 included. The newest bar
    // therefore becomes the full one and the others shrink against it.
    page.history.record(NetworkThroughput::make(9'000'000, 0), NetworkView::monotonicNow());
    page.settle();
    // The same widget as before: the bars are changed in place and the sparkline is not built
    // again.
    EXPECT_EQ(page.view->findChild<VerdictSparkline*>("network.sparkline"), sparkline);
    EXPECT_NE(sparkline->bars(), before);
    EXPECT_EQ(sparkline->bars().back(), 1.0);
}

TEST(NetworkPage, HeatTilesCarryTheAppsSymbolAndAnActiveMarkUnderATitle)
{
    Page page(true, true);
    page.view->model().setTab(Tab::heatmap);
    page.settle();
    const auto cells = page.view->findChildren<HeatCell*>();
    ASSERT_EQ(cells.size(), 5);
    std::map<QString, const HeatCell*> byName;
    int top = INT_MAX;
    for (const auto* cell : cells) {
        EXPECT_EQ(cell->height(), HeatCell::tileHeight);
        EXPECT_FALSE(cell->symbol().empty());
        // A tile's spoken name starts with the app's name up to the first comma, and that part is
        // the key here.
        byName[cell->accessibleName().section(',', 0, 0)] = cell;
        // The upper edge of the highest tile, in the view's coordinates so that it can be compared
        // with the title's position below.
        top = std::min(top, cell->mapTo(page.view, QPoint()).y());
    }
    // Moving data now: Firefox, Steam and Syncthing; idle or unmeasured: the other two.
    for (const auto& [name, active] : std::vector<std::pair<QString, bool>>{{"Firefox", true},
                                                                            {"Steam", true},
                                                                            {"Syncthing", true},
                                                                            {"Thunderbird", false},
                                                                            {"Signal", false}}) {
        ASSERT_TRUE(byName.contains(name)) << name.toStdString();
        EXPECT_EQ(byName[name]->isActive(), active) << name.toStdString();
    }
    const ThemedText* title = nullptr;
    // Capitals are ignored in the comparison, so the title is found however it is set. Only a
    // visible one counts, since other tabs' widgets may exist as well.
    for (const auto* t : page.view->findChildren<ThemedText*>())
        if (t->text().compare("Bandwidth heatmap", Qt::CaseInsensitive) == 0 && t->isVisible())
            title = t;
    ASSERT_TRUE(title);
    EXPECT_LT(title->mapTo(page.view, QPoint()).y(), top);
}

TEST(NetworkPage, Screenshots)
{
    // A minute and a half of speed history behind the Live tab's chart.
    const auto history = [](NetworkRateHistory& h) {
        // The samples use the page's own clock. Times from another clock could fall outside the
        // range the chart shows.
        const double now = NetworkView::monotonicNow();
        // 45 samples 2 s apart, from 92 s to 4 s ago. The waves keep download between 1.1 and 2.9
        // million and upload between 180'000 and 420'000, so neither line touches zero.
        for (int i = 0; i < 45; ++i)
            h.record(NetworkThroughput::make(
                         static_cast<std::int64_t>(2'000'000 + 900'000 * std::sin(i / 4.0)),
                         static_cast<std::int64_t>(300'000 + 120'000 * std::cos(i / 3.0))),
                     now - 92 + 2 * i);
    };
    for (const bool dark : {true, false}) {
        Page page(dark, true, history);
        const QString palette = dark ? "dark" : "light";
        auto& model = page.view->model();
        for (const auto tab : NetworkMonitorModel::allTabs) {
            model.setTab(tab);
            if (tab == Tab::byApp)
                model.setSelection({"Steam", "Syncthing"});
            page.settle();
            test::saveShot(page.shot(), QString("network-%1-%2.png")
                                            .arg(QString::fromStdString(
                                                std::string(NetworkMonitorModel::rawValue(tab))))
                                            .arg(palette));
        }
        page.view->pageMode().setMode(PageMode::simple);
        page.settle();
        test::saveShot(page.shot(), QString("network-simple-%1.png").arg(palette));
        page.view->pageMode().setMode(PageMode::advanced);
        model.setTab(Tab::byApp);
        model.setActionMessage("Steam hasn't closed yet — it may be waiting on you to save "
                               "something.");
        page.settle();
        test::saveShot(page.shot(), QString("network-banner-%1.png").arg(palette));
        page.view->requestStop(model.snapshot()->apps[2].processes[0]);
        ASSERT_TRUE(test::spinUntil([&] { return page.view->openSheet() != nullptr; }));
        page.settle();
        test::saveShot(page.view->openSheet()->grab().toImage(),
                       QString("network-stop-dialog-%1.png").arg(palette));
        // Asks about Steam and Syncthing, picked on the By App tab in the loop above and still
        // picked after the changes of mode.
        page.view->requestBatchStop();
        page.settle();
        test::saveShot(page.view->openSheet()->grab().toImage(),
                       QString("network-batch-dialog-%1.png").arg(palette));
        page.view->openSheet()->reject();
        page.settle();

        // An expanded app with its processes under it, and the recovery question.
        model.setActionMessage(std::nullopt);
        page.view->toggle(model.snapshot()->apps[2]);
        page.settle();
        test::saveShot(page.shot(), QString("network-expanded-%1.png").arg(palette));
        // Closed again, so the later pictures and the next steps start from the folded list.
        page.view->toggle(model.snapshot()->apps[2]);
        {
            std::lock_guard guard(page.processes->lock);
            page.processes->running[103] = started;
            // Steam is running but does not react to being asked, which is what brings the page to
            // its recovery question.
            page.processes->ignoresAsk.insert(103);
        }
        page.timers.setAuto(true);
        test::runToEnd(model.terminate(model.snapshot()->apps[2].processes[0]));
        ASSERT_TRUE(test::spinUntil([&] { return page.view->openSheet() != nullptr; }));
        page.settle();
        test::saveShot(page.view->openSheet()->grab().toImage(),
                       QString("network-recovery-dialog-%1.png").arg(palette));
        page.view->openSheet()->reject();
    }
}

TEST(NetworkPage, TheHeaderKeepsItsControlsInsideThePage)
{
    // The page beside the sidebar in a window 1000 px wide, and in one of the usual size.
    for (const int width : {1000 - SidebarColumn::width, 1280 - SidebarColumn::width}) {
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(testing::Message() << width << (dark ? " dark" : " light"));
            Page page(dark, true, {}, width);
            auto* header = page.view->findChild<SectionHeader*>();
            ASSERT_NE(header, nullptr);
            // A QRect's right() is the last column inside it, so a page of this width ends at
            // width - 1. The margin of 24 is taken off from there.
            EXPECT_LE(header->geometry().right(), width - 1 - 24); // the page's margin stays clear
            for (QWidget* item : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (dynamic_cast<SpokenWords*>(item)) // the header's words, told to readers
                    continue;
                EXPECT_TRUE(header->rect().contains(item->geometry()));
                // Every control begins to the right of the title, so narrowing the page must not
                // push one over the words.
                EXPECT_GT(item->x(), header->titleRect().right());
            }
            EXPECT_EQ(page.button("Refresh")->geometry().right(), header->width() - 1);
            // The layer switch stands on the same line as Refresh.
            auto* toggle = header->findChild<PageModeToggle*>();
            ASSERT_NE(toggle, nullptr);
            // The two controls may differ in height, so their centres can lie half a pixel apart.
            // Floating-point rectangles keep that half, which QRect's integer centre would round
            // away.
            EXPECT_NEAR(QRectF(toggle->geometry()).center().y(),
                        QRectF(page.button("Refresh")->geometry()).center().y(), 1.0);
            test::saveShot(
                page.shot(),
                QString("network-header-%1-%2.png").arg(width).arg(dark ? "dark" : "light"));
        }
    }
}

// Every view of one reading shows an app's one rate: the simple tile, its By App row, its
// process in the Processes tab, its heat tile and its Live line.
TEST(NetworkPage, EveryViewShowsTheSameRateForAnApp)
{
    Page page;
    auto& model = page.view->model();
    // A reference into the model's snapshot. It stays good because this test takes no further
    // reading; only the tab and the mode change.
    const auto& steam = model.snapshot()->apps[2];
    ASSERT_EQ(steam.appName, "Steam");
    // Steam's 3'400'000 down and 850'000 up, 4'250'000 together, as the page would write it.
    const QString total =
        QString::fromStdString(formattedRate(steam.throughput.totalBytesPerSec()));
    // Collects the drawn texts and the spoken names of everything shown on the page. The names are
    // needed for parts that paint their words themselves and have no text widget to look at.
    const auto visibleTexts = [&] {
        QStringList texts;
        for (const auto* t : page.view->findChildren<ThemedText*>())
            if (t->isVisibleTo(page.view))
                texts << t->text();
        for (const auto* w : page.view->findChildren<QWidget*>())
            if (w->isVisibleTo(page.view) && !w->accessibleName().isEmpty())
                texts << w->accessibleName();
        return texts.join('\n');
    };

    page.view->pageMode().setMode(PageMode::simple);
    page.settle();
    EXPECT_TRUE(visibleTexts().contains("Steam") && visibleTexts().contains(total));
    page.view->pageMode().setMode(PageMode::advanced);

    model.setTab(Tab::byApp);
    page.settle();
    const auto row = page.view->appRowIndex("Steam");
    ASSERT_TRUE(row);
    EXPECT_TRUE(
        NetworkAppListModel::subtitle(page.view->appItems()->row(*row).app).contains(total));
    EXPECT_TRUE(
        page.view->appItems()->index(*row).data(Qt::AccessibleTextRole).toString().contains(total));

    model.setTab(Tab::processes);
    page.settle();
    // Set when the loop meets the process. Without it, a list lacking Steam would skip the check
    // inside and the test would pass; the flags further down do the same work.
    bool processShown = false;
    auto* processes = page.view->processItems();
    for (int i = 0; i < processes->rowCount(); ++i)
        if (processes->row(i).process.pid == 103) {
            processShown = true;
            const auto detail = NetworkProcessListModel::detailText(processes->row(i).process);
            EXPECT_TRUE(detail.contains(total)) << detail.toStdString();
        }
    EXPECT_TRUE(processShown);

    model.setTab(Tab::heatmap);
    page.settle();
    bool tileShown = false;
    for (const auto* cell : page.view->findChildren<HeatCell*>())
        if (cell->accessibleName().startsWith("Steam,")) {
            tileShown = true;
            EXPECT_EQ(cell->rateText(), total);
        }
    EXPECT_TRUE(tileShown);

    model.setTab(Tab::live);
    page.settle();
    bool lineShown = false;
    for (const auto* line : page.view->findChildren<ActiveAppLine*>())
        if (line->isVisibleTo(page.view) && line->accessibleName().contains("Steam")) {
            lineShown = true;
            // The Live line shows the two directions apart, so it is compared with each rate and
            // not with the total.
            EXPECT_EQ(line->rates()->downText(),
                      QString::fromStdString(formattedRate(steam.throughput.downloadBytesPerSec)));
            EXPECT_EQ(line->rates()->upText(),
                      QString::fromStdString(formattedRate(steam.throughput.uploadBytesPerSec)));
        }
    EXPECT_TRUE(lineShown);
}

// The headline counts the network interfaces; what moves between apps of this computer is
// named as such beside it, never folded into a silent zero.
TEST(NetworkPage, TrafficThatStaysOnThisComputerIsNamedAsSuch)
{
    Page page;
    auto quiet = richSnapshot();
    quiet.throughput = NetworkThroughput::idle();
    page.monitor->script = {quiet};
    // The line and the caption give 5'200'000 and not 10'400'000: what one app on this computer
    // sends, another receives, so the two directions are not added up.
    page.monitor->local = NetworkThroughput::make(5'200'000, 5'200'000);
    auto& model = page.view->model();
    test::runToEnd(model.refresh());
    page.settle();
    const QString local = QString::fromStdString(formattedRate(5'200'000));
    EXPECT_EQ(NetworkView::orbIntent(model).caption, QString::fromStdString(formattedRate(0)) +
                                                         " down now · " + local +
                                                         " on this computer");
    const auto line = NetworkMonitorModel::localTrafficLine(model.localRate());
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, formattedRate(5'200'000) +
                         " is moving between apps on this computer only. It never reaches your "
                         "network, so the internet speeds leave it out.");
    // Several such lines may exist, since each layer or tab can hold its own. What matters is how
    // many are shown at once, and every one that is shown must carry the expected words.
    const auto shownLines = [&] {
        int shown = 0;
        for (const auto* t : page.view->findChildren<ThemedText*>("network.localTraffic"))
            if (t->isVisibleTo(page.view)) {
                EXPECT_EQ(t->text(), QString::fromStdString(*line));
                ++shown;
            }
        return shown;
    };
    for (const auto tab : {Tab::overview, Tab::live}) {
        model.setTab(tab);
        page.settle();
        EXPECT_EQ(shownLines(), 1) << NetworkMonitorModel::rawValue(tab);
    }
    page.view->pageMode().setMode(PageMode::simple);
    page.settle();
    EXPECT_EQ(shownLines(), 1);

    // Nothing moving locally, or not known: no line, and the caption is the interface's alone.
    for (const auto& none : {std::optional<NetworkThroughput>(NetworkThroughput::idle()),
                             std::optional<NetworkThroughput>()}) {
        // An idle reading and no reading at all are different values, and both must take the line
        // away again.
        page.monitor->local = none;
        test::runToEnd(model.refresh());
        page.settle();
        EXPECT_EQ(shownLines(), 0);
        EXPECT_EQ(NetworkView::orbIntent(model).caption,
                  QString::fromStdString(formattedRate(0)) + " down now");
    }
}

TEST(NetworkPage, AReadingWithoutAppsShowsEachTabsOwnEmptyState)
{
    Page page;
    auto empty = richSnapshot();
    empty.apps.clear();
    page.monitor->script = {empty};
    auto& model = page.view->model();
    test::runToEnd(model.refresh());
    struct Case {
        Tab tab;
        QString title, message;
        std::string symbol;
    };
    // Each tab has its own title, message and symbol. Two of the messages are the same, so the
    // title and symbol are what tell those tabs apart.
    const std::vector<Case> cases{
        {Tab::byApp, "No app has used the network yet",
         "Apps appear here as soon as they send or receive data.", "square.grid.2x2"},
        {Tab::processes, "No active processes", "Nothing is using the network right now.",
         "list.bullet.rectangle"},
        {Tab::heatmap, "Nothing to map yet",
         "Apps appear here as soon as they send or receive data.", "square.grid.3x3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NetworkMonitorModel::rawValue(c.tab));
        model.setTab(c.tab);
        page.settle();
        std::vector<const EmptyState*> shown;
        // Finds the empty states of hidden tabs too, so they are filtered down to the ones shown,
        // and exactly one must remain.
        for (const auto* state : page.view->findChildren<EmptyState*>())
            if (state->isVisibleTo(page.view))
                shown.push_back(state);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->content().kind, EmptyStateContent::Kind::info);
        EXPECT_EQ(shown[0]->content().title, c.title);
        EXPECT_EQ(shown[0]->content().message, c.message);
        EXPECT_EQ(shown[0]->content().systemImage, c.symbol);
        // Checks the symbol's name against the catalogue as well, since page and test could agree
        // on a name that has no picture.
        EXPECT_TRUE(SymbolCatalog::contains(c.symbol));
    }
}

// In the smallest window (about 1000 × 620) every layer and tab keeps its words whole and its
// controls inside the page, in both palettes; the pictures land in the build tree.
TEST(NetworkPage, EveryTabFitsTheSmallestWindow)
{
    const int width = 1000 - SidebarColumn::width;
    for (const bool dark : {true, false}) {
        Page page(dark, true, {}, width);
        // Gives the page its line about local traffic, so that long text is part of what has to
        // fit.
        page.monitor->local = NetworkThroughput::make(5'200'000, 5'200'000);
        auto& model = page.view->model();
        test::runToEnd(model.refresh());
        // Settles, then measures every widget shown: none may reach past the page's right edge,
        // and no label or button may be narrower than its words need. The name goes into failures
        // and the picture's file name.
        const auto check = [&](const QString& name) {
            SCOPED_TRACE(name.toStdString());
            page.settle();
            const QRect inside = page.view->rect();
            for (auto* w : page.view->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(page.view) || w->width() <= 0)
                    continue;
                const QRect at(w->mapTo(page.view, QPoint(0, 0)), w->size());
                EXPECT_LE(at.right(), inside.right())
                    << w->metaObject()->className() << " " << w->objectName().toStdString();
                // A text whose height depends on its width can wrap, so being narrow cuts nothing
                // off it. Only texts that stay on one line have to be as wide as their words.
                if (auto* t = qobject_cast<ThemedText*>(w); t && !t->hasHeightForWidth())
                    EXPECT_GE(t->width(), QFontMetrics(t->font()).horizontalAdvance(t->text()))
                        << "cut: " << t->text().toStdString();
                if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
                    EXPECT_GE(b->width(), b->minimumSizeHint().width())
                        << "squeezed: " << b->text().toStdString();
            }
            test::saveShot(
                page.shot(),
                QString("network-small-%1-%2.png").arg(name).arg(dark ? "dark" : "light"));
        };
        for (const auto tab : NetworkMonitorModel::allTabs) {
            model.setTab(tab);
            check(QString::fromLatin1(NetworkMonitorModel::rawValue(tab).data()));
        }
        page.view->pageMode().setMode(PageMode::simple);
        check("simple");
    }
}

// The verdict's own "Pause live updates" changes its words in place: the button the person
// pressed is the one that now offers to resume, and it keeps the keyboard.
TEST(NetworkPage, TheVerdictsButtonChangesItsWordsAndKeepsTheKeyboard)
{
    Page page;
    page.view->pageMode().setMode(PageMode::simple);
    page.settle();
    // A widget has the keyboard focus only while its window is active, so the window is brought
    // forward and waited for before focus is tested.
    page.ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.ui.root.get()));
    // A guarded pointer: if the page replaced the button instead of changing its words, it would
    // turn null and the wait below would fail.
    QPointer<QAbstractButton> pause(page.button(QStringLiteral("Pause live updates")));
    ASSERT_TRUE(pause);
    pause->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pause, Qt::Key_Space);
    EXPECT_FALSE(page.view->model().isLive());
    page.settle();
    ASSERT_TRUE(test::spinUntil(
        [&] { return pause && pause->text() == QStringLiteral("Resume live updates"); }));
    EXPECT_TRUE(pause->hasFocus());
    // No second button may remain with the old words beside the one that changed.
    EXPECT_EQ(page.button(QStringLiteral("Pause live updates")), nullptr);
}

// Live refreshes change the verdict's words and reorder the busiest apps' tiles while a person
// walks the page with Tab: focus never leaves the control (or the app's tile) it is on, and Tab
// goes on in reading order from the header's Refresh through the verdict to the tiles.
TEST(NetworkPage, ALiveRefreshNeverTakesTheKeyboardAwayNorBreaksTheTabOrder)
{
    Page page;
    page.view->pageMode().setMode(PageMode::simple);
    page.settle();
    page.ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.ui.root.get()));

    const NetworkSnapshot steamFirst = richSnapshot();
    NetworkSnapshot firefoxFirst = richSnapshot();
    // Firefox gets 11'250'000 bytes a second in both directions against Steam's 4'250'000, and
    // more traffic in total as well, so the busiest app changes whichever of the two counts.
    firefoxFirst.apps[0] =
        app("Firefox", 101, 9'000'000'000, 120'000'000, 9'000'000, true, "org.mozilla.firefox");
    const auto refreshWith = [&](const NetworkSnapshot& snapshot) {
        page.monitor->script = {snapshot};
        test::runToEnd(page.view->model().refresh());
        page.settle();
    };
    // The tiles of the visible grids, in the grids' own order, which is the order Tab is expected
    // to follow.
    const auto tiles = [&] {
        std::vector<ChapterTile*> shown;
        for (auto* grid : page.view->findChildren<ChapterTileGrid*>())
            if (grid->isVisible())
                for (ChapterTile* tile : grid->tiles())
                    shown.push_back(tile);
        return shown;
    };
    // The id of the app whose tile this is, or an empty string when the widget is not a tile, a
    // verdict button for example.
    const auto appOf = [](const QWidget* w) {
        const auto* tile = qobject_cast<const ChapterTile*>(w);
        return tile ? tile->content().id : QString();
    };

    QAbstractButton* refresh = page.button(QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh);
    refresh->setFocus(Qt::TabFocusReason);
    std::vector<QString> expected{QStringLiteral("Pause live updates"),
                                  QStringLiteral("Show every detail")};
    // Two steps for the verdict's buttons and up to four for the tiles; the loop ends early when
    // there is no tile left to go to. The reading changes on every step, so the order flips under
    // the focus each time.
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        QWidget* before = QApplication::focusWidget();
        ASSERT_TRUE(before);
        // What Tab should reach: the next of the verdict's buttons, then the tile after the
        // one focused in the order the tiles show now.
        QString nextApp;
        // The target is worked out before the key, from the order shown now. From a button the
        // next stop is the first tile. Say Steam leads and is reached, and then the refresh puts
        // Firefox ahead: Steam is now second, so the next Tab must reach the third tile, not
        // Firefox. An app that is no longer found leaves at at the end, and the loop stops.
        if (step >= 2) {
            const auto now = tiles();
            const QString from = appOf(before);
            std::size_t at = 0;
            while (!from.isEmpty() && at < now.size() && now[at]->content().id != from)
                ++at;
            const std::size_t next = from.isEmpty() ? 0 : at + 1;
            if (next >= now.size())
                break;
            nextApp = now[next]->content().id;
        }
        QTest::keyClick(before, Qt::Key_Tab);
        QPointer<QWidget> reached = QApplication::focusWidget();
        ASSERT_TRUE(reached && reached->isVisible() && page.view->isAncestorOf(reached));
        const QString reachedApp = appOf(reached);
        if (step < 2) {
            auto* button = qobject_cast<QAbstractButton*>(reached);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->text().toStdString(),
                      expected[static_cast<std::size_t>(step)].toStdString());
        } else {
            EXPECT_EQ(reachedApp.toStdString(), nextApp.toStdString());
        }
        // A refresh that changes the headline and reorders the tiles.
        refreshWith(step % 2 ? steamFirst : firefoxFirst);
        // Asked for anew after the refresh. For a tile the app is compared and not the widget, so
        // the page may reuse or swap tiles as long as focus stays with the app.
        QWidget* after = QApplication::focusWidget();
        ASSERT_TRUE(after && after->isVisible() && page.view->isAncestorOf(after));
        if (step < 2)
            EXPECT_EQ(after, reached.data()) << "the verdict's button stays";
        else
            EXPECT_EQ(appOf(after).toStdString(), reachedApp.toStdString())
                << "the same app's tile";
    }
}

TEST(NetworkPage, SimpleHeadlineNamesTheBusiestMeasuredApp)
{
    auto snapshot = richSnapshot();
    // Steam moves 4'250'000 bytes a second in both directions, Firefox 1'050'000.
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot),
              "Steam is using the most bandwidth right now.");
    // Apps that talk only to programs of this computer use no bandwidth; the tiles still show
    // what they move, and the headline says what that is rather than that nothing moves.
    const auto connections = snapshot.throughput;
    snapshot.throughput = NetworkThroughput::idle();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot),
              "Steam is moving the most data right now, all of it between apps on this computer.");
    snapshot.throughput = connections;
    // Firefox is measured and idle, and no other app is measured. The connection still moves data,
    // so the headline says so without naming an app.
    snapshot.apps.front().throughput = NetworkThroughput::idle();
    for (std::size_t i = 1; i < snapshot.apps.size(); ++i)
        snapshot.apps[i].throughput = NetworkThroughput::unknown();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Your device is moving data right now.");
    // One app measured as idle is enough to say that nothing uses the network. When no app is
    // measured at all, as in the next test, the same idle connection gives "Measuring your
    // connection…".
    snapshot.throughput = NetworkThroughput::idle();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Nothing is using the network right now.");
    snapshot.throughput = NetworkThroughput::unknown();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Measuring your connection…");
}

// Nothing is said about the network before the first full reading: an idle connection beside
// apps whose first reading only started their count, or beside traffic between apps of this
// computer not yet read, is still being measured; once read, that local traffic is named.
TEST(NetworkPage, TheHeadlineWaitsForTheFirstFullReading)
{
    auto snapshot = richSnapshot();
    snapshot.throughput = NetworkThroughput::idle();
    for (auto& a : snapshot.apps)
        a.throughput = NetworkThroughput::unknown();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Measuring your connection…");
    for (auto& a : snapshot.apps)
        a.throughput = NetworkThroughput::idle();
    // The second argument is the traffic between apps of this computer. The connection and the
    // apps are all measured as idle here, so this one unknown is what holds the sentence back.
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot, NetworkThroughput::unknown()),
              "Measuring your connection…");
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot, NetworkThroughput::idle()),
              "Nothing is using the network right now.");
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot, NetworkThroughput::make(5'000'000, 5'000'000)),
              "Nothing is moving over your network right now, only between apps on this "
              "computer.");
    // The connection's total and the apps' figures say which traffic each counts, in the words
    // the line about local traffic uses.
    EXPECT_TRUE(NetworkView::simpleSupport(snapshot).contains(" moved over your network since "));
    EXPECT_TRUE(NetworkView::appFiguresNote().contains("between apps on this computer"));
    EXPECT_TRUE(QString::fromStdString(
                    *NetworkMonitorModel::localTrafficLine(NetworkThroughput::make(1'000, 1'000)))
                    .contains("between apps on this computer"));
}

TEST(NetworkPage, TheOrbFollowsThePhase)
{
    auto processes = std::make_shared<test::FakeProcesses>();
    auto monitor = std::make_shared<test::FakeNetworkMonitor>(processes);
    // No timers and no process manager: these models are refreshed by hand and stop nothing. The
    // monitor is shared, so what is set on it below reaches every model made here.
    auto makeModel = [&] {
        NetworkMonitorModel::Dependencies deps;
        deps.monitor = monitor;
        return std::make_unique<NetworkMonitorModel>(std::move(deps));
    };
    auto m = makeModel();
    auto intent = NetworkView::orbIntent(*m);
    EXPECT_EQ(intent.caption, "reading network activity…");
    EXPECT_FALSE(intent.isEnabled);

    // Only the next reading fails, so the retry through the orb's action can succeed without
    // further preparation.
    monitor->failNext = 1;
    test::runToEnd(m->refresh());
    intent = NetworkView::orbIntent(*m);
    EXPECT_EQ(intent.caption, "couldn't read — tap to retry");
    EXPECT_TRUE(intent.isEnabled);
    intent.action(); // retries at once
    EXPECT_TRUE(test::spinUntil([&] { return m->phase() == NetworkMonitorModel::Phase::loaded; }));

    NetworkSnapshot measured;
    // Filled in directly and not through make(), to bring a download rate of -20 to the caption.
    // It must read as zero and not as a negative speed.
    measured.throughput = NetworkThroughput{-20, 5, true};
    monitor->script = {measured};
    test::runToEnd(m->refresh());
    EXPECT_EQ(NetworkView::orbIntent(*m).caption,
              QString::fromStdString(formattedRate(0)) + " down now");
    measured.throughput = NetworkThroughput::unknown();
    monitor->script = {measured};
    test::runToEnd(m->refresh());
    EXPECT_EQ(NetworkView::orbIntent(*m).caption, "measuring…");

    // Made after the monitor became unavailable and never refreshed, so the caption has to come
    // from the model's starting phase.
    monitor->available = false;
    auto unavailable = makeModel();
    intent = NetworkView::orbIntent(*unavailable);
    EXPECT_EQ(intent.caption, "Nothing to do here yet");
    EXPECT_FALSE(intent.isEnabled);
    EXPECT_FALSE(intent.glows);
}

} // namespace
} // namespace varnelle
