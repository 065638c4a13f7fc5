#include "features/tools/ToolsModel.h"
#include "common/TestSupport.h"
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/PrivilegedHelping.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"
#include "features/tools/ToolRunOutcome.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/ShellTestSupport.h"
#include "ui/page/PageMode.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <condition_variable>
#include <latch>

namespace varnelle {
namespace {

using test::spinUntil;

ToolAction tool(std::string id, std::string title, bool destructive,
                std::optional<std::int64_t> estimate = std::nullopt)
{
    return {.id = std::move(id),
            .title = title,
            .subtitle = title + " subtitle",
            .iconName = "trash",
            .isDestructive = destructive,
            .isAvailable = true,
            .estimatedBytes = estimate};
}

// Tools that run by script, each run held until the test lets it go, or, `untilStopped`,
// until its stop token is stopped.
class ToolEngine : public test::ShellEngine {
public:
    std::vector<ToolAction> availableTools() const override
    {
        ++listings;
        if (listingGate)
            listingGate->wait();
        return list;
    }
    CleanupResult run(const ToolAction& t, std::stop_token stop) override
    {
        std::unique_lock lock(m_lock);
        ran.push_back(t.id);
        if (untilStopped) {
            m_wake.wait(lock, stop, [] { return false; });
            ++stopsSeen;
            // As emptying the Trash does when the stop comes after its first entry went: it
            // answers with what it removed, marked stopped.
            if (partialOnStop)
                return *partialOnStop;
            throw CancellationError();
        }
        m_wake.wait(lock, [&] { return !holding || m_released > 0; });
        if (m_released > 0)
            --m_released;
        if (failure)
            throw PlainLanguageError(*failure);
        return result;
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        ++m_released;
        m_wake.notify_all();
    }
    std::vector<std::string> runs() const
    {
        std::lock_guard lock(m_lock);
        return ran;
    }

    std::vector<ToolAction> list{tool("empty-trash", "Empty Trash", true, 2048),
                                 tool("flush-dns", "Fix Website Loading", false),
                                 tool("hidden", "Hidden", false)};
    CleanupResult result;
    std::optional<std::string> failure;
    bool holding = false;
    bool untilStopped = false;
    std::optional<CleanupResult> partialOnStop;
    std::atomic<int> stopsSeen{0};
    mutable std::atomic<int> listings{0};
    // When set, each listing waits until it is counted down.
    std::shared_ptr<std::latch> listingGate;

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::vector<std::string> ran;
    int m_released = 0;
};

class ToolsModelTest : public ::testing::Test {
protected:
    ToolsModelTest()
    {
        engine->list[2].isAvailable = false;
        engine->result.removedItemCount = 3;
        engine->result.reclaimedBytes = 4096;
    }
    void load()
    {
        model.appear();
        ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }));
    }

    std::shared_ptr<ToolEngine> engine = std::make_shared<ToolEngine>();
    std::shared_ptr<test::RecordingStore> store = std::make_shared<test::RecordingStore>();
    AppEnvironment env{test::scriptedServices(engine, store)};
    ToolsModel model{env};
};

TEST(ToolRunOutcome, TextsAndCelebration)
{
    CleanupResult one;
    one.removedItemCount = 1;
    // A tool that frees no space tells of no bytes.
    EXPECT_EQ(ToolRunOutcome::bannerText(one), "Done \u2014 1 item");
    EXPECT_EQ(ToolRunOutcome::activitySummary("Fix Website Loading", one),
              "Ran Fix Website Loading");
    one.errors = {"a.png could not be fixed"};
    EXPECT_EQ(ToolRunOutcome::bannerText(one), "Partly done \u2014 1 item");
    EXPECT_EQ(ToolRunOutcome::activitySummary("Fix App Icons", one),
              "Ran Fix App Icons. 1 item left as they were.");
    one.errors.clear();
    EXPECT_FALSE(ToolRunOutcome::failureMessage(one, "Mac"));

    CleanupResult partly;
    partly.reclaimedBytes = 5000;
    partly.errors = {"a.txt could not be moved"};
    EXPECT_EQ(ToolRunOutcome::bannerText(partly),
              "Partly done \u2014 0 items, " + formattedBytes(5000) + " reclaimed");
    EXPECT_EQ(ToolRunOutcome::activitySummary("Empty Trash", partly),
              "Ran Empty Trash: " + formattedBytes(5000) + " reclaimed. 1 item left as they were.");
    partly.errors.push_back("b");
    EXPECT_EQ(ToolRunOutcome::failureMessage(partly, "Mac"),
              PlainError::removalFailure(partly.errors, "Mac"));
    EXPECT_NE(ToolRunOutcome::activitySummary("T", partly).find("2 items left"), std::string::npos);

    struct Case {
        std::int64_t bytes;
        bool errors;
        std::optional<bool> cancelled;
        bool celebrates;
    };
    for (const Case& c :
         {Case{0, false, {}, false}, Case{-4, false, {}, false}, Case{9, true, {}, false},
          Case{9, false, true, false}, Case{9, false, false, true}, Case{9, false, {}, true}}) {
        CleanupResult r;
        r.reclaimedBytes = c.bytes;
        if (c.errors)
            r.errors = {"x"};
        r.cancelled = c.cancelled;
        EXPECT_EQ(ToolRunOutcome::celebrates(r), c.celebrates) << c.bytes;
    }
}

TEST_F(ToolsModelTest, ListsOfferedToolsAndDerivesTheSimpleLayerAndOrb)
{
    EXPECT_EQ(model.orbIntent().caption, "Nothing to do here yet");
    EXPECT_FALSE(model.orbIntent().isEnabled);
    EXPECT_EQ(model.simpleHeadline(), "No utilities are exposed on this computer.");
    load();
    ASSERT_EQ(model.tools().size(), 2u); // the unavailable tool is not offered
    EXPECT_EQ(model.simpleHeadline(), "Both tools are ready to run.");
    ASSERT_EQ(model.simpleTiles().size(), 2u);
    EXPECT_EQ(model.simpleTiles()[1].hint,
              "Fix Website Loading subtitle. Opens the Advanced layer at Fix Website Loading.");
    const OrbIntent orb = model.orbIntent();
    EXPECT_EQ(orb.caption, "Empty Trash subtitle");
    EXPECT_EQ(orb.actionLabel, "Empty Trash");
    EXPECT_TRUE(orb.isEnabled);
    // A title that is a command asks itself; one that names a thing is run.
    for (const auto& [title, question] : std::vector<std::pair<std::string, std::string>>{
             {"Empty Trash", "Empty Trash?"},
             {"  Secure-erase free space", "Secure-erase free space?"},
             {"Launch Services", "Run Launch Services?"},
             {"DNS cache", "Run DNS cache?"}}) {
        ToolAction tool = model.tools()[0];
        tool.title = title;
        EXPECT_EQ(ToolsModel::confirmationTitle(tool), question) << title;
    }
    EXPECT_EQ(ToolsModel::confirmationMessage(model.tools()[0]),
              "Empty Trash subtitle. Varnelle will reclaim " + formattedBytes(2048) + ".");
    EXPECT_EQ(ToolsModel::confirmationMessage(model.tools()[1]), "Fix Website Loading subtitle");

    model.runToolByID("hidden"); // not offered, not runnable
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(engine->runs().empty());
}

TEST_F(ToolsModelTest, DestructiveToolsAskFirstAndRunsAreRecordedAndCelebrated)
{
    load();
    model.attemptRun(model.tools()[0]);
    ASSERT_TRUE(model.pendingTool());
    model.cancelPending();
    EXPECT_FALSE(model.pendingTool());
    EXPECT_TRUE(engine->runs().empty());

    model.attemptRun(model.tools()[0]);
    model.confirmPending();
    EXPECT_EQ(model.runningToolID(), "empty-trash");
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(model.lastResult()->reclaimedBytes, 4096);
    EXPECT_FALSE(model.errorMessage());
    ASSERT_TRUE(model.celebration());
    ASSERT_EQ(store->events().size(), 1u);
    const ActivityEvent event = store->events()[0];
    EXPECT_EQ(event.rawType, "tuneup");
    EXPECT_EQ(event.rawSection, "tools");
    EXPECT_EQ(event.summary, "Ran Empty Trash: " + formattedBytes(4096) + " reclaimed");
    EXPECT_EQ(event.itemCount, 3);

    // A failing run: the tool's own sentence, not a guess over it ("couldn't finish … please
    // try again" for what would fail the same way again), nothing recorded, the last result
    // kept.
    engine->failure = "No Applications folder found to re-register.";
    model.dismissCelebration();
    model.attemptRun(model.tools()[1]);
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(model.errorMessage(), "No Applications folder found to re-register.");
    EXPECT_EQ(store->events().size(), 1u);
    EXPECT_EQ(model.lastResult()->reclaimedBytes, 4096);
    EXPECT_FALSE(model.celebration());
}

// Two requests at once: the card, the Empty Trash command and a recommendation while a run is
// going are ignored, and the page is free again only once the run has ended.
TEST_F(ToolsModelTest, OneRunAtATime)
{
    load();
    engine->holding = true;
    model.attemptRun(model.tools()[1]);
    ASSERT_TRUE(spinUntil([&] { return engine->runs().size() == 1; }));
    // The orb offers the run's Stop meanwhile, never a second run.
    EXPECT_EQ(model.orbIntent().verb, OrbVerb::stop);
    EXPECT_EQ(model.orbIntent().actionLabel, "Stop");
    EXPECT_EQ(model.orbIntent().caption, "Running Fix Website Loading\u2026");
    // Its tile says it runs and stops it, as the orb does; the others stay ready.
    for (const auto& tile : model.simpleTiles()) {
        SCOPED_TRACE(tile.id);
        EXPECT_EQ(tile.running, tile.id == "flush-dns");
        EXPECT_FALSE(tile.stopping);
    }
    // The headline says so too, rather than calling the running tool ready.
    EXPECT_EQ(model.simpleHeadline(), "Fix Website Loading is running.");

    model.attemptRun(model.tools()[1]);
    env.center().post(AppNotificationName::varnelleEmptyTrash);
    env.navigator().run("flush-dns");
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(engine->runs().size(), 1u);
    EXPECT_FALSE(model.pendingTool());
    EXPECT_FALSE(env.navigator().pendingToolID()); // served (and dropped) once

    engine->release();
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(engine->runs().size(), 1u);
    EXPECT_EQ(store->events().size(), 1u);
    for (const auto& tile : model.simpleTiles())
        EXPECT_FALSE(tile.running) << tile.id;
    EXPECT_EQ(model.simpleHeadline(), "Both tools are ready to run.");

    // Free again: the Empty Trash command asks for confirmation.
    env.center().post(AppNotificationName::varnelleEmptyTrash);
    ASSERT_TRUE(spinUntil([&] { return model.pendingTool().has_value(); }));
    EXPECT_EQ(model.pendingTool()->id, "empty-trash");
}

// The page builds the orb's intent afresh on every change, which frees the action that holds
// the tool being started: the run keeps its own copy before it tells anyone it started.
TEST_F(ToolsModelTest, TheOrbStartsAToolWhoseIntentTheStartReplaces)
{
    engine->list = {tool("flush-dns", "Fix Website Loading", false)};
    load();
    auto intent = std::make_unique<OrbIntent>(model.orbIntent());
    ASSERT_EQ(intent->actionLabel, "Fix Website Loading");
    QObject::connect(&model, &ToolsModel::changed,
                     [&] { intent = std::make_unique<OrbIntent>(model.orbIntent()); });
    intent->action(); // the press: its action is freed while it runs
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(engine->runs(), std::vector<std::string>{"flush-dns"});
    ASSERT_EQ(store->events().size(), 1u);
    EXPECT_EQ(store->events()[0].summary,
              "Ran Fix Website Loading: " + formattedBytes(4096) + " reclaimed");
}

// Stop and the page's going both reach the running tool through its stop token. A stopped run
// that did nothing ends quietly (no failure, nothing recorded) and frees the page; a page that
// went is called by nothing that ends after it.
TEST(ToolsStop, StopAndThePageGoingReachTheRunningTool)
{
    for (const bool pageGoes : {false, true}) {
        SCOPED_TRACE(pageGoes ? "the page going" : "Stop");
        auto engine = std::make_shared<ToolEngine>();
        engine->untilStopped = true;
        auto store = std::make_shared<test::RecordingStore>();
        AppEnvironment env{test::scriptedServices(engine, store)};
        auto model = std::make_unique<ToolsModel>(env);
        model->appear();
        ASSERT_TRUE(spinUntil([&] { return model->isLoaded(); }));
        model->attemptRun(model->tools()[1]);
        ASSERT_TRUE(spinUntil([&] { return engine->runs().size() == 1; }));
        if (pageGoes) {
            model.reset();
        } else {
            // The orb's Stop: asked once, it reads "stopping…" and takes no second press
            // until the tool has ended.
            const OrbIntent stop = model->orbIntent();
            ASSERT_EQ(stop.verb, OrbVerb::stop);
            ASSERT_TRUE(stop.display().isEnabled);
            EXPECT_EQ(stop.display().accessibilityLabel, "Stop, Running Fix Website Loading\u2026");
            stop.action();
            EXPECT_TRUE(model->isStopping());
            EXPECT_EQ(model->orbIntent().caption, "stopping\u2026");
            EXPECT_FALSE(model->orbIntent().display().isEnabled);
            ASSERT_TRUE(spinUntil([&] { return !model->isRunning(); }));
            EXPECT_FALSE(model->isStopping());
            EXPECT_EQ(model->orbIntent().verb, OrbVerb::run);
            EXPECT_FALSE(model->errorMessage());
            EXPECT_FALSE(model->lastResult());
        }
        ASSERT_TRUE(spinUntil([&] { return engine->stopsSeen == 1; }));
        workerPool().waitForDone();
        test::spinEventLoop(20);
        EXPECT_TRUE(store->events().empty());
    }
}

// Stopping Empty Trash may come after it has already deleted part of the Trash: the person is
// told nothing more went, and every page measures the Trash again instead of showing it full.
// A stopped tool that removes nothing ends quietly.
TEST(ToolsStop, AStoppedToolThatRemovesSaysNothingElseWentAndTheTrashIsMeasuredAgain)
{
    for (const bool emptyTrash : {true, false}) {
        SCOPED_TRACE(emptyTrash ? "Empty Trash" : "Fix Website Loading");
        auto engine = std::make_shared<ToolEngine>();
        engine->untilStopped = true;
        AppEnvironment env{
            test::scriptedServices(engine, std::make_shared<test::RecordingStore>())};
        std::vector<CleanedItems> told;
        QObject::connect(&env.cleanNotices(), &CleanNotices::cleaned,
                         [&](const CleanedItems& what) { told.push_back(what); });
        ToolsModel model(env);
        model.appear();
        ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }));
        model.attemptRun(model.tools()[emptyTrash ? 0 : 1]);
        if (emptyTrash)
            model.confirmPending();
        ASSERT_TRUE(spinUntil([&] { return engine->runs().size() == 1; }));
        model.stopRun();
        ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
        EXPECT_FALSE(model.errorMessage());
        if (emptyTrash) {
            EXPECT_EQ(model.notice(), "Stopped. Nothing else was removed.");
            ASSERT_EQ(told.size(), 1u);
            EXPECT_FALSE(told[0].trashEmptied);
        } else {
            EXPECT_FALSE(model.notice());
            EXPECT_TRUE(told.empty());
        }
    }
}

// Stopped after its first entry went, Empty Trash answers with what it removed: the page says
// it stopped, with what went and that the rest stayed, never "Done"; no celebration; the rest of
// the application hears the Trash changed but is not empty; the window's job ends stopped.
TEST(ToolsStop, EmptyTrashStoppedAfterItsFirstEntrySaysStoppedAndTheTrashIsNotEmpty)
{
    auto engine = std::make_shared<ToolEngine>();
    engine->untilStopped = true;
    CleanupResult partial;
    partial.removedItemCount = 1;
    partial.reclaimedBytes = 20'600'000;
    partial.cancelled = true;
    engine->partialOnStop = partial;
    AppEnvironment env{test::scriptedServices(engine, std::make_shared<test::RecordingStore>())};
    std::vector<CleanedItems> told;
    QObject::connect(&env.cleanNotices(), &CleanNotices::cleaned,
                     [&](const CleanedItems& what) { told.push_back(what); });
    ToolsModel model(env);
    Job* job = env.jobs().track<ToolsModel>(
        JobKey{JobKind::tool}, &model, [](const ToolsModel& m) { return m.jobReading(); },
        [](ToolsModel& m) { m.stopRun(); });
    model.appear();
    ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }));
    model.attemptRun(model.tools()[0]);
    model.confirmPending();
    ASSERT_TRUE(spinUntil([&] { return engine->runs().size() == 1; }));
    EXPECT_TRUE(job->isRunning());
    EXPECT_EQ(job->title(), "Empty Trash");
    EXPECT_EQ(env.jobs().lines(), std::vector<std::string>{"Empty Trash is running."});
    job->stop();
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));

    ASSERT_TRUE(model.lastResult());
    const std::string banner = ToolRunOutcome::bannerText(*model.lastResult());
    EXPECT_TRUE(banner.starts_with("Stopped")) << banner;
    EXPECT_EQ(banner.find("Done"), std::string::npos) << banner;
    EXPECT_NE(banner.find("1 item"), std::string::npos) << banner;
    EXPECT_NE(banner.find("the rest was left"), std::string::npos) << banner;
    EXPECT_FALSE(model.celebration());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].trashEmptied) << "a Trash partly emptied is not empty";
    EXPECT_TRUE(told[0].trashChanged);
    EXPECT_FALSE(job->isRunning());
    ASSERT_TRUE(job->outcome());
    EXPECT_EQ(job->outcome()->ending, JobOutcome::Ending::stopped);
    EXPECT_EQ(job->outcome()->sentence, banner);
}

// The page goes while the list is still being read (a Trash that takes long to measure): the
// listing ends afterwards with nobody to tell, and nothing waits for it past the page (the
// leak check at exit finds anything left waiting).
TEST(ToolsStop, ThePageGoesWhileTheListLoads)
{
    auto engine = std::make_shared<ToolEngine>();
    engine->listingGate = std::make_shared<std::latch>(1);
    AppEnvironment env{test::scriptedServices(engine)};
    auto model = std::make_unique<ToolsModel>(env);
    model->appear();
    ASSERT_TRUE(spinUntil([&] { return engine->listings == 1; }));
    model.reset();
    engine->listingGate->count_down();
    workerPool().waitForDone();
}

TEST(ToolsRequests, AToolAskedForBeforeThePageLoadedIsServedOnceLoaded)
{
    auto engine = std::make_shared<ToolEngine>();
    AppEnvironment env{test::scriptedServices(engine)};
    env.navigator().run("flush-dns");
    ToolsModel model{env};
    EXPECT_FALSE(env.navigator().pendingToolID());
    ASSERT_TRUE(spinUntil([&] { return engine->runs().size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
    // The Empty Trash command before any list is loaded does nothing.
    ToolsModel fresh{env};
    env.center().post(AppNotificationName::varnelleEmptyTrash);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(fresh.pendingTool());
}

TEST_F(ToolsModelTest, SwitchesAndCards)
{
    EXPECT_FALSE(model.helperState()); // no helper client: no card
    EXPECT_FALSE(model.hasScheduler());
    EXPECT_TRUE(model.memoryAlertsOn());
    EXPECT_FALSE(model.rememberAdvanced());
    model.setRememberAdvanced(true);
    EXPECT_TRUE(AdvancedViewMemory::isOn(env.defaults()));
    model.setMemoryAlerts(false);
    EXPECT_EQ(env.defaults().boolValue("varnelle.memoryWatch.enabled"), false);

    int intros = 0;
    env.center().observe(AppNotificationName::varnelleShowIntro, &model,
                         [&](const auto&) { ++intros; });
    model.showIntro();
    EXPECT_EQ(intros, 1);

    model.openDiskSpeed();
    EXPECT_TRUE(env.navigator().pendingDiskSpeed());

    model.openInAdvanced("flush-dns");
    EXPECT_EQ(model.mode().mode(), PageMode::advanced);
    EXPECT_EQ(model.pendingScrollTarget(), "flush-dns");
    model.consumePendingScroll();
    EXPECT_FALSE(model.pendingScrollTarget());
}

// The headline counts the tools with work to do in words a person would use: one is "1 tool",
// two that are all the tools are "both", more are "all N".
TEST(ToolsHeadline, CountsTheReadyToolsAsAPersonWould)
{
    const struct {
        int tools;
        int ready;
        const char* headline;
    } cases[] = {
        {1, 1, "1 tool is ready to run."},       {2, 2, "Both tools are ready to run."},
        {3, 3, "All 3 tools are ready to run."}, {3, 2, "2 tools are ready to run."},
        {2, 1, "1 tool is ready to run."},       {2, 0, "Nothing to do here yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        auto engine = std::make_shared<ToolEngine>();
        engine->list.clear();
        for (int i = 0; i < c.tools; ++i) {
            engine->list.push_back(
                tool("tool-" + std::to_string(i), "Tool " + std::to_string(i), false));
            if (i >= c.ready)
                engine->list.back().nothingToDo = "Nothing to work on.";
        }
        AppEnvironment env{
            test::scriptedServices(engine, std::make_shared<test::RecordingStore>())};
        ToolsModel model{env};
        model.appear();
        ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }));
        ASSERT_EQ(model.tools().size(), static_cast<std::size_t>(c.tools));
        EXPECT_EQ(model.simpleHeadline(), c.headline);
    }
}

// A tool with nothing to work on is never offered a run, whichever way it is asked for: it says
// so plainly (not as a failure), asks nothing, runs nothing, and the orb offers a tool that has
// work instead.
TEST_F(ToolsModelTest, AToolWithNothingToDoSaysSoAndNeverRuns)
{
    engine->list[0].nothingToDo = "Your Trash is already empty.";
    engine->list[2] = tool("rebuild-launch-services", "Fix App Icons & Defaults", false);
    engine->list[2].nothingToDo = "No Applications folder found to re-register.";
    load();
    ASSERT_EQ(model.tools().size(), 3u);
    EXPECT_EQ(model.simpleHeadline(), "1 tool is ready to run.");
    EXPECT_FALSE(model.simpleTiles()[0].ready);
    EXPECT_TRUE(model.simpleTiles()[1].ready);
    EXPECT_EQ(model.orbIntent().actionLabel, "Fix Website Loading");

    const struct {
        const char* how;
        std::function<void()> ask;
        std::string said;
    } cases[] = {
        {"the card", [&] { model.attemptRun(model.tools()[0]); }, "Your Trash is already empty."},
        {"the Empty Trash command",
         [&] { env.center().post(AppNotificationName::varnelleEmptyTrash); },
         "Your Trash is already empty."},
        {"a recommendation by name", [&] { model.runToolByID("rebuild-launch-services"); },
         "No Applications folder found to re-register."},
    };
    for (const auto& c : cases) {
        model.cancelPending();
        model.attemptRun(model.tools()[1]);
        engine->release();
        ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); })) << c.how;
        EXPECT_FALSE(model.notice()) << "a run clears the last notice";
        c.ask();
        EXPECT_EQ(model.notice(), c.said) << c.how;
        EXPECT_FALSE(model.pendingTool()) << c.how << ": nothing to confirm";
        EXPECT_FALSE(model.isRunning()) << c.how;
        EXPECT_FALSE(model.errorMessage()) << c.how << ": nothing to do is not a failure";
    }
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(engine->runs(), std::vector<std::string>(3, "flush-dns"));

    engine->list[1].nothingToDo = "Nothing here.";
    model.appear();
    ASSERT_TRUE(spinUntil([&] { return !model.tools()[1].nothingToDo.value_or("").empty(); }));
    EXPECT_EQ(model.simpleHeadline(), "Nothing to do here yet.");
    EXPECT_FALSE(model.orbIntent().isEnabled);
    EXPECT_EQ(model.orbIntent().caption, "Nothing to do here yet");
}

// Once a run ends the list is read again: an emptied Trash then says it is empty.
TEST_F(ToolsModelTest, AFinishedRunRereadsWhatIsLeftToDo)
{
    load();
    model.attemptRun(model.tools()[0]);
    engine->list[0].nothingToDo = "Your Trash is already empty.";
    model.confirmPending();
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }));
    ASSERT_TRUE(spinUntil([&] { return model.tools()[0].nothingToDo.has_value(); }));
    model.attemptRun(model.tools()[0]);
    EXPECT_FALSE(model.pendingTool());
    EXPECT_EQ(model.notice(), "Your Trash is already empty.");
}

// A helper by script: its state, what it was asked and whom it tells of a change.
class HelperEngine : public ToolEngine, public PrivilegedHelping {
public:
    HelperState helperStateDescription() const override { return state; }
    void installHelper() override { asked.push_back("install"); }
    void removeHelper() override { asked.push_back("remove"); }
    void refreshHelperState() override { asked.push_back("refresh"); }
    void observeHelperState(QObject* receiver, std::function<void()> changed) override
    {
        QObject::connect(&announcer, &QObject::objectNameChanged, receiver, std::move(changed));
    }
    void purgeMemory(std::stop_token) override
    {
        ++purges;
        if (purgeFailure)
            throw PlainLanguageError(*purgeFailure);
    }
    void setState(HelperState now)
    {
        state = std::move(now);
        announcer.setObjectName(announcer.objectName() + QLatin1Char('+'));
    }

    HelperState state = HelperState::notInstalled();
    std::vector<std::string> asked;
    QObject announcer;
    std::atomic<int> purges{0};
    std::optional<std::string> purgeFailure;
};

// The helper's card follows the engine's helper: its state as it changes, the page's requests
// sent to it, and no card where the helper cannot be installed at all.
TEST(ToolsHelper, TheCardFollowsTheEnginesHelper)
{
    auto engine = std::make_shared<HelperEngine>();
    AppEnvironment env{test::scriptedServices(engine)};
    ToolsModel model{env};
    EXPECT_EQ(model.helperState(), HelperState::notInstalled());

    int changes = 0;
    QObject::connect(&model, &ToolsModel::changed, [&] { ++changes; });
    model.installHelper();
    engine->setState(HelperState::awaitingApproval());
    EXPECT_GE(changes, 1) << "the page hears the helper's new state";
    EXPECT_EQ(model.helperState(), HelperState::awaitingApproval());
    engine->setState(HelperState::ready());
    model.removeHelper();
    model.refreshHelper();
    EXPECT_EQ(engine->asked, (std::vector<std::string>{"install", "remove", "refresh"}));

    engine->setState(HelperState::unsupported());
    EXPECT_FALSE(model.helperState()) << "nothing to install here: no card";
}

// The headline agrees with the helper's card above it: it calls the tools ready, and says that
// system-level cleanup is not set up while the card still offers to set it up.
TEST(ToolsHelper, TheHeadlineSaysWhatTheHelpersCardSays)
{
    const struct {
        HelperState state;
        const char* headline;
    } cases[] = {
        {HelperState::notInstalled(),
         "3 tools are ready to run. System-level cleanup needs its helper first: use Install "
         "above."},
        {HelperState::failed("Couldn't install."),
         "3 tools are ready to run. System-level cleanup needs its helper first: use Install "
         "above."},
        {HelperState::awaitingApproval(),
         "3 tools are ready to run. System-level cleanup is waiting for your approval: use Open "
         "Settings above."},
        {HelperState::ready(), "All 3 tools are ready to run."},
        {HelperState::unsupported(), "All 3 tools are ready to run."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        auto engine = std::make_shared<HelperEngine>();
        engine->state = c.state;
        AppEnvironment env{
            test::scriptedServices(engine, std::make_shared<test::RecordingStore>())};
        ToolsModel model{env};
        model.appear();
        ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }));
        ASSERT_EQ(model.tools().size(), 3u);
        EXPECT_EQ(model.simpleHeadline(), c.headline);
    }
}

// The installed helper's card frees inactive memory and says how it went; a helper that is not
// installed is never asked.
TEST(ToolsHelper, TheInstalledHelperFreesInactiveMemory)
{
    auto engine = std::make_shared<HelperEngine>();
    AppEnvironment env{test::scriptedServices(engine)};
    ToolsModel model{env};
    model.freeInactiveMemory();
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(engine->purges, 0) << "not installed";
    EXPECT_FALSE(model.isFreeingMemory());

    engine->setState(HelperState::ready());
    model.freeInactiveMemory();
    EXPECT_TRUE(model.isFreeingMemory());
    ASSERT_TRUE(spinUntil([&] { return !model.isFreeingMemory(); }));
    EXPECT_EQ(engine->purges, 1);
    EXPECT_EQ(model.memoryOutcome(), std::string(ToolsModel::memoryFreedSentence));

    engine->purgeFailure = "This version of Linux doesn't let Varnelle free inactive memory.";
    model.freeInactiveMemory();
    ASSERT_TRUE(spinUntil([&] { return !model.isFreeingMemory(); }));
    EXPECT_EQ(model.memoryOutcome(), engine->purgeFailure);
}

// The helper's texts promise only what a screen offers; a removal that did not go through
// keeps the installed state and says so.
TEST(ToolsHelper, TheCardSaysOnlyWhatItCanDo)
{
    EXPECT_EQ(HelperState::ready().explanation().find("caches"), std::string::npos);
    EXPECT_EQ(HelperState::notInstalled().explanation().find("caches"), std::string::npos);
    const HelperState kept{HelperState::Kind::ready, "Varnelle couldn't remove the helper."};
    EXPECT_EQ(kept.explanation(), "Varnelle couldn't remove the helper.");
}

} // namespace
} // namespace varnelle
