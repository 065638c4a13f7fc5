#include "features/network/NetworkView.h"
#include "features/network/NetworkFakes.h"
#include "monitor/FakeTimers.h"
#include "monitor/NetworkRateHistory.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/scan/PageMode.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using Tab = NetworkMonitorModel::Tab;
const Date started = Date(std::chrono::seconds(1'700'000'000));

NetworkAppUsage app(std::string name, std::int32_t pid, std::int64_t down, std::int64_t up,
                    std::int64_t rate, bool measured = true)
{
    auto p = NetworkProcessUsage::make(name + "-p", pid, name, down, up,
                                       NetworkThroughput::make(rate, rate / 4, measured), 3, true,
                                       started);
    return NetworkAppUsage::make(name, name, std::nullopt, "app", std::nullopt, down, up,
                                 NetworkThroughput::make(rate, rate / 4, measured), name, 3, {p},
                                 true, std::nullopt);
}

NetworkSnapshot richSnapshot()
{
    NetworkSnapshot s;
    s.totals = NetworkInterfaceTotals::make("enp3s0", 8'400'000'000, 910'000'000);
    s.apps = {app("Firefox", 101, 2'100'000'000, 120'000'000, 840'000),
              app("Thunderbird", 102, 310'000'000, 42'000'000, 0),
              app("Steam", 103, 5'200'000'000, 9'000'000, 3'400'000),
              app("Syncthing", 104, 150'000'000, 160'000'000, 12'000),
              app("Signal", 105, 12'000'000, 3'000'000, 0, false)};
    s.throughput = NetworkThroughput::make(4'600'000, 310'000);
    s.perAppAvailable = true;
    s.terminationAvailable = true;
    return s;
}

struct Page {
    std::shared_ptr<test::FakeProcesses> processes = std::make_shared<test::FakeProcesses>();
    std::shared_ptr<test::FakeNetworkMonitor> monitor =
        std::make_shared<test::FakeNetworkMonitor>(processes);
    test::FakeTimers timers;
    NetworkRateHistory history;
    test::UiHarness ui;
    NetworkView* view = nullptr;

    explicit Page(bool dark = true, bool available = true)
        : ui(dark ? ThemeColors::dark() : ThemeColors::light(), {1000, 900})
    {
        monitor->available = available;
        monitor->script = {richSnapshot()};
        NetworkMonitorModel::Dependencies deps;
        deps.monitor = monitor;
        deps.processManager = std::make_shared<test::FakeProcessManager>(processes);
        deps.timers = &timers;
        auto* layout = new QVBoxLayout(ui.root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new NetworkView(std::move(deps), &history, nullptr, UserDefaults::inMemory());
        view->pageMode().setMode(PageMode::advanced);
        layout->addWidget(view);
        ui.root->show();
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
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ui.advance(0.5);
    }
    QImage shot() const { return ui.render(ui.host->colors().bg); }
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
    EXPECT_EQ(page.history.ring().samples().size(), 1u);
    page.ui.root->hide();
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
        std::lock_guard guard(page.processes->lock);
        page.processes->running[101] = started;
    }
    auto& model = page.view->model();
    model.setSelection({"Firefox", "Thunderbird"});
    page.view->setFilter("active");
    page.view->requestBatchStop();
    ASSERT_TRUE(page.view->openDialog());
    EXPECT_EQ(page.view->openDialog()->text(), "Stop 2 apps?");
    EXPECT_TRUE(
        page.view->openDialog()->informativeText().contains("hidden by the filter: Thunderbird."));
    page.view->openDialog()->reject();

    page.view->requestStop(model.snapshot()->apps[0].processes[0]);
    auto* box = page.view->openDialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Stop Firefox?");
    EXPECT_TRUE(page.processes->asked.empty()); // nothing before the confirmation
    QAbstractButton* stop = nullptr;
    for (auto* b : box->buttons())
        if (b->text() == "Stop process")
            stop = b;
    ASSERT_TRUE(stop);
    page.timers.setAuto(true);
    stop->click();
    EXPECT_TRUE(test::spinUntil([&] { return model.actionMessage().has_value(); }));
    EXPECT_EQ(page.processes->asked, std::vector<std::int32_t>{101});
    EXPECT_EQ(model.actionMessage(), "Firefox closed — its bandwidth is now free.");
}

TEST(NetworkPage, Screenshots)
{
    for (const bool dark : {true, false}) {
        Page page(dark);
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
        page.settle();
        test::saveShot(page.view->openDialog()->grab().toImage(),
                       QString("network-stop-dialog-%1.png").arg(palette));
        page.view->requestBatchStop();
        page.settle();
        test::saveShot(page.view->openDialog()->grab().toImage(),
                       QString("network-batch-dialog-%1.png").arg(palette));
        page.view->openDialog()->reject();
    }
}

} // namespace
} // namespace varnelle

namespace varnelle {
namespace {

TEST(NetworkPage, SimpleHeadlineNamesTheBusiestMeasuredApp)
{
    auto snapshot = richSnapshot();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot),
              "Steam is using the most bandwidth right now.");
    for (auto& a : snapshot.apps)
        a.throughput = NetworkThroughput::unknown();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Your device is moving data right now.");
    snapshot.throughput = NetworkThroughput::idle();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Nothing is using the network right now.");
    snapshot.throughput = NetworkThroughput::unknown();
    EXPECT_EQ(NetworkView::simpleHeadline(snapshot), "Measuring your connection…");
}

TEST(NetworkPage, TheOrbFollowsThePhase)
{
    auto processes = std::make_shared<test::FakeProcesses>();
    auto monitor = std::make_shared<test::FakeNetworkMonitor>(processes);
    auto makeModel = [&] {
        NetworkMonitorModel::Dependencies deps;
        deps.monitor = monitor;
        return std::make_unique<NetworkMonitorModel>(std::move(deps));
    };
    auto m = makeModel();
    auto intent = NetworkView::orbIntent(*m);
    EXPECT_EQ(intent.caption, "reading network activity…");
    EXPECT_FALSE(intent.isEnabled);

    monitor->failNext = 1;
    test::runToEnd(m->refresh());
    intent = NetworkView::orbIntent(*m);
    EXPECT_EQ(intent.caption, "couldn't read — tap to retry");
    EXPECT_TRUE(intent.isEnabled);
    intent.action(); // retries at once
    EXPECT_TRUE(test::spinUntil([&] { return m->phase() == NetworkMonitorModel::Phase::loaded; }));

    NetworkSnapshot measured;
    measured.throughput = NetworkThroughput{-20, 5, true};
    monitor->script = {measured};
    test::runToEnd(m->refresh());
    EXPECT_EQ(NetworkView::orbIntent(*m).caption,
              QString::fromStdString(formattedRate(0)) + " down now");
    measured.throughput = NetworkThroughput::unknown();
    monitor->script = {measured};
    test::runToEnd(m->refresh());
    EXPECT_EQ(NetworkView::orbIntent(*m).caption, "measuring…");

    monitor->available = false;
    auto unavailable = makeModel();
    intent = NetworkView::orbIntent(*unavailable);
    EXPECT_EQ(intent.caption, "Nothing to do here yet");
    EXPECT_FALSE(intent.isEnabled);
    EXPECT_FALSE(intent.glows);
}

} // namespace
} // namespace varnelle
