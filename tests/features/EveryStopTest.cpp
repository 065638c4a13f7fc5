// Whatever a person starts offers a Stop while it runs: the orb of the page in front turns
// into that work's Stop, the keyboard reaches it by Tab, a reader hears it named, and pressing
// it ends that work and nothing else (here, a health score being worked out all the while).
// What a page started goes on while the person is elsewhere, and its page, shown again, offers
// its Stop.

#include "core/health/HalvornActions.h"
#include "features/FeatureScreens.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/duskmap/DuskmapView.h"
#include "features/halvorn/HalvornModel.h"
#include "features/tools/ToolsModel.h"
#include "features/tools/ToolsView.h"
#include "shell/AppEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/RootView.h"
#include "shell/ScanRunModel.h"
#include "shell/ScreenFactories.h"
#include "shell/ShellTestSupport.h"
#include "shell/SidebarColumn.h"
#include "shell/WindowJobs.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/ThemedButton.h"
#include "ui/page/PageMode.h"
#include "ui/page/SectionPageMode.h"
#include "ui/scan/OrbDock.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace varnelle {
namespace {

// Every operation a page can start, each held on its worker until its own token is stopped;
// it remembers which were stopped, in order.
class HeldEngine : public test::ShellEngine, public HalvornActions {
public:
    HeldEngine()
    {
        script(Section::duskmap, [this](const auto&, std::stop_token stop) {
            if (holdsMap)
                hold("map", stop);
            ScanCategory largest;
            largest.id = "largest";
            largest.items = {ScanItem{.id = "/home/p/Library",
                                      .path = "/home/p/Library",
                                      .displayName = "Library",
                                      .bytes = 4000,
                                      .kind = ItemKind::other,
                                      .detail = "Folder"}};
            return std::vector<ScanCategory>{largest};
        });
    }
    ~HeldEngine() override
    {
        std::lock_guard lock(m_lock);
        m_letGo = true;
        m_wake.notify_all();
    }

    HealthScore computeHealthScore(std::stop_token stop) override
    {
        hold("score", stop);
        return {};
    }
    std::vector<ToolAction> availableTools() const override
    {
        return {{.id = "flush-dns",
                 .title = "Fix Website Loading",
                 .subtitle = "Clears the name cache",
                 .iconName = "network",
                 .isDestructive = false,
                 .isAvailable = true}};
    }
    CleanupResult run(const ToolAction&, std::stop_token stop) override
    {
        hold("tool", stop);
        return {};
    }
    bool supportsDuskmapDrillDown() const override { return true; }
    std::vector<ScanCategory> scanDuskmap(const std::string&, std::stop_token stop) override
    {
        hold("folder", stop);
        return {};
    }
    std::vector<ScanItem> planTuneUp(std::stop_token stop) override
    {
        hold("tune-up", stop);
        return {};
    }
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>&, std::stop_token) override
    {
        return {};
    }
    QuickActionOutcome performSecurityCheck(std::stop_token stop) override
    {
        hold("security check", stop);
        return {};
    }

    bool holds(const std::string& what) const
    {
        std::lock_guard lock(m_lock);
        return m_holding.contains(what);
    }
    std::vector<std::string> stopped() const
    {
        std::lock_guard lock(m_lock);
        return m_stopped;
    }

    std::atomic<bool> holdsMap{true};

private:
    void hold(const std::string& what, std::stop_token stop)
    {
        std::unique_lock lock(m_lock);
        m_holding.insert(what);
        m_wake.wait(lock, stop, [this] { return m_letGo; });
        m_holding.erase(what);
        if (!stop.stop_requested())
            return;
        m_stopped.push_back(what);
        throw CancellationError();
    }

    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::multiset<std::string> m_holding;
    std::vector<std::string> m_stopped;
    bool m_letGo = false;
};

QString spokenName(QWidget* widget)
{
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(widget);
    return a11y ? a11y->text(QAccessible::Name) : QString();
}

} // namespace

TEST(EveryStop, EachRunningOperationOffersAStopTheKeyboardReachesThatStopsItAlone)
{
    ScreenFactories screens;
    registerFeatureScreens(screens);
    auto engine = std::make_shared<HeldEngine>();
    auto services = test::scriptedServices(engine);
    services.defaults->setBool("varnelle.hasSeenOnboarding", true);
    auto window = std::make_unique<MainWindow>(std::move(services), screens);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(1180, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    RootView& root = *window->findChild<RootView*>();

    // Worked out on the overview's model all along: no Stop below may reach it.
    auto score = HalvornModel::of(root.env()).refreshScore();
    ASSERT_TRUE(test::spinUntil([&] { return engine->holds("score"); }));

    auto* orb = root.orbDock()->findChild<QAbstractButton*>();
    ASSERT_NE(orb, nullptr);
    // From the page's own entry in the sidebar, Tab goes round to the orb.
    const auto tabToOrb = [&] {
        // On a busy machine the window is now and then left inactive after the tune-up's stop
        // (the offscreen platform's activation only; the cause is not yet known): the keyboard
        // starts from an active window, as a person's click would make it.
        if (!window->isActiveWindow()) {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window.get()))
                return false;
        }
        root.sidebar().item(root.selection())->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < 200 && QApplication::focusWidget() != orb; ++step) {
            QWidget* at = QApplication::focusWidget();
            if (!at)
                return false;
            QTest::keyClick(at, Qt::Key_Tab);
        }
        return QApplication::focusWidget() == orb;
    };
    const auto orbSays = [&](const QString& start) {
        return test::spinUntil(
            [&] { return orb->isEnabled() && spokenName(orb).startsWith(start); });
    };
    // Reached by Tab, heard as a Stop, pressed with the space bar: `what` alone stops.
    const auto stopByKeyboard = [&](const std::string& what, const QString& spoken) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(test::spinUntil([&] { return engine->holds(what); }));
        ASSERT_TRUE(orbSays(QStringLiteral("Stop"))) << spokenName(orb).toStdString();
        EXPECT_EQ(spokenName(orb), spoken);
        ASSERT_TRUE(tabToOrb()) << "the keyboard reaches the Stop";
        const auto before = engine->stopped().size();
        QTest::keyClick(orb, Qt::Key_Space);
        ASSERT_TRUE(test::spinUntil([&] { return engine->stopped().size() == before + 1; }));
        EXPECT_EQ(engine->stopped().back(), what);
        EXPECT_TRUE(test::spinUntil([&] { return !engine->holds(what); }));
        EXPECT_TRUE(engine->holds("score"));
        test::spinUntil([] { return false; }, 50); // a second stop, were there one, lands now
        EXPECT_EQ(engine->stopped().size(), before + 1);
    };

    // The orb of the page in front starts its work by keyboard as well.
    const auto startFromOrb = [&](Section section, const QString& offer) {
        root.setSelection(section);
        ASSERT_TRUE(orbSays(offer)) << spokenName(orb).toStdString();
        ASSERT_TRUE(tabToOrb());
        QTest::keyClick(orb, Qt::Key_Space);
    };

    // A tool.
    startFromOrb(Section::tools, QStringLiteral("Fix Website Loading"));
    stopByKeyboard("tool", QStringLiteral("Stop, Running Fix Website Loading\u2026"));

    // The map of the home folder, which the page starts as it opens, then a folder opened.
    root.setSelection(Section::duskmap);
    stopByKeyboard("map", QStringLiteral("Stop scan, Mapping disk usage\u2026"));
    engine->holdsMap = false;
    auto* map = qobject_cast<DuskmapView*>(root.currentScreen());
    ASSERT_NE(map, nullptr);
    map->model().rescan();
    ASSERT_TRUE(test::spinUntil([&] { return map->model().levelCategories() != nullptr; }));
    map->model().drill(map->model().levelCategories()->front().items.front());
    stopByKeyboard("folder", QStringLiteral("Stop scan, Mapping Library\u2026"));

    // The tune-up the performance page's orb starts.
    startFromOrb(Section::performance, QStringLiteral("Review tune-up"));
    stopByKeyboard("tune-up", QStringLiteral("Stop scan, tune-up running"));

    // A quick action of the overview, started from its chip.
    root.setSelection(Section::halvorn);
    GlassChip* chip = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        chip = root.currentScreen()->findChild<GlassChip*>(QStringLiteral("action-securityCheck"));
        return chip && chip->isVisible();
    }));
    // Pressed from the keyboard, the chip switches itself off and hands the keyboard to the
    // orb's Stop.
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Space);
    EXPECT_TRUE(test::spinUntil([&] { return QApplication::focusWidget() == orb; }));
    stopByKeyboard("security check", QStringLiteral("Stop scan, Security Check"));
    // With it ended, the orb offers the guided scan again.
    EXPECT_TRUE(orbSays(QStringLiteral("Start scan")));

    // What a page started goes on while the person is on another page, and the page shown
    // again offers its Stop, which the keyboard reaches; the score goes on.
    chip->click();
    ASSERT_TRUE(test::spinUntil([&] { return engine->holds("security check"); }));
    // (A page goes once the event that left it has returned.)
    const auto leaveFor = [&](Section section) {
        root.setSelection(section);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    leaveFor(Section::tools);
    ASSERT_TRUE(orbSays(QStringLiteral("Fix Website Loading")));
    orb->click();
    ASSERT_TRUE(test::spinUntil([&] { return engine->holds("tool"); }));
    leaveFor(Section::network);
    test::spinUntil([] { return false; }, 50); // a stop, were there one, lands now
    EXPECT_TRUE(engine->holds("tool"));
    EXPECT_TRUE(engine->holds("security check"));
    // The tray and the overview name it meanwhile.
    ASSERT_NE(root.jobs(), nullptr);
    EXPECT_EQ(root.jobs()->lines(), std::vector<std::string>{"Fix Website Loading is running."});
    root.setSelection(Section::tools);
    // Coming back, a reader hears the tool still runs, not only the page's title.
    EXPECT_TRUE(test::spinUntil([&] {
        QWidget* region = readerLiveRegion(&root);
        QAccessibleInterface* spoken =
            region ? QAccessible::queryAccessibleInterface(region) : nullptr;
        return spoken && spoken->text(QAccessible::Name) ==
                             QStringLiteral("My Tools. Fix Website Loading is still running.");
    }));
    stopByKeyboard("tool", QStringLiteral("Stop, Running Fix Website Loading\u2026"));
    root.setSelection(Section::halvorn);
    stopByKeyboard("security check", QStringLiteral("Stop scan, Security Check"));
    EXPECT_EQ(engine->stopped(),
              (std::vector<std::string>{"tool", "map", "folder", "tune-up", "security check",
                                        "tool", "security check"}));
    EXPECT_TRUE(engine->holds("score"));
    EXPECT_FALSE(score.isReady());
    // The score is the window's overview's: it stops as the window goes.
    window.reset();
    EXPECT_TRUE(test::spinUntil([&] { return score.isReady(); }));
    // The window lets its worker end on its own: the stop reaches it a moment later.
    EXPECT_TRUE(test::spinUntil([&] {
        const auto stopped = engine->stopped();
        return !stopped.empty() && stopped.back() == "score";
    }));
}

// While a guided scan runs the orb is that scan's Stop, on every page: the running tool's card
// carries the tool's own, which the keyboard reaches and which stops the tool alone.
TEST(EveryStop, TheRunningToolsCardStopsItWhileTheOrbServesTheGuidedScan)
{
    auto engine = std::make_shared<HeldEngine>();
    AppEnvironment env{test::scriptedServices(engine)};
    env.scanRun().beginScan(3);
    QWidget root;
    root.resize(1100, 1300);
    auto* layout = new QVBoxLayout(&root);
    auto* screen = new ToolsView(env, &root);
    layout->addWidget(screen);
    root.show();
    ToolsModel& model = screen->model();
    model.mode().setMode(PageMode::advanced);
    ASSERT_TRUE(test::spinUntil([&] { return model.isLoaded(); }));
    model.attemptRun(model.tools().front());
    ASSERT_TRUE(test::spinUntil([&] { return engine->holds("tool"); }));
    QPointer<ThemedButton> stop;
    ASSERT_TRUE(test::spinUntil([&] {
        const auto it = screen->runButtons().find("flush-dns");
        stop = it == screen->runButtons().end() ? nullptr : it->second;
        return stop && stop->isEnabled() &&
               spokenName(stop) == QStringLiteral("Stop Fix Website Loading");
    }));
    EXPECT_EQ(env.scanRun().display(Section::tools).actionLabel, QStringLiteral("Stop scan"));
    stop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stop, Qt::Key_Space);
    ASSERT_TRUE(test::spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(engine->stopped(), std::vector<std::string>{"tool"});
    EXPECT_TRUE(env.scanRun().isBusy()) << "the guided scan goes on";
}

// The simple layer's tile of the running tool says it runs, not that it is ready, and stops it
// from the keyboard, in both palettes; once it has stopped the tile is ready again.
TEST(EveryStop, TheRunningToolsTileSaysItRunsAndStopsIt)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ThemeColors& colors = dark ? ThemeColors::dark() : ThemeColors::light();
        auto engine = std::make_shared<HeldEngine>();
        AppEnvironment env{test::scriptedServices(engine)};
        QWidget root;
        root.resize(1100, 1300);
        ThemeHost::install(&root, colors);
        auto* layout = new QVBoxLayout(&root);
        auto* screen = new ToolsView(env, &root);
        layout->addWidget(screen);
        root.show();
        ToolsModel& model = screen->model();
        model.mode().setMode(PageMode::simple);
        ASSERT_TRUE(test::spinUntil([&] { return model.isLoaded(); }));
        const auto tileNamed = [&](const QString& start) -> ChapterTile* {
            for (auto* tile : screen->findChildren<ChapterTile*>())
                if (tile->isVisible() && tile->accessibleName().startsWith(start))
                    return tile;
            return nullptr;
        };
        ASSERT_NE(tileNamed(QStringLiteral("Fix Website Loading, Ready. one tap")), nullptr);
        model.attemptRun(model.tools().front());
        ASSERT_TRUE(test::spinUntil([&] { return engine->holds("tool"); }));
        ChapterTile* running = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            running = tileNamed(QStringLiteral("Fix Website Loading, Running\u2026. Stop"));
            return running != nullptr;
        }));
        EXPECT_EQ(running->accessibleDescription(), QStringLiteral("Stops Fix Website Loading."));
        const QString dir = QStringLiteral(VARNELLE_TOOLS_SHOTS_DIR);
        QDir().mkpath(dir);
        EXPECT_TRUE(
            root.grab().save(dir + "/tools-simple-running" +
                             (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
        running->setFocus(Qt::TabFocusReason);
        QTest::keyClick(running, Qt::Key_Space);
        ASSERT_TRUE(test::spinUntil([&] { return !model.isRunning(); }));
        EXPECT_EQ(engine->stopped(), std::vector<std::string>{"tool"});
        EXPECT_TRUE(test::spinUntil(
            [&] { return tileNamed(QStringLiteral("Fix Website Loading, Ready. one tap")); }));
    }
}

} // namespace varnelle
