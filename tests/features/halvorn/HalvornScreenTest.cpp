#include "core/health/HalvornActions.h"
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornResultTiles.h"
#include "features/halvorn/HalvornView.h"
#include "features/halvorn/PearlMark.h"
#include "features/halvorn/RecommendationsFeed.h"
#include "features/halvorn/TuneUpFlow.h"
#include "features/halvorn/TuneUpSheet.h"

#include "assistant/DeviceAIService.h"
#include "assistant/ScriptedModelServer.h"
#include "core/base/Errors.h"
#include "core/scan/CleanupReview.h"
#include "core/text/ByteCountFormatting.h"
#include "features/FeatureScreens.h"
#include "features/halvorn/HalvornFixtures.h"
#include "features/insights/AskVarnelleView.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/ScreenFactories.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/ThemedButton.h"
#include "ui/text/FittedLine.h"
#include "ui/text/ThemedText.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <thread>

namespace varnelle {
namespace {

using namespace test;

void saveShot(const QImage& image, const QString& name)
{
    QStringList dirs{QStringLiteral(VARNELLE_FEATURE_SHOTS_DIR)};
    if (const QByteArray extra = qgetenv("VARNELLE_UI_SHOTS"); !extra.isEmpty())
        dirs << QString::fromLocal8Bit(extra);
    for (const QString& dir : dirs) {
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name)) << name.toStdString();
    }
}

ScanItem item(std::string id, ItemKind kind, std::int64_t bytes, bool removable = true,
              bool selected = true)
{
    return halvornItem(std::move(id), kind, bytes, removable, selected);
}

ScanCategory category(std::string id, Section section, std::vector<ScanItem> items)
{
    return halvornCategory(std::move(id), section, std::move(items));
}

class ScoredEngine : public ShellEngine {
public:
    HealthScore computeHealthScore(std::stop_token) override
    {
        return HealthScore(QUuid::createUuid(), 72, std::nullopt, {});
    }
};

void settle()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The page over its own model, filling the harness's root, on screen.
HalvornView* showPage(AppEnvironment& env, UiHarness& harness)
{
    auto* model = new HalvornModel(env);
    auto* view = new HalvornView(model, harness.root.get());
    model->setParent(view);
    auto* layout = new QVBoxLayout(harness.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    harness.root->show();
    return view;
}

// Every stage of the page in both palettes, for people to look at; and the page's primary
// button drives the model.
TEST(HalvornScreenTest, shotsOfEveryStage)
{
    for (auto [paletteName, colorsPtr] :
         {std::pair{"dark", &ThemeColors::dark()}, std::pair{"light", &ThemeColors::light()}}) {
        const QString palette = QString::fromLatin1(paletteName);
        const ThemeColors* colors = colorsPtr;
        auto engine = std::make_shared<ScoredEngine>();
        auto store = std::make_shared<RecordingStore>();
        std::atomic<bool> release{false};
        engine->script(Section::cleanup, [](auto&, auto) {
            return std::vector{
                category("caches", Section::cleanup,
                         {item("cache", ItemKind::cache, 1'400'000'000),
                          item("big", ItemKind::largeFile, 3'200'000'000, true, false)})};
        });
        engine->script(Section::protection, [&release](auto&, std::stop_token stop) {
            // Held on the protection step so the scanning stage can be photographed.
            while (!release && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::vector{category("threats", Section::protection,
                                        {item("tracker", ItemKind::privacyTrace, 12'000)})};
        });
        engine->script(Section::performance, [](auto&, auto) {
            return std::vector{category("startup", Section::performance,
                                        {item("agent", ItemKind::loginItem, 10, false)})};
        });
        engine->cleanScript = [](const std::vector<ScanItem>& items, std::stop_token) {
            CleanupResult r;
            std::vector<std::string> ids;
            for (const auto& i : items)
                ids.push_back(i.id), r.reclaimedBytes += i.bytes;
            r.removedItemCount = static_cast<std::int64_t>(ids.size());
            r.removedItemIDs = ids;
            r.movedToTrash = true;
            return r;
        };
        AppEnvironment env(scriptedServices(engine, store));
        UiHarness harness(*colors, {1100, 720});
        auto* view = showPage(env, harness);
        auto* model = view->model();
        auto shot = [&](const char* stage) {
            settle();
            saveShot(harness.render(colors->bg),
                     QStringLiteral("halvorn-%1-%2.png").arg(stage, palette));
        };

        auto appeared = model->appear();
        ASSERT_TRUE(spinUntil([&] { return appeared.isReady(); }));
        shot("prescan");

        // The scan orb below the page starts the guided scan.
        env.scanRun().activate();
        ASSERT_TRUE(
            spinUntil([&] { return env.scanRun().activeSection() == Section::protection; }));
        shot("scanning");

        release = true;
        ASSERT_TRUE(
            spinUntil([&] { return env.scanRun().phase().kind() == RunPhase::Kind::ready; }));
        shot("results");

        env.scanRun().activate();
        settle();
        ASSERT_TRUE(view->reviewSheet());
        EXPECT_EQ(view->reviewSheet()->model()->items().size(), 1U);
        // Confirming the sheet cleans exactly the reviewed safe items.
        model->confirmSafeClean(view->reviewSheet()->model()->items());
        view->reviewSheet()->close();
        ASSERT_TRUE(spinUntil([&] { return !model->isCleaning(); }));
        EXPECT_EQ(engine->cleans.load(), 1);
        shot("done");
        delete view;
    }
}

} // namespace
} // namespace varnelle

namespace varnelle {
namespace {

using namespace test;

// A scored engine with the one-tap actions: a tune-up plan, a security check that flags two
// items, and a clean that removes nothing.
class ActionsEngine : public ScoredEngine, public HalvornActions {
public:
    std::vector<ScanItem> planTuneUp(std::stop_token) override
    {
        return {halvornItem("thumbs", ItemKind::cache, 48'000'000),
                halvornItem("pip", ItemKind::cache, 120'000'000)};
    }
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>&, std::stop_token) override
    {
        return {};
    }
    QuickActionOutcome performSecurityCheck(std::stop_token) override
    {
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QuickActionOutcome o;
        o.summary = "Security Check found 2 items to resolve.";
        o.itemCount = 2;
        o.remediableItems = {halvornItem("agent.desktop", ItemKind::threat, 4'000),
                             halvornItem("tracker", ItemKind::privacyTrace, 9'000)};
        return o;
    }
    std::atomic<bool> hold{false};
};

void shoot(UiHarness& harness, const ThemeColors& colors, const char* stage, const QString& palette)
{
    settle();
    saveShot(harness.render(colors.bg), QStringLiteral("halvorn-%1-%2.png").arg(stage, palette));
}

void shootSheet(QWidget* sheet, const char* stage, const QString& palette)
{
    settle();
    saveShot(sheet->grab().toImage(), QStringLiteral("halvorn-%1-%2.png").arg(stage, palette));
}

// The pre-scan page after a complete scan (summary, score, recommendations, last activity),
// both message cards, and the review sheets of the security check and the tune-up.
// A result tile's figure shrinks as far as its tile needs rather than be cut: "at least …"
// never stands where the number should be. Measured in the font it is drawn in.
TEST(HalvornScreenTest, AResultTilesFigureIsDrawnWhole)
{
    AppEnvironment env(
        scriptedServices(std::make_shared<ScoredEngine>(), std::make_shared<RecordingStore>()));
    HalvornModel model(env);
    UiHarness harness;
    harness.root->show();
    struct Case {
        Section section;
        const char* value;
    };
    for (const Case& c : {Case{Section::duskmap, "at least 1.49 GB"},
                          Case{Section::duskmap, "305.2 MB"}, Case{Section::cleanup, "737.7 MB"}})
        for (int width : {110, 150, 186}) {
            SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(width));
            ScanResultTile tile;
            tile.section = c.section;
            tile.value = c.value;
            tile.caption = "measured here";
            tile.hasFinding = true;
            tile.isComplete = true;
            std::unique_ptr<QWidget> shown(
                HalvornResultTiles::resultTile(tile, &model, harness.root.get()));
            shown->setFixedWidth(width);
            shown->show();
            settle();
            auto* figure = shown->findChild<FittedLine*>(
                QStringLiteral("tile-figure-%1")
                    .arg(QString::fromStdString(std::string(rawValue(c.section)))));
            ASSERT_NE(figure, nullptr);
            ASSERT_GT(figure->width(), 0);
            const auto drawn = figure->fitted();
            EXPECT_EQ(drawn.text, QString::fromUtf8(c.value));
            EXPECT_LE(QFontMetricsF(drawn.font).horizontalAdvance(drawn.text), figure->width());
            EXPECT_LE(QFontInfo(drawn.font).pixelSize(), QFontInfo(figure->font()).pixelSize());
        }
}

TEST(HalvornScreenTest, shotsOfFeedsMessagesAndSheets)
{
    for (auto [paletteName, colorsPtr] :
         {std::pair{"dark", &ThemeColors::dark()}, std::pair{"light", &ThemeColors::light()}}) {
        const QString palette = QString::fromLatin1(paletteName);
        const ThemeColors& colors = *colorsPtr;
        auto engine = std::make_shared<ActionsEngine>();
        auto store = std::make_shared<RecordingStore>();
        engine->script(Section::cleanup, [](auto&, auto) {
            return std::vector{
                category("caches", Section::cleanup,
                         {item("cache", ItemKind::cache, 2'600'000'000),
                          item("big", ItemKind::largeFile, 6'200'000'000, true, false)})};
        });
        engine->script(Section::protection, [](auto&, auto) {
            return std::vector{category("threats", Section::protection,
                                        {item("tracker", ItemKind::privacyTrace, 12'000)})};
        });
        AppEnvironment env(scriptedServices(engine, store));
        UiHarness harness(colors, {1180, 760});
        auto* view = showPage(env, harness);
        auto* model = view->model();

        auto* header = view->findChild<QWidget*>(QStringLiteral("pageHeader"));
        ASSERT_TRUE(header);
        settle();
        const QRect headerBefore = header->geometry();
        model->setStoredDepth(ScanDepth::quick);
        env.scanRun().activate();
        ASSERT_TRUE(spinUntil([&] { return model->hasScanned() && !model->isAnalyzing(); }));
        settle();
        shoot(harness, colors, "results-feeds", palette);
        // "Start Over" shows in the results without moving the title block.
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("startOver"))->isVisible());
        EXPECT_EQ(header->geometry().topLeft(), headerBefore.topLeft());
        // Recommendations are drawn as cards once a scan has ranked them.
        EXPECT_FALSE(model->recommendations().empty());
        EXPECT_FALSE(view->findChildren<RecommendationCard*>().empty());

        // Start Over from results scrolled down shows the pre-scan stage from the page's top:
        // the title and the whole mark in view.
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("overviewScroll"));
        ASSERT_TRUE(scroll);
        harness.root->resize(1180, 480);
        settle();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        ASSERT_GT(scroll->verticalScrollBar()->value(), 0) << "the results outgrow the window";
        model->startOver();
        settle();
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        const QRect title(header->mapTo(scroll->viewport(), QPoint()), header->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(title));
        // The same from Start Over pressed by keyboard: the button leaves with the keyboard on
        // it, and the keyboard must not drag the page down to the next control.
        env.scanRun().activate(); // results again, from a second scan
        ASSERT_TRUE(spinUntil([&] {
            return model->stage() == HalvornModel::Stage::results && !model->isAnalyzing() &&
                   !model->scanRunModel().isBusy();
        }));
        settle();
        auto* startOver = view->findChild<QAbstractButton*>(QStringLiteral("startOver"));
        ASSERT_TRUE(startOver && startOver->isVisible());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        harness.root->activateWindow();
        QApplication::setActiveWindow(harness.root.get());
        startOver->setFocus(Qt::TabFocusReason);
        QTest::keyClick(startOver, Qt::Key_Space);
        settle();
        EXPECT_EQ(model->stage(), HalvornModel::Stage::preScan);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        const QRect titleNow(header->mapTo(scroll->viewport(), QPoint()), header->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(titleNow));
        harness.root->resize(1180, 760);
        settle();
        auto check = model->perform(HalvornQuickAction::securityCheck);
        ASSERT_TRUE(spinUntil([&] { return view->securitySheet() != nullptr; }));
        shootSheet(view->securitySheet(), "security-sheet", palette);
        // The engine removes nothing: the page says so beside what the check found.
        model->resolveSecurityItems(view->securitySheet()->model()->items());
        view->securitySheet()->close();
        ASSERT_TRUE(spinUntil([&] { return model->errorMessage().has_value(); }));
        ASSERT_TRUE(spinUntil([&] { return check.isReady(); }));
        shoot(harness, colors, "prescan-feeds", palette);
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("errorCard"))->isVisible());
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("infoCard"))->isVisible());

        auto tuneUp = model->perform(HalvornQuickAction::tuneUp);
        ASSERT_TRUE(spinUntil([&] { return TuneUpSheet::shown(view) != nullptr; }));
        auto* sheet = TuneUpSheet::shown(view);
        EXPECT_EQ(sheet->model()->items().size(), 2U);
        shootSheet(sheet, "tuneup-sheet", palette);
        // The review asks for the keyboard as it comes, and Escape closes it as it closes
        // every sheet: the person declined.
        EXPECT_TRUE(spinUntil([&] { return sheet->isActiveWindow(); }));
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return TuneUpSheet::shown(view) == nullptr; }));
        ASSERT_TRUE(spinUntil([&] { return tuneUp.isReady(); }));
        EXPECT_EQ(model->tuneUp().stage(), TuneUpFlow::Stage::idle);
        delete view;
    }
}

} // namespace
} // namespace varnelle

namespace varnelle {
namespace {

using namespace test;

// The page's controls send their intents: the depth picker stores the depth, the empty
// recommendations card starts a guided scan, a tile's Review opens its section, the include
// toggle takes the section out of the safe plan, and the chips wait while an action runs.
// The pre-scan stage's brand mark glows in the window's accent, whichever palette is current:
// a theme change redraws it, and its glow gets room around its square within the stage.
TEST(HalvornScreenTest, TheBrandMarkFollowsTheThemeAndHasRoomForItsGlow)
{
    AppEnvironment env(
        scriptedServices(std::make_shared<ScoredEngine>(), std::make_shared<RecordingStore>()));
    UiHarness harness(ThemeColors::dark(), {1100, 720});
    auto* view = showPage(env, harness);
    settle();
    auto* mark = view->findChild<PearlMark*>();
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(mark->isVisible());
    harness.render();
    EXPECT_EQ(mark->drawnTint(), ThemeColors::dark().accent2);

    harness.host->setColors(ThemeColors::light());
    settle();
    harness.render();
    EXPECT_EQ(mark->drawnTint(), ThemeColors::light().accent2);

    EXPECT_GT(mark->width(), static_cast<int>(mark->markSize()));
    EXPECT_TRUE(mark->parentWidget()->rect().contains(mark->geometry()));
}

// Beside a side column a little taller than the page, the stage's words and chips stay in the
// first view: the view may cut the column's last card, never hide the stage under it.
TEST(HalvornScreenTest, TheStageStaysInSightBesideATallerSideColumn)
{
    AppEnvironment env(
        scriptedServices(std::make_shared<ScoredEngine>(), std::make_shared<RecordingStore>()));
    UiHarness harness(ThemeColors::dark(), {1100, 720});
    auto* view = showPage(env, harness);
    settle();
    auto* scroll = view->findChild<QScrollArea*>();
    auto* side = view->findChild<QWidget*>(QStringLiteral("sideColumn"));
    ASSERT_TRUE(scroll && side);
    std::vector<QWidget*> stage;
    for (QWidget* w :
         view->findChild<QWidget*>(QStringLiteral("preScan"))->findChildren<QWidget*>())
        if (qobject_cast<ThemedText*>(w) || qobject_cast<GlassChip*>(w))
            stage.push_back(w);
    ASSERT_GE(stage.size(), 8u); // heading, sentence, three depths, three actions
    const auto inView = [&](const QWidget* w) {
        const QRect view(scroll->viewport()->mapTo(harness.root.get(), QPoint()),
                         scroll->viewport()->size());
        return view.contains(QRect(w->mapTo(harness.root.get(), QPoint()), w->size()));
    };
    int taller = 0;
    for (int height = 720; height >= 520; height -= 8) {
        SCOPED_TRACE(height);
        harness.root->resize(1100, height);
        settle();
        const auto hidden = [&] {
            return std::count_if(stage.begin(), stage.end(),
                                 [&](QWidget* w) { return w->isVisible() && !inView(w); });
        };
        spinUntil([&] { return hidden() == 0; }, 2000);
        for (QWidget* w : stage)
            if (w->isVisible())
                EXPECT_TRUE(inView(w)) << w->metaObject()->className() << " "
                                       << w->objectName().toStdString() << " out of sight";
        taller += side->height() > scroll->viewport()->height();
    }
    EXPECT_GT(taller, 0) << "the side column was never taller than the page";
}

TEST(HalvornScreenTest, ControlsSendTheirIntents)
{
    auto engine = std::make_shared<ActionsEngine>();
    engine->script(Section::cleanup, [](auto&, auto) {
        return std::vector{
            category("caches", Section::cleanup, {item("cache", ItemKind::cache, 2'000'000)})};
    });
    AppEnvironment env(scriptedServices(engine, std::make_shared<RecordingStore>()));
    UiHarness harness(ThemeColors::dark(), {1180, 760});
    auto* view = showPage(env, harness);
    auto* model = view->model();
    settle();

    // An unknown stored depth reads as extensive.
    env.defaults().setString(HalvornModel::depthKey, "");
    emit model->changed();
    auto* picker = view->findChild<QWidget*>(QStringLiteral("depthPicker"));
    EXPECT_EQ(picker->accessibleDescription(), QStringLiteral("Extensive scan"));
    EXPECT_TRUE(view->findChild<GlassChip*>(QStringLiteral("depth-extensive"))->isOn());
    view->findChild<GlassChip*>(QStringLiteral("depth-quick"))->click();
    EXPECT_EQ(model->storedDepth(), ScanDepth::quick);
    EXPECT_EQ(picker->accessibleDescription(), QStringLiteral("Quick scan"));
    EXPECT_TRUE(view->findChild<GlassChip*>(QStringLiteral("depth-quick"))->isOn());

    view->findChild<ThemedButton*>(QStringLiteral("startRecommendations"))->click();
    EXPECT_EQ(env.scanRun().totalSectionCount(), 3);
    ASSERT_TRUE(spinUntil([&] { return env.scanRun().phase().kind() == RunPhase::Kind::ready; }));
    settle();

    auto* review = view->findChild<GlassChip*>(QStringLiteral("review-cleanup"));
    ASSERT_TRUE(review);
    review->click();
    EXPECT_EQ(env.navigator().pendingSection(), Section::cleanup);

    EXPECT_FALSE(model->safeItems().empty());
    auto* include = view->findChild<QAbstractButton*>(QStringLiteral("include-cleanup"));
    ASSERT_TRUE(include);
    include->click();
    ASSERT_TRUE(spinUntil([&] { return model->safeItems().empty(); }));

    model->startOver();
    settle();
    engine->hold = true;
    auto check = model->perform(HalvornQuickAction::securityCheck);
    settle();
    for (const char* name : {"action-quickScan", "action-tuneUp", "action-securityCheck"})
        EXPECT_FALSE(view->findChild<GlassChip*>(QString::fromLatin1(name))->isEnabled()) << name;
    engine->hold = false;
    ASSERT_TRUE(spinUntil([&] { return check.isReady(); }));
    settle();
    EXPECT_TRUE(view->findChild<GlassChip*>(QStringLiteral("action-tuneUp"))->isEnabled());
    delete view;
}

// The overview's summary is written by the model the server serves, chosen the way the
// assistant page chooses it, even when the assistant page was never opened: a server that
// serves only another model than the one set is asked for that one.
// The summary card's spinner lasts while a summary is being written and goes when the writer
// gives up (no model server, the usual case), although the summary's text does not change.
TEST(HalvornScreenTest, TheSummarySpinnerStopsWhenTheWriterGivesUp)
{
    AppEnvironment env(scriptedServices(std::make_shared<ScoredEngine>()));
    UiHarness harness;
    auto* view = showPage(env, harness);
    auto* model = view->model();
    std::atomic<bool> release{false};
    model->setSummarizer([&](const DeviceHealthSnapshot&, std::stop_token stop) -> std::string {
        while (!release && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw std::runtime_error("no server");
    });
    const auto spinners = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int shown = 0;
        for (auto* busy : view->findChildren<QWidget*>(QStringLiteral("summaryWriting")))
            shown += busy->isVisibleTo(view) ? 1 : 0;
        return shown;
    };
    auto appeared = model->appear();
    ASSERT_TRUE(spinUntil([&] { return appeared.isReady(); }));
    env.scanRun().activate();
    ASSERT_TRUE(spinUntil([&] { return model->hasScanned() && model->isGeneratingSummary(); }));
    ASSERT_TRUE(spinUntil([&] { return spinners() == 1; }));
    const auto text = model->summaryText();

    release = true;
    ASSERT_TRUE(spinUntil([&] { return !model->isGeneratingSummary(); }));
    EXPECT_EQ(model->summaryText(), text);
    EXPECT_TRUE(spinUntil([&] { return spinners() == 0; }));
    release = true;
    delete view;
}

TEST(HalvornScreenTest, TheSummaryAsksTheServersOnlyModelWithoutTheAssistantPage)
{
    const std::string written = "Varnelle measured a score of 72 out of 100 on this computer.";
    ScriptedModelServer server([&](const ScriptedModelServer::Request& request) {
        if (request.path.endsWith("/models"))
            return ScriptedModelServer::models({"other-model"});
        return request.json().at("model") == "other-model" ? ScriptedModelServer::answer(written)
                                                           : ScriptedModelServer::status(404);
    });
    ScreenFactories screens;
    registerFeatureScreens(screens);
    auto services = scriptedServices(std::make_shared<ScoredEngine>());
    services.defaults->setString(AssistantServer::addressKey, server.address());
    services.assistant =
        std::make_shared<DeviceAIService>(DeviceAIService::optionsFor(services.defaults));
    AppEnvironment env(services);
    UiHarness harness;
    auto* layout = new QVBoxLayout(harness.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screens.build(Section::halvorn, env, harness.root.get()));
    harness.root->show();

    HalvornModel& model = HalvornModel::of(env);
    ASSERT_TRUE(spinUntil([&] { return model.summaryIsFromModel(); }));
    EXPECT_EQ(model.summaryText(), written);
    const auto asked = server.chatRequests();
    ASSERT_FALSE(asked.empty());
    for (const auto& request : asked)
        EXPECT_EQ(request.json().at("model"), "other-model");
    EXPECT_TRUE(harness.root->findChildren<AskVarnelleView*>().empty());
}

// The score's worker would share the processor with the window's first frame: the overview's
// screen starts it only once the window's hook says that frame is on the screen.
TEST(HalvornScreenTest, TheOverviewWorksOutItsScoreAfterTheFirstFrame)
{
    class CountingEngine : public ScoredEngine {
    public:
        HealthScore computeHealthScore(std::stop_token stop) override
        {
            ++scored;
            return ScoredEngine::computeHealthScore(stop);
        }
        std::atomic<int> scored{0};
    };
    auto engine = std::make_shared<CountingEngine>();
    auto services = scriptedServices(engine);
    std::vector<std::function<void()>> held;
    services.afterFirstFrame = [&held](std::function<void()> work) {
        held.push_back(std::move(work));
    };
    ScreenFactories screens;
    registerFeatureScreens(screens);
    AppEnvironment env(services);
    UiHarness harness;
    auto* layout = new QVBoxLayout(harness.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screens.build(Section::halvorn, env, harness.root.get()));
    harness.root->show();
    settle();

    HalvornModel& model = HalvornModel::of(env);
    EXPECT_EQ(engine->scored, 0);
    EXPECT_FALSE(model.score());
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    ASSERT_TRUE(spinUntil([&] { return model.score().has_value(); }));
    EXPECT_EQ(model.score()->value, 72);
    EXPECT_EQ(engine->scored, 1);
}

} // namespace
} // namespace varnelle

namespace varnelle {
namespace {

using namespace test;

// Counts what a screen reader is sent while it lives: every event Qt and the components send.
class EveryAccessibleEvent {
public:
    EveryAccessibleEvent()
    {
        s_counts = &m_counts;
        m_previous = QAccessible::installUpdateHandler(&EveryAccessibleEvent::record);
        QAccessible::setActive(true);
    }
    ~EveryAccessibleEvent()
    {
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        s_counts = nullptr;
    }
    int count(QAccessible::Event type) const
    {
        const auto it = m_counts.find(type);
        return it == m_counts.end() ? 0 : it->second;
    }
    int total() const
    {
        int n = 0;
        for (const auto& [type, count] : m_counts)
            n += count;
        return n;
    }

private:
    static void record(QAccessibleEvent* event)
    {
        if (s_counts)
            ++(*s_counts)[event->type()];
    }
    static inline std::map<QAccessible::Event, int>* s_counts = nullptr;
    std::map<QAccessible::Event, int> m_counts;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// A scan's live totals change the overview's figures in place: over many totals of one section
// the stage is the same one throughout, with the newest figure, and nothing on the page is
// hidden or destroyed under a reader (a rebuilt stage sends both for every element it drops).
TEST(HalvornScreenTest, LiveTotalsChangeTheScanningStageInPlace)
{
    constexpr int totals = 40;
    constexpr std::int64_t step = 3'000'000;
    auto engine = std::make_shared<ScoredEngine>();
    auto store = std::make_shared<RecordingStore>();
    std::atomic<int> seen{0};
    std::atomic<bool> release{false};
    engine->script(Section::cleanup, [&](const auto& sink, std::stop_token stop) {
        sink(ScanEvent::categoryStarted(halvornCategory("caches", Section::cleanup, {})));
        // Each total waits until the page has shown the one before, so every one reaches it.
        for (int k = 1; k <= totals && !stop.stop_requested(); ++k) {
            sink(ScanEvent::categoryUpdated("caches", k, k * step));
            while (seen < k && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!release && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::vector{halvornCategory("caches", Section::cleanup,
                                           {item("cache", ItemKind::cache, totals * step)})};
    });
    AppEnvironment env(scriptedServices(engine, store));
    UiHarness harness(ThemeColors::dark(), {1100, 720});
    auto* view = showPage(env, harness);
    auto* model = view->model();
    auto appeared = model->appear();
    ASSERT_TRUE(spinUntil([&] { return appeared.isReady(); }));
    env.scanRun().activate();
    const auto shownBytes = [&] {
        for (const auto& tile : model->tiles())
            if (tile.section == Section::cleanup)
                return tile.reclaimableBytes;
        return std::int64_t{0};
    };
    ASSERT_TRUE(spinUntil([&] { return shownBytes() == step; }));
    settle();
    seen = 1;
    QPointer<QWidget> stage = view->findChild<QWidget*>(QStringLiteral("activeTile"));
    QPointer<ThemedText> figure = view->findChild<ThemedText*>(QStringLiteral("liveValue"));
    ASSERT_TRUE(stage && figure);

    {
        EveryAccessibleEvent events;
        for (int k = 2; k <= totals; ++k) {
            ASSERT_TRUE(spinUntil([&] { return shownBytes() == k * step; })) << k;
            settle();
            seen = k;
        }
        EXPECT_EQ(events.count(QAccessible::ObjectDestroyed), 0);
        EXPECT_EQ(events.count(QAccessible::ObjectHide), 0);
        // The figure's new words, a few per total at most.
        EXPECT_LE(events.total(), 4 * totals) << events.total();
    }
    EXPECT_TRUE(stage && stage == view->findChild<QWidget*>(QStringLiteral("activeTile")));
    ASSERT_TRUE(figure && figure == view->findChild<ThemedText*>(QStringLiteral("liveValue")));
    EXPECT_EQ(figure->text(), QString::fromStdString(formattedBytes(totals * step)));

    release = true;
    ASSERT_TRUE(spinUntil([&] { return env.scanRun().phase().kind() == RunPhase::Kind::ready; }));
    delete view;
}

} // namespace
} // namespace varnelle
