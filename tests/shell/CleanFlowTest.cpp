#include "ShellTestSupport.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanFlow.h"
#include "shell/CleanNotices.h"

#include <QCoroTask>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace varnelle;
using namespace varnelle::test;
using Phase = CleanFlow::Phase;

namespace {

ScanItem cleanable(std::string id, std::int64_t bytes)
{
    ScanItem i;
    i.id = id;
    i.path = "/home/p/.cache/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.isRemovable = true;
    i.isSelectedByDefault = true;
    return i;
}

CleanupResult removedAll(const std::vector<ScanItem>& items)
{
    CleanupResult r;
    std::vector<std::string> ids;
    for (const auto& i : items) {
        ids.emplace_back(i.id.view());
        r.reclaimedBytes += i.bytes;
    }
    r.removedItemCount = static_cast<std::int64_t>(ids.size());
    r.removedItemIDs = ids;
    r.movedToTrash = true;
    return r;
}

// A clean held inside the engine, as on a slow disk, until the test lets it go or its own
// token is stopped.
struct HeldClean {
    std::mutex lock;
    std::condition_variable_any wake;
    bool released = false;
    bool entered = false;
    bool sawStop = false;

    // `onStop` is what the engine does once its token is stopped.
    ShellEngine::CleanScript
    script(std::function<CleanupResult(const std::vector<ScanItem>&)> onStop)
    {
        return [this, onStop](const std::vector<ScanItem>& items, std::stop_token stop) {
            std::unique_lock held(lock);
            entered = true;
            wake.notify_all();
            if (!wake.wait(held, stop, [&] { return released; })) {
                sawStop = true;
                held.unlock();
                return onStop(items);
            }
            return removedAll(items);
        };
    }
    bool hasEntered()
    {
        std::lock_guard held(lock);
        return entered;
    }
    bool stopSeen()
    {
        std::lock_guard held(lock);
        return sawStop;
    }
    void release()
    {
        {
            std::lock_guard held(lock);
            released = true;
        }
        wake.notify_all();
    }
};

struct FlowTest : ::testing::Test {
    std::shared_ptr<ShellEngine> engine = std::make_shared<ShellEngine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::unique_ptr<AppEnvironment> env =
        std::make_unique<AppEnvironment>(scriptedServices(engine, store));
    std::unique_ptr<CleanFlow> flow = std::make_unique<CleanFlow>(Section::cleanup, *env);

    std::vector<CleanFlow::Outcome> outcomes;
    // The phases the flow announced, each once in a row.
    std::vector<Phase> phases{Phase::plan};
    // What the shared notices told, and from where.
    std::vector<const QObject*> noticeOrigins;

    FlowTest()
    {
        QObject::connect(flow.get(), &CleanFlow::finished,
                         [this](const CleanFlow::Outcome& o) { outcomes.push_back(o); });
        QObject::connect(flow.get(), &CleanFlow::changed, [this] {
            if (phases.back() != flow->phase())
                phases.push_back(flow->phase());
        });
        QObject::connect(&env->cleanNotices(), &CleanNotices::cleaned,
                         [this](const CleanedItems&, const QObject* origin) {
                             noticeOrigins.push_back(origin);
                         });
    }
};

} // namespace

// plan → review → run → outcome, and again: the review holds the plan it was handed, a review
// closed without a confirmation goes back to the plan and cleans nothing, and each run ends in
// one outcome, published once its activity record is written.
TEST_F(FlowTest, GoesThroughItsPhasesInOrderAndPublishesOneOutcomePerRun)
{
    engine->cleanScript = [](const std::vector<ScanItem>& items, std::stop_token) {
        return removedAll(items);
    };
    std::size_t recordedAtOutcome = 0;
    QObject::connect(flow.get(), &CleanFlow::finished,
                     [&] { recordedAtOutcome = store->events().size(); });
    std::vector<std::int64_t> bytesAtStart;
    QObject::connect(flow.get(), &CleanFlow::runStarted,
                     [&] { bytesAtStart.push_back(flow->runningBytes()); });

    flow->review({cleanable("a", 1000), cleanable("b", 3000)});
    EXPECT_EQ(flow->plan().size(), 2u);
    flow->closeReview();
    EXPECT_TRUE(flow->plan().empty());
    EXPECT_EQ(flow->phase(), Phase::plan);

    flow->review({cleanable("a", 1000), cleanable("b", 3000)});
    flow->confirm({cleanable("b", 3000)});
    EXPECT_EQ(flow->phase(), Phase::run);
    EXPECT_FALSE(flow->isRunning()) << "the clean begins on the next turn of the loop";
    flow->review({cleanable("a", 1000)}); // ignored in the run phase
    flow->start({cleanable("a", 1000)});  // and so is a second start
    EXPECT_EQ(flow->phase(), Phase::run);
    ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(bytesAtStart, std::vector<std::int64_t>{3000})
        << "what the person confirmed, not the plan";
    EXPECT_EQ(engine->cleans.load(), 1);
    EXPECT_EQ(flow->phase(), Phase::outcome);
    EXPECT_EQ(flow->runningBytes(), 0);
    EXPECT_EQ(recordedAtOutcome, 1u) << "the outcome comes once the record is written";
    ASSERT_TRUE(outcomes[0].result.has_value());
    EXPECT_EQ(outcomes[0].result->reclaimedBytes, 3000);
    EXPECT_EQ(outcomes[0].asked, std::vector<ScanItem>{cleanable("b", 3000)});
    EXPECT_EQ(flow->outcome(), outcomes[0]);
    EXPECT_EQ(noticeOrigins, std::vector<const QObject*>{flow.get()})
        << "the notice names the flow, so its own page does not apply it again";

    flow->review({cleanable("a", 1000)});
    flow->confirm({}); // nothing left ticked: nothing to clean
    flow->review({cleanable("a", 1000)});
    flow->confirm({cleanable("a", 1000)});
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 2; }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(engine->cleans.load(), 2);
    EXPECT_EQ(store->events().size(), 2u);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::plan, Phase::review, Phase::plan, Phase::review,
                                          Phase::run, Phase::outcome, Phase::review, Phase::plan,
                                          Phase::review, Phase::run, Phase::outcome}));
}

// Stop ends the run under way: accepted once, refused while a system confirmation waits for
// the person, and the run ends in its outcome however the engine reports the stop.
TEST_F(FlowTest, StopEndsTheRunUnderWayInItsOutcome)
{
    struct Case {
        const char* name;
        std::function<CleanupResult(const std::vector<ScanItem>&)> onStop;
        bool stopped;   // the outcome says stopped before the engine answered
        bool hasResult; // the engine answered with what it moved before the stop
    };
    const Case cases[] = {
        {"the engine throws its cancellation",
         [](const std::vector<ScanItem>&) -> CleanupResult { throw CancellationError(); }, true,
         false},
        {"the engine answers with what it moved",
         [](const std::vector<ScanItem>& items) {
             auto r = removedAll({items.front()});
             r.cancelled = true;
             return r;
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldClean held;
        engine->cleanScript = held.script(c.onStop);
        outcomes.clear();
        EXPECT_FALSE(flow->canStop()) << "nothing runs";
        flow->start({cleanable("a", 1000), cleanable("b", 2000)});
        ASSERT_TRUE(spinUntil([&] { return held.hasEntered(); }));
        {
            SystemConfirmation::Scope asking(env->systemConfirmation());
            EXPECT_FALSE(flow->canStop());
            flow->stop();
            EXPECT_FALSE(flow->isStopping()) << "refused while the person is asked";
        }
        EXPECT_TRUE(flow->canStop());
        flow->stop();
        EXPECT_TRUE(flow->isStopping());
        EXPECT_FALSE(flow->canStop()) << "one stop is enough";
        ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
        EXPECT_TRUE(held.stopSeen());
        EXPECT_FALSE(flow->isStopping());
        EXPECT_EQ(flow->phase(), Phase::outcome);
        EXPECT_EQ(outcomes[0].stopped, c.stopped);
        ASSERT_EQ(outcomes[0].result.has_value(), c.hasResult);
        if (c.hasResult)
            EXPECT_TRUE(outcomes[0].result->wasCancelled());
    }
    EXPECT_EQ(outcomes.size(), 1u);
}

// A second clean asked for while one runs (a page's own question answered twice, or a start
// and a run on the same turn) is refused: the one under way keeps its Stop, and its end is the
// flow's one outcome.
TEST_F(FlowTest, ASecondRunOverOneUnderWayIsRefused)
{
    struct Case {
        const char* name;
        bool firstByStart; // the first run is a start() whose turn of the loop comes later
    };
    for (const Case c : {Case{"run over run", false}, Case{"run over a waiting start", true}}) {
        SCOPED_TRACE(c.name);
        HeldClean held;
        engine->cleanScript = held.script(
            [](const std::vector<ScanItem>&) -> CleanupResult { throw CancellationError(); });
        engine->cleans = 0;
        outcomes.clear();
        auto first = std::optional<QCoro::Task<>>();
        if (c.firstByStart)
            flow->start({cleanable("a", 1000)});
        else
            first.emplace(flow->run({cleanable("a", 1000)}));
        auto second = flow->run({cleanable("b", 2000)});
        ASSERT_TRUE(spinUntil([&] { return held.hasEntered(); }));
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(engine->cleans.load(), 1) << "one clean reached the engine";
        EXPECT_TRUE(flow->canStop());
        flow->stop();
        ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
        EXPECT_TRUE(held.stopSeen()) << "the Stop reached the run under way";
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(flow->isRunning());
    }
}

// The flow goes while its run is held inside the engine, as when the person leaves the page:
// the clean still ends, every result hears of it (from no flow: none is left to apply it), its
// activity is recorded, and nothing of the flow is touched after (AddressSanitizer stops the
// run at any read of it). A start still waiting for its turn of the loop cleans nothing.
TEST_F(FlowTest, AFlowThatGoesMidRunLeavesTheCleanToEndUnderItsEnvironment)
{
    HeldClean held;
    engine->cleanScript = held.script(
        [](const std::vector<ScanItem>&) -> CleanupResult { throw CancellationError(); });
    flow->start({cleanable("a", 1000)});
    ASSERT_TRUE(spinUntil([&] { return held.hasEntered(); }));
    flow.reset();
    held.release();
    ASSERT_TRUE(spinUntil([&] { return store->events().size() == 1; }));
    EXPECT_EQ(noticeOrigins, std::vector<const QObject*>{nullptr});
    EXPECT_FALSE(held.stopSeen()) << "leaving the page does not stop a clean once begun";
    EXPECT_TRUE(outcomes.empty());

    auto late = std::make_unique<CleanFlow>(Section::cleanup, *env);
    late->start({cleanable("b", 1000)});
    late.reset();
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(engine->cleans.load(), 1);

    // The window goes too: the run is asked to stop and records nothing.
    HeldClean closing;
    engine->cleanScript = closing.script(removedAll);
    auto last = std::make_unique<CleanFlow>(Section::cleanup, *env);
    last->start({cleanable("c", 1000)});
    ASSERT_TRUE(spinUntil([&] { return closing.hasEntered(); }));
    last.reset();
    env.reset();
    ASSERT_TRUE(spinUntil([&] { return closing.stopSeen(); }));
    workerPool().waitForDone();
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(store->events().size(), 1u);
}
