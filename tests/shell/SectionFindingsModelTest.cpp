/*
 * Drives the model behind a section page through scans, cleans, selection changes and the Photos
 * question, with a scripted engine doing the work. A test installs a script, starts the scan or
 * clean, then turns the Qt event loop with spinUntil until phase() or a signal shows the outcome.
 * Scripts that block do so off the test's thread, so latches, semaphores and atomics fix the order
 * in which the two sides move. A script has to be in place before the work that is to use it
 * starts.
 */
#include "ShellTestSupport.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "shell/AppEnvironment.h"
#include "shell/SectionFindingsModel.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <QThreadPool>

#include <condition_variable>
#include <latch>
#include <semaphore>

using namespace varnelle;
using namespace varnelle::test;
using Model = SectionFindingsModel;

namespace {

// Everything is derived from the arguments, so the same call builds the same item again. Tests
// rely on that when they compare whole results with a new fixture() or pass a rebuilt item to
// toggle().
ScanItem item(std::string id, std::int64_t bytes, bool removable = true, bool byDefault = true)
{
    ScanItem i;
    i.id = id;
    i.path = "/home/p/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.isRemovable = removable;
    i.isSelectedByDefault = byDefault;
    return i;
}

ScanCategory category(std::string id, std::vector<ScanItem> items)
{
    ScanCategory c;
    c.id = std::move(id);
    // Reads c.id because id has already been moved from.
    c.title = c.id;
    c.items = std::move(items);
    return c;
}

// Caches: a (default), b (not by default), locked (not removable); logs: c.
std::vector<ScanCategory> fixture()
{
    // b is removable but off by default, while locked is on by default but not removable, so each
    // flag is seen to matter by itself. Caches hold 300 removable bytes and logs 400.
    return {category("caches", {item("a", 100), item("b", 200, true, false),
                                item("locked", 50, false, true)}),
            category("logs", {item("c", 400)})};
}

// Declaration order matters: env is built from engine and store, and model from env. Destruction
// runs the other way, so the model goes before what it was built on.
struct ModelTest : ::testing::Test {
    std::shared_ptr<ShellEngine> engine = std::make_shared<ShellEngine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    AppEnvironment env{scriptedServices(engine, store)};
    Model model{Section::cleanup, env};

    // Runs one scan to its end, whatever phase that is; the caller checks which one it got. The
    // wait needs scan() to enter Scanning before it returns, since otherwise the phase left by an
    // earlier scan would end it at once.
    void scanWith(std::vector<ScanCategory> categories, Section section = Section::cleanup)
    {
        // Captured by copy, because the engine keeps the script after this function has returned.
        engine->script(section, [categories](auto&, auto) { return categories; });
        auto task = model.scan();
        ASSERT_TRUE(
            spinUntil([&] { return !std::holds_alternative<Model::Scanning>(model.phase()); }));
    }

    void clean(std::optional<std::vector<ScanItem>> items = std::nullopt)
    {
        bool ended = false;
        // Connected before the clean starts, so the signal cannot be missed.
        QObject::connect(&model, &Model::cleanFinished, [&] { ended = true; });
        model.startClean(std::move(items));
        ASSERT_TRUE(spinUntil([&] { return ended; }));
    }

    // std::get throws std::bad_variant_access in any other phase, so call this only once a scan
    // has ended in Results.
    const std::vector<ScanCategory>& results() const
    {
        return std::get<Model::Results>(model.phase()).categories;
    }
};

} // namespace

TEST_F(ModelTest, ScanEndsInResultsEmptyOrTheEnginesSentence)
{
    scanWith(fixture());
    EXPECT_EQ(model.selection(), (std::set<std::string>{"a", "c"}))
        << "only removable items selected by default";
    // The removable items are a, b and c: 100 + 200 + 400 = 700, with the 50 of locked left out.
    // The default selection of a and c gives 100 + 400 = 500.
    EXPECT_EQ(model.totalReclaimableBytes(), 700);
    EXPECT_EQ(model.selectedBytes(), 500);
    EXPECT_EQ(model.removableCount(), 3);

    // The same model scans again from here on, so each outcome also has to replace the phase the
    // scan before it left.
    scanWith({});
    EXPECT_TRUE(std::holds_alternative<Model::Empty>(model.phase()));

    scanWith({category("nothing", {})});
    EXPECT_TRUE(std::holds_alternative<Model::Results>(model.phase()))
        << "categories without items are still results";

    // The return type is spelled out because a body that only throws would be deduced as void.
    engine->script(Section::cleanup, [](auto&, auto) -> std::vector<ScanCategory> {
        throw PlainLanguageError("Your home folder couldn't be read.");
    });
    auto task = model.scan();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Model::Error>(model.phase()); }));
    EXPECT_EQ(std::get<Model::Error>(model.phase()).text, "Your home folder couldn't be read.");
}

TEST_F(ModelTest, UnavailableSectionNeverReachesTheEngine)
{
    // Set before the model is built, since its phase is expected to be Unavailable straight after
    // construction. The fixture's own model belongs to another section, hence the second one.
    engine->unavailable = Section::cloudCleanup;
    Model cloud(Section::cloudCleanup, env);
    EXPECT_TRUE(std::holds_alternative<Model::Unavailable>(cloud.phase()));
    auto task = cloud.scan();
    EXPECT_TRUE(std::holds_alternative<Model::Unavailable>(cloud.phase()));
    EXPECT_TRUE(engine->scanned().empty());
}

TEST_F(ModelTest, StoppedScanSaysResultsAreIncomplete)
{
    // The script answers a stop with an empty list instead of throwing. Taken at its word that
    // would read as Empty, a finished scan that found nothing, so the model has to report the stop
    // itself.
    engine->script(Section::cleanup, [](auto&, std::stop_token stop) -> std::vector<ScanCategory> {
        waitForStop(stop);
        return {};
    });
    auto task = model.scan();
    // Stops only once the engine has the scan, so the stop meets a running scan and not one that
    // has yet to begin.
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }));
    model.stopScan();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Model::Error>(model.phase()); }));
    EXPECT_EQ(std::get<Model::Error>(model.phase()).text, Model::stoppedScanText);
}

// Two pages scan: A holds the engine, B waits its turn. B's Stop ends B and leaves A to finish.
TEST_F(ModelTest, StoppingAScanThatWaitsItsTurnLeavesTheRunningOneAlone)
{
    engine->setOneAtATime(true);
    std::binary_semaphore releaseA(0);
    std::atomic<bool> aRunning{false};
    // Reports whether a stop reached A. The semaphore ignores the token, so the token is read
    // after the release: had B's stop been passed on to A, A would throw here and end in Error,
    // not in Results.
    engine->script(Section::cleanup, [&](auto&, std::stop_token stop) {
        aRunning = true;
        releaseA.acquire();
        if (stop.stop_requested())
            throw CancellationError();
        return fixture();
    });
    // B could finish with results too, so its Error below shows that its own stop took effect.
    engine->script(Section::applications, [](auto&, auto) { return fixture(); });
    Model waiting(Section::applications, env);

    auto a = model.scan();
    // B starts only after A is inside its script; otherwise B might take the engine first and A
    // would be the one waiting.
    ASSERT_TRUE(spinUntil([&] { return aRunning.load(); }));
    auto b = waiting.scan();
    ASSERT_TRUE(spinUntil([&] { return engine->waitingScans() == 1; }));
    // The stop comes while A is still held, so B is ended in the queue before its turn can come.
    waiting.stopScan();
    releaseA.release();
    ASSERT_TRUE(spinUntil([&] {
        return !std::holds_alternative<Model::Scanning>(model.phase()) &&
               !std::holds_alternative<Model::Scanning>(waiting.phase());
    }));
    EXPECT_TRUE(std::holds_alternative<Model::Results>(model.phase()));
    ASSERT_TRUE(std::holds_alternative<Model::Error>(waiting.phase()));
    EXPECT_EQ(std::get<Model::Error>(waiting.phase()).text, Model::stoppedScanText);
}

TEST_F(ModelTest, AScanStartedLaterDecidesEvenWhenTheEarlierOneFinishesLast)
{
    std::binary_semaphore releaseFirst(0);
    std::atomic<int> call{0};
    engine->script(Section::cleanup, [&](auto&, auto) {
        // The post-increment hands 0 to exactly one call. That call blocks and returns the stale
        // list later, while the next call returns the fresh one at once.
        if (call++ == 0) {
            releaseFirst.acquire();
            return std::vector<ScanCategory>{category("stale", {item("old", 1)})};
        }
        return std::vector<ScanCategory>{category("fresh", {item("new", 2)})};
    });
    auto first = model.scan();
    // The second scan waits until the first has taken number 0, which fixes which scan is the
    // stale one.
    ASSERT_TRUE(spinUntil([&] { return call.load() == 1; }));
    auto second = model.scan();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Model::Results>(model.phase()); }));
    // The older scan is let go only when the newer result is already showing. The wait that
    // follows has a condition that never holds, so it runs the event loop for its full 300 ms.
    releaseFirst.release();
    // Let the stale completion arrive and be dropped.
    spinUntil([] { return false; }, 300);
    ASSERT_TRUE(std::holds_alternative<Model::Results>(model.phase()));
    EXPECT_EQ(results().front().id, "fresh");
    EXPECT_EQ(model.selection(), (std::set<std::string>{"new"}));
}

TEST_F(ModelTest, CleanTakesRemovedItemsOutOfListAndSelectionAndRecordsIt)
{
    scanWith(fixture());
    // The selection of a and c is sent, but the script reports only the first item, a, as removed
    // and adds an error for c. The model has to follow the ids, not assume that everything sent
    // has gone.
    engine->cleanScript = [](const std::vector<ScanItem>& items, auto) {
        CleanupResult r;
        r.removedItemCount = 1;
        r.reclaimedBytes = items.front().bytes;
        r.removedItemIDs = std::vector<std::string>{items.front().id};
        r.errors = {"“c” is in use."};
        r.movedToTrash = true;
        return r;
    };
    clean();
    EXPECT_EQ(results()[0].items.size(), 2u) << "a left caches";
    EXPECT_EQ(results()[1].items.size(), 1u) << "c stayed";
    EXPECT_EQ(model.selection(), (std::set<std::string>{"c"}));
    ASSERT_TRUE(model.actionError().has_value()) << "a partial clean reports its failures";
    EXPECT_FALSE(model.isCleaning());
    // The event has its own wait because cleanFinished does not promise that the store has been
    // written yet.
    ASSERT_TRUE(spinUntil([&] { return store->events().size() == 1; }));
    const auto event = store->events().front();
    EXPECT_EQ(event.rawType, "cleanup");
    EXPECT_EQ(event.section, Section::cleanup);
    EXPECT_EQ(event.itemCount, 1);
    // Only the 100 bytes of a are recorded, not the 500 that were selected.
    EXPECT_EQ(event.reclaimedBytes, 100);
    EXPECT_EQ(event.deviceName, "Test Mac");
}

TEST_F(ModelTest, CleanOutcomesThatRemoveNothingFromTheList)
{
    // One way for a clean to end with list and selection as they were. When recorded is true, both
    // an event in the store and a kept lastResult() are expected; when false, neither is.
    struct Case {
        const char* name;
        ShellEngine::CleanScript script;
        std::optional<std::string> error; // absent: any removal-failure sentence
        bool recorded;
    };
    // The first case reports 2 items and 500 bytes but names no ids, so the model cannot tell
    // which rows to drop and keeps them all, yet the result still counts. The other two throw and
    // so have no result to keep.
    const std::vector<Case> cases = {
        {"no removed ids: list kept, result still kept",
         [](auto&, auto) {
             CleanupResult r;
             r.removedItemCount = 2;
             r.reclaimedBytes = 500;
             return r;
         },
         std::nullopt, true},
        {"engine throws: one sentence, nothing recorded",
         [](auto&, auto) -> CleanupResult { throw PlainLanguageError("The Trash is full."); },
         std::nullopt, false},
        {"stopped by a throw", [](auto&, auto) -> CleanupResult { throw CancellationError(); },
         std::string(Model::stoppedCleanText), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Store, environment and model are new for each case, so an event or error from one case
        // cannot pass for the next one's. The engine is shared, which is why both of its scripts
        // are set again.
        store = std::make_shared<RecordingStore>();
        AppEnvironment caseEnv(scriptedServices(engine, store));
        Model m(Section::cleanup, caseEnv);
        engine->script(Section::cleanup, [](auto&, auto) { return fixture(); });
        auto scan = m.scan();
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Model::Results>(m.phase()); }));
        engine->cleanScript = c.script;
        bool ended = false;
        QObject::connect(&m, &Model::cleanFinished, [&] { ended = true; });
        m.startClean();
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        EXPECT_EQ(std::get<Model::Results>(m.phase()).categories, fixture());
        EXPECT_EQ(m.selection(), (std::set<std::string>{"a", "c"}));
        // An exact sentence is compared where the case names one. Where nothing is recorded, some
        // error must be present; the first case leaves the error unchecked.
        if (c.error)
            EXPECT_EQ(m.actionError(), c.error);
        else if (!c.recorded)
            EXPECT_TRUE(m.actionError().has_value());
        spinUntil([&] { return store->events().size() == (c.recorded ? 1u : 0u); }, 50);
        EXPECT_EQ(store->events().size(), c.recorded ? 1u : 0u);
        EXPECT_EQ(m.lastResult().has_value(), c.recorded);
    }
}

TEST_F(ModelTest, StoppedCleanKeepsWhatWentAndSaysSo)
{
    scanWith(fixture());
    std::latch started(1);
    // Reports a as removed although the clean was stopped, and returns a cancelled result where
    // the earlier stop case throws. That is what lets the model keep the part that was done.
    engine->cleanScript = [&](const std::vector<ScanItem>& items, std::stop_token stop) {
        started.count_down();
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate never holds, so only the stop ends the wait. std::condition_variable_any
        // is needed because its wait can take a stop token.
        cv.wait(lock, stop, [] { return false; });
        CleanupResult r;
        r.removedItemCount = 1;
        r.reclaimedBytes = items.front().bytes;
        r.removedItemIDs = std::vector<std::string>{items.front().id};
        r.cancelled = true;
        r.movedToTrash = true;
        return r;
    };
    bool ended = false;
    QObject::connect(&model, &Model::cleanFinished, [&] { ended = true; });
    model.startClean();
    model.startClean(); // refused while one runs
    ASSERT_TRUE(spinUntil([&] { return model.isCleaning(); }));
    // The latch shows that the script has begun, so the stop meets a clean in progress.
    started.wait();
    EXPECT_TRUE(model.canStopClean());
    model.stopClean();
    EXPECT_TRUE(model.isStoppingClean());
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    // One call in all: the second startClean() was refused, not queued.
    EXPECT_EQ(engine->cleans.load(), 1);
    // a went before the stop and leaves the selection; c was not removed and stays selected.
    EXPECT_EQ(model.selection(), (std::set<std::string>{"c"}));
    ASSERT_TRUE(model.actionError().has_value());
    EXPECT_EQ(*model.actionError(), model.lastResult()->summary());
    EXPECT_FALSE(model.isStoppingClean());
}

// The page goes while its clean runs, as when the person picks another page at once: the
// clean still ends, every result hears what it moved and its activity is recorded, and nothing
// of the page is touched after (AddressSanitizer stops the run at any read of it). When the
// window goes too, the clean is asked to stop and what it moved stays in the Trash.
TEST_F(ModelTest, APageThatGoesMidCleanLeavesTheCleanToEndAndBeRecorded)
{
    struct Case {
        const char* name;
        bool environmentGoesToo;
    };
    for (const Case c : {Case{"the page goes", false}, Case{"the window goes", true}}) {
        SCOPED_TRACE(c.name);
        auto caseStore = std::make_shared<RecordingStore>();
        // Held by pointer so that a case can destroy the environment while its clean is still
        // running.
        auto caseEnv = std::make_unique<AppEnvironment>(scriptedServices(engine, caseStore));
        std::latch started(1);
        std::mutex lock;
        std::condition_variable_any wake;
        bool released = false;
        std::atomic<bool> stopped{false};
        engine->cleanScript = [&](const std::vector<ScanItem>& items, std::stop_token stop) {
            started.count_down();
            std::unique_lock held(lock);
            // This wait returns the predicate's value. False means the stop ended it while
            // released was still false, so stopped tells the two ways out apart.
            if (!wake.wait(held, stop, [&] { return released; }))
                stopped = true;
            CleanupResult r;
            r.removedItemCount = 1;
            r.reclaimedBytes = items.front().bytes;
            r.removedItemIDs = std::vector<std::string>{items.front().id};
            r.movedToTrash = true;
            return r;
        };
        std::vector<std::string> heard;
        QObject::connect(&caseEnv->cleanNotices(), &CleanNotices::cleaned,
                         [&](const CleanedItems& what) {
                             heard.insert(heard.end(), what.ids.begin(), what.ids.end());
                         });
        auto page = std::make_unique<Model>(Section::cleanup, *caseEnv);
        // The item is handed over directly, so the page needs no scan first.
        page->startClean(std::vector<ScanItem>{item("a", 100)});
        ASSERT_TRUE(spinUntil([&] { return page->isCleaning(); }));
        started.wait();
        // Destroyed while the script is still blocked, so the clean has to finish without its
        // page.
        page.reset();
        if (c.environmentGoesToo) {
            caseEnv.reset();
            ASSERT_TRUE(spinUntil([&] { return stopped.load(); }));
            // The script refers to locals of this loop pass, so the worker has to be done before
            // they go. The short spin after it lets completions already queued run, so that a
            // wrongly recorded event could show.
            workerPool().waitForDone();
            spinUntil([] { return false; }, 50);
            EXPECT_TRUE(caseStore->events().empty());
            continue;
        }
        {
            // Changed under the lock: the script could otherwise test the flag, miss the
            // notification and sleep on.
            std::lock_guard held(lock);
            released = true;
        }
        wake.notify_all();
        ASSERT_TRUE(spinUntil([&] { return caseStore->events().size() == 1; }));
        EXPECT_EQ(heard, (std::vector<std::string>{"a"}));
        EXPECT_EQ(caseStore->events().front().reclaimedBytes, 100);
        EXPECT_FALSE(stopped.load()) << "leaving the page does not stop a clean once begun";
    }
}

TEST_F(ModelTest, EmptySelectionCleansNothing)
{
    scanWith(fixture());
    model.selectNone();
    // The refusal is expected before the call returns, so the checks follow without running the
    // event loop.
    auto task = model.cleanSelected();
    EXPECT_FALSE(model.isCleaning());
    EXPECT_EQ(engine->cleans.load(), 0);
}

TEST_F(ModelTest, SelectionRulesOverVisibleItems)
{
    scanWith(fixture());
    // The visible rows in page order, across both categories. A range is taken over this list, so
    // one click can span caches and logs.
    const auto all = std::vector<ScanItem>{item("a", 100), item("b", 200, true, false),
                                           item("locked", 50, false), item("c", 400)};

    // A range from a to c where the clicked item was unselected selects the removable ones.
    model.selectNone();
    model.toggle(all[0]);            // anchor a, selects a
    model.toggle(all[3], true, all); // c was unselected: the range is selected
    EXPECT_EQ(model.selection(), (std::set<std::string>{"a", "b", "c"}));
    // This also shows that the anchor moved to c with the click before. From c back to a the range
    // covers all rows and empties the selection; had the anchor stayed at a, only a would go and b
    // and c would remain.
    model.toggle(all[0], true, all); // a was selected: the whole range goes
    EXPECT_TRUE(model.selection().empty());

    // An anchor the filter hides: only the clicked item.
    model.toggle(all[1]);
    // b is the anchor but is not in the visible list, so there is no range to take. c alone is
    // added and b stays selected.
    model.toggle(all[3], true, {all[3]});
    EXPECT_EQ(model.selection(), (std::set<std::string>{"b", "c"}));

    model.toggle(all[2]); // not removable: nothing
    EXPECT_EQ(model.selection().count("locked"), 0u);

    // With nothing removable in it, a category does not count as fully selected.
    EXPECT_FALSE(model.isFullySelected(category("x", {item("l", 1, false)})));
    model.setSelection(true, results()[0]);
    // Caches count as full with a and b selected, although locked is in the category and cannot be
    // selected.
    EXPECT_TRUE(model.isFullySelected(results()[0]));

    model.selectAll(std::vector<ScanItem>{all[0]}); // hidden b and c drop out
    EXPECT_EQ(model.selection(), (std::set<std::string>{"a"}));
    model.selectAll();
    // Keeps what is both selected and visible: of a, b and c only c is in the list, and locked is
    // not added for being visible.
    model.retainVisibleSelection({all[2], all[3]});
    EXPECT_EQ(model.selection(), (std::set<std::string>{"c"}));
}

// An item is listed only if all three conditions hold: the phase is Results, the section is
// applications and the item's kind is application. Each check below breaks one of them.
TEST(ListedAppsTest, OnlyApplicationItemsOfAnApplicationsResult)
{
    auto app = item("editor", 10);
    app.kind = ItemKind::application;
    const SectionFindingsModel::Phase results =
        SectionFindingsModel::Results{{category("apps", {app, item("leftover", 5)})}};
    // leftover keeps the kind that item() leaves it with, so it is dropped from the same category.
    EXPECT_EQ(listedApps(results, Section::applications), std::vector<ScanItem>{app});
    EXPECT_TRUE(listedApps(results, Section::cleanup).empty());
    EXPECT_TRUE(listedApps(SectionFindingsModel::Scanning{}, Section::applications).empty());
}

TEST(ScanSelectionTest, HiddenNoteAndCount)
{
    EXPECT_EQ(ScanSelection::hiddenNote(0), std::nullopt);
    EXPECT_EQ(ScanSelection::hiddenNote(1),
              "1 selected item is hidden by this filter — they will still be included.");
    EXPECT_EQ(ScanSelection::hiddenNote(2),
              "2 selected items are hidden by this filter — they will still be included.");
    // Counts the items of the first list that are missing from the second: of a and b, with only b
    // visible, one is hidden.
    EXPECT_EQ(ScanSelection::hiddenCount({item("a", 1), item("b", 1)}, {item("b", 1)}), 1);
}

// The engine is also a Photos gate and starts as notDetermined, the state in which a clutter or
// duskmap scan asks first. The constructor scripts the sections scanned here, so a scan that gets
// past the question has a result to return.
struct PreflightTest : ::testing::Test {
    std::shared_ptr<GatedEngine> engine = std::make_shared<GatedEngine>();
    AppEnvironment env{scriptedServices(engine)};

    PreflightTest()
    {
        for (Section s : {Section::clutter, Section::duskmap, Section::cleanup})
            engine->script(s, [](auto&, auto) { return fixture(); });
    }
};

TEST_F(PreflightTest, ClutterScanWaitsForTheAnswerAndASkipHoldsForTheWindow)
{
    Model clutter(Section::clutter, env);
    auto task = clutter.scan();
    // The question is up as soon as scan() returns, so no event loop is needed before it is read.
    ASSERT_TRUE(env.photosPreflightRequest().has_value());
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(engine->scanned().empty()) << "the scan waits for the person";

    // A second caller shares the pending question.
    Model duskmap(Section::duskmap, env);
    auto second = duskmap.scan();
    // Copied before the answer, because the request is gone afterwards.
    const QUuid id = env.photosPreflightRequest()->id;
    env.photosPreflightRequest()->onSkip();
    // One skip lets both waiting scans go on, so the engine sees two.
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 2; }));
    EXPECT_FALSE(env.photosPreflightRequest().has_value());
    EXPECT_TRUE(env.hasSkippedPhotosPreflight());
    EXPECT_FALSE(id.isNull());

    auto again = clutter.scan();
    EXPECT_FALSE(env.photosPreflightRequest().has_value()) << "declined once: never again";
    // Skipping must not touch the gate: no access request was made at any point.
    EXPECT_EQ(engine->requests.load(), 0);
}

TEST_F(PreflightTest, GrantAsksTheGateAndALaterTimeOutCountsForNothing)
{
    env.setPhotosPreflightTimeout(std::chrono::milliseconds(150));
    Model clutter(Section::clutter, env);
    auto task = clutter.scan();
    // The gate only counts the request and its status stays notDetermined, so the scan goes on
    // because of the answer, not because of a changed status.
    env.photosPreflightRequest()->onGrant();
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }));
    EXPECT_EQ(engine->requests.load(), 1);
    // Waits 300 ms, past the 150 ms limit, so a timer left running would have fired and marked the
    // answered question as skipped.
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(env.hasSkippedPhotosPreflight());
}

// Silence does not block the page: after 50 ms the question is withdrawn, the skip is remembered
// and the scan runs.
TEST_F(PreflightTest, NoAnswerTimesOutAsASkip)
{
    env.setPhotosPreflightTimeout(std::chrono::milliseconds(50));
    Model clutter(Section::clutter, env);
    auto task = clutter.scan();
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }));
    EXPECT_TRUE(env.hasSkippedPhotosPreflight());
    EXPECT_FALSE(env.photosPreflightRequest().has_value());
}

TEST_F(PreflightTest, NoQuestionWithoutGateOrOnceDetermined)
{
    Model cleanup(Section::cleanup, env);
    auto task = cleanup.scan();
    EXPECT_FALSE(env.photosPreflightRequest().has_value()) << "other sections never ask";

    // Denied is an answer too, so there is nothing left to ask, even for the section that asked in
    // the other tests.
    engine->status = PhotosAccessStatus::denied;
    Model clutter(Section::clutter, env);
    auto determined = clutter.scan();
    EXPECT_FALSE(env.photosPreflightRequest().has_value());

    // The default ShellEngine does not implement PhotosAccessGate, so the environment has no gate
    // to offer.
    AppEnvironment plain(scriptedServices());
    EXPECT_EQ(plain.photosAccessGate(), nullptr);
}
