#include "features/performance/PerformanceView.h"

#include "PerformanceFakes.h"
#include "core/base/WorkerPool.h"
#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "core/settings/UserDefaults.h"
#include "core/text/QtStrings.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/performance/PerformanceListView.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "monitor/FakeTimers.h"
#include "monitor/PerformanceCardCopy.h"
#include "monitor/PerformanceCards.h"
#include "monitor/RunTask.h"
#include "shell/AppEnvironment.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/StatTile.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/AppFont.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>

using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono_literals;

namespace {

struct Palette {
    const char* name;
    const ThemeColors& (*colors)();
};
const Palette kPalettes[] = {{"dark", &ThemeColors::dark}, {"light", &ThemeColors::light}};

ThemedButton* button(QWidget* root, const QString& label)
{
    for (auto* b : root->findChildren<ThemedButton*>())
        if (b->text() == label && b->isVisible())
            return b;
    return nullptr;
}

// The button a person would see, were the window shown.
ThemedButton* shownButton(QWidget* root, const QString& label)
{
    for (auto* b : root->findChildren<ThemedButton*>())
        if (b->text() == label && b->isVisibleTo(root))
            return b;
    return nullptr;
}

ChapterTileGrid* shownTiles(QWidget* page)
{
    for (auto* grid : page->findChildren<ChapterTileGrid*>())
        if (grid->isVisibleTo(page))
            return grid;
    return nullptr;
}

AdvancedFilterRow* shownFilters(QWidget* page)
{
    for (auto* row : page->findChildren<AdvancedFilterRow*>())
        if (row->isVisibleTo(page))
            return row;
    return nullptr;
}

bool shown(QWidget* page, const QString& name)
{
    auto* widget = page->findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(page);
}

// The page as the person sees it, on this machine's real readings, in both palettes and both
// layers, with its confirmation sheets. The PNGs are for people to look at.
TEST(PerformanceView, ShowsRealReadingsInBothLayersAndPalettes)
{
    auto engine = std::make_shared<LinuxMaintenanceEngine>();
    PerformanceSources sources;
    sources.provider = engine.get();
    sources.grouping = engine.get();
    sources.processManager = engine.get();
    sources.priorityManager = engine.get();
    sources.network = engine.get();
    sources.deviceName = "test";
    sources.owner = engine;

    for (const auto& palette : kPalettes) {
        UiHarness ui(palette.colors(), {1100, 1000});
        auto* model = new PerformanceModel(sources);
        auto* page = new PerformanceView(model, UserDefaults::inMemory(), ui.root.get());
        model->setParent(page);
        page->resize(ui.root->size());
        ui.root->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasLoaded(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->vitalsTicks() >= 3; }, 30000));
        QTest::qWait(100);
        saveShot(ui.render(palette.colors().bg),
                 QStringLiteral("performance-simple-%1.png").arg(QLatin1String(palette.name)));

        page->setAdvanced(true);
        if (!model->groups().empty())
            model->toggleExpanded(model->groups().front());
        QTest::qWait(100);
        saveShot(ui.render(palette.colors().bg),
                 QStringLiteral("performance-advanced-%1.png").arg(QLatin1String(palette.name)));
        // A long list scrolls; it is never squeezed into the window's height.
        auto* list = page->findChild<QWidget*>(QStringLiteral("varnelle.performance.list"));
        ASSERT_TRUE(list);
        EXPECT_GE(list->height(), list->minimumSizeHint().height());
        auto* content = page->findChild<QWidget*>(QStringLiteral("varnelle.performance.content"));
        saveShot(
            content->grab().toImage(),
            QStringLiteral("performance-advanced-full-%1.png").arg(QLatin1String(palette.name)));
        page->setAdvanced(false);

        if (!model->groups().empty()) {
            page->requestQuit(model->groups().front());
            ASSERT_TRUE(page->openSheet());
            QTest::qWait(50);
            saveShot(page->openSheet()->grab().toImage(),
                     QStringLiteral("performance-quit-%1.png").arg(QLatin1String(palette.name)));
            page->openSheet()->reject();
        }

        ui.root->hide();
        EXPECT_FALSE(model->isSampling()) << "a hidden page samples nothing";
        QTest::qWait(50); // the stopped loop winds down
    }
}

TEST(PerformanceView, AStillOpenAppOffersRetryAndForceInASheet)
{
    for (const auto& palette : kPalettes) {
        // Shared with the model's workers: a sample still running when the test ends keeps it.
        auto shared = std::make_shared<FakeEngine>();
        FakeEngine& engine = *shared;
        FakeTimers timers;
        timers.setAuto(true);
        engine.setVitals(reading());
        engine.setObeys(false);
        const auto editor = group("ed", "Text Editor", {process(10, "gnome-text-editor")});
        engine.setAlive(10, editor.processes[0].startedAt);
        engine.setGroups({editor});
        PerformanceSources sources;
        sources.provider = &engine;
        sources.grouping = &engine;
        sources.processManager = &engine;
        sources.owner = shared;
        UiHarness ui(palette.colors(), {900, 700});
        auto* model = new PerformanceModel(sources, timers);
        auto* page = new PerformanceView(model, UserDefaults::inMemory(), ui.root.get());
        model->setParent(page);
        runToEnd(model->tick());

        model->selectAllProcesses();
        page->requestBatch(true);
        ASSERT_TRUE(page->openSheet());
        QTest::qWait(50);
        saveShot(page->openSheet()->grab().toImage(),
                 QStringLiteral("performance-batch-%1.png").arg(QLatin1String(palette.name)));
        page->openSheet()->reject();
        EXPECT_FALSE(page->openSheet());
        model->clearSelection();

        runToEnd(model->quit(editor));
        auto* sheet = page->openSheet();
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(model->pendingRecovery()) << "the sheet took the offer";
        ASSERT_TRUE(button(sheet, QStringLiteral("Force Quit")));
        QTest::qWait(50);
        saveShot(sheet->grab().toImage(),
                 QStringLiteral("performance-recovery-%1.png").arg(QLatin1String(palette.name)));

        engine.setObeys(true);
        button(sheet, QStringLiteral("Force Quit"))->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model->actionMessage() == "Text Editor closed — freed up to 300\u00A0MB.";
            },
            30000));
        EXPECT_EQ(engine.sent().back(), (FakeEngine::Sent{"forceQuit", 10}));
    }
}

// A page on a scripted engine, shown in a window of its own.
struct FakePage {
    explicit FakePage(const ThemeColors& colors = ThemeColors::dark(), QSize size = {1000, 900},
                      PerformanceViewLinks links = {})
        : ui(colors, size)
    {
        timers.setAuto(true);
        engine.setVitals(reading());
        PerformanceSources sources;
        sources.provider = &engine;
        sources.grouping = &engine;
        sources.processManager = &engine;
        sources.priorityManager = &engine;
        sources.thermal = [this] { return thermal.load(); };
        sources.owner = shared;
        model = new PerformanceModel(sources, timers);
        page = new PerformanceView(model, UserDefaults::inMemory(), ui.root.get(), links);
        model->setParent(page);
        page->resize(size);
    }

    void listed(std::vector<AppProcessGroup> groups)
    {
        for (const auto& g : groups)
            for (const auto& p : g.processes)
                engine.setAlive(p.pid, p.startedAt);
        engine.setGroups(std::move(groups));
    }

    void sample()
    {
        runToEnd(model->tick());
        QCoreApplication::sendPostedEvents();
    }

    PerformanceListView* list() const
    {
        return page->findChild<PerformanceListView*>(QStringLiteral("varnelle.performance.list"));
    }

    // The application rows in the order the list shows them.
    std::vector<PerformanceListModel::Row> appRows() const
    {
        std::vector<PerformanceListModel::Row> rows;
        for (const auto& row : list()->rows()->rows())
            if (row.kind == PerformanceListModel::Row::Kind::app)
                rows.push_back(row);
        return rows;
    }

    // A shown page samples on its own loop. Going away stops it, but a stopped loop resumes on
    // the event loop's next turn and a tick may still be on a worker: let both end before the
    // test does, or the loop's suspended frame outlives it.
    ~FakePage()
    {
        delete page;
        workerPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    FakePage(const FakePage&) = delete;
    FakePage& operator=(const FakePage&) = delete;

    std::shared_ptr<FakeEngine> shared = std::make_shared<FakeEngine>();
    FakeEngine& engine = *shared;
    FakeTimers timers;
    std::atomic<ThermalState> thermal{ThermalState::unknown};
    UiHarness ui;
    PerformanceModel* model;
    PerformanceView* page;
};

AppProcessGroup busy(std::string id, std::string name, std::int32_t pid, double cpu)
{
    return group(std::move(id), std::move(name), {process(pid, "p" + std::to_string(pid))}, true,
                 cpu);
}

// The page's processor cost rests on this: a sample that changes figures and order updates the
// rows already shown and builds only the rows that are new.
TEST(PerformanceView, SamplesUpdateTheRowsInPlaceKeyedByWhatTheyShow)
{
    FakePage f;
    f.page->setAdvanced(true);
    f.listed({busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20), busy("c", "Gamma", 12, 5)});
    f.sample();
    auto* rows = f.list()->rows();
    ASSERT_EQ(f.appRows().size(), 3u);
    const QPersistentModelIndex alpha = rows->index(0), beta = rows->index(1),
                                gamma = rows->index(2);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);

    // Beta overtakes Alpha, Gamma goes, Delta comes.
    f.listed({busy("b", "Beta", 11, 70), busy("a", "Alpha", 10, 40), busy("d", "Delta", 13, 1)});
    f.sample();
    const auto after = f.appRows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(beta.row(), 0) << "the same row, moved";
    EXPECT_EQ(alpha.row(), 1);
    EXPECT_DOUBLE_EQ(after[0].group.cpuPercent, 70);
    EXPECT_EQ(after[2].group.appName, "Delta");
    EXPECT_FALSE(gamma.isValid()) << "a row whose app went is removed";
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(reset.size(), 0) << "the list is never rebuilt from scratch";

    // Nothing changes but the figures: no row is made, dropped or moved.
    f.listed({busy("b", "Beta", 11, 71), busy("a", "Alpha", 10, 41), busy("d", "Delta", 13, 2)});
    inserted.clear();
    removed.clear();
    moved.clear();
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    f.sample();
    EXPECT_EQ(inserted.size() + removed.size() + moved.size() + reset.size(), 0);
    EXPECT_EQ(changed.size(), 3) << "each row's figures, once";
    EXPECT_DOUBLE_EQ(f.appRows()[1].group.cpuPercent, 41);
}

TEST(PerformanceView, SortChipsFollowTheModelAndShowAllTogglesTheLongList)
{
    FakePage f;
    f.page->setAdvanced(true);
    std::vector<AppProcessGroup> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(busy("g" + std::to_string(i), "App " + std::to_string(i), 100 + i, 10 - i));
    f.listed(many);
    f.sample();

    std::vector<QString> chips;
    GlassChip* memory = nullptr;
    auto* filters = shownFilters(f.page);
    ASSERT_TRUE(filters);
    for (auto* chip : filters->sortChips()) {
        chips.push_back(chip->text());
        if (chip->text() == QStringLiteral("Memory"))
            memory = chip;
    }
    EXPECT_EQ(chips, (std::vector<QString>{"CPU", "Memory", "Name"}));
    ASSERT_TRUE(memory);
    memory->click();
    EXPECT_EQ(f.model->sort(), PerformanceSort::memory);
    EXPECT_TRUE(memory->isOn());

    EXPECT_EQ(f.appRows().size(), 8u) << "the first eight until the person asks for all";
    EXPECT_EQ(f.list()->height(), 336) << "eight rows of 42 points";
    {
        // The column titles stand over the rows' figures.
        f.ui.root->show();
        QCoreApplication::processEvents();
        auto* list = f.list();
        const auto& first = list->rows()->rows().front();
        const auto layout = PerformanceRowLayout::of(list->rectOfKey(first.key), first);
        for (auto* title : f.page->findChildren<ThemedText*>()) {
            const auto at = [&](const QRectF& box) {
                return QPointF(list->viewport()->mapTo(f.page, box.topLeft().toPoint())).x();
            };
            if (title->text() == QStringLiteral("CPU") && title->isVisibleTo(f.page))
                EXPECT_NEAR(title->mapTo(f.page, QPoint(0, 0)).x(), at(layout.cpu), 2);
            if (title->text() == QStringLiteral("Memory") && title->isVisibleTo(f.page))
                EXPECT_NEAR(title->mapTo(f.page, QPoint(0, 0)).x(), at(layout.memory), 2);
        }
    }
    auto* more = f.page->findChild<ThemedButton*>(QStringLiteral("varnelle.performance.showAll"));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), QStringLiteral("View all"));
    auto* count = f.page->findChild<ThemedText*>(QStringLiteral("varnelle.performance.listCount"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("Showing the 8 heaviest of 10 apps."));
    more->click();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.appRows().size(), 10u);
    EXPECT_EQ(more->text(), QStringLiteral("Show fewer"));
    EXPECT_EQ(count->text(), QStringLiteral("Showing all 10 apps."));
    more->click();
    EXPECT_EQ(f.appRows().size(), 8u);

    f.page->setAdvanced(false);
    EXPECT_FALSE(shown(f.page, PerformanceChapter::processes))
        << "the list is the advanced layer's";
}

TEST(PerformanceView, HistorySummariesCoverOnlyThePickedRange)
{
    SampleRing<VitalsSample> ring;
    struct Case {
        const char* what;
        std::vector<std::pair<double, VitalsSample>> samples;
        HistoryRange range;
        QString cpu;
        QString memory;
    };
    const Case cases[] = {
        {"empty",
         {},
         HistoryRange::fiveMinutes,
         "CPU busy over the last 5 minutes. Peak 0%.",
         "Memory in use over the last 5 minutes. "},
        {"an old peak outside the minute",
         {{100, {0.9, 0.2}}, {250, {0.301, 0.5}}, {300, {0.456, 0.55}}},
         HistoryRange::oneMinute,
         "CPU busy over the last minute. Latest 46%. Peak 46%.",
         "Memory in use over the last minute. Latest 55%."},
        {"the same peak counted over five minutes",
         {{100, {0.9, 0.2}}, {250, {0.301, 0.5}}, {300, {0.456, 0.55}}},
         HistoryRange::fiveMinutes,
         "CPU busy over the last 5 minutes. Latest 46%. Peak 90%.",
         "Memory in use over the last 5 minutes. Latest 55%."},
    };
    for (const auto& c : cases) {
        SampleRing<VitalsSample> samples;
        for (const auto& [at, value] : c.samples)
            samples.append(value, at);
        EXPECT_EQ(PerformanceView::cpuSummary(samples, c.range, 300), c.cpu) << c.what;
        EXPECT_EQ(PerformanceView::memorySummary(samples, c.range, 300), c.memory) << c.what;
    }

    FakePage f;
    f.page->setAdvanced(true);
    auto* picker =
        f.page->findChild<HistoryRangePicker*>(QStringLiteral("varnelle.performance.range"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentIndex(), 1) << "five minutes at first";
    emit picker->currentIndexChanged(0);
    EXPECT_EQ(f.page->historyRange(), HistoryRange::oneMinute);
}

// A chapter whose card is hidden (no stale processes; an empty list) is not scrolled to: the
// hidden card keeps the place it had, and the page stays where it is.
TEST(PerformanceView, AChapterWhoseCardIsHiddenIsNotScrolledTo)
{
    FakePage f(ThemeColors::dark(), {1000, 420});
    // Samples come only from the test: a capture the page's own loop started before the list
    // went empty could otherwise land after the test's own and bring the list back.
    f.timers.setAuto(false);
    std::vector<AppProcessGroup> groups;
    for (int i = 0; i < 8; ++i)
        groups.push_back(group("g" + std::to_string(i), "App " + std::to_string(i),
                               {process(100 + i, "app" + std::to_string(i))}));
    f.listed(groups);
    f.page->setAdvanced(true);
    f.ui.root->show();
    f.sample();
    auto* scroll = f.page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    auto* bar = scroll->verticalScrollBar();
    const auto settle = [] {
        for (int i = 0; i < 30; ++i)
            QTest::qWait(20);
    };

    ASSERT_TRUE(f.model->staleGroups().empty());
    ASSERT_FALSE(shown(f.page, PerformanceChapter::stale));
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2 + 1);
    int before = bar->value();
    f.page->openChapter(PerformanceChapter::stale);
    settle();
    EXPECT_EQ(bar->value(), before) << "no stale processes: nothing to scroll to";
    EXPECT_FALSE(f.page->pendingScrollTarget()) << "the request is still cleared";

    // The list goes empty; its card goes with it.
    f.engine.setGroups({});
    f.engine.setProcesses({});
    f.sample();
    ASSERT_FALSE(shown(f.page, PerformanceChapter::processes));
    settle();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    before = bar->value();
    f.page->openChapter(PerformanceChapter::processes);
    settle();
    EXPECT_EQ(bar->value(), before) << "no list: nothing to scroll to";
}

TEST(PerformanceView, StaleGroupsArePickedByTheirEndableInstancesAndHandedToTheBatch)
{
    FakePage f;
    f.page->setAdvanced(true);
    auto kept = process(21, "esbuild");
    auto locked = process(22, "esbuild", false);
    f.listed({group("tools", "Tools", {kept, locked})});
    f.sample();
    ASSERT_EQ(f.model->staleGroups().size(), 1u);
    auto* staleRow = f.page->findChild<StaleGroupRow*>();
    ASSERT_TRUE(staleRow);
    auto* staleBox = f.page->findChild<QWidget*>(PerformanceChapter::stale);
    EXPECT_TRUE(staleBox->isVisibleTo(f.page));

    auto* pick = staleRow->findChild<QCheckBox*>();
    pick->click();
    EXPECT_EQ(f.model->selection(), (std::set<std::string>{"pid:21"}))
        << "an instance that cannot be ended is never picked";
    EXPECT_TRUE(pick->isChecked());
    auto* ask = shownButton(staleBox, QStringLiteral("Ask them to quit"));
    ASSERT_TRUE(ask) << "the action line shows once something is picked";
    ask->click();
    ASSERT_TRUE(f.page->openSheet());
    f.page->openSheet()->reject();

    pick->click();
    EXPECT_TRUE(f.model->selection().empty()) << "a fully picked group is unpicked";
    EXPECT_FALSE(shownButton(staleBox, QStringLiteral("Ask them to quit")));

    // Expanded, each instance has its own box; the one that cannot be ended is disabled.
    f.model->toggleStaleGroupExpanded(f.model->staleGroups().front());
    const auto instances = f.page->findChildren<StaleInstanceRow*>();
    std::map<std::int32_t, bool> enabled;
    for (auto* row : instances)
        if (row->isVisibleTo(f.page))
            enabled[row->process().pid] = row->findChild<QCheckBox*>()->isEnabled();
    EXPECT_EQ(enabled, (std::map<std::int32_t, bool>{{21, true}, {22, false}}));

    f.model->toggleSelected("pid:21");
    QCoreApplication::sendPostedEvents();
    f.ui.root->show();
    QTest::qWait(100);
    saveShot(staleBox->grab().toImage(), QStringLiteral("performance-stale-dark.png"));
    f.ui.root->hide();
}

ScanCategory loginItems()
{
    ScanCategory category;
    category.id = "login";
    category.section = Section::performance;
    category.title = "Login & Background Items";
    category.subtitle = "What starts when you log in";
    category.iconName = "person.crop.circle";
    ScanItem own;
    own.id = "varnelle";
    own.displayName = "Varnelle";
    own.path = "~/.config/autostart/varnelle.desktop";
    own.kind = ItemKind::loginItem;
    own.isRemovable = true;
    ScanItem unit;
    unit.id = "sync";
    unit.displayName = "Sync service";
    unit.path = "~/.config/systemd/user/sync.service";
    unit.detail = "systemd user unit";
    unit.kind = ItemKind::loginItem;
    category.items = {own, unit};
    return category;
}

// An engine whose startup scan finds the two items above.
std::shared_ptr<ShellEngine> startupItemsEngine()
{
    auto engine = std::make_shared<ShellEngine>();
    engine->script(Section::performance,
                   [](const MaintenanceEngine::ScanEventSink&,
                      std::stop_token) -> std::vector<ScanCategory> { return {loginItems()}; });
    return engine;
}

TEST(PerformanceView, LoginItemsCardDisablesPickedItemsAfterAskingAndTheOrbRereadsThem)
{
    const auto engine = startupItemsEngine();
    AppEnvironment env{scriptedServices(engine)};
    for (const auto& palette : kPalettes) {
        SectionFindingsModel login(Section::performance, env);
        OrbIntentStore intents;
        PerformanceViewLinks links;
        links.loginModel = &login;
        links.intents = &intents;
        FakePage f(palette.colors(), {1000, 1100}, links);
        f.listed({busy("a", "Alpha", 10, 50)});
        f.page->setAdvanced(true);
        f.ui.root->show();
        ASSERT_TRUE(spinUntil([&] {
            return std::holds_alternative<SectionFindingsModel::Results>(login.phase());
        })) << "the first showing reads the startup items";
        QCoreApplication::sendPostedEvents();

        auto* disable =
            f.page->findChild<ThemedButton*>(QStringLiteral("varnelle.performance.disableLogin"));
        ASSERT_TRUE(disable);
        EXPECT_FALSE(disable->isEnabled()) << "nothing is picked for the person";
        const auto rows = f.page->findChildren<ActionRow*>();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[0]->toggle()) << "a removable item has a switch";
        EXPECT_FALSE(rows[1]->toggle());
        EXPECT_EQ(rows[1]->content().subtitle, QStringLiteral("systemd user unit"));
        rows[0]->setOn(true);
        emit rows[0]->toggled(true);
        EXPECT_EQ(login.selectedItems().size(), 1u);
        // The card is drawn again from the login model's new selection.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        disable =
            f.page->findChild<ThemedButton*>(QStringLiteral("varnelle.performance.disableLogin"));
        ASSERT_TRUE(disable);
        EXPECT_TRUE(disable->isEnabled());
        QTest::qWait(50);
        saveShot(f.page->findChild<QWidget*>(QStringLiteral("varnelle.performance.content"))
                     ->grab()
                     .toImage(),
                 QStringLiteral("performance-login-%1.png").arg(QLatin1String(palette.name)));

        disable->click();
        auto* sheet = f.page->openSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(button(sheet, QStringLiteral("Disable")));
        bool singular = false;
        for (auto* line : sheet->findChildren<ThemedText*>())
            singular =
                singular ||
                line->text() == QStringLiteral("Varnelle will disable the selected login item.");
        EXPECT_TRUE(singular);
        QTest::qWait(50);
        saveShot(sheet->grab().toImage(),
                 QStringLiteral("performance-disable-%1.png").arg(QLatin1String(palette.name)));
        button(sheet, QStringLiteral("Disable"))->click();
        ASSERT_TRUE(spinUntil([&] { return engine->cleans >= 1 && !login.isCleaning(); }));

        // The orb re-reads the startup items while no tune-up is offered.
        const auto* intent = intents.intent(Section::performance);
        ASSERT_TRUE(intent);
        EXPECT_EQ(intent->actionLabel, QStringLiteral("Refresh performance"));
        const auto scans = engine->scanned().size();
        intent->action();
        ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() > scans; }));
        ASSERT_TRUE(spinUntil(
            [&] { return std::holds_alternative<SectionFindingsModel::Results>(login.phase()); }));
        f.ui.root->hide();
        QTest::qWait(50);
        engine->cleans = 0;
    }
}

TEST(PerformanceView, TheOrbOffersATuneUpOnlyWhileNoneIsUnderWay)
{
    OrbIntentStore intents;
    PerformanceViewLinks links;
    links.intents = &intents;
    links.offersTuneUp = true;
    FakePage f(ThemeColors::dark(), {900, 700}, links);
    EXPECT_EQ(f.page->tuneUpCaption(), QStringLiteral("reading this computer's vitals…"));
    f.listed({busy("a", "Alpha", 10, 50)});
    f.sample();
    EXPECT_EQ(f.page->tuneUpCaption(), QStringLiteral("25% memory in use"));

    int asked = 0;
    QObject::connect(f.page, &PerformanceView::tuneUpRequested, [&asked] { ++asked; });
    auto intent = f.page->orbIntent();
    EXPECT_EQ(intent.verb, OrbVerb::run);
    EXPECT_EQ(intent.actionLabel, QStringLiteral("Review tune-up"));
    EXPECT_TRUE(intent.isEnabled);
    intent.action();
    EXPECT_EQ(asked, 1);

    // The review sheet is open: the orb cannot start another plan, not even through an action
    // it published before.
    f.page->setTuneUp(PerformanceView::TuneUpStage::reviewing, false);
    const auto busyIntent = f.page->orbIntent();
    EXPECT_FALSE(busyIntent.isEnabled);
    EXPECT_EQ(busyIntent.caption, QStringLiteral("tune-up running"));
    intent.action();
    EXPECT_EQ(asked, 1);

    // While it looks for what to move and while it moves it, the orb is that tune-up's Stop,
    // asked once; then it waits for the tune-up to end.
    int stops = 0;
    QObject::connect(f.page, &PerformanceView::tuneUpStopRequested, [&stops] { ++stops; });
    for (const auto& [stage, label] :
         {std::pair{PerformanceView::TuneUpStage::planning, QStringLiteral("Stop scan")},
          std::pair{PerformanceView::TuneUpStage::running, QStringLiteral("Stop cleanup")}}) {
        f.page->setTuneUp(stage, false);
        const auto stop = f.page->orbIntent();
        EXPECT_EQ(stop.verb, OrbVerb::stop);
        EXPECT_TRUE(stop.isEnabled);
        EXPECT_EQ(stop.actionLabel, label);
        EXPECT_EQ(stop.display().accessibilityLabel, label + QStringLiteral(", tune-up running"));
        stop.action();
        intent.action();
        f.page->setTuneUp(stage, true);
        EXPECT_FALSE(f.page->orbIntent().isEnabled);
        EXPECT_EQ(f.page->orbIntent().caption, QStringLiteral("stopping\u2026"));
    }
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(asked, 1);
    f.page->setTuneUp(PerformanceView::TuneUpStage::idle, false);
    EXPECT_EQ(f.page->orbIntent().actionLabel, QStringLiteral("Review tune-up"));
}

TEST(PerformanceView, AMemoryWarningShowsABannerWhoseShowMeFocusesTheApp)
{
    for (const auto& palette : kPalettes) {
        Date wall = std::chrono::system_clock::now();
        FakePage f(palette.colors(), {1000, 900});
        // The page's own judge, on a scripted clock: rebuild the model around it.
        PerformanceSources sources;
        sources.provider = &f.engine;
        sources.grouping = &f.engine;
        sources.processManager = &f.engine;
        sources.owner = f.shared;
        sources.wallClock = [&wall] { return wall; };
        auto* model = new PerformanceModel(sources, f.timers);
        auto* page = new PerformanceView(model, UserDefaults::inMemory(), f.ui.root.get());
        model->setParent(page);
        delete f.page;
        f.page = page;
        f.model = model;
        page->resize(f.ui.root->size());
        auto pressed = reading();
        pressed.memoryPressure = MemoryPressure::warning;
        f.engine.setVitals(pressed);
        auto heavy = busy("heavy", "Heavy Editor", 11, 30);
        heavy.memoryBytes = 900'000'000;
        f.listed({busy("light", "Light", 10, 50), heavy});
        for (int i = 0; i < 10; ++i) {
            f.sample();
            wall += 15s;
        }
        ASSERT_TRUE(model->warning());
        auto* banner = page->findChild<QWidget*>(QStringLiteral("varnelle.performance.warning"));
        ASSERT_TRUE(banner);
        EXPECT_TRUE(banner->isVisibleTo(page));
        auto* show = shownButton(banner, QStringLiteral("Show me"));
        ASSERT_TRUE(show);
        f.ui.root->show();
        QTest::qWait(100);
        saveShot(f.ui.render(palette.colors().bg),
                 QStringLiteral("performance-warning-%1.png").arg(QLatin1String(palette.name)));
        f.ui.root->hide();
        model->setSelection({});
        show->click();
        EXPECT_EQ(model->focusedCardID(), "heavy");
        EXPECT_TRUE(model->isExpanded(model->groups()[1].id == "heavy" ? model->groups()[1]
                                                                       : model->groups()[0]));
        QTest::qWait(50);
    }
}

} // namespace

// The simple layer answers one question and opens the advanced layer at a chapter; there the
// filters choose which chapters show.
TEST(PerformanceView, TilesOpenTheAdvancedLayerAtTheirChapterAndFiltersChooseTheChapters)
{
    const auto engine = startupItemsEngine();
    AppEnvironment env{scriptedServices(engine)};
    for (const auto& palette : kPalettes) {
        SCOPED_TRACE(palette.name);
        SectionFindingsModel login(Section::performance, env);
        PerformanceViewLinks links;
        links.loginModel = &login;
        // A short window: the startup list lies below the fold.
        FakePage f(palette.colors(), {1000, 640}, links);
        f.ui.prefs.setReduceMotionOverride(true);

        // Before the first sample: the verdict is still reading and the cards wait.
        auto* verdict = f.page->findChild<VerdictCard*>();
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->headlineText()->text(),
                  QStringLiteral("Reading this computer's vitals…"));
        EXPECT_FALSE(shown(f.page, "varnelle.performance.load"));
        EXPECT_TRUE(shown(f.page, "varnelle.performance.cards")) << "the Measuring… placeholder";
        EXPECT_FALSE(shownTiles(f.page));

        auto heavy = busy("b", "Builder", 11, 95);
        heavy.memoryBytes = 2'000'000'000;
        f.listed({busy("a", "Alpha", 10, 70), heavy});
        f.ui.root->show();
        ASSERT_TRUE(spinUntil(
            [&] { return std::holds_alternative<SectionFindingsModel::Results>(login.phase()); }));
        f.sample();
        f.sample();
        QTest::qWait(50);
        EXPECT_EQ(verdict->headlineText()->text(),
                  QStringLiteral("Your computer has room to breathe."));
        EXPECT_TRUE(verdict->supportText()->text().contains(
            QStringLiteral("Builder is holding the most, across 1 process.")));
        auto* badge = f.page->findChild<LoadSeverityBadge*>();
        ASSERT_TRUE(badge && badge->isVisibleTo(f.page));
        EXPECT_FALSE(shown(f.page, PerformanceChapter::processes)) << "no list in the simple layer";

        // The cards share the row in equal widths, whatever their emphasis, and fill it.
        const auto& cards = f.model->cards();
        auto* flow = f.page->findChild<EmphasisFlow*>();
        ASSERT_TRUE(flow);
        EXPECT_EQ(shown(f.page, "varnelle.performance.cards"), !cards.empty());
        int shownCards = 0, right = 0, width = 0;
        for (auto* tile : flow->findChildren<AppCardTile*>())
            if (tile->isVisibleTo(flow)) {
                ++shownCards;
                right = std::max(right, tile->geometry().right());
                if (width == 0)
                    width = tile->width();
                EXPECT_EQ(tile->width(), width) << tile->card().appName;
            }
        if (shownCards > 0 &&
            shownCards * 232 + (shownCards - 1) * flow->spacing() <= flow->width())
            EXPECT_GE(right, flow->width() - shownCards) << "the row is filled";

        auto* tiles = shownTiles(f.page);
        ASSERT_TRUE(tiles);
        std::vector<QString> ids;
        for (auto* tile : tiles->tiles())
            ids.push_back(tile->content().id);
        EXPECT_EQ(ids, (std::vector<QString>{"performance.memory", "performance.cpu",
                                             "performance.apps", "performance.startup"}));
        saveShot(f.ui.render(palette.colors().bg),
                 QStringLiteral("performance-tiles-%1.png").arg(QLatin1String(palette.name)));

        // A filter left on "apps" does not hide the chapter a tile asks for.
        f.page->setFilter(QStringLiteral("apps"));
        tiles->tiles().back()->click();
        EXPECT_TRUE(f.page->isAdvanced());
        EXPECT_EQ(f.page->filter(), QStringLiteral("all"));
        EXPECT_FALSE(f.page->pendingScrollTarget()) << "taken as the layer showed";
        auto* scroll = f.page->findChild<QScrollArea*>();
        auto* chapter = f.page->findChild<QWidget*>(PerformanceChapter::login);
        ASSERT_TRUE(chapter && chapter->isVisibleTo(f.page));
        ASSERT_TRUE(spinUntil(
            [&] {
                return scroll->verticalScrollBar()->value() > 0 &&
                       scroll->verticalScrollBar()->value() ==
                           std::min(chapter->mapTo(scroll->widget(), QPoint()).y(),
                                    scroll->verticalScrollBar()->maximum());
            },
            30000))
            << "the startup list is scrolled to the top";
        saveShot(f.ui.render(palette.colors().bg),
                 QStringLiteral("performance-chapter-%1.png").arg(QLatin1String(palette.name)));

        // The filter chips: counts, and which chapters each shows.
        auto* row = shownFilters(f.page);
        ASSERT_TRUE(row);
        std::vector<QString> titles;
        for (auto* chip : row->filterChips())
            titles.push_back(chip->text());
        EXPECT_EQ(titles, (std::vector<QString>{"All 4", "Apps & processes 2", "Startup items 2"}));
        row->filterChips()[2]->click();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(f.page->filter(), QStringLiteral("startup"));
        EXPECT_FALSE(shown(f.page, PerformanceChapter::vitals));
        EXPECT_FALSE(shown(f.page, PerformanceChapter::processes));
        EXPECT_TRUE(shown(f.page, PerformanceChapter::login));
        shownFilters(f.page)->filterChips()[1]->click();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(shown(f.page, PerformanceChapter::vitals));
        EXPECT_TRUE(shown(f.page, PerformanceChapter::processes));
        EXPECT_FALSE(shown(f.page, PerformanceChapter::login));
        EXPECT_TRUE(shownFilters(f.page)->filterChips()[1]->isOn());
        auto* filters = shownFilters(f.page);
        f.listed({busy("a", "Alpha", 10, 70), heavy, busy("c", "Gamma", 12, 1)});
        f.sample();
        // The page's own sampling loop runs too (it is shown): a tick of its that began before
        // the new app was listed can land after this one. Wait for a sample that lists it.
        EXPECT_TRUE(spinUntil([&] {
            return filters->filterChips()[1]->text() == QStringLiteral("Apps & processes 3");
        }));
        EXPECT_EQ(shownFilters(f.page), filters) << "new counts relabel the chips in place";

        // The verdict's link opens the advanced layer and changes nothing else.
        // It had the keyboard: the advanced layer still opens at its top, not scrolled to
        // whatever would take the keyboard next.
        f.page->setAdvanced(false);
        verdict->advancedButton()->setFocus(Qt::TabFocusReason);
        verdict->advancedButton()->click();
        EXPECT_TRUE(f.page->isAdvanced());
        EXPECT_EQ(f.page->filter(), QStringLiteral("apps"));
        QTest::qWait(50);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        f.ui.root->hide();
        QTest::qWait(50);
    }
}

// After the first sample with nothing to highlight (no applications could be grouped), the
// cards section goes entirely, placeholder and all.
TEST(PerformanceView, NoHighlightedCardsHidesTheCardsSection)
{
    FakePage f;
    EXPECT_TRUE(shown(f.page, "varnelle.performance.cards"));
    f.engine.setProcesses({process(10, "lonely")});
    f.sample();
    ASSERT_TRUE(f.model->hasLoaded());
    ASSERT_TRUE(f.model->cards().empty());
    EXPECT_FALSE(shown(f.page, "varnelle.performance.cards"));
}

// The advanced layer before and after the first sample: the vitals card waits, then shows its
// figures and meters; the process card stays while loading and goes once nothing is listed.
TEST(PerformanceView, VitalsCardWaitsForAReadingAndAnEmptyListHidesItsCard)
{
    FakePage f;
    f.page->setAdvanced(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shown(f.page, PerformanceChapter::vitals));
    EXPECT_TRUE(shown(f.page, "varnelle.performance.measuring"));
    EXPECT_FALSE(shown(f.page, "varnelle.performance.figures"));
    EXPECT_TRUE(shown(f.page, PerformanceChapter::processes)) << "not loaded yet";

    auto vitals = reading(0.25);
    vitals.memoryTotalBytes = 0;
    f.engine.setVitals(vitals);
    f.sample();
    ASSERT_TRUE(f.model->hasLoaded());
    EXPECT_FALSE(shown(f.page, "varnelle.performance.measuring"));
    EXPECT_TRUE(shown(f.page, "varnelle.performance.figures"));
    auto* cpuMeter =
        f.page->findChild<AccentProgressBar*>(QStringLiteral("varnelle.performance.cpuMeter"));
    auto* memoryMeter =
        f.page->findChild<AccentProgressBar*>(QStringLiteral("varnelle.performance.memoryMeter"));
    ASSERT_TRUE(cpuMeter && memoryMeter);
    EXPECT_EQ(cpuMeter->accessibleName(), QStringLiteral("CPU 25 percent"));
    EXPECT_EQ(memoryMeter->fraction(), 0) << "no physical memory total: nothing to divide by";
    EXPECT_FALSE(shown(f.page, PerformanceChapter::processes)) << "loaded with nothing listed";

    f.engine.setProcesses({process(10, "lonely")});
    f.sample();
    EXPECT_TRUE(shown(f.page, PerformanceChapter::processes));
    f.page->setFilter(PerformanceFilterID::startup);
    EXPECT_FALSE(shown(f.page, PerformanceChapter::processes));
}

namespace {

PerformanceCard card(std::string name)
{
    PerformanceCard c;
    c.id = name;
    c.appName = std::move(name);
    c.iconSymbol = "app.fill";
    c.memoryBytes = 300'000'000;
    c.cpuPercent = 12;
    c.processCount = 0;
    c.canQuit = true;
    return c;
}

} // namespace

// A card's two questions are the card's own confirmation texts, and the question after an app
// stayed open is the shared still-open sentence: the words the texts' tests hold are the words
// the page shows.
TEST(PerformanceView, QuitQuestionsSayTheSharedTexts)
{
    FakePage f;
    f.listed({group("Editor", "Editor", {process(10, "editor")})});
    f.sample();
    const auto sheetText = [](SheetDialog* sheet, const char* name) {
        auto* line = sheet->findChild<ThemedText*>(QLatin1String(name));
        return line ? line->text() : QString();
    };
    auto editor = card("Editor");
    editor.processCount = 3;
    struct Case {
        bool force;
        std::optional<std::string> title, message;
        const char* button;
    };
    for (const auto& c : {Case{false, PerformanceCardCopy::quitTitle(editor),
                               PerformanceCardCopy::quitMessage(editor), "Quit"},
                          Case{true, PerformanceCardCopy::forceQuitTitle(editor),
                               PerformanceCardCopy::forceQuitMessage(editor), "Force Quit"}}) {
        SCOPED_TRACE(c.button);
        f.page->requestCardQuit(editor, c.force);
        auto* sheet = f.page->openSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(c.title && c.message);
        EXPECT_EQ(sheetText(sheet, "confirmation.title"), QString::fromStdString(*c.title));
        EXPECT_EQ(sheetText(sheet, "confirmation.text"), QString::fromStdString(*c.message));
        EXPECT_TRUE(button(sheet, QString::fromLatin1(c.button)));
        sheet->reject();
    }
    EXPECT_TRUE(f.engine.sent().empty()) << "asking closes nothing";

    f.engine.setObeys(false);
    runToEnd(f.model->quit(f.model->groups().front()));
    auto* sheet = f.page->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheetText(sheet, "confirmation.title"), QStringLiteral("Editor is still open"));
    EXPECT_EQ(sheetText(sheet, "confirmation.text"),
              QString::fromStdString(
                  QuitWording::recoveryDialogMessage("Editor", true, AppConfig::deviceNoun)));
    EXPECT_TRUE(button(sheet, QStringLiteral("Try Quit Again")));
    EXPECT_TRUE(button(sheet, QStringLiteral("Force Quit")));
    sheet->reject();
}

// A card offers only the controls its application allows, and reads the network only where
// traffic is attributed; its icon is the desktop entry's while that entry exists.
TEST(PerformanceView, AppCardOffersOnlyTheControlsItsAppAllows)
{
    UiHarness ui(ThemeColors::dark(), {300, 200});
    auto* tile = new AppCardTile(ui.root.get());
    tile->setFixedWidth(232);
    const auto shownHere = [tile](QWidget* w) { return w && w->isVisibleTo(tile); };
    auto* quit = tile->findChild<ThemedButton*>();
    auto* more = tile->findChild<SymbolButton*>();
    ASSERT_TRUE(quit && more);

    auto c = card("Editor");
    tile->present(c, false, false, true, 4);
    EXPECT_TRUE(shownHere(quit) && shownHere(more));
    // Its CPU (12% of one core) is a share of the whole computer's four, as the vitals' figure
    // is, and it says so.
    const auto texts = tile->findChildren<ThemedText*>();
    const auto cpu = std::find_if(texts.begin(), texts.end(),
                                  [](ThemedText* t) { return t->text() == QStringLiteral("3%"); });
    ASSERT_NE(cpu, texts.end());
    EXPECT_EQ((*cpu)->toolTip(), PerformanceText::cpuScaleSentence(4));
    int forced = 0;
    QObject::connect(tile, &AppCardTile::forceQuitClicked, [&forced] { ++forced; });
    auto* menu = tile->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Force Quit…"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(forced, 1);

    std::vector<QString> lines;
    for (auto* t : tile->findChildren<ThemedText*>())
        if (t->isVisibleTo(tile))
            lines.push_back(t->text());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("NETWORK")), 0)
        << "no attribution, no network reading";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("0 processes")), 1);

    tile->present(c, true, false, true, 4);
    EXPECT_EQ(quit->text(), QStringLiteral("Quitting…"));
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_EQ(quit->accessibleName(), QStringLiteral("Quitting Editor"));

    // Force quit not offered: no menu. An app that may not be closed: neither control.
    tile->present(c, false, false, false, 4);
    EXPECT_TRUE(shownHere(quit));
    EXPECT_FALSE(shownHere(more));
    c.canQuit = false;
    tile->present(c, false, false, true, 4);
    EXPECT_FALSE(shownHere(quit) || shownHere(more));

    // The entry's own icon while the entry exists; the symbol once it is gone.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("editor.png"));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    const QString entry = dir.filePath(QStringLiteral("editor.desktop"));
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Editor\nIcon=" + png.toUtf8() + "\n");
    }
    c.appBundlePath = entry.toStdString();
    c.networkAttributed = true;
    tile->present(c, false, false, true, 4);
    auto* icon = tile->findChild<AppIconView*>();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon->showsAppIcon(); })) << "read on a worker";
    lines.clear();
    for (auto* t : tile->findChildren<ThemedText*>())
        if (t->isVisibleTo(tile))
            lines.push_back(t->text());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("Measuring…")), 1);
    QFile::remove(entry);
    tile->present(c, false, false, true, 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !icon->showsAppIcon(); }));
    EXPECT_EQ(icon->symbol(), "app.fill");
}

// A card kept across samples shows the latest of every presentation: whichever of the
// application's name, the quitting state, what may be offered or the number of cores changed,
// alone or with the figures, its controls, tips and spoken names follow.
TEST(PerformanceView, AKeptCardFollowsEachChangeOfItsControls)
{
    UiHarness ui(ThemeColors::dark(), {300, 200});
    auto* tile = new AppCardTile(ui.root.get());
    tile->setFixedWidth(232);
    auto* quit = tile->findChild<ThemedButton*>();
    auto* more = tile->findChild<SymbolButton*>();
    ASSERT_TRUE(quit && more);
    const auto shownHere = [tile](QWidget* w) { return w->isVisibleTo(tile); };
    const auto shows = [tile](const QString& text) {
        const auto texts = tile->findChildren<ThemedText*>();
        return std::any_of(texts.begin(), texts.end(), [&](ThemedText* t) {
            return t->isVisibleTo(tile) && t->text() == text;
        });
    };
    struct Step {
        const char* what;
        std::string name;
        std::int64_t memory;
        bool quitting;
        bool canQuit;
        bool offersForce;
        int cores;
    };
    const Step steps[] = {
        {"first", "Editor", 300'000'000, false, true, true, 4},
        {"figures only", "Editor", 500'000'000, false, true, true, 4},
        {"quitting", "Editor", 500'000'000, true, true, true, 4},
        {"no longer quitting, new figures", "Editor", 700'000'000, false, true, true, 4},
        {"force not offered", "Editor", 700'000'000, false, true, false, 4},
        {"force offered again", "Editor", 700'000'000, false, true, true, 4},
        {"more cores", "Editor", 700'000'000, false, true, true, 8},
        {"renamed", "Writer", 700'000'000, false, true, true, 8},
        {"may not be closed", "Writer", 900'000'000, false, false, true, 8},
        {"may be closed again", "Writer", 900'000'000, false, true, true, 8},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto c = card(step.name);
        c.id = "editor";
        c.memoryBytes = step.memory;
        c.canQuit = step.canQuit;
        tile->present(c, step.quitting, false, step.offersForce, step.cores);
        const QString name = QString::fromStdString(step.name);
        EXPECT_TRUE(shows(name));
        EXPECT_TRUE(shows(varnelle::bytes(step.memory)));
        EXPECT_EQ(shownHere(quit), step.canQuit);
        EXPECT_EQ(shownHere(more), step.canQuit && step.offersForce);
        EXPECT_EQ(quit->text(),
                  step.quitting ? QStringLiteral("Quitting…") : QStringLiteral("Quit"));
        EXPECT_EQ(quit->isEnabled(), !step.quitting);
        EXPECT_EQ(quit->accessibleName(),
                  (step.quitting ? QStringLiteral("Quitting ") : QStringLiteral("Quit ")) + name);
        EXPECT_EQ(more->accessibleName(), QStringLiteral("More ways to close ") + name);
        EXPECT_NE(more->toolTip().indexOf(name), -1);
        const auto texts = tile->findChildren<ThemedText*>();
        const auto cpu = std::find_if(texts.begin(), texts.end(),
                                      [](ThemedText* t) { return !t->toolTip().isEmpty(); });
        ASSERT_NE(cpu, texts.end());
        EXPECT_EQ((*cpu)->toolTip(), PerformanceText::cpuScaleSentence(step.cores));
        EXPECT_EQ((*cpu)->accessibleDescription(), PerformanceText::cpuScaleSentence(step.cores));
    }
}

// Every row's actions say what they act on, so a list of thirty reads as thirty different
// actions; an app's row also says whether it is open. Names from outside stay plain text.
TEST(PerformanceView, RowActionsNameTheirAppOrProcessAndAppRowsTheirState)
{
    struct Case {
        std::string app;
        std::string process;
        bool busy;
        bool expanded;
        bool low;
        QStringList appActions, processActions;
    };
    const Case cases[] = {
        {"Firefox",
         "firefox-bin",
         false,
         false,
         false,
         {"Pick Firefox", "Show the processes of Firefox", "Quit Firefox…"},
         {"Pick firefox-bin", "Throttle firefox-bin", "Stop firefox-bin…"}},
        {"Python",
         "python3",
         false,
         true,
         true,
         {"Pick Python", "Hide the processes of Python", "Quit Python…"},
         {"Pick python3", "Restore python3", "Stop python3…"}},
        {"<b>x</b>",
         "<i>y",
         false,
         true,
         false,
         {"Pick <b>x</b>", "Hide the processes of <b>x</b>", "Quit <b>x</b>…"},
         {"Pick <i>y", "Throttle <i>y", "Stop <i>y…"}},
        // An '&' would make an Alt+letter shortcut and a tab a second column: doubled, spaced.
        {"Tom&Jerry\tX",
         "a&b\tc",
         false,
         false,
         false,
         {"Pick Tom&&Jerry X", "Show the processes of Tom&&Jerry X", "Quit Tom&&Jerry X…"},
         {"Pick a&&b c", "Throttle a&&b c", "Stop a&&b c…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        FakePage f;
        f.page->setAdvanced(true);
        auto proc = process(10, c.process);
        if (c.low)
            proc.priority = ProcessPriority::low;
        f.listed({group("g", c.app, {proc})});
        f.sample();
        if (c.expanded)
            f.model->toggleExpanded(f.model->groups().front());
        auto* list = f.list();
        const auto actions = [&](const std::string& key) {
            QStringList texts;
            std::unique_ptr<QMenu> menu(list->makeMenu(*list->rows()->rowOfKey(key)));
            for (auto* action : menu->actions()) {
                texts << action->text();
                EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty())
                    << action->text().toStdString();
            }
            return texts;
        };
        EXPECT_EQ(actions("app:g"), c.appActions);
        const auto appText = list->rows()->data(list->rows()->index(0), Qt::AccessibleTextRole);
        EXPECT_TRUE(appText.toString().startsWith(QString::fromStdString(c.app) + ", 1 process"));
        // Open or closed is the row's state for a reader, not words in its name.
        EXPECT_FALSE(appText.toString().contains(", open") ||
                     appText.toString().contains(", closed"));
        QAccessibleInterface* appElement = QAccessible::queryAccessibleInterface(list)->child(0);
        ASSERT_TRUE(appElement);
        EXPECT_TRUE(appElement->state().expandable);
        EXPECT_EQ(bool(appElement->state().expanded), c.expanded);
        EXPECT_EQ(bool(appElement->state().collapsed), !c.expanded);
        if (!c.expanded)
            f.model->toggleExpanded(f.model->groups().front());
        EXPECT_EQ(actions(PerformanceListModel::processKey(proc)), c.processActions);
    }
}

namespace {

// What a window repaints and lays out: every paint event's region in the window's coordinates
// (with who painted it, for the failure message), and every layout request.
class RepaintRecorder : public QObject {
public:
    explicit RepaintRecorder(QWidget* window) : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RepaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    RepaintRecorder(const RepaintRecorder&) = delete;
    RepaintRecorder& operator=(const RepaintRecorder&) = delete;

    void clear()
    {
        painted = QRegion();
        painters.clear();
        layouts = 0;
    }
    // Lets the event loop run until a whole half second passes without painting or layout
    // (the window's first activation comes late).
    void settle()
    {
        int quiet = 0;
        for (int i = 0; i < 100 && quiet < 10; ++i) {
            clear();
            QTest::qWait(50);
            quiet = painted.isEmpty() && layouts == 0 ? quiet + 1 : 0;
        }
        clear();
    }

    QRegion painted;
    QStringList painters;
    int layouts = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        if (event->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(m_window, QPoint()));
            painted += region;
            const QRect box = region.boundingRect();
            painters << QStringLiteral("%1 '%2' %3,%4 %5x%6")
                            .arg(QLatin1String(widget->metaObject()->className()),
                                 widget->objectName())
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height());
        } else if (event->type() == QEvent::LayoutRequest) {
            ++layouts;
        }
        return false;
    }

private:
    QWidget* m_window;
};

QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// What the window shows now, as drawn piece by piece, and the same window painted afresh.
QImage onScreen(QWidget* window)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
QImage paintedAfresh(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

AppCardTile* cardFor(QWidget* page, const std::string& name)
{
    for (auto* tile : page->findChildren<AppCardTile*>())
        if (tile->isVisibleTo(page) && tile->card().appName == name)
            return tile;
    return nullptr;
}

ThemedText* textReading(QWidget* parent, const QString& text)
{
    for (auto* t : parent->findChildren<ThemedText*>())
        if (t->isVisibleTo(parent) && t->text() == text)
            return t;
    return nullptr;
}

ChapterTile* chapterTile(QWidget* page, const QString& id)
{
    auto* grid = shownTiles(page);
    if (!grid)
        return nullptr;
    for (auto* tile : grid->tiles())
        if (tile->content().id == id)
            return tile;
    return nullptr;
}

} // namespace

// A sample repaints only what changed, where it changed, and lays nothing out again while no
// size changed; what the window shows afterwards is what a full paint draws, and a sample back
// to the first readings gives back the very same pixels.
TEST(PerformanceView, ASampleRepaintsOnlyTheReadingsThatChanged)
{
    const std::vector<AppProcessGroup> first = {
        busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20), busy("c", "Gamma", 12, 5)};
    struct Case {
        const char* name;
        std::vector<AppProcessGroup> groups;
        double cpu;
        // Where the change may be drawn, given the page.
        std::function<QRegion(QWidget*)> allowed;
        std::int64_t memoryUsed = 4'000'000'000;
    };
    const std::vector<Case> cases = {
        // 5% and 9% of one core are 1% and 2% of the whole computer's four cores.
        {"one card's CPU reading",
         {busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20), busy("c", "Gamma", 12, 9)},
         0.25,
         [](QWidget* page) -> QRegion {
             auto* card = cardFor(page, "Gamma");
             auto* reading = card ? textReading(card, QStringLiteral("2%")) : nullptr;
             return reading ? QRegion(inWindow(reading)) : QRegion();
         }},
        {"two cards trading places",
         {busy("a", "Alpha", 10, 50), busy("c", "Gamma", 12, 20), busy("b", "Beta", 11, 5)},
         0.25,
         [](QWidget* page) -> QRegion {
             auto* flow = page->findChild<EmphasisFlow*>();
             return flow ? QRegion(inWindow(flow)) : QRegion();
         }},
        {"the machine's CPU on its chapter tile", first, 0.30,
         [](QWidget* page) -> QRegion {
             auto* tile = chapterTile(page, QStringLiteral("performance.cpu"));
             if (!tile)
                 return {};
             // The value line and the bar, not the tile's name, fact or edges.
             const QRect whole = inWindow(tile);
             return QRegion(whole.adjusted(0, 28, 0, -24));
         }},
        {"the memory in use, on the verdict's first line and its chapter tile", first, 0.25,
         [](QWidget* page) -> QRegion {
             auto* tile = chapterTile(page, QStringLiteral("performance.memory"));
             auto* verdict = page->findChild<VerdictCard*>();
             if (!tile || !verdict)
                 return {};
             // The figure leads the supporting paragraph: its first line, not the rest.
             QRect line = inWindow(verdict->supportText());
             line.setHeight(
                 static_cast<int>(std::ceil(
                     QFontMetricsF(AppFont::system(PageLayer::verdictSupport, QFont::Normal))
                         .lineSpacing())) +
                 3);
             return QRegion(inWindow(tile).adjusted(0, 28, 0, -24)) + line;
         },
         5'000'000'000},
    };

    for (const auto& palette : kPalettes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(palette.name) + ": " + c.name);
            FakePage f(palette.colors(), {1000, 900});
            // Samples come only from the test.
            f.timers.setAuto(false);
            f.listed(first);
            QPalette background = f.ui.root->palette();
            background.setColor(QPalette::Window, palette.colors().bg);
            f.ui.root->setPalette(background);
            f.ui.root->setAutoFillBackground(true);
            f.ui.root->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(f.ui.root.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->hasLoaded(); }, 5000));
            f.sample();
            ASSERT_EQ(f.model->cards().size(), 3u);
            RepaintRecorder recorder(f.ui.root.get());
            recorder.settle();

            // The same readings again: nothing to draw, nothing to lay out.
            f.sample();
            QTest::qWait(50);
            EXPECT_TRUE(recorder.painted.isEmpty()) << recorder.painters.join('\n').toStdString();
            EXPECT_EQ(recorder.layouts, 0);
            const QImage before = onScreen(f.ui.root.get());
            EXPECT_EQ(before, paintedAfresh(f.ui.root.get()));

            // (A full paint of the window asks its header to lay out once more.)
            recorder.settle();
            f.listed(c.groups);
            auto changed = reading(c.cpu);
            changed.memoryUsedBytes = c.memoryUsed;
            f.engine.setVitals(changed);
            f.sample();
            QTest::qWait(50);
            const QRegion allowed = c.allowed(f.page);
            ASSERT_FALSE(allowed.isEmpty());
            EXPECT_FALSE(recorder.painted.isEmpty());
            EXPECT_TRUE(recorder.painted.subtracted(allowed).isEmpty())
                << recorder.painters.join('\n').toStdString();
            EXPECT_EQ(recorder.layouts, 0) << "no size changed";
            EXPECT_EQ(onScreen(f.ui.root.get()), paintedAfresh(f.ui.root.get()))
                << "drawn in part as a full paint draws it";

            f.listed(first);
            f.engine.setVitals(reading());
            f.sample();
            recorder.settle();
            EXPECT_EQ(onScreen(f.ui.root.get()), before) << "the first readings look as before";
            f.ui.root->hide();
        }
    }
}

// The memory ring is one widget that follows each change of pressure, and of palette, in
// place; after each the window shows what a full paint draws, and a reader hears the new value.
TEST(PerformanceView, TheMemoryRingFollowsEachChangeOfPressureInPlace)
{
    FakePage f(ThemeColors::dark(), {1000, 900});
    f.timers.setAuto(false);
    f.listed({busy("a", "Alpha", 10, 50)});
    f.ui.root->setAutoFillBackground(true);
    f.ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.ui.root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->hasLoaded(); }, 5000));
    f.sample();
    auto* ring = f.page->findChild<VerdictStatusRing*>();
    ASSERT_TRUE(ring);
    struct Step {
        const char* name;
        MemoryPressure pressure;
        const ThemeColors& (*colors)();
    };
    const Step steps[] = {
        {"warning", MemoryPressure::warning, &ThemeColors::dark},
        {"critical", MemoryPressure::critical, &ThemeColors::dark},
        {"critical in the light palette", MemoryPressure::critical, &ThemeColors::light},
        {"normal", MemoryPressure::normal, &ThemeColors::light},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto vitals = reading();
        vitals.memoryPressure = step.pressure;
        f.engine.setVitals(vitals);
        f.ui.host->setColors(step.colors());
        QPalette background = f.ui.root->palette();
        background.setColor(QPalette::Window, step.colors().bg);
        f.ui.root->setPalette(background);
        f.sample();
        const auto expected = PerformancePresentation::memoryRing(vitals, step.colors());
        EXPECT_EQ(f.page->findChildren<VerdictStatusRing*>(), QList<VerdictStatusRing*>{ring});
        EXPECT_DOUBLE_EQ(ring->fraction(), expected.fraction);
        EXPECT_EQ(ring->tint(), expected.tint);
        EXPECT_EQ(ring->value(), expected.value);
        EXPECT_EQ(ring->accessibleName(), expected.value + QStringLiteral(", memory pressure"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return onScreen(f.ui.root.get()) == paintedAfresh(f.ui.root.get()); }))
            << "drawn as a full paint draws it";
        EXPECT_EQ(ring->shownValue(), expected.value);
    }
}

// The page lies on whatever the window draws behind it: between and around its cards the
// window's backdrop shows, and a sample's repaint draws no colour of the page's own there.
TEST(PerformanceView, TheWindowsBackdropShowsAroundTheCards)
{
    for (const auto& palette : kPalettes) {
        SCOPED_TRACE(palette.name);
        FakePage f(palette.colors(), {1000, 900});
        f.timers.setAuto(false);
        // A backdrop of a colour no page draws, beneath the page.
        auto* backdrop = new QWidget(f.ui.root.get());
        QPalette red = backdrop->palette();
        red.setColor(QPalette::Window, QColor(255, 0, 0));
        backdrop->setPalette(red);
        backdrop->setAutoFillBackground(true);
        backdrop->setGeometry(f.page->geometry());
        backdrop->lower();
        f.listed({busy("a", "Alpha", 10, 50)});
        f.ui.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.ui.root.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->hasLoaded(); }, 5000));
        f.sample();
        // The page's margin beside its content, and its bottom corner below everything.
        const QImage shown = paintedAfresh(f.ui.root.get());
        const QPoint inPage = f.page->mapTo(f.ui.root.get(), QPoint(0, 0));
        for (const QPoint at :
             {QPoint(6, f.page->height() / 2), QPoint(f.page->width() - 30, f.page->height() - 6)})
            EXPECT_EQ(shown.pixelColor(inPage + at), QColor(255, 0, 0)) << at.x() << "," << at.y();
    }
}

// Figures of every length, one sample after another, in the same order: each card, and every
// word and figure in it, keeps its place and size to the pixel (a figure that grows from 5% to
// 281% or from 99.9 MB to 2.47 GB, or a count from 9 to 10 processes, moves nothing sideways).
TEST(PerformanceView, CardsAndTheirWordsHoldStillWhileTheFiguresChange)
{
    for (const int width : {760, 1000, 1400}) {
        SCOPED_TRACE(width);
        FakePage f(ThemeColors::dark(), {width, 900});
        f.timers.setAuto(false);
        const auto groups = [](double cpu, std::int64_t memory, int count) {
            std::vector<AppProcessGroup> out;
            const char* names[] = {"Alpha", "Beta", "Gamma"};
            for (int i = 0; i < 3; ++i) {
                std::vector<RunningProcess> procs;
                for (int p = 0; p < count; ++p)
                    procs.push_back(process(100 * (i + 1) + p, "p" + std::to_string(p)));
                out.push_back(
                    AppProcessGroup::make(std::string(1, char('a' + i)), names[i], std::nullopt,
                                          std::nullopt, "app", memory / (i + 1), cpu / (i + 1),
                                          std::move(procs), 100 * (i + 1), true, std::nullopt));
            }
            return out;
        };
        // Where each card and each of its texts stands, in the page.
        const auto places = [&] {
            std::vector<std::string> out;
            for (const char* name : {"Alpha", "Beta", "Gamma"}) {
                AppCardTile* card = cardFor(f.page, name);
                if (!card)
                    return std::vector<std::string>{std::string("no card ") + name};
                const auto place = [&](const QWidget* w) {
                    const QRect r(w->mapTo(f.page, QPoint()), w->size());
                    return QStringLiteral("%1 %2,%3 %4x%5")
                        .arg(w->objectName())
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height())
                        .toStdString();
                };
                out.push_back(std::string(name) + " card " + place(card));
                for (auto* text : card->findChildren<ThemedText*>())
                    if (text->isVisibleTo(card))
                        out.push_back(std::string(name) + " text " + place(text));
            }
            return out;
        };
        const struct {
            double cpu;
            std::int64_t memory;
            int count;
        } samples[] = {{5, 99'900'000, 9},   {281, 2'470'000'000, 10},
                       {48, 325'500'000, 1}, {1000, 12'000'000'000, 14},
                       {0.4, 1'000'000, 2},  {61, 1'130'000'000, 3}};
        f.listed(groups(samples[0].cpu, samples[0].memory, samples[0].count));
        f.ui.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.ui.root.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->hasLoaded(); }, 5000));
        std::optional<std::vector<std::string>> first;
        for (const auto& s : samples) {
            f.listed(groups(s.cpu, s.memory, s.count));
            f.sample();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const auto now = places();
            ASSERT_EQ(f.model->cards().size(), 3u);
            if (!first)
                first = now;
            else
                EXPECT_EQ(now, *first) << "after " << s.cpu << "% and " << s.memory << " bytes";
        }
    }
}

// On a quiet machine the last places among the cards change hands every sample: an application
// that drops out and comes back gets its own card again, with the new figures, instead of a new
// one; a card put away takes its open menu with it, and only the last few put away are kept.
TEST(PerformanceView, AnAppThatLeavesTheCardsAndComesBackGetsItsCardAgain)
{
    FakePage f;
    // Samples come only from the test.
    f.timers.setAuto(false);
    f.ui.root->show();
    f.listed({busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20), busy("c", "Gamma", 12, 5)});
    f.sample();
    const QPointer<AppCardTile> gamma = cardFor(f.page, "Gamma");
    ASSERT_TRUE(gamma);
    auto* more = gamma->findChild<SymbolButton*>();
    auto* menu = gamma->findChild<QMenu*>();
    ASSERT_TRUE(more && menu);
    more->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));

    f.listed({busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20)});
    f.sample();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(cardFor(f.page, "Gamma"), nullptr);
    ASSERT_TRUE(gamma);
    EXPECT_FALSE(gamma->isVisible());
    EXPECT_FALSE(menu->isVisible()) << "the menu of a card that went";

    f.listed({busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20), busy("c", "Gamma", 12, 7)});
    f.sample();
    EXPECT_EQ(cardFor(f.page, "Gamma"), gamma.data());
    EXPECT_TRUE(gamma->isVisible());
    // 7% of one core, of four.
    EXPECT_TRUE(textReading(gamma, QStringLiteral("2%"))) << "the figures of this sample";

    // Four sets of other applications in turn: the cards put away first are dropped.
    const QPointer<AppCardTile> alpha = cardFor(f.page, "Alpha");
    ASSERT_TRUE(alpha);
    QPointer<AppCardTile> lastGone;
    for (int set = 0; set < 4; ++set) {
        std::vector<AppProcessGroup> groups;
        for (int i = 0; i < 3; ++i) {
            const int n = set * 3 + i;
            groups.push_back(
                busy("g" + std::to_string(n), "Other " + std::to_string(n), 20 + n, 10.0 + i));
        }
        f.listed(groups);
        f.sample();
        if (set == 2)
            lastGone = cardFor(f.page, "Other 6");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alpha.isNull()) << "put away longest ago";
    ASSERT_TRUE(lastGone) << "put away just now";
    EXPECT_FALSE(lastGone->isVisible());
    std::size_t tiles = 0;
    for (auto* tile : f.page->findChildren<AppCardTile*>())
        tiles += tile->isVisible() ? 0 : 1;
    EXPECT_EQ(tiles, static_cast<std::size_t>(PerformanceCards::maxCards));
}

namespace {

QStringList sheetTargets(QWidget* sheet)
{
    QStringList names;
    for (auto* line : sheet->findChildren<ThemedText*>(QStringLiteral("confirmation.item")))
        names << line->text();
    return names;
}

// A name as a confirmation lists it.
QString isolated(const char* name)
{
    return QStringLiteral("\u2022 ") + QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069);
}

} // namespace

// A batch question says what it closes, by name, before anything is closed: the picks as they
// were when picked, even after the list has moved them.
TEST(PerformanceView, BatchQuestionsNameWhatTheyClose)
{
    FakePage f;
    f.page->setAdvanced(true);
    std::vector<AppProcessGroup> groups;
    const char* names[] = {"Editor", "<h1>Mail", "Maps", "Notes", "Photos", "Music"};
    for (int i = 0; i < 6; ++i)
        groups.push_back(group("g" + std::to_string(i), names[i], {process(10 + i, names[i])}));
    f.listed(groups);
    f.sample();

    f.model->setSelection({"app:g1"});
    // The engine's order churns; with a pick in the list, the rows stay where they are.
    std::rotate(groups.begin(), groups.begin() + 2, groups.end());
    f.listed(groups);
    f.sample();
    ASSERT_EQ(f.model->selection(), (std::set<std::string>{"app:g1"}));
    ASSERT_EQ(f.model->groups().at(1).id, "g1");

    f.page->requestBatch(false);
    auto* sheet = f.page->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheetTargets(sheet), QStringList{isolated("<h1>Mail")});
    EXPECT_TRUE(button(sheet, QStringLiteral("Ask them to quit")));
    bool titled = false;
    for (auto* line : sheet->findChildren<ThemedText*>())
        titled = titled || line->text() == QStringLiteral("Quit 1 app?");
    EXPECT_TRUE(titled);
    // The sheet's window says what it asks, for a screen reader landing in it.
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Quit 1 app?"));
    EXPECT_EQ(sheet->accessibleName(), QStringLiteral("Quit 1 app?"));
    sheet->reject();

    // Five picks: three names, then the count of the rest.
    f.model->setSelection({"app:g0", "app:g1", "app:g2", "app:g3", "app:g4"});
    f.page->requestBatch(true);
    sheet = f.page->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheetTargets(sheet), (QStringList{isolated("Editor"), isolated("<h1>Mail"),
                                                isolated("Maps"), QStringLiteral("and 2 more")}));
    ASSERT_TRUE(button(sheet, QStringLiteral("Close them now")));
    sheet->reject();
    EXPECT_TRUE(f.engine.sent().empty()) << "asking closes nothing";

    EXPECT_EQ(PerformanceView::batchTitle(1, false), QStringLiteral("Quit 1 app?"));
    EXPECT_EQ(PerformanceView::batchTitle(3, false), QStringLiteral("Quit 3 apps?"));
    EXPECT_EQ(PerformanceView::batchTitle(3, true), QStringLiteral("Close 3 now?"));
}

// One app's question offers to ask it to quit, and to close it at once where forcing is
// possible; its message counts the app's parts.
TEST(PerformanceView, AnAppsQuitQuestionOffersAskingAndClosingNow)
{
    FakePage f;
    auto editor = group("ed", "Editor", {process(10, "editor"), process(11, "helper")});
    editor.totalProcessCount = 4;
    f.listed({editor});
    f.sample();
    f.page->requestQuit(editor);
    auto* sheet = f.page->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Quit Editor?"));
    EXPECT_EQ(sheet->accessibleName(), QStringLiteral("Quit Editor?"));
    ASSERT_TRUE(button(sheet, QStringLiteral("Ask it to quit")));
    auto* close = button(sheet, QStringLiteral("Close it now"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(PerformanceView::quitMessage(editor).startsWith(
        QStringLiteral("This closes all 4 parts of the app and frees up to ")));
    editor.totalProcessCount = 2;
    EXPECT_TRUE(PerformanceView::quitMessage(editor).startsWith(
        QStringLiteral("This closes both parts of the app and frees up to ")))
        << "never \"all 2\"";
    editor.totalProcessCount = 1;
    EXPECT_TRUE(PerformanceView::quitMessage(editor).startsWith(
        QStringLiteral("This closes the app and frees up to ")));
    close->click();
    // The close runs to its report, so nothing is left waiting when the page goes.
    ASSERT_TRUE(spinUntil([&] { return f.model->actionMessage().has_value(); }));
    ASSERT_FALSE(f.engine.sent().empty());
    EXPECT_EQ(f.engine.sent().front(), (FakeEngine::Sent{"forceQuit", 10}));
}

// A throttle only an administrator could undo is a question first, saying so; only its
// confirming button throttles.
TEST(PerformanceView, AThrottleThatLastsIsAskedAboutFirst)
{
    FakePage f;
    f.engine.setCanRestorePriority(false);
    const auto helper = process(11, "helper");
    f.listed({group("ed", "Editor", {process(10, "editor"), helper})});
    f.sample();
    f.page->requestThrottle(helper);
    auto* sheet = f.page->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Throttle helper?"));
    EXPECT_TRUE(f.engine.sent().empty());
    auto* throttle = button(sheet, QStringLiteral("Throttle"));
    ASSERT_TRUE(throttle);
    throttle->click();
    ASSERT_TRUE(spinUntil([&] { return !f.engine.sent().empty(); }));
    EXPECT_EQ(f.engine.sent().front(), (FakeEngine::Sent{"renice", 11}));
}

// The selection bar offers only what can act: with nothing picked, nothing that would act on
// the picks is enabled, and the count says so.
TEST(PerformanceView, TheSelectionBarEnablesOnlyWhatCanAct)
{
    FakePage f;
    f.page->setAdvanced(true);
    f.listed({group("ed", "Editor", {process(10, "editor")}),
              group("mail", "Mail", {process(11, "mail")})});
    f.sample();
    const auto bar = [&](const char* name) {
        return f.page->findChild<ThemedButton*>(QStringLiteral("varnelle.performance.") +
                                                QLatin1String(name));
    };
    const auto count = [&] {
        for (auto* line : f.page->findChildren<ThemedText*>())
            if (line->text().endsWith(QStringLiteral("picked")))
                return line->text();
        return QString();
    };
    for (const char* name :
         {"selectAll", "selectNone", "selectBackground", "quitSelected", "forceSelected"})
        ASSERT_TRUE(bar(name)) << name;
    EXPECT_EQ(count(), QStringLiteral("Nothing picked"));
    EXPECT_TRUE(bar("selectAll")->isEnabled());
    EXPECT_FALSE(bar("selectNone")->isEnabled());
    EXPECT_FALSE(bar("selectBackground")->isEnabled()) << "no background apps listed";
    EXPECT_FALSE(bar("quitSelected")->isEnabled());
    EXPECT_FALSE(bar("forceSelected")->isEnabled());

    bar("selectAll")->click();
    EXPECT_EQ(count(), QStringLiteral("2 picked"));
    EXPECT_TRUE(bar("selectNone")->isEnabled());
    EXPECT_TRUE(bar("quitSelected")->isEnabled());
    EXPECT_TRUE(bar("forceSelected")->isEnabled());
    bar("selectNone")->click();
    EXPECT_TRUE(f.model->selection().empty());
}

// The advanced layer's figures and selection bar wait while they are not shown, and show the
// latest sample and picks the moment they are: after samples taken behind the simple layer, or
// under a filter without them.
TEST(PerformanceView, HiddenFiguresShowTheLatestSampleWhenTheyAppear)
{
    FakePage f;
    f.timers.setAuto(false);
    f.ui.root->show();
    f.listed({group("ed", "Editor", {process(10, "editor")}),
              group("mail", "Mail", {process(11, "mail")})});
    const auto shows = [&](const QString& figure) {
        // The processor's tile reads "CPU, <figure>, …".
        for (auto* tile : f.page->findChildren<StatTile*>())
            if (tile->isVisibleTo(f.page) &&
                tile->accessibleInfo().name.startsWith(QStringLiteral("CPU, ") + figure))
                return true;
        return false;
    };
    const auto picked = [&] {
        for (auto* line : f.page->findChildren<ThemedText*>())
            if (line->isVisibleTo(f.page) && line->text().endsWith(QStringLiteral("picked")))
                return line->text();
        return QString();
    };
    const struct {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
    } ways[] = {
        {"the simple layer", [&] { f.page->setAdvanced(false); },
         [&] { f.page->setAdvanced(true); }},
        {"a filter", [&] { f.page->setFilter(PerformanceFilterID::startup); },
         [&] { f.page->setFilter(PerformanceFilterID::all); }},
    };
    for (const auto& way : ways) {
        f.page->setAdvanced(true);
        f.model->clearSelection();
        f.engine.setVitals(reading(0.25));
        f.sample();
        ASSERT_TRUE(shows(QStringLiteral("25%"))) << way.what;
        way.hide();
        f.engine.setVitals(reading(0.41));
        f.sample();
        f.engine.setVitals(reading(0.63));
        f.sample();
        f.model->selectAllProcesses();
        way.show();
        EXPECT_TRUE(shows(QStringLiteral("63%"))) << way.what;
        EXPECT_FALSE(shows(QStringLiteral("25%"))) << way.what;
        EXPECT_EQ(picked(), QStringLiteral("2 picked")) << way.what;
    }
}

// The thermal tile calls its figure the system's own reading only while there is one.
TEST(PerformanceView, TheThermalTileClaimsNoReadingItCouldNotTake)
{
    FakePage f;
    f.timers.setAuto(false);
    f.ui.root->show();
    f.page->setAdvanced(true);
    const auto thermalTile = [&] {
        for (auto* tile : f.page->findChildren<StatTile*>())
            if (tile->isVisibleTo(f.page) &&
                tile->accessibleInfo().name.startsWith(QStringLiteral("Thermal state, ")))
                return tile->accessibleInfo().name;
        return QString();
    };
    f.sample();
    EXPECT_EQ(thermalTile(), QStringLiteral("Thermal state, Unknown"));
    f.thermal = ThermalState::nominal;
    f.sample();
    EXPECT_EQ(thermalTile(), QStringLiteral("Thermal state, Nominal, The system's own reading"));
    f.thermal = ThermalState::unknown;
    f.sample();
    EXPECT_EQ(thermalTile(), QStringLiteral("Thermal state, Unknown"));
}

// With the keyboard in the list, Ctrl+A picks every row that can be picked and Escape clears
// the picks; elsewhere neither key touches them.
TEST(PerformanceView, TheListsKeysPickAllAndClear)
{
    FakePage f;
    f.page->setAdvanced(true);
    f.listed({group("ed", "Editor", {process(10, "editor")}),
              group("fixed", "Fixed", {process(11, "fixed")}, false)});
    f.sample();
    f.ui.root->show();
    QApplication::setActiveWindow(f.ui.root.get());
    auto* box = f.list();
    ASSERT_TRUE(box);
    box->setFocus();
    ASSERT_TRUE(spinUntil([&] { return box->hasFocus(); }));

    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.model->selection(), (std::set<std::string>{"app:ed"}))
        << "a row that cannot be ended is never picked";
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(f.model->selection().empty());

    // Outside the list Escape leaves the picks alone.
    f.model->setSelection({"app:ed"});
    auto* outside = button(f.page, QStringLiteral("Select none"));
    ASSERT_TRUE(outside);
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_Escape);
    EXPECT_EQ(f.model->selection(), (std::set<std::string>{"app:ed"}));
    f.ui.root->hide();
}

// At the window's smallest size (about 1000 × 620, the page taking what the sidebar leaves)
// the cards, tiles and figures flow onto more rows instead of shrinking, and each list row
// keeps room for its name. The PNGs are for people to look at.
TEST(PerformanceView, AtTheSmallestWindowCardsReflowInsteadOfShrinking)
{
    for (const auto& palette : kPalettes) {
        FakePage f(palette.colors(), {715, 560});
        std::vector<AppProcessGroup> groups;
        for (int i = 0; i < 6; ++i) {
            auto g = busy("g" + std::to_string(i), "Application number " + std::to_string(i),
                          100 + i, 80 - 10 * i);
            g.memoryBytes = 2'000'000'000 - 200'000'000 * i;
            groups.push_back(g);
        }
        groups[0].processes.push_back(process(200, "a helper with a long name"));
        f.listed(groups);
        f.ui.root->show();
        f.sample();
        f.sample();
        QTest::qWait(50);
        const auto narrowest = [&](auto* type) {
            using T = std::remove_pointer_t<decltype(type)>;
            int least = std::numeric_limits<int>::max();
            for (auto* w : f.page->findChildren<T*>())
                if (w->isVisibleTo(f.page) && w->width() > 0)
                    least = std::min(least, w->width());
            return least;
        };
        EXPECT_GE(narrowest(static_cast<AppCardTile*>(nullptr)), 200) << "app cards";
        EXPECT_GE(narrowest(static_cast<ChapterTile*>(nullptr)), 140) << "chapter tiles";
        saveShot(
            f.ui.render(palette.colors().bg),
            QStringLiteral("performance-narrow-simple-%1.png").arg(QLatin1String(palette.name)));
        auto* content = f.page->findChild<QWidget*>(QStringLiteral("varnelle.performance.content"));
        saveShot(content->grab().toImage(), QStringLiteral("performance-narrow-simple-full-%1.png")
                                                .arg(QLatin1String(palette.name)));

        f.page->setAdvanced(true);
        f.model->toggleExpanded(f.model->groups().front());
        f.model->setSelection({"app:g1", "app:g2"});
        QTest::qWait(50);
        EXPECT_GE(narrowest(static_cast<StatTile*>(nullptr)), 140) << "vital figures";
        auto* list = f.page->findChild<PerformanceListView*>();
        ASSERT_TRUE(list);
        for (const auto& row : list->rows()->rows()) {
            const auto layout = PerformanceRowLayout::of(list->rectOfKey(row.key), row);
            if (row.kind != PerformanceListModel::Row::Kind::note)
                EXPECT_GE(layout.name.width(), 128) << row.key;
        }
        saveShot(content->grab().toImage(),
                 QStringLiteral("performance-narrow-advanced-full-%1.png")
                     .arg(QLatin1String(palette.name)));
    }
}

// Run as the administrator no row can be ended: the list says why in words, over the rows
// whose controls are greyed, and says nothing of it otherwise.
TEST(PerformanceView, AListWhoseRowsCannotBeEndedSaysWhy)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        FakePage f;
        if (refused)
            f.engine.setRefusal(std::string(QuitWording::runsAsRootQuitRefusal));
        f.page->setAdvanced(true);
        f.listed({busy("a", "Alpha", 10, 50), busy("b", "Beta", 11, 20)});
        f.sample();
        auto* line = f.page->findChild<ThemedText*>(QStringLiteral("varnelle.performance.refusal"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->isVisibleTo(f.page), refused);
        if (refused)
            EXPECT_EQ(line->text(), QString::fromUtf8(QuitWording::runsAsRootEndRefusal.data(),
                                                      QuitWording::runsAsRootEndRefusal.size()));
        for (const auto& row : f.list()->rows()->rows())
            EXPECT_EQ(row.canEnd(), !refused) << row.key;
    }
}

// The bar under the list counts the picks, and says how many of them the shortened list does
// not show; the help line and the bar come only when something can be picked. Screen readers
// meet a list whose rows are named with their app and checked when picked.
TEST(PerformanceView, TheSelectionBarCountsHiddenPicksAndTheListReadsAsAList)
{
    FakePage f;
    f.page->setAdvanced(true);
    std::vector<AppProcessGroup> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(busy("g" + std::to_string(i), "App " + std::to_string(i), 100 + i, 50 - i));
    f.listed(many);
    f.sample();
    auto* count =
        f.page->findChild<ThemedText*>(QStringLiteral("varnelle.performance.selectionCount"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("Nothing picked"));
    EXPECT_TRUE(shown(f.page, QStringLiteral("varnelle.performance.selectionGuide")));
    EXPECT_TRUE(shown(f.page, QStringLiteral("varnelle.performance.selectionBar")));

    f.model->setSelection({"app:g0", "app:g8", "app:g9"});
    EXPECT_EQ(count->text(), QStringLiteral("3 picked (2 hidden by \u201cShow fewer\u201d)"));
    f.model->setShowAllApps(true);
    EXPECT_EQ(count->text(), QStringLiteral("3 picked"));
    // A picked process of an app that is closed is not on the list either.
    f.model->setSelection({"app:g0", "pid:100"});
    EXPECT_EQ(count->text(), QStringLiteral("2 picked (1 hidden by \u201cShow fewer\u201d)"));
    f.model->setSelection({"app:g0", "app:g8", "app:g9"});

    auto* list = f.list();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::List);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Apps and processes"));
    ASSERT_GE(face->childCount(), 10);
    QAccessibleInterface* first = face->child(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->text(QAccessible::Name).startsWith(QStringLiteral("App 0, 1 process")));
    EXPECT_TRUE(first->state().checkable);
    EXPECT_TRUE(first->state().checked) << "a pick reads as checked";
    EXPECT_FALSE(face->child(1)->state().checked);

    // Nothing that can be ended: neither the help line nor the bar.
    std::vector<AppProcessGroup> fixed;
    for (int i = 0; i < 3; ++i)
        fixed.push_back(group("f" + std::to_string(i), "Fixed " + std::to_string(i),
                              {process(300 + i, "f", false)}, false));
    f.listed(fixed);
    f.sample();
    EXPECT_FALSE(shown(f.page, QStringLiteral("varnelle.performance.selectionGuide")));
    EXPECT_FALSE(shown(f.page, QStringLiteral("varnelle.performance.selectionBar")));
    EXPECT_TRUE(list->isVisibleTo(f.page)) << "the list itself still is";
}

// An action's outcome is said where it was asked for: on its row, which stays where it stood
// once the app has closed (with nothing left to pick or end) while the outcome stands, never
// only at the foot of the page, out of sight.
TEST(PerformanceView, AnActionsOutcomeShowsOnItsRowOrAtTheFootOfTheList)
{
    FakePage f;
    f.page->setAdvanced(true);
    const auto alpha = busy("a", "Alpha", 10, 50);
    const auto beta = busy("b", "Beta", 11, 20);
    f.listed({alpha, beta});
    f.sample();
    auto* foot = f.page->findChild<ThemedText*>(QStringLiteral("varnelle.performance.listAction"));
    auto* pageFoot = f.page->findChild<ThemedText*>(QStringLiteral("varnelle.performance.action"));
    ASSERT_TRUE(foot && pageFoot);

    f.engine.setGroups({beta}); // the next sample no longer lists Alpha
    runToEnd(f.model->quit(alpha));
    QCoreApplication::sendPostedEvents();
    {
        const auto& rows = f.list()->rows()->rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].group.id, alpha.id) << "the closed app's row stays where it stood";
        EXPECT_EQ(rows[0].result, "Alpha closed — freed up to 300\u00A0MB.");
        EXPECT_FALSE(rows[0].canEnd());
        EXPECT_FALSE(rows[0].selectionID.has_value());
        EXPECT_EQ(rows[1].group.id, beta.id);
    }
    EXPECT_FALSE(foot->isVisibleTo(f.page)) << "said once, on the row";
    EXPECT_FALSE(pageFoot->isVisibleTo(f.page));

    f.model->toggleExpanded(f.model->groups().front());
    f.engine.setFailure("Permission denied.");
    runToEnd(f.model->setPriority(ProcessPriority::low, beta.processes.front()));
    QCoreApplication::sendPostedEvents();
    const auto& rows = f.list()->rows()->rows();
    const auto carrying =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.result.has_value(); });
    ASSERT_NE(carrying, rows.end());
    EXPECT_EQ(carrying->key, PerformanceListModel::processKey(beta.processes.front()));
    EXPECT_FALSE(foot->isVisibleTo(f.page)) << "said once, on the row";
    EXPECT_FALSE(pageFoot->isVisibleTo(f.page));
    // Its row is taller by the line it carries.
    const QRect rect = f.list()->rectOfKey(carrying->key);
    EXPECT_EQ(rect.height(), PerformanceRowLayout::rowHeight + PerformanceRowLayout::resultHeight);

    // In the simple layer (no list) the page's own foot says it.
    f.page->setAdvanced(false);
    EXPECT_TRUE(pageFoot->isVisibleTo(f.page));
}

// The count line over the list: how many apps are listed of how many, in the singular for one.
TEST(PerformanceView, TheCountLineSaysHowManyAppsAreListed)
{
    struct Case {
        int groups;
        bool showAll;
        QString text;
        QString button;
    };
    const Case cases[] = {
        {8, false, "Showing the 8 heaviest of 8 apps.", "View all"},
        {9, false, "Showing the 8 heaviest of 9 apps.", "View all"},
        {9, true, "Showing all 9 apps.", "Show fewer"},
        {1, true, "Showing all 1 app.", "Show fewer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        FakePage f;
        f.page->setAdvanced(true);
        std::vector<AppProcessGroup> groups;
        for (int i = 0; i < c.groups; ++i)
            groups.push_back(busy("g" + std::to_string(i), "App", 100 + i, 50 - i));
        f.listed(groups);
        f.sample();
        f.model->setShowAllApps(c.showAll);
        auto* count =
            f.page->findChild<ThemedText*>(QStringLiteral("varnelle.performance.listCount"));
        ASSERT_TRUE(count);
        EXPECT_EQ(count->text(), c.text);
        auto* more =
            f.page->findChild<ThemedButton*>(QStringLiteral("varnelle.performance.showAll"));
        EXPECT_EQ(more->text(), c.button);
        EXPECT_EQ(f.appRows().size(),
                  static_cast<std::size_t>(c.showAll ? c.groups : std::min(c.groups, 8)));
    }
}

// The column titles stand over the rows' figures, also with more rows than a window shows: the
// list is as tall as its rows and has no scroll bar of its own to narrow them.
TEST(PerformanceView, ColumnTitlesStayOverTheFiguresOfALongList)
{
    FakePage f;
    f.page->setAdvanced(true);
    std::vector<RunningProcess> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(process(500 + i, "worker " + std::to_string(i)));
    f.listed({group("big", "Big", many), busy("b", "Beta", 11, 1)});
    f.sample();
    f.ui.root->show();
    f.model->toggleExpanded(f.model->groups().front());
    QCoreApplication::processEvents();
    auto* list = f.list();
    ASSERT_TRUE(spinUntil([&] { return list->rows()->rowCount() == 14; }));
    EXPECT_EQ(list->height(), 14 * PerformanceRowLayout::rowHeight);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "the page scrolls, not the list";
    QCoreApplication::processEvents();
    const auto& first = list->rows()->rows().front();
    const auto layout = PerformanceRowLayout::of(list->rectOfKey(first.key), first);
    const auto x = [&](const QRectF& box) {
        return list->viewport()->mapTo(f.page, box.topLeft().toPoint()).x();
    };
    int checked = 0;
    for (auto* title : f.page->findChildren<ThemedText*>()) {
        if (!title->isVisibleTo(f.page))
            continue;
        if (title->text() == QStringLiteral("CPU")) {
            EXPECT_NEAR(title->mapTo(f.page, QPoint(0, 0)).x(), x(layout.cpu), 2);
            ++checked;
        } else if (title->text() == QStringLiteral("Memory")) {
            EXPECT_NEAR(title->mapTo(f.page, QPoint(0, 0)).x(), x(layout.memory), 2);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
}
