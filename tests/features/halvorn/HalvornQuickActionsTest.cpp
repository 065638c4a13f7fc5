/*
 * Drives HalvornModel's quick actions against scripted engines and checks what follows: messages,
 * errors, review stages, the orb's Stop and recorded activity lines. Page builds an engine, a
 * recording store, an environment and a model, starts an action and spins until its task is ready.
 * ActionEngine answers from values a test sets beforehand, while StoppableActions parks its work
 * until its stop token fires. Engine work runs on workers, so a test first holds the engine, then
 * looks at the model's state in progress, and releases or stops the work before waiting for the
 * task.
 */
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/TuneUpFlow.h"

#include "core/health/HalvornActions.h"
#include "core/health/TuneUp.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"
#include "features/halvorn/HalvornFixtures.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <condition_variable>
#include <thread>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// An engine with the one-tap actions, each answered by a script; a script that is not set
// fails the way an engine would.
class ActionEngine : public ShellEngine, public HalvornActions {
public:
    HealthScore computeHealthScore(std::stop_token) override
    {
        waitWhileHeld();
        // Counted after the wait, so the number cannot move while a test holds the engine; a rise
        // means a score computation got past the hold.
        ++scores;
        return HealthScore(QUuid::createUuid(), 64, std::nullopt, {});
    }
    std::vector<ScanItem> planTuneUp(std::stop_token) override
    {
        // Planning does not wait on hold, so a test can reach the review stage without releasing
        // anything.
        if (planFails)
            throw std::runtime_error("the cache folder could not be read");
        return plan;
    }
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>& approved,
                                     std::stop_token) override
    {
        waitWhileHeld();
        ++tuneUps;
        // Stored before the scripted failure is thrown, so a failing run still counts in tuneUps
        // and still leaves the list it was given.
        performed = approved;
        if (performFails)
            throw std::runtime_error("the Trash is full");
        CleanupResult result;
        // The id list is optional. It has to be engaged before the loop appends through it, and an
        // empty approval then yields an empty list rather than none.
        result.removedItemIDs.emplace();
        for (const auto& i : approved) {
            result.reclaimedBytes += i.bytes;
            result.removedItemIDs->emplace_back(i.id.view());
        }
        result.removedItemCount = static_cast<std::int64_t>(approved.size());
        result.movedBytes = result.reclaimedBytes;
        result.movedToTrash = true;
        // The sentence is built by TuneUp::outcome from these totals, not scripted. One approved
        // item of 2'000'000 bytes gives a count of 1 and 2'000'000 for both reclaimed and moved
        // bytes.
        return TuneUp::outcome(result);
    }
    QuickActionOutcome performSecurityCheck(std::stop_token) override
    {
        waitWhileHeld();
        if (securityFails)
            throw std::runtime_error("the startup folder could not be read");
        return security;
    }

    // Keeps the work on its worker, so a test sees the page while it waits.
    void waitWhileHeld() const
    {
        // Polls hold alone and looks at no stop token, so a test that sets hold must clear it
        // again before it waits for the task; otherwise the worker stays in this loop.
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Atomic because the test thread flips it while a worker polls it. The plain members below
    // have no lock: tests set them before an action starts and read them after it has ended.
    std::atomic<bool> hold{false};
    std::vector<ScanItem> plan;
    std::vector<ScanItem> performed;
    QuickActionOutcome security;
    bool planFails = false;
    bool performFails = false;
    bool securityFails = false;
    std::atomic<int> tuneUps{0};
    // Tests read this while a score may still be running on a worker, hence the atomic.
    std::atomic<int> scores{0};
};

// Templated on the engine so the same page runs with or without HalvornActions. Declaration order
// matters: env is built from engine and store, and model from env, and destruction runs the other
// way, so the model goes before its environment.
template <typename Engine> struct Page {
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    AppEnvironment env{scriptedServices(engine, store)};
    HalvornModel model{env};

    void perform(HalvornQuickAction action)
    {
        auto task = model.perform(action);
        // A fatal assertion returns from this helper only. If the action never becomes ready the
        // test is marked failed, but its body carries on after the call.
        ASSERT_TRUE(spinUntil([&] { return task.isReady(); }));
        settle();
    }
    // Lets the fire-and-forget refreshes and records finish.
    void settle()
    {
        // The condition never holds, so the spin uses up its whole limit of 50. Background
        // refreshes have no task here to wait for.
        spinUntil([] { return false; }, 50);
    }
    // Picks one type out of the store in recorded order, so lines of other types do not disturb
    // the counts the tests expect.
    std::vector<ActivityEvent> events(ActivityType type) const
    {
        std::vector<ActivityEvent> out;
        for (const auto& e : store->events())
            if (e.type == type)
                out.push_back(e);
        return out;
    }
};

ScanItem cache(std::string id, std::int64_t bytes)
{
    // The trailing flags keep halvornItem's defaults. An item made this way passes the filter in
    // confirm, unlike the "doc" item below, which sets them to true and false.
    return halvornItem(std::move(id), ItemKind::cache, bytes);
}

// Expected error text goes through PlainError as well, so the tests pin the engine's message and
// the action phrase rather than the finished wording.
std::string sentence(const char* message, const char* action)
{
    return PlainError::describe(message, action, AppConfig::deviceNoun);
}

TEST(HalvornQuickActionsTest, TuneUpThatFindsNothingOrFailsOpensNoReview)
{
    struct Case {
        bool planFails;
        std::optional<std::string> action;
        std::optional<std::string> error;
    };
    // An empty plan is an answer and goes to actionMessage; a throwing plan goes to errorMessage.
    // Each case expects the other one to stay unset. The first needs no setup, because the
    // engine's plan starts out empty.
    const Case cases[] = {
        {false, TuneUp::nothingToReclaimMessage(), std::nullopt},
        {true, std::nullopt,
         sentence("the cache folder could not be read", "look for what a tune-up would remove")},
    };
    for (const auto& c : cases) {
        Page<ActionEngine> page;
        page.engine->planFails = c.planFails;
        bool reviewed = false;
        // Connected before the action starts, because the request for a review is raised while
        // perform is still spinning.
        QObject::connect(&page.model.tuneUp(), &TuneUpFlow::reviewRequested,
                         [&reviewed] { reviewed = true; });
        page.perform(HalvornQuickAction::tuneUp);
        EXPECT_EQ(page.model.actionMessage(), c.action);
        EXPECT_EQ(page.model.errorMessage(), c.error);
        EXPECT_FALSE(reviewed);
        EXPECT_EQ(page.model.tuneUp().stage(), TuneUpFlow::Stage::idle);
        EXPECT_FALSE(page.model.runningAction());
        EXPECT_TRUE(page.events(ActivityType::tuneup).empty());
    }
}

// Follows one tune-up from planning through review to confirmation, with a cleanup page open on
// the same items to show that a finished run also updates other pages.
TEST(HalvornQuickActionsTest, ApprovedTuneUpMovesOnlySafeItemsAndIsRecorded)
{
    Page<ActionEngine> page;
    page.engine->plan = {cache("a", 2'000'000), cache("b", 1'000'000)};
    bool reviewed = false;
    QObject::connect(&page.model.tuneUp(), &TuneUpFlow::reviewRequested,
                     [&reviewed] { reviewed = true; });
    page.perform(HalvornQuickAction::tuneUp);
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(page.model.tuneUp().stage(), TuneUpFlow::Stage::reviewing);
    EXPECT_EQ(page.model.tuneUp().plan().size(), 2U);
    // Planning is over; the chips are free while the person reads the review.
    EXPECT_FALSE(page.model.runningAction());

    // The cleanup page shows both caches meanwhile.
    page.engine->script(Section::cleanup, [](auto&, auto) {
        return std::vector{halvornCategory("caches", Section::cleanup,
                                           {cache("a", 2'000'000), cache("b", 1'000'000)})};
    });
    SectionFindingsModel cleanupPage(Section::cleanup, page.env);
    auto scan = cleanupPage.scan();
    ASSERT_TRUE(spinUntil([&] { return cleanupPage.removableCount() == 2; }));

    // The score refresh that follows a successful run is not part of the run's task, so the test
    // later waits for the count to pass this value.
    const int scoresBefore = page.engine->scores;
    // The person unchecked "b"; an unsafe item slipped into the approval is filtered out.
    auto approved = std::vector{cache("a", 2'000'000),
                                halvornItem("doc", ItemKind::largeFile, 5'000'000, true, false)};
    // The hold keeps the run in progress while runningAction is read. It must be released before
    // the spin below, or the run could not finish.
    page.engine->hold = true;
    auto run = page.model.tuneUp().confirm(approved);
    EXPECT_EQ(page.model.runningAction(), HalvornQuickAction::tuneUp);
    page.engine->hold = false;
    ASSERT_TRUE(spinUntil([&] { return run.isReady(); }));
    ASSERT_TRUE(spinUntil([&] { return page.engine->scores > scoresBefore; }));
    page.settle();
    // Two items went into confirm and one reached the engine, so the filtering happens in the flow
    // and not in the engine's script.
    ASSERT_EQ(page.engine->performed.size(), 1U);
    EXPECT_EQ(page.engine->performed[0].id, "a");
    const auto summary = "Tune-up moved " + formattedBytes(2'000'000) +
                         " to Trash across 1 item. Empty Trash later to free that space.";
    EXPECT_EQ(page.model.actionMessage(), summary);
    EXPECT_FALSE(page.model.runningAction());
    const auto lines = page.events(ActivityType::tuneup);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].section, Section::performance);
    // The recorded line carries the same sentence the page shows, so both are compared with one
    // string.
    EXPECT_EQ(lines[0].summary, summary);
    EXPECT_EQ(lines[0].itemCount, 1);
    // What the tune-up moved left the cleanup page's result.
    EXPECT_EQ(cleanupPage.removableCount(), 1);
    EXPECT_EQ(cleanupPage.selectedItems().at(0).id, "b");
}

// Covers two ways a planned tune-up ends without a record. Dismissing the review never reaches
// performTuneUp, and a run that throws leaves an error but no activity line.
TEST(HalvornQuickActionsTest, DeclinedOrFailedTuneUpRecordsNothing)
{
    Page<ActionEngine> page;
    page.engine->plan = {cache("a", 10)};
    page.perform(HalvornQuickAction::tuneUp);
    page.model.tuneUp().dismiss();
    EXPECT_EQ(page.model.tuneUp().stage(), TuneUpFlow::Stage::idle);
    EXPECT_EQ(page.engine->tuneUps, 0);

    // Planning still succeeds, since planFails is unset, so the flow reaches its review again from
    // idle and the failure comes from the run itself.
    page.engine->performFails = true;
    page.perform(HalvornQuickAction::tuneUp);
    auto run = page.model.tuneUp().confirm(page.model.tuneUp().plan());
    ASSERT_TRUE(spinUntil([&] { return run.isReady(); }));
    page.settle();
    EXPECT_EQ(page.model.errorMessage(), sentence("the Trash is full", "finish the tune-up"));
    EXPECT_FALSE(page.model.actionMessage());
    EXPECT_TRUE(page.events(ActivityType::tuneup).empty());
}

TEST(HalvornQuickActionsTest, SecurityCheckOffersOnlyRemovableFlaggedItems)
{
    for (bool flagged : {false, true}) {
        Page<ActionEngine> page;
        page.engine->security.summary = flagged ? "Found 2 items to resolve." : "All clear.";
        page.engine->security.itemCount = flagged ? 2 : 0;
        // With nothing flagged the list stays empty, and the model must then offer no review even
        // though it still shows the summary.
        if (flagged)
            page.engine->security.remediableItems = {
                halvornItem("agent", ItemKind::threat, 100),
                halvornItem("trace", ItemKind::privacyTrace, 50)};
        page.perform(HalvornQuickAction::securityCheck);
        EXPECT_EQ(page.model.actionMessage(), page.engine->security.summary);
        EXPECT_EQ(page.model.securityReview().has_value(), flagged);
        const auto lines = page.events(ActivityType::security);
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0].section, Section::protection);
        // The check removes nothing, so the line reports 0 bytes even when the two flagged items
        // add up to 150. The item count is the engine's own: 2 or 0.
        EXPECT_EQ(lines[0].reclaimedBytes, 0);
        EXPECT_EQ(lines[0].itemCount, page.engine->security.itemCount);
    }
}

TEST(HalvornQuickActionsTest, ResolvingFlaggedItemsKeepsWhatWasNotRemoved)
{
    // removed and errors are what the engine reports; left is what must still be pending
    // afterwards, in its original order, because the lists are compared element by element.
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        std::vector<std::string> errors;
        std::vector<std::string> left;
        bool reportsFailure;
    };
    // In "one held back" the engine removes "agent" and reports 100 bytes, "trace" stays pending,
    // and its reason becomes the error message.
    const Case cases[] = {
        {"all removed", {"agent", "trace"}, {}, {}, false},
        {"one held back", {"agent"}, {"“trace” is in use."}, {"trace"}, true},
        // Nothing removed is a failure even when the engine gave no reason.
        {"none removed", {}, {}, {"agent", "trace"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page<ActionEngine> page;
        page.engine->security.remediableItems = {halvornItem("agent", ItemKind::threat, 100),
                                                 halvornItem("trace", ItemKind::privacyTrace, 50)};
        page.engine->cleanScript = [&c](const std::vector<ScanItem>& items, std::stop_token) {
            CleanupResult r;
            // Assigned even when nothing was removed: an empty list states that no item went,
            // which differs from leaving the optional unset.
            r.removedItemIDs = c.removed;
            r.removedItemCount = static_cast<std::int64_t>(c.removed.size());
            for (const auto& i : items)
                if (std::ranges::find(c.removed, i.id.view()) != c.removed.end())
                    r.reclaimedBytes += i.bytes;
            r.errors = c.errors;
            r.movedToTrash = true;
            return r;
        };
        page.perform(HalvornQuickAction::securityCheck);
        ASSERT_TRUE(page.model.securityReview());
        auto resolve = page.model.resolveSecurityItems(*page.model.securityReview());
        // The review closes as soon as resolving starts, before the engine has answered, so the
        // same items are not offered twice.
        EXPECT_FALSE(page.model.securityReview());
        ASSERT_TRUE(spinUntil([&] { return resolve.isReady(); }));
        page.settle();
        std::vector<std::string> left;
        for (const auto& i : page.model.pendingSecurityItems())
            left.push_back(i.id);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(page.model.errorMessage().has_value(), c.reportsFailure);
        // For "none removed" this passes an empty error list, so the expected text is whatever
        // PlainError says when no reason is known.
        if (c.reportsFailure)
            EXPECT_EQ(page.model.errorMessage(),
                      PlainError::removalFailure(c.errors, AppConfig::deviceNoun));
        // One line for the check and one for the resolution.
        EXPECT_EQ(page.events(ActivityType::security).size(), 2U);
    }
}

TEST(HalvornQuickActionsTest, EngineWithoutActionsReportsFromASectionScan)
{
    // A plain ShellEngine does not implement HalvornActions, so the model falls back to scanning
    // the matching section: protection for the security check, performance for the tune-up.
    Page<ShellEngine> page;
    page.engine->script(Section::protection, [](auto&, auto) {
        return std::vector{halvornCategory("threats", Section::protection,
                                           {halvornItem("bad", ItemKind::threat, 4'000)})};
    });
    page.perform(HalvornQuickAction::securityCheck);
    // Recorded, not shown.
    EXPECT_FALSE(page.model.actionMessage());
    EXPECT_FALSE(page.model.errorMessage());
    auto lines = page.events(ActivityType::security);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].summary,
              "Security Check: 1 item, " + formattedBytes(4'000) + " reclaimable");
    EXPECT_EQ(lines[0].itemCount, 1);

    // An unavailable section means the fallback has nothing to report. The failure is shown to the
    // person but not recorded, the reverse of the successful check above.
    page.engine->unavailable = Section::performance;
    page.perform(HalvornQuickAction::tuneUp);
    EXPECT_EQ(page.model.errorMessage(), "Couldn't check System Tune-up.");
    EXPECT_TRUE(page.events(ActivityType::tuneup).empty());
}

TEST(HalvornQuickActionsTest, OneQuickActionAtATimeAndQuickScanHandsOverAtOnce)
{
    Page<ActionEngine> page;
    page.engine->security.summary = "All clear.";
    page.engine->hold = true;
    auto first = page.model.perform(HalvornQuickAction::securityCheck);
    // perform marks the action as running before it returns, without any spinning. That is what
    // lets the next press be refused.
    EXPECT_EQ(page.model.runningAction(), HalvornQuickAction::securityCheck);
    // A second chip pressed meanwhile does nothing.
    auto second = page.model.perform(HalvornQuickAction::tuneUp);
    // Ready without the event loop having run, so the second press was turned away on the spot
    // rather than queued behind the first.
    EXPECT_TRUE(second.isReady());
    page.engine->hold = false;
    ASSERT_TRUE(spinUntil([&] { return first.isReady(); }));
    page.settle();
    EXPECT_EQ(page.engine->tuneUps, 0);
    EXPECT_EQ(page.events(ActivityType::security).size(), 1U);

    auto scan = page.model.perform(HalvornQuickAction::quickScan);
    // Quick scan only starts the shared scan run and returns. It never counts as the running
    // action, so progress is read from scanRun and isAnalyzing instead.
    EXPECT_TRUE(scan.isReady());
    EXPECT_FALSE(page.model.runningAction());
    EXPECT_EQ(page.env.scanRun().totalSectionCount(), 3);
    // Waits for the scan to end so that it is not still running when the page is torn down.
    ASSERT_TRUE(spinUntil([&] { return !page.model.isAnalyzing(); }));
    page.settle();
}

// One-tap actions whose work holds until its own token is stopped, or until the test ends.
class StoppableActions : public ShellEngine, public HalvornActions {
public:
    StoppableActions()
    {
        // Removing flagged items goes through the engine's ordinary cleaning script rather than a
        // HalvornActions method, so that path needs its own hold.
        cleanScript = [this](const std::vector<ScanItem>&, std::stop_token stop) {
            hold(stop);
            return CleanupResult{};
        };
    }
    ~StoppableActions() override { letGo(); }

    std::vector<ScanItem> planTuneUp(std::stop_token stop) override
    {
        // An empty plan parks the planning itself. A test that fills the plan gets past this point
        // and parks in performTuneUp instead.
        if (plan.empty())
            hold(stop);
        return plan;
    }
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>&, std::stop_token stop) override
    {
        hold(stop);
        return {};
    }
    QuickActionOutcome performSecurityCheck(std::stop_token stop) override
    {
        hold(stop);
        return {};
    }

    // Parks the calling worker until its token is stopped or letGo is called. A stopped caller
    // leaves through CancellationError, which the model must treat as a quiet end; a released one
    // returns normally.
    void hold(std::stop_token stop)
    {
        std::unique_lock lock(m_lock);
        ++holding;
        // This overload returns on a stop request even though m_letGo is still false, so the token
        // has to be checked afterwards to tell the two apart.
        m_wake.wait(lock, stop, [this] { return m_letGo; });
        // Lowered before stopped goes up, so a test that sees the new stopped count also sees this
        // caller gone from holding.
        --holding;
        if (stop.stop_requested()) {
            ++stopped;
            throw CancellationError();
        }
    }
    void letGo()
    {
        std::lock_guard lock(m_lock);
        // Never reset, so any later call to hold passes straight through unless its token is
        // already stopped.
        m_letGo = true;
        m_wake.notify_all();
    }

    std::vector<ScanItem> plan;
    // Changed under the lock but read by tests without it, hence atomic, as is stopped.
    std::atomic<int> holding{0};
    std::atomic<int> stopped{0};

private:
    std::mutex m_lock;
    // The wait that takes a stop token exists only on condition_variable_any, not on plain
    // condition_variable.
    std::condition_variable_any m_wake;
    bool m_letGo = false;
};

// Each quick action's work is stopped by its model's Stop and when the model goes, and a
// stopped action ends without a message or an activity line.
TEST(HalvornQuickActionsTest, StopAndTheModelGoingReachEveryQuickAction)
{
    enum class Ending { stop, modelGoes };
    struct Case {
        const char* name;
        // Starts the action and returns its task. It gets the engine too, because the tune-up run
        // has to fill the plan first.
        std::function<QCoro::Task<>(HalvornModel&, StoppableActions&)> start;
        // What the orb's Stop reads meanwhile.
        const char* spoken;
    };
    const Case cases[] = {
        {"security check",
         [](HalvornModel& m, StoppableActions&) {
             return m.perform(HalvornQuickAction::securityCheck);
         },
         "Stop scan, Security Check"},
        {"tune-up plan",
         [](HalvornModel& m, StoppableActions&) { return m.perform(HalvornQuickAction::tuneUp); },
         "Stop scan, System Tune-up"},
        {"tune-up run",
         [](HalvornModel& m, StoppableActions& e) -> QCoro::Task<> {
             // With a plan set, planning returns at once and the first await ends in the review
             // stage. The hold is then met inside the confirmed run, which is why the orb speaks
             // of a cleanup and not a scan.
             e.plan = {cache("a", 10)};
             co_await m.perform(HalvornQuickAction::tuneUp);
             co_await m.tuneUp().confirm(m.tuneUp().plan());
         },
         "Stop cleanup, System Tune-up"},
        {"flagged items",
         [](HalvornModel& m, StoppableActions&) {
             return m.resolveSecurityItems({halvornItem("agent", ItemKind::threat, 100)});
         },
         "Stop cleanup, Security Check"},
    };
    for (const auto& c : cases) {
        for (const Ending ending : {Ending::stop, Ending::modelGoes}) {
            SCOPED_TRACE(std::string(c.name) +
                         (ending == Ending::stop ? ", Stop" : ", model goes"));
            // Engine, store and model are new for every pairing of case and ending, so holding and
            // stopped start at 0 and a value of 1 can only come from this action.
            auto engine = std::make_shared<StoppableActions>();
            auto store = std::make_shared<RecordingStore>();
            AppEnvironment env{scriptedServices(engine, store)};
            auto model = std::make_unique<HalvornModel>(env);
            auto task = c.start(*model, *engine);
            // The work must already be inside the engine. A stop sent earlier could end the action
            // before it got there, and stopped would stay at 0.
            ASSERT_TRUE(spinUntil([&] { return engine->holding == 1; }));
            if (ending == Ending::modelGoes) {
                // With the model gone there is no state left to ask, so the engine's own count
                // shows that the stop arrived.
                model.reset();
                EXPECT_TRUE(spinUntil([&] { return engine->stopped == 1; }));
                continue;
            }
            // The orb's Stop, which the overview publishes while the work runs: asked once, it
            // reads "stopping…" until the work has ended, and then it is gone.
            const auto orb = model->quickActionOrbIntent();
            ASSERT_TRUE(orb);
            EXPECT_EQ(orb->verb, OrbVerb::stop);
            EXPECT_EQ(orb->display().accessibilityLabel.toStdString(), c.spoken);
            ASSERT_TRUE(orb->display().isEnabled);
            // The next three checks run before any spinning, so the stopping state must be set by
            // the press itself and not by the worker's answer.
            orb->action();
            EXPECT_TRUE(model->isStoppingQuickActions());
            EXPECT_EQ(model->quickActionOrbIntent()->caption, QStringLiteral("stopping\u2026"));
            EXPECT_FALSE(model->quickActionOrbIntent()->display().isEnabled);
            ASSERT_TRUE(spinUntil([&] { return task.isReady(); }));
            EXPECT_EQ(engine->stopped, 1);
            EXPECT_FALSE(model->quickActionOrbIntent());
            EXPECT_FALSE(model->isStoppingQuickActions());
            EXPECT_FALSE(model->runningAction());
            // A stopped plan or run puts the flow back to idle, so another tune-up can be started.
            EXPECT_EQ(model->tuneUp().stage(), TuneUpFlow::Stage::idle);
            EXPECT_FALSE(model->errorMessage());
            EXPECT_FALSE(model->actionMessage());
            EXPECT_TRUE(store->events().empty());
        }
    }

    // The report of an engine without the one-tap actions is stopped the same way.
    auto engine = std::make_shared<StoppableActions>(); // only its hold is used
    struct NoActions : ShellEngine {};
    auto plain = std::make_shared<NoActions>();
    // The section scan parks in the other engine's hold. The lambda refers to that shared pointer
    // by reference, which works because it is declared before the environment and model that use
    // the script.
    plain->script(Section::protection, [&engine](auto&, std::stop_token stop) {
        engine->hold(stop);
        return std::vector<ScanCategory>{};
    });
    AppEnvironment plainEnv{scriptedServices(plain)};
    HalvornModel model(plainEnv);
    auto task = model.perform(HalvornQuickAction::securityCheck);
    ASSERT_TRUE(spinUntil([&] { return engine->holding == 1; }));
    model.stopQuickActions();
    ASSERT_TRUE(spinUntil([&] { return task.isReady(); }));
    EXPECT_EQ(engine->stopped, 1);
    EXPECT_FALSE(model.errorMessage());
}

// The score being worked out belongs to the overview's model: its going stops it, and a
// quick action's Stop does not reach it.
TEST(HalvornScore, TheModelGoingStopsTheScoreAndAQuickActionsStopDoesNot)
{
    // Adds a parked score to the parked actions, so one engine can hold a score and a quick action
    // side by side, each with its own token.
    struct HeldScore : StoppableActions {
        HealthScore computeHealthScore(std::stop_token stop) override
        {
            hold(stop);
            return {};
        }
    };
    auto engine = std::make_shared<HeldScore>();
    AppEnvironment env{scriptedServices(engine)};
    auto model = std::make_unique<HalvornModel>(env);
    auto refresh = model->refreshScore();
    ASSERT_TRUE(spinUntil([&] { return engine->holding == 1; }));
    auto check = model->perform(HalvornQuickAction::securityCheck);
    // Two workers are now parked. The stop below must release exactly one: stopped goes from 0 to
    // 1 and holding from 2 to 1.
    ASSERT_TRUE(spinUntil([&] { return engine->holding == 2; }));
    model->quickActionOrbIntent()->action();
    ASSERT_TRUE(spinUntil([&] { return check.isReady(); }));
    EXPECT_EQ(engine->stopped, 1);
    EXPECT_EQ(engine->holding, 1) << "the score is still being worked out";
    EXPECT_FALSE(refresh.isReady());
    model.reset();
    EXPECT_TRUE(spinUntil([&] { return engine->stopped == 2; }));
    // The refresh task still has to finish after its model is destroyed; otherwise whoever waits
    // on it would wait for good.
    EXPECT_TRUE(spinUntil([&] { return refresh.isReady(); }));
}

TEST(HalvornQuickActionsTest, RetryRefreshesTheScoreOnceAndClearsTheCard)
{
    Page<ActionEngine> page;
    page.engine->performFails = true;
    page.engine->plan = {cache("a", 10)};
    page.perform(HalvornQuickAction::tuneUp);
    auto run = page.model.tuneUp().confirm(page.model.tuneUp().plan());
    ASSERT_TRUE(spinUntil([&] { return run.isReady(); }));
    ASSERT_TRUE(page.model.errorMessage());
    // Read after the failed run and before the hold, as the base for counting what retry adds.
    const int before = page.engine->scores;
    page.engine->hold = true;
    auto retry = page.model.retry();
    // The first retry is held in the engine, so this one finds a refresh in progress and returns
    // ready at once. Two presses therefore add one score, not two.
    auto again = page.model.retry();
    EXPECT_TRUE(again.isReady());
    page.engine->hold = false;
    ASSERT_TRUE(spinUntil([&] { return retry.isReady(); }));
    EXPECT_EQ(page.engine->scores, before + 1);
    EXPECT_FALSE(page.model.errorMessage());
    ASSERT_TRUE(page.model.score());
    // 64 is the value ActionEngine scripts, so the score shown comes from the engine's answer.
    EXPECT_EQ(page.model.score()->value, 64);
}

} // namespace
