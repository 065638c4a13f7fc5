/*
 * Drives the section page's model with scripted engines and checks what the page would show: its
 * content, orb, live feed, clean outcome and running applications. Most tests script the engine,
 * call appeared(), wait for settled(), then act and wait again. The engine's script decides what a
 * scan finds and its cleanScript what a clean reports, so the byte counts asserted follow from the
 * sizes given to the items. Scans, cleans and process reads finish asynchronously, so a check that
 * depends on one waits for a visible state first.
 */
#include "features/sectionscan/FoundItems.h"
#include "features/sectionscan/OpenApps.h"
#include "shell/ShellTestSupport.h"

#include "core/access/SystemAccessProvider.h"
#include "core/base/Errors.h"
#include "core/capabilities/AppLaunchWatching.h"
#include "core/capabilities/AppQuitting.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ScanStream.h"
#include "core/text/ByteCountFormatting.h"
#include "features/sectionscan/ScanSectionPageModel.h"
#include "monitor/RunningAppsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/page/PageMode.h"
#include "ui/sheets/AccessRequestFlow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Three items worth 1000, 2000 and 4000 bytes. Item b is built with a false last argument and is
// not in the default selection, so a fresh page has a and c picked: 1000 + 4000 = 5000 bytes.
std::vector<ScanCategory> fixture()
{
    return {foundCategory("caches", {foundItem("a", 1000),
                                     foundItem("b", 2000, ItemKind::cache, true, false)}),
            foundCategory("logs", {foundItem("c", 4000, ItemKind::log)})};
}

using AccessEngine = FolderGrantEngine<>;

// Member order matters here: env is built from engine and model from env, and C++ initializes
// members in the order they are declared. They are destroyed in reverse, so the model goes before
// the environment it was given.
template <typename Engine = ShellEngine> struct Page {
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    AppEnvironment env{scriptedServices(engine)};
    ScanSectionPageModel model;

    explicit Page(Section section = Section::cleanup, QString verb = "Clean")
        : model(section, env, verb)
    {
    }

    // True as soon as the phase is anything but Scanning, so a failed scan counts as settled and
    // so does a page that has not started one. Call it after a step that has begun a scan, and
    // check the phase or content afterwards.
    bool settled()
    {
        return spinUntil([&] {
            return !std::holds_alternative<SectionFindingsModel::Scanning>(model.scan().phase());
        });
    }
    // Starts listening for cleanFinished only when called, so it must be called before that signal
    // can be emitted: straight after confirm(), or while the test is still holding the clean back.
    bool cleaned()
    {
        bool ended = false;
        QObject::connect(&model.scan(), &SectionFindingsModel::cleanFinished,
                         [&] { ended = true; });
        return spinUntil([&] { return ended; });
    }
};

} // namespace

TEST(ScanSectionPageModel, ShownIdlePageScansOnceAndFeedsLiveFindings)
{
    Page page;
    // The scan holds its result until the page has been seen scanning: a scan that ends
    // before the page looks would otherwise skip that state on a busy machine.
    struct Gate {
        std::atomic<bool> open = false;
        // Opening on destruction means that leaving the test early also tells the script's loop to
        // stop, instead of leaving it waiting for a gate nobody will open.
        ~Gate() { open = true; }
    } gate;
    page.engine->script(Section::cleanup, [&gate](const auto& sink, auto) {
        auto caches = foundCategory("caches", {});
        sink(ScanEvent::categoryStarted(caches));
        sink(ScanEvent::itemFound(foundItem("a", 1000)));
        // The live feed gets this total of 1000, while the caches category returned at the end
        // holds 1000 + 2000 = 3000. The different numbers show which of the two a later check is
        // reading.
        sink(ScanEvent::categoryUpdated("caches", 1, 1000));
        // The scan cannot return while the gate is shut, so the page stays in its scanning state
        // for as long as the checks below need it.
        while (!gate.open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fixture();
    });
    EXPECT_EQ(page.model.orbIntent().caption, "Preparing Cleanup\u2026");
    page.model.appeared();
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::scanning);
    EXPECT_EQ(page.model.orbIntent().verb, OrbVerb::stop);
    gate.open = true;
    ASSERT_TRUE(page.settled());
    // The feed is waited for separately: a settled phase alone does not show that the scan's
    // events have reached it.
    ASSERT_TRUE(spinUntil([&] { return !page.model.feed().shownCategories().empty(); }));
    // 1000 is the figure from the categoryUpdated event, not the 3000 of the finished category.
    EXPECT_EQ(page.model.feed().shownCategories()[0].bytes, 1000);
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::simple);

    // Default selection a + c: the orb offers the review of 5 KB.
    const auto intent = page.model.orbIntent();
    EXPECT_EQ(intent.verb, OrbVerb::clean);
    EXPECT_EQ(intent.caption, "5\u00A0KB selected");
    EXPECT_EQ(intent.actionLabel, "Review selected items");

    // Shown again with results: no new scan.
    page.model.disappeared();
    page.model.appeared();
    // Lets queued work run first, so a scan that had been wrongly scheduled by appeared() would be
    // counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.engine->scanned().size(), 1u);
    // The gate is still open from the first scan, so this one runs straight through the script and
    // brings the count to 2.
    page.model.rescan();
    ASSERT_TRUE(page.settled());
    EXPECT_EQ(page.engine->scanned().size(), 2u);
}

TEST(ScanSectionPageModel, StoppedAndFailedScansShowTheErrorAndOfferARetry)
{
    Page page;
    // This script ends only when it is asked to stop, and then returns an empty list. The page
    // must still report a stopped scan and not an empty result.
    page.engine->script(Section::cleanup, [](const auto&, std::stop_token stop) {
        waitForStop(stop);
        return std::vector<ScanCategory>{};
    });
    page.model.appeared();
    ASSERT_TRUE(
        spinUntil([&] { return page.model.content() == ScanSectionPageModel::Content::scanning; }));
    // The orb has one action whose meaning follows the page's state: during a scan it stops, and
    // after the error below the same call scans again.
    page.model.orbIntent().action(); // "Stop scan"
    ASSERT_TRUE(page.settled());
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::error);
    EXPECT_EQ(std::get<SectionFindingsModel::Error>(page.model.scan().phase()).text,
              SectionFindingsModel::stoppedScanText);
    EXPECT_EQ(page.model.orbIntent().caption, "scan failed \u2014 tap to try again");

    // Scripted before the retry so that the second scan fails with a different text. Seeing that
    // text proves the error on the page belongs to the new scan and not to the stopped one.
    page.engine->script(Section::cleanup, [](const auto&, auto) -> std::vector<ScanCategory> {
        throw PlainLanguageError("Varnelle couldn't read your home folder.");
    });
    page.model.orbIntent().action(); // retry
    ASSERT_TRUE(page.settled());
    EXPECT_EQ(std::get<SectionFindingsModel::Error>(page.model.scan().phase()).text,
              "Varnelle couldn't read your home folder.");
}

TEST(ScanSectionPageModel, MissingAccessWaitsForTheGrantThenScans)
{
    Page<AccessEngine> page;
    page.engine->script(Section::cleanup, [](const auto&, auto) { return fixture(); });
    page.model.appeared();
    // Gives a scan that was wrongly queued the chance to start, so that the empty list below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.engine->scanned().empty());
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::accessNeeded);
    EXPECT_EQ(page.model.orbIntent().caption, "allow folder access");

    // Skipped: the sheet closes, nothing scans, the card stays.
    page.model.orbIntent().action();
    EXPECT_TRUE(page.model.access().isPresented());
    // Skipping answers the sheet without granting anything, so the page has to end up just where
    // it was before the tap.
    page.model.access().skip();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.engine->scanned().empty());
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::accessNeeded);

    // Granted: the scan starts without another tap.
    page.model.requestSectionAccess();
    page.model.access().allow(page.env.accessProvider(), Section::cleanup);
    // Wait for the engine to record the scan before calling settled(): until the scan starts the
    // phase is not Scanning, and settled() would return true at once.
    ASSERT_TRUE(spinUntil([&] { return !page.engine->scanned().empty(); }));
    ASSERT_TRUE(page.settled());
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::simple);
}

TEST(ScanSectionPageModel, CloudCleanupWaitsForItsStartCard)
{
    Page<AccessEngine> page(Section::cloudCleanup);
    // Access is given up front, so the start card is the only thing left that can hold the scan
    // back.
    page.engine->granted = true;
    page.engine->script(Section::cloudCleanup,
                        [](const auto&, auto) { return std::vector<ScanCategory>{}; });
    page.model.appeared();
    QCoreApplication::processEvents();
    // appeared() scans by itself for Cleanup, but for this section it must wait for
    // startCloudCleanupScan().
    EXPECT_TRUE(page.engine->scanned().empty());
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::cloudStart);
    EXPECT_EQ(page.model.orbIntent().actionLabel, "Inspect local caches");
    page.model.startCloudCleanupScan();
    ASSERT_TRUE(page.settled());
    // The script finds nothing, so the page moves from the start card to its empty state, and the
    // orb offers the same inspection again.
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::empty);
    EXPECT_EQ(SectionResults::emptyCopy(Section::cloudCleanup).headline, "No cloud caches found");
    EXPECT_EQ(page.model.orbIntent().actionLabel, "Inspect local caches");
}

TEST(ScanSectionPageModel, ReviewedSubsetIsCleanedAndCelebrated)
{
    Page page;
    page.engine->script(Section::cleanup, [](const auto&, auto) { return fixture(); });
    std::vector<std::string> cleanedIds;
    // Reports as removed exactly the items it was handed, and notes their ids. The test can then
    // compare what the review let through with what left the results.
    page.engine->cleanScript = [&](const std::vector<ScanItem>& items, auto) {
        CleanupResult r;
        std::vector<std::string> ids;
        for (const auto& i : items) {
            ids.push_back(i.id);
            r.reclaimedBytes += i.bytes;
        }
        cleanedIds = ids;
        r.removedItemCount = static_cast<std::int64_t>(ids.size());
        r.removedItemIDs = ids;
        return r;
    };
    page.model.appeared();
    ASSERT_TRUE(page.settled());

    auto& flow = page.model.cleanFlow();
    // Opens the review without touching the engine; the engine is reached only once confirm() is
    // called, which is why cleans is still 0 after closeReview().
    page.model.attemptClean();
    EXPECT_EQ(flow.phase(), CleanFlow::Phase::review);
    ASSERT_EQ(flow.plan().size(), 2u); // a and c
    EXPECT_FALSE(page.model.shortcutsLive()) << "the review holds the page";

    // Cancelling changes nothing.
    flow.closeReview();
    EXPECT_EQ(flow.phase(), CleanFlow::Phase::plan);
    EXPECT_EQ(page.engine->cleans, 0);

    page.model.attemptClean();
    // The plan holds a and c in that order, so its first entry is a with 1000 bytes, and c with
    // 4000 bytes is left out of the clean.
    flow.confirm({flow.plan()[0]}); // a only
    EXPECT_NE(flow.phase(), CleanFlow::Phase::review);
    ASSERT_TRUE(page.cleaned());
    EXPECT_EQ(cleanedIds, std::vector<std::string>{"a"});
    ASSERT_TRUE(page.model.celebrationResult());
    // Only a was cleaned, so the celebration reports 1000 bytes and not the 5000 that were
    // selected.
    EXPECT_EQ(page.model.celebrationResult()->processedBytes(), 1000);
    EXPECT_FALSE(page.model.shownError());
    // a left the results; c is still selected.
    const auto* results = page.model.results();
    ASSERT_TRUE(results);
    // The caches category began with a and b. The clean reported a as removed, so b alone remains.
    EXPECT_EQ((*results)[0].items.size(), 1u);
    // c was picked but not confirmed. Leaving an item out of one clean does not unpick it.
    EXPECT_EQ(page.model.scan().selection(), std::set<std::string>{"c"});
}

// Once the celebration is gone the page still says what its clean did and that it went to the
// Trash, until the person dismisses it or scans again; a clean that failed leaves its failure
// banner alone.
TEST(ScanSectionPageModel, ACleansOutcomeSaysTheItemsWentToTheTrashUntilTheNextScan)
{
    Page page;
    page.engine->script(Section::cleanup, [](const auto&, auto) { return fixture(); });
    bool fail = false;
    // Captures fail by reference, so one script serves the successful cleans and the failing one
    // at the end. It fills movedBytes and movedToTrash instead of reclaimedBytes, because items in
    // the Trash have not freed their space yet.
    page.engine->cleanScript = [&](const std::vector<ScanItem>& items, auto) {
        CleanupResult r;
        std::vector<std::string> ids;
        for (const auto& i : items) {
            ids.push_back(i.id);
            // movedBytes is optional and starts empty, so the first item counts from 0. With no
            // items it would stay empty.
            r.movedBytes = r.movedBytes.value_or(0) + i.bytes;
        }
        r.removedItemCount = static_cast<std::int64_t>(ids.size());
        r.removedItemIDs = ids;
        r.movedToTrash = true;
        if (fail)
            r.errors = {"c: permission denied"};
        return r;
    };
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    EXPECT_FALSE(page.model.cleanOutcome());

    // Reviews the selection and confirms all of it, or only its first item.
    const auto clean = [&](bool firstOnly) {
        page.model.attemptClean();
        // A copy of the plan, so cutting it down to one entry leaves the flow's own plan as it
        // was.
        auto plan = page.model.cleanFlow().plan();
        if (firstOnly && !plan.empty())
            plan.resize(1);
        page.model.cleanFlow().confirm(plan);
        return page.cleaned();
    };
    // Confirms a alone: one item of 1000 bytes, the figures the outcome text below must carry.
    ASSERT_TRUE(clean(true));
    ASSERT_TRUE(page.model.cleanOutcome());
    EXPECT_EQ(*page.model.cleanOutcome(),
              "Moved to Trash: 1 item, " + formattedBytes(1000) +
                  ". You can put anything back from the Trash; the space is freed when you "
                  "empty it.");
    // The celebration and the outcome are dismissed separately; closing the first must not take
    // the second with it.
    page.model.dismissCelebration();
    EXPECT_TRUE(page.model.cleanOutcome()) << "the page keeps saying it";
    page.model.dismissOutcome();
    EXPECT_FALSE(page.model.cleanOutcome());

    // Scans again to bring back the whole fixture, a included, so the next clean has the full
    // default selection to work on.
    page.model.rescan();
    ASSERT_TRUE(page.settled());
    ASSERT_TRUE(clean(false));
    EXPECT_TRUE(page.model.cleanOutcome());
    page.model.rescan();
    // Checked before settled(), because the old outcome has to go when the new scan begins, not
    // when it ends.
    EXPECT_FALSE(page.model.cleanOutcome()) << "a new scan speaks for the page";
    ASSERT_TRUE(page.settled());

    fail = true;
    ASSERT_TRUE(clean(false));
    // This clean also reports removed items and movedToTrash, yet a single error is enough for the
    // banner to take the place of the outcome.
    EXPECT_TRUE(page.model.shownError());
    EXPECT_FALSE(page.model.cleanOutcome());
}

// While a clean runs the orb, and the reader through it, tells what the review let through,
// not what the page had picked: here 1 KB of the 5 KB picked, then a stop that takes over.
TEST(ScanSectionPageModel, TheOrbCountsWhatIsBeingCleanedNotWhatIsPicked)
{
    Page page;
    page.engine->script(Section::cleanup, [](const auto&, auto) { return fixture(); });
    // A handshake between the test and the clean: the latch tells the test that the engine has
    // been reached, and the semaphore, starting at 0, holds the clean there until the test has
    // read the orb.
    std::latch started(1);
    std::binary_semaphore release(0);
    page.engine->cleanScript = [&](const std::vector<ScanItem>& items, auto) {
        started.count_down();
        release.acquire();
        CleanupResult r;
        // front() needs at least one item; the test confirms exactly one.
        r.reclaimedBytes = items.front().bytes;
        r.removedItemCount = 1;
        r.removedItemIDs = std::vector<std::string>{items.front().id};
        return r;
    };
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    ASSERT_EQ(page.model.orbIntent().caption, "5\u00A0KB selected");

    page.model.attemptClean();
    page.model.cleanFlow().confirm({page.model.cleanFlow().plan()[0]}); // a, 1 KB
    ASSERT_TRUE(spinUntil([&] { return page.model.scan().isCleaning(); }));
    // isCleaning() can be true before the engine runs the script. The latch makes sure the clean
    // is really being held before the orb is read.
    started.wait();
    const auto cleaning = page.model.orbIntent();
    EXPECT_EQ(cleaning.actionLabel, "Stop cleanup");
    EXPECT_EQ(cleaning.caption, "1\u00A0KB being cleaned");
    // The script ignores its stop argument and is still waiting on the semaphore, so the clean
    // cannot end yet and the stopping caption can be observed.
    page.model.scan().stopClean();
    EXPECT_EQ(page.model.orbIntent().caption, "stopping\u2026");
    release.release();
    ASSERT_TRUE(page.cleaned());
    // The clean has ended, so nothing is being cleaned. The script reported a as removed even
    // though a stop was asked for, which leaves 5000 - 1000 = 4000 bytes picked.
    EXPECT_EQ(page.model.scan().cleaningBytes(), 0);
    EXPECT_EQ(page.model.orbIntent().caption, "4\u00A0KB selected");
}

TEST(ScanSectionPageModel, PartialCleanShowsItsFailuresAndNoCelebration)
{
    Page page;
    page.engine->script(Section::cleanup, [](const auto&, auto) { return fixture(); });
    // A mixed result: a is removed and c fails. Both were confirmed, so the page has a success and
    // a failure to choose between.
    page.engine->cleanScript = [](const std::vector<ScanItem>&, auto) {
        CleanupResult r;
        r.reclaimedBytes = 1000;
        r.removedItemCount = 1;
        r.removedItemIDs = std::vector<std::string>{"a"};
        r.errors = {"c: permission denied"};
        return r;
    };
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    page.model.attemptClean();
    page.model.cleanFlow().confirm(page.model.cleanFlow().plan());
    ASSERT_TRUE(page.cleaned());
    // 1000 bytes were reclaimed, but one error is enough to withhold the celebration.
    EXPECT_FALSE(page.model.celebrationResult());
    ASSERT_TRUE(page.model.shownError());
    // The banner sits above the remaining results and goes when dismissed.
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::simple);
    // Dismissing clears only the banner; the results beneath it are not scanned again.
    page.model.dismissError();
    EXPECT_FALSE(page.model.shownError());
}

// With nothing to remove the orb says "Done" only once a clean on the page has done something;
// before that, nothing having been done, it offers to look again.
TEST(ScanSectionPageModel, NothingToRemoveIsDoneOnlyAfterACleanDidSomething)
{
    struct Case {
        const char* name;
        Section section;
        std::vector<ScanCategory> found;
        QString scanLabel;
    };
    // Two sections find nothing at all, and one finds a single item that cannot be removed. All
    // three must give the same caption, while the action label depends on the section.
    const Case cases[] = {
        {"nothing found", Section::protection, {}, "Check protection"},
        {"nothing removable",
         Section::clutter,
         {foundCategory("kept", {foundItem("locked", 10, ItemKind::largeFile, false)},
                        Section::clutter)},
         "Scan"},
        {"no apps", Section::applications, {}, "Scan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.section, "Clean");
        // The script holds its own copy of the case's categories, so it does not depend on the
        // loop variable.
        page.engine->script(c.section, [found = c.found](const auto&, auto) { return found; });
        page.model.appeared();
        ASSERT_TRUE(page.settled());
        const auto intent = page.model.orbIntent();
        EXPECT_EQ(intent.verb, OrbVerb::scan);
        EXPECT_EQ(intent.caption, "nothing to remove");
        EXPECT_EQ(intent.actionLabel, c.scanLabel);
        EXPECT_TRUE(intent.display().isEnabled);
        intent.action(); // looks again
        ASSERT_TRUE(page.settled());
        // One scan from appeared() and one from the orb's action make two.
        EXPECT_EQ(page.engine->scanned().size(), 2u);
    }
    EXPECT_EQ(SectionResults::emptyCopy(Section::protection).support,
              "Varnelle scanned Protection and found nothing reclaimable.");

    // A clean that took the last removable item: now it is done.
    Page page;
    page.engine->script(Section::cleanup, [](const auto&, auto) {
        return std::vector{foundCategory("c", {foundItem("a", 9)})};
    });
    // Names the only item found as removed, so the results have nothing removable left after this
    // clean.
    page.engine->cleanScript = [](const std::vector<ScanItem>&, auto) {
        CleanupResult r;
        r.reclaimedBytes = 9;
        r.removedItemCount = 1;
        r.removedItemIDs = std::vector<std::string>{"a"};
        return r;
    };
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    page.model.attemptClean();
    page.model.cleanFlow().confirm(page.model.cleanFlow().plan());
    ASSERT_TRUE(page.cleaned());
    // The caption is the same as in the cases above; what turns scan into done is that a clean on
    // this page removed something.
    EXPECT_EQ(page.model.orbIntent().verb, OrbVerb::done);
    EXPECT_EQ(page.model.orbIntent().caption, "nothing to remove");
    EXPECT_EQ(page.model.orbIntent().actionLabel, "Done");

    // A rescan's findings have had no clean: the orb offers to look again, not an old "Done".
    page.engine->script(Section::cleanup,
                        [](const auto&, auto) { return std::vector<ScanCategory>{}; });
    page.model.rescan();
    ASSERT_TRUE(page.settled());
    EXPECT_EQ(page.model.orbIntent().verb, OrbVerb::scan);
    EXPECT_EQ(page.model.orbIntent().actionLabel, "Scan");
}

// Photos left unscanned for want of access: the orb offers what gives access (the question
// while nobody has answered it, the settings once refused), and a page that comes back after
// access was given scans again, but not before.
TEST(ScanSectionPageModel, PhotosLeftUnscannedOfferAccessAndScanAgainOnceGiven)
{
    Page<GatedEngine> page(Section::clutter, "Clean");
    // The photos category comes back with a reason for not being scanned, and the access status
    // then decides which button the orb offers.
    page.engine->status = PhotosAccessStatus::denied; // answered: no question before the scan
    page.engine->script(Section::clutter, [](const auto&, auto) {
        auto photos = foundCategory("photos", {}, Section::clutter);
        photos.notScannedReason = "No access to the photo library";
        return std::vector<ScanCategory>{photos};
    });
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    const auto refused = page.model.orbIntent();
    EXPECT_EQ(refused.verb, OrbVerb::fix);
    EXPECT_EQ(refused.caption, "Photos not scanned");
    EXPECT_EQ(refused.actionLabel, "Open Settings");
    // Changed without a new scan: the orb has to read the status each time its intent is asked
    // for, not remember it from the scan.
    page.engine->status = PhotosAccessStatus::notDetermined;
    EXPECT_EQ(page.model.orbIntent().actionLabel, "Grant Photos access");

    const auto scanning = [&] {
        return std::holds_alternative<SectionFindingsModel::Scanning>(page.model.scan().phase());
    };
    // The status is still notDetermined here, so coming back to the application must not start a
    // scan.
    page.model.applicationBecameActive();
    EXPECT_FALSE(scanning()) << "access not given yet";
    page.engine->status = PhotosAccessStatus::authorized;
    // With access now authorized, the same call must scan. The first scan plus this one make the 2
    // waited for below.
    page.model.applicationBecameActive();
    // The scan may already have ended by the time it is looked at: the second scan is the proof.
    EXPECT_TRUE(spinUntil([&] { return page.engine->scanned().size() == 2; }));
}

TEST(ScanSectionPageModel, FiltersKeepTheSelectionAndTilesOpenTheAdvancedLayer)
{
    Page page;
    page.engine->script(Section::cleanup, [](const auto&, auto) { return fixture(); });
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    const auto picked = page.model.scan().selection();
    const auto pickedBytes = page.model.scan().selectedBytes();
    // With one pick or none, the hidden count below could not tell a filter that hides picks from
    // one that does not.
    ASSERT_GT(picked.size(), 1u);
    const auto hidden = [&] {
        // Counts the selected items that are missing from the categories the current filter shows.
        return ScanSelection::hiddenCount(page.model.scan().selectedItems(),
                                          SectionResults::allItems(page.model.visibleCategories()));
    };
    // Browsing the chips, one after another, leaves every pick in place; the hidden ones are
    // counted, and "All" shows them all again.
    for (const std::string filter : {"log", "cache", "log", "all"}) {
        SCOPED_TRACE(filter);
        page.model.setFilter(filter);
        EXPECT_EQ(page.model.scan().selection(), picked);
        EXPECT_EQ(page.model.scan().selectedBytes(), pickedBytes);
    }
    // The loop ends on "all", so every pick is visible again and none is counted as hidden.
    EXPECT_EQ(hidden(), 0);
    page.model.setFilter("log");
    ASSERT_EQ(page.model.visibleCategories().size(), 1u);
    // The picks are a and c. The log filter shows only c, so 2 - 1 = 1 pick is hidden.
    EXPECT_EQ(hidden(), static_cast<int>(picked.size()) - 1) << "only \"c\" is a log";
    EXPECT_TRUE(ScanSelection::hiddenNote(hidden()).has_value());

    // The log filter is still on and hides the caches category. Opening that chapter must
    // therefore reset the filter to "all", or there would be no row to scroll to.
    page.model.openChapter(std::string("caches"));
    EXPECT_EQ(page.model.filter(), "all");
    EXPECT_EQ(page.model.content(), ScanSectionPageModel::Content::advanced);
    EXPECT_EQ(page.model.pendingScrollTarget(), std::optional<std::string>("caches"));
    page.model.pageMode().setMode(PageMode::simple);
}

TEST(LiveScanFeed, KeepsBoundedListsAndEmptiesOnlyForItsOwnSection)
{
    LiveScanFeed feed(Section::cleanup);
    for (int i = 0; i < 100; ++i)
        feed.apply(ScanEvent::itemFound(foundItem("i" + std::to_string(i), i)));
    // A hundred different ids were applied, but the list stops growing at its limit.
    ASSERT_EQ(feed.items().size(), LiveScanFeed::maxItems);
    // A known id is updated in place even when the list is full. It is still at index 3, which
    // also shows that the earliest items are the ones kept.
    feed.apply(ScanEvent::itemFound(foundItem("i3", 999)));
    EXPECT_EQ(feed.items()[3].bytes, 999);
    // A new id finds no room, and apply() returns false to say that nothing changed.
    EXPECT_FALSE(feed.apply(ScanEvent::itemFound(foundItem("new", 1))));

    // i % 13 gives the paths /s0 to /s12, and the fourteenth event repeats /s0. The list must
    // still hold no more than its limit.
    for (int i = 0; i < 14; ++i)
        feed.apply(ScanEvent::scopeSkipped("/s" + std::to_string(i % 13),
                                           ScanScope::Exclusion::networkFilesystem));
    EXPECT_EQ(feed.skippedScopes().size(), LiveScanFeed::maxSkippedScopes);

    feed.apply(ScanEvent::categoryStarted(foundCategory("caches", {})));
    feed.apply(ScanEvent::categoryUpdated("caches", 2, 10));
    // Starting the same category again must neither add a second entry nor reset the count of 2
    // set by the update before it.
    feed.apply(ScanEvent::categoryStarted(foundCategory("caches", {})));
    // This category belongs to another section, so the feed leaves it out and still holds one
    // category.
    feed.apply(ScanEvent::categoryStarted(foundCategory("other", {}, Section::protection)));
    EXPECT_FALSE(feed.apply(ScanEvent::categoryUpdated("never", 1, 1)));
    ASSERT_EQ(feed.categories().size(), 1u);
    EXPECT_EQ(feed.categories()[0].itemCount, 2);

    // Another section's start is ignored and the items stay; the same event for the feed's own
    // section, below, empties all three lists.
    EXPECT_FALSE(feed.apply(ScanEvent::sectionStarted(Section::protection)));
    EXPECT_FALSE(feed.items().empty());
    feed.apply(ScanEvent::sectionStarted(Section::cleanup));
    EXPECT_TRUE(feed.items().empty());
    EXPECT_TRUE(feed.categories().empty());
    EXPECT_TRUE(feed.skippedScopes().empty());
}

// The page's live list hears the page's own scans and nothing else: a whole-device run's scan
// of the same section, on the same engine at the same time, keeps its events to itself, and a
// hidden page lets its own scan's events go by.
TEST(ScanSectionPageModel, OnlyThePagesOwnScansFeedItsLiveList)
{
    Page page;
    page.engine->script(Section::cleanup, [](const auto& sink, auto) {
        // Tested before use so that the script also works for a scan that is given no sink.
        if (sink)
            sink(ScanEvent::categoryStarted(foundCategory("caches", {})));
        return std::vector<ScanCategory>{};
    });
    page.model.appeared();
    ASSERT_TRUE(page.settled());
    ASSERT_TRUE(spinUntil([&] { return page.model.feed().categories().size() == 1; }));

    page.env.scanRun().beginScan(1);
    // The run's scan sends a category with a different id, so an event that leaked into the page's
    // list would be easy to tell apart.
    page.engine->script(Section::cleanup, [](const auto& sink, auto) {
        sink(ScanEvent::categoryStarted(foundCategory("run's", {})));
        return std::vector<ScanCategory>{};
    });
    // Runs the other scan to its end on the same engine. The check that follows proves it did send
    // a category, so the page's unchanged list is not just silence.
    const auto runEvents = ScanStream::run(page.engine, {Section::cleanup}).drain();
    EXPECT_TRUE(std::ranges::any_of(runEvents, [](const ScanEvent& e) {
        return e.kind() == ScanEvent::Kind::categoryStarted;
    }));
    page.env.scanRun().finishScan(0);

    page.model.disappeared();
    // The script from the run is still in place, so this scan sends "run's" as well. The page is
    // hidden and has to let it go by.
    auto hiddenScan = page.model.scan().scan();
    ASSERT_TRUE(page.settled());
    // The condition is never true, so this spins until its limit. It gives late events time to
    // arrive before the list is checked, and its result does not matter.
    spinUntil([] { return false; }, 30);
    ASSERT_EQ(page.model.feed().categories().size(), 1u);
    EXPECT_EQ(page.model.feed().categories()[0].id, "caches");
    // The hidden page's scan was given a sink as well: its events were sent and then dropped by
    // the page.
    EXPECT_EQ(page.engine->scansWithoutSink(), 0);
}

// Which listed applications run is read again when a program starts or quits, only on the
// applications page and only once it holds results; the watcher runs while the page shows.
TEST(ScanSectionPageModel, ProgramsStartingOrQuittingRefreshTheRunningApps)
{
    Page<OpenAppsEngine> page(Section::applications, "Uninstall");
    const auto gimp = foundItem("gimp", 300'000'000, ItemKind::application);
    page.engine->script(Section::applications, [gimp](const auto&, auto) {
        return std::vector<ScanCategory>{
            foundCategory("apps", {gimp, foundItem("tool", 2'000, ItemKind::application)},
                          Section::applications)};
    });
    ASSERT_NE(page.model.launches(), nullptr);
    // Marks the application as running before there are any results, so the empty list below shows
    // that the call was ignored and not that there was nothing to find.
    page.engine->open(gimp.path, {41});
    page.model.applicationsLaunchedOrQuit(); // before results: nothing to refresh
    EXPECT_TRUE(page.model.runningApps().running().empty());

    // Closed again before the first scan, so that the list is truly empty once results arrive and
    // the later launch is a visible change.
    page.engine->close(gimp.path);
    page.model.appeared();
    EXPECT_TRUE(page.model.launches()->isWatching());
    ASSERT_TRUE(page.settled());
    EXPECT_TRUE(page.model.runningApps().running().empty());

    // Counted from here on, so the signals of the first scan do not make the check below pass.
    int changes = 0;
    QObject::connect(&page.model, &ScanSectionPageModel::changed, [&] { ++changes; });
    page.engine->open(gimp.path, {41, 42}); // launched
    // Called by hand in place of the watcher, so the test needs no real program to start or quit.
    page.model.applicationsLaunchedOrQuit();
    // Read on a worker: the answer comes back to the page.
    EXPECT_TRUE(spinUntil([&] { return page.model.runningApps().isRunning(gimp); }));
    EXPECT_GT(changes, 0) << "the page redraws its Quit and Uninstall controls";
    page.engine->close(gimp.path); // quit
    page.model.applicationsLaunchedOrQuit();
    EXPECT_TRUE(spinUntil([&] { return !page.model.runningApps().isRunning(gimp); }));

    page.model.disappeared();
    EXPECT_FALSE(page.model.launches()->isWatching());

    // Other sections neither watch nor track applications.
    Page<OpenAppsEngine> cleanup;
    // The default page is the Cleanup section, which has no launch watcher at all, not merely an
    // idle one.
    EXPECT_EQ(cleanup.model.launches(), nullptr);
}

namespace {

// Running applications whose processes end when the test's quitter closes them; a SIGTERM
// through the manager is recorded and ends nothing.
class QuitCheckingEngine : public OpenAppsEngine, public ProcessManager {
public:
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    void terminateProcessSince(std::int32_t pid, std::optional<Date>) override
    {
        std::lock_guard lock(m_lock);
        // Only records the pid. m_gone is left alone, so a process that was signalled still counts
        // as running.
        m_signalled.push_back(pid);
    }
    bool isProcessRunning(std::int32_t pid) override
    {
        std::lock_guard lock(m_lock);
        // A pid counts as running until end() is called for it, including one this engine has
        // never heard of.
        return !m_gone.contains(pid);
    }
    void end(std::int32_t pid)
    {
        std::lock_guard lock(m_lock);
        // Affects isProcessRunning() only. The table behind runningProcessIDs() still lists the
        // pid until the test calls close().
        m_gone.insert(pid);
    }
    std::vector<std::int32_t> signalled()
    {
        std::lock_guard lock(m_lock);
        return m_signalled;
    }

private:
    // Guards the two records below. The table of open applications in the base class has its own
    // lock.
    std::mutex m_lock;
    std::vector<std::int32_t> m_signalled;
    std::set<std::int32_t> m_gone;
};

// Closes the applications it is asked to quit, and remembers what it was asked.
class ClosingQuitter : public AppQuitting {
public:
    explicit ClosingQuitter(std::shared_ptr<QuitCheckingEngine> engine)
        : m_engine(std::move(engine))
    {
    }
    void askToQuit(const std::optional<std::string>& applicationID,
                   const std::vector<ProcessTarget>& targets) const override
    {
        // Held while end() takes the engine's lock. The order is always quitter first, then
        // engine; the engine never calls back into the quitter, so the two cannot deadlock.
        std::lock_guard lock(m_lock);
        // A request without an id is recorded too, so the list has one entry for each call.
        m_asked.push_back(applicationID.value_or("(none)"));
        for (const auto& target : targets) {
            m_pids.push_back(target.pid);
            // The process is gone before askToQuit() returns, so the first check afterwards
            // already finds it ended.
            m_engine->end(target.pid);
        }
    }
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_lock);
        return m_asked;
    }
    std::vector<std::int32_t> pids() const
    {
        std::lock_guard lock(m_lock);
        return m_pids;
    }

private:
    std::shared_ptr<QuitCheckingEngine> m_engine;
    // askToQuit() is const in the interface but has to record what it was asked, so the lock and
    // both records are mutable.
    mutable std::mutex m_lock;
    mutable std::vector<std::string> m_asked;
    mutable std::vector<std::int32_t> m_pids;
};

} // namespace

// The applications page quits an application through the quitter the environment hands it,
// by the application's id, and sends no signal when the application closes on being asked.
TEST(ScanSectionPageModel, QuitsGoThroughTheQuitterTheEnvironmentHands)
{
    auto engine = std::make_shared<QuitCheckingEngine>();
    auto quitter = std::make_shared<ClosingQuitter>(engine);
    auto services = scriptedServices(engine);
    // Set before the environment is built from services, since the page gets its quitter through
    // that environment.
    services.quitter = quitter;
    AppEnvironment env(services);
    ScanSectionPageModel model(Section::applications, env, "Uninstall");
    auto gimp = foundItem("gimp", 300'000'000, ItemKind::application);
    // The quitter is expected to receive this file name without its folder and .desktop ending.
    // Set before the script copies the item, so the results and open() use the same path.
    gimp.path = "/usr/share/applications/org.gimp.GIMP.desktop";
    engine->script(Section::applications, [gimp](const auto&, auto) {
        return std::vector<ScanCategory>{foundCategory("apps", {gimp}, Section::applications)};
    });
    model.appeared();
    ASSERT_TRUE(spinUntil([&] {
        return !std::holds_alternative<SectionFindingsModel::Scanning>(model.scan().phase());
    }));
    engine->open(gimp.path, {41, 42});
    model.applicationsLaunchedOrQuit();
    // The page has to know the application is running before it is asked to quit it, and that read
    // finishes on a worker.
    ASSERT_TRUE(spinUntil([&] { return model.runningApps().isRunning(gimp); }));

    model.quit(gimp);
    // The quit ends asynchronously too; the note appearing is the sign that it is over and the
    // records can be checked.
    ASSERT_TRUE(spinUntil([&] { return model.runningApps().note().has_value(); }));
    EXPECT_EQ(quitter->asked(), std::vector<std::string>{"org.gimp.GIMP"});
    // Both processes of the application are named in the one request, not only the first.
    EXPECT_EQ(quitter->pids(), (std::vector<std::int32_t>{41, 42}));
    EXPECT_TRUE(engine->signalled().empty()) << "asked politely, never signalled";
    EXPECT_EQ(model.runningApps().noteTone(), RunningAppsModel::NoteTone::done);
    // Hiding the page ends the watching that appeared() began.
    model.disappeared();
}
