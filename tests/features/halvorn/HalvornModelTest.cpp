#include "features/halvorn/HalvornModel.h"

#include "core/account/AuthService.h"

#include "core/access/SystemAccessProvider.h"
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/TrashMeasuring.h"
#include "core/insights/DeviceHealthSnapshotCache.h"
#include "core/insights/DeviceHealthSummaryTemplate.h"
#include "core/insights/HealthSnapshotStore.h"
#include "core/protection/ProtectionWatching.h"
#include "core/scan/StartupItemCount.h"
#include "core/text/ByteCountFormatting.h"
#include "features/halvorn/HalvornFixtures.h"
#include "features/insights/AssistantGrounding.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/ScanRunModel.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"
#include "shell/TrashCategory.h"
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/sheets/SheetDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QThreadPool>

#include <mutex>
#include <stdexcept>

#include <QCoroTask>

#include <thread>

using namespace varnelle;
using namespace varnelle::test;

namespace {

ScanItem item(std::string id, ItemKind kind, std::int64_t bytes, bool removable = true,
              bool selected = true)
{
    return halvornItem(std::move(id), kind, bytes, removable, selected);
}

// The application's own login entry, as the login items scan lists it: removable only while it
// opens at login.
ScanItem ownLogin(bool opensAtLogin)
{
    ScanItem own = item("login:own", ItemKind::loginItem, 0, opensAtLogin, false);
    own.path = std::string(kOwnLoginItemPath);
    return own;
}

ScanCategory category(std::string id, Section section, std::vector<ScanItem> items)
{
    return halvornCategory(std::move(id), section, std::move(items));
}

// An engine whose score can be told to fail.
class HalvornEngine : public ShellEngine {
public:
    HealthScore computeHealthScore(std::stop_token) override
    {
        ++scores;
        while (holdScore)
            std::this_thread::yield();
        if (scoreFails)
            throw std::runtime_error("disk unreadable");
        return HealthScore(QUuid::createUuid(), value, std::nullopt, {});
    }
    std::atomic<int> value{80};
    std::atomic<bool> scoreFails{false};
    std::atomic<int> scores{0};
    // Keeps the score being read, as a slow disk does, until let go.
    std::atomic<bool> holdScore{false};
};

struct Fixture : ::testing::Test {
    std::shared_ptr<HalvornEngine> engine = std::make_shared<HalvornEngine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    AppEnvironment env{scriptedServices(engine, store)};
    HalvornModel model{env};

    // A home with one safe cache, one large file to review, a threat, a startup item and an
    // installed application.
    void scriptTypicalHome()
    {
        engine->script(Section::cleanup, [](auto&, auto) {
            return std::vector{
                category("caches", Section::cleanup,
                         {item("cache", ItemKind::cache, 4'000'000),
                          item("big", ItemKind::largeFile, 9'000'000, true, false)})};
        });
        engine->script(Section::protection, [](auto&, auto) {
            return std::vector{
                category("threats", Section::protection, {item("bad", ItemKind::threat, 1'000)})};
        });
        engine->script(Section::performance, [](auto&, auto) {
            return std::vector{category("startup", Section::performance,
                                        {item("agent", ItemKind::loginItem, 10, false)})};
        });
        engine->script(Section::applications, [](auto&, auto) {
            return std::vector{category("apps", Section::applications,
                                        {item("app", ItemKind::application, 50'000'000)})};
        });
    }

    void scanToEnd(std::optional<ScanDepth> depth = ScanDepth::regular)
    {
        model.startGuidedScan(depth);
        ASSERT_TRUE(spinUntil([&] { return !model.isAnalyzing(); }));
    }

    // Stops the run and waits until its stop has been recorded, so no record outlives the test.
    void stopRun()
    {
        bool recorded = false;
        QObject::connect(&env.scanRun(), &ScanRunModel::stopRecorded, &env.scanRun(),
                         [&recorded] { recorded = true; });
        env.scanRun().stop();
        ASSERT_TRUE(
            spinUntil([&] { return recorded && !model.isAnalyzing() && !model.isCleaning(); }));
    }

    std::vector<ActivityEvent> eventsOf(ActivityType type)
    {
        std::vector<ActivityEvent> out;
        for (const auto& e : store->events())
            if (e.type == type)
                out.push_back(e);
        return out;
    }

    const ScanResultTile& tile(Section section)
    {
        return *std::ranges::find(model.tiles(), section, &ScanResultTile::section);
    }
};

// An account service with nobody signed in.
class SignedOutAuth : public AuthService {
public:
    std::optional<AuthUser> currentUser() const override { return std::nullopt; }
    AuthUser signInWithGoogle(std::stop_token) override { throw CancellationError(); }
    AuthUser signInWithApple(std::stop_token) override { throw CancellationError(); }
    AuthUser signIn(const std::string&, const std::string&, std::stop_token) override
    {
        throw CancellationError();
    }
    AuthUser registerAccount(const std::string&, const std::string&, std::stop_token) override
    {
        throw CancellationError();
    }
    void signOut() override {}
    void deleteAccount(std::stop_token) override {}
};

// The history is kept in the account: signed out, an empty history asks for sign-in instead
// of saying nothing has happened.
TEST(HalvornHistoryTest, AnEmptyHistoryAsksForSignInOnlyWhenSignInIsWhatIsMissing)
{
    auto withAuth = scriptedServices();
    withAuth.authService = std::make_shared<SignedOutAuth>();
    AppEnvironment signedOut{withAuth};
    EXPECT_TRUE(HalvornModel(signedOut).historyNeedsSignIn());

    AppEnvironment noAccounts{scriptedServices()};
    EXPECT_FALSE(HalvornModel(noAccounts).historyNeedsSignIn());
}

// --- Tiles -----------------------------------------------------------------------------------

TEST(HalvornTilesTest, FinalFiguresPerSection)
{
    struct Case {
        Section section;
        std::vector<ScanCategory> categories;
        std::string value;
        std::string caption;
        bool actionable;
        bool review;
    };
    std::vector<ScanItem> protection{item("t1", ItemKind::threat, 1),
                                     item("t2", ItemKind::threat, 1)};
    std::vector<ScanItem> fixedOnly;
    for (int i = 0; i < 5; ++i)
        fixedOnly.push_back(item("f" + std::to_string(i), ItemKind::threat, 1, false));
    auto mixed = protection;
    mixed.insert(mixed.end(), fixedOnly.begin(), fixedOnly.end());
    auto photos = category("photos", Section::clutter, {});
    photos.notScannedReason = "no access";
    auto partlyMeasured = item("space:/home/p/Halvorn", ItemKind::other, 1'930'000'000, false);
    partlyMeasured.isLowerBound = true;
    const Case cases[] = {
        {Section::protection,
         {category("p", Section::protection, mixed)},
         "2",
         "items to resolve",
         true,
         true},
        // Said as the section's verdict says it: warning signs that cannot be removed here,
        // and stock autostarts listed only to be recognised.
        {Section::protection,
         {category("p", Section::protection, fixedOnly)},
         "5",
         "startup items look suspicious",
         false,
         true},
        {Section::protection,
         {category("p", Section::protection,
                   {item("r1", ItemKind::loginItem, 0, false),
                    item("r2", ItemKind::loginItem, 0, false),
                    item("r3", ItemKind::other, 0, false)})},
         "Clear",
         "Nothing suspicious · 3 to recognise",
         false,
         true},
        {Section::protection, {}, "Clear", "No security problems found", false, false},
        {Section::clutter,
         {photos},
         "Not scanned",
         "Photos access is needed to check photos",
         false,
         true},
        {Section::duskmap, {}, "Nothing", "Nothing to map", false, false},
        {Section::duskmap,
         {category("duskmap:/home/p", Section::duskmap, {partlyMeasured})},
         "at least 1.93\u00A0GB",
         "measured here",
         false,
         true},
        {Section::performance,
         {category("s", Section::performance, {item("a", ItemKind::loginItem, 1, false)})},
         "1",
         "startup item to review",
         false,
         true},
        // The application's own entry counts only while it opens at login (then it can be
        // turned off), so the tile counts what the Protection tile counts.
        {Section::performance,
         {category("s", Section::performance,
                   {ownLogin(false), item("a", ItemKind::loginItem, 1, false)})},
         "1",
         "startup item to review",
         false,
         true},
        {Section::performance,
         {category("s", Section::performance,
                   {ownLogin(true), item("a", ItemKind::loginItem, 1, false)})},
         "2",
         "startup items to review",
         false,
         true},
        {Section::performance,
         {category("s", Section::performance, {ownLogin(false)})},
         "Clear",
         "Nothing to review",
         false,
         false},
        {Section::applications, {}, "None", "No apps found", false, false},
    };
    for (const auto& c : cases) {
        auto tiles =
            HalvornTiles::seed({c.section}, ScanDepth::extensive, [](Section) { return true; });
        HalvornTiles::updateFinal(tiles, c.section, c.categories, true);
        const auto& t = *std::ranges::find(tiles, c.section, &ScanResultTile::section);
        SCOPED_TRACE(std::string(title(c.section)) + " " + c.caption);
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.isActionable, c.actionable);
        EXPECT_EQ(t.hasReview, c.review);
        EXPECT_TRUE(t.isComplete);
    }
}

TEST(HalvornTilesTest, LiveFiguresCountItemsUntilBytesArrive)
{
    auto tiles = HalvornTiles::seed({Section::cleanup, Section::performance}, ScanDepth::quick,
                                    [](Section) { return true; });
    std::map<std::string, LiveCategory> live{{"c", {Section::cleanup, 3, 0}},
                                             {"s", {Section::performance, 1, 0}}};
    HalvornTiles::applyLiveTotals(tiles, Section::cleanup, live);
    HalvornTiles::applyLiveTotals(tiles, Section::performance, live);
    EXPECT_EQ(tiles[0].value, "3");
    EXPECT_EQ(tiles[0].caption, "items found");
    EXPECT_EQ(tiles[2].caption, "startup item found");
    live["s"].itemCount = 2;
    HalvornTiles::applyLiveTotals(tiles, Section::performance, live);
    EXPECT_EQ(tiles[2].caption, "startup items found");
    live["c"].bytes = 2'000'000;
    HalvornTiles::applyLiveTotals(tiles, Section::cleanup, live);
    EXPECT_EQ(tiles[0].value, formattedBytes(2'000'000));
    EXPECT_EQ(tiles[0].caption, "found so far");
    // A section the depth leaves out still has its tile, skipped.
    EXPECT_TRUE(tiles[5].isSkipped);
    EXPECT_EQ(tiles[5].caption, "Not included in a quick scan");
}

// The running total beside the scanning stage holds the figure still growing in its centre:
// one finished cleanup and a clutter scan under way read as their sum, counted here from the
// items and live totals handed over. A map's measure frees nothing and adds nothing.
TEST(HalvornTilesTest, TheRunningTotalHoldsTheLiveFigureBesideIt)
{
    auto tiles = HalvornTiles::seed({Section::cleanup, Section::clutter, Section::duskmap},
                                    ScanDepth::extensive, [](Section) { return true; });
    const std::vector<ScanItem> cleaned{item("a", ItemKind::cache, 300'000'000),
                                        item("b", ItemKind::log, 180'700'000)};
    HalvornTiles::updateFinal(tiles, Section::cleanup,
                              {category("caches", Section::cleanup, cleaned)}, true);
    std::int64_t finished = 0;
    for (const auto& i : cleaned)
        finished += i.bytes;
    EXPECT_EQ(HalvornTiles::foundSoFarBytes(tiles), finished);

    std::map<std::string, LiveCategory> live{{"dupes", {Section::clutter, 4, 200'000'000}},
                                             {"large", {Section::clutter, 1, 50'000'000}},
                                             {"map", {Section::duskmap, 9, 9'000'000'000}}};
    HalvornTiles::applyLiveTotals(tiles, Section::clutter, live);
    HalvornTiles::applyLiveTotals(tiles, Section::duskmap, live);
    const auto& clutter = *std::ranges::find(tiles, Section::clutter, &ScanResultTile::section);
    EXPECT_EQ(clutter.value, formattedBytes(250'000'000));
    EXPECT_EQ(HalvornTiles::foundSoFarBytes(tiles), finished + 250'000'000);

    // A live figure that falls back to counting items adds no bytes; a stopped scan drops what
    // was only growing.
    live["dupes"].bytes = live["large"].bytes = 0;
    HalvornTiles::applyLiveTotals(tiles, Section::clutter, live);
    EXPECT_EQ(HalvornTiles::foundSoFarBytes(tiles), finished);
    live["dupes"].bytes = 10;
    HalvornTiles::applyLiveTotals(tiles, Section::clutter, live);
    HalvornTiles::markIncomplete(tiles);
    EXPECT_EQ(HalvornTiles::foundSoFarBytes(tiles), finished);
}

// A scan stopped before a section was reached: its tile says it stopped, not that it waits;
// a skipped or failed tile keeps what it says.
TEST(HalvornTilesTest, ATileAStoppedScanNeverReachedSaysItStopped)
{
    auto tiles = HalvornTiles::seed({Section::cleanup, Section::protection, Section::duskmap},
                                    ScanDepth::quick, [](Section) { return true; });
    HalvornTiles::markFailed(tiles, Section::protection, "The check could not read your files.");
    HalvornTiles::markIncomplete(tiles);
    for (const auto& tile : tiles) {
        SCOPED_TRACE(std::string(title(tile.section)));
        if (tile.isSkipped) {
            EXPECT_FALSE(tile.wasStopped);
        } else if (tile.failureNote) {
            EXPECT_EQ(tile.caption, "Waiting…");
            EXPECT_FALSE(tile.wasStopped);
        } else {
            EXPECT_EQ(tile.caption, "Scan stopped");
            EXPECT_EQ(tile.spokenSummary(false),
                      std::string(title(tile.section)) + ", not checked, the scan stopped");
        }
    }
    const auto map = std::ranges::find(tiles, Section::duskmap, &ScanResultTile::section);
    ASSERT_NE(map, tiles.end());
    EXPECT_TRUE(map->wasStopped);
}

TEST(HalvornTilesTest, FailedTileKeepsItsFigureAndSaysWhy)
{
    auto tiles =
        HalvornTiles::seed({Section::protection}, ScanDepth::quick, [](Section) { return true; });
    HalvornTiles::markFailed(tiles, Section::protection, "The check could not read your files.");
    const auto& t = tiles[1];
    EXPECT_EQ(t.value, "—");
    EXPECT_EQ(t.caption, "Waiting…");
    EXPECT_EQ(t.spokenSummary(false),
              "Protection, could not be checked. The check could not read your files.");
    // A section without a tile changes nothing.
    const auto before = tiles.size();
    HalvornTiles::updateFinal(tiles, Section::cloudCleanup, {}, true);
    EXPECT_EQ(tiles.size(), before);
}

// --- Guided scan -----------------------------------------------------------------------------

TEST_F(Fixture, FullScanOffersTheSafeCleanAndRecordsOnce)
{
    scriptTypicalHome();
    scanToEnd();
    auto& run = env.scanRun();
    EXPECT_EQ(run.phase().kind(), RunPhase::Kind::ready);
    EXPECT_EQ(model.stage(), HalvornModel::Stage::results);
    EXPECT_EQ(run.readyDetail()->toStdString(),
              "Clean safe items — moves " + formattedBytes(4'000'000) + " to the Trash");
    // Installed applications are not findings: only the large file and the threat are.
    EXPECT_EQ(model.reviewItems().size(), 2U);
    EXPECT_EQ(model.safeItems().size(), 1U);
    ASSERT_TRUE(spinUntil([&] { return eventsOf(ActivityType::scan).size() == 1; }));
    const auto scan = eventsOf(ActivityType::scan).front();
    // Counted over cleanup, protection and clutter: 13 001 000 bytes, 3 removable items.
    EXPECT_EQ(scan.summary, "Full scan found " + formattedBytes(13'001'000) + " across 3 items");
    EXPECT_EQ(tile(Section::applications).value, "1");
    EXPECT_TRUE(tile(Section::clutter).isComplete);
    EXPECT_TRUE(tile(Section::duskmap).isSkipped);
    ASSERT_TRUE(model.score());
    EXPECT_EQ(model.score()->value, 80);
    EXPECT_NE(model.summaryText().find("13"), std::string::npos);
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(Fixture, TheCountReachesTheTotalOnlyWithTheResults)
{
    scriptTypicalHome();
    engine->holdScore = true;
    auto& run = env.scanRun();
    model.startGuidedScan(ScanDepth::regular);
    // Every section has finished; the score is still being read under the last tile.
    ASSERT_TRUE(spinUntil([&] { return engine->scores.load() >= 1; }));
    ASSERT_EQ(run.phase().kind(), RunPhase::Kind::scanning);
    EXPECT_GE(run.totalSectionCount(), 2);
    EXPECT_EQ(run.completedSectionCount(), run.totalSectionCount() - 1);
    engine->holdScore = false;
    ASSERT_TRUE(spinUntil([&] { return !model.isAnalyzing(); }));
    EXPECT_EQ(run.phase().kind(), RunPhase::Kind::ready);
    EXPECT_EQ(run.completedSectionCount(), run.totalSectionCount());
}

// When the scan's reader ends, the events it posted are delivered to the run alone: a call
// queued anywhere else in the application waits for the event loop, and never runs in the
// middle of the run's final step, where it would find the results half made.
TEST_F(Fixture, TheEndOfAScanDeliversOnlyItsOwnQueuedEvents)
{
    scriptTypicalHome();
    bool posted = false;
    // Whether the run's step had finished (its recommendations made) when the call ran; shared
    // with the call, which may outlive a failed test.
    auto stepWasDone = std::make_shared<std::optional<bool>>();
    const auto hook = QObject::connect(&model, &HalvornModel::changed, &model, [&] {
        if (posted || !std::ranges::any_of(model.tiles(), &ScanResultTile::isComplete))
            return;
        posted = true;
        // Once the reader has ended, its completion is queued ahead of the unrelated call.
        ASSERT_TRUE(workerPool().waitForDone(60'000));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [stepWasDone, watched = QPointer<HalvornModel>(&model)] {
                if (watched)
                    *stepWasDone = watched->hasScanned();
            },
            Qt::QueuedConnection);
    });
    scanToEnd();
    const bool ran = spinUntil([&] { return stepWasDone->has_value(); });
    QObject::disconnect(hook);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(**stepWasDone);
}

TEST_F(Fixture, EmptyHomeEndsDoneWithZeroItemsRecorded)
{
    scanToEnd(ScanDepth::quick);
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::done);
    ASSERT_TRUE(spinUntil([&] { return eventsOf(ActivityType::scan).size() == 1; }));
    EXPECT_EQ(eventsOf(ActivityType::scan).front().summary,
              "Full scan found " + formattedBytes(0) + " across 0 items");
}

TEST_F(Fixture, FailedSectionsAreListedAndOutliveTheScoreRefresh)
{
    engine->script(Section::protection, [](auto&, auto) -> std::vector<ScanCategory> {
        throw std::runtime_error("denied");
    });
    engine->script(Section::performance, [](auto&, auto) -> std::vector<ScanCategory> {
        throw std::runtime_error("denied");
    });
    scanToEnd(ScanDepth::quick);
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(*model.errorMessage(), "Varnelle couldn't finish these checks: Protection, "
                                     "Performance. Each one says why on its own tile.");
    EXPECT_TRUE(tile(Section::protection).failureNote);
    EXPECT_FALSE(model.scoreError());
    EXPECT_GE(engine->scores.load(), 1);

    EXPECT_EQ(HalvornModel::failureBanner({{Section::cleanup, "Only this."}}), "Only this.");
    EXPECT_EQ(HalvornModel::failureBanner({}), std::nullopt);
}

TEST_F(Fixture, StoppedScanShowsPartialTilesAndIsRecordedOnce)
{
    scriptTypicalHome();
    engine->script(Section::protection,
                   [](auto&, std::stop_token stop) -> std::vector<ScanCategory> {
                       waitForStop(stop);
                       return {};
                   });
    model.startGuidedScan(ScanDepth::quick);
    auto& run = env.scanRun();
    ASSERT_TRUE(spinUntil([&] { return tile(Section::cleanup).isComplete; }));
    stopRun();
    EXPECT_EQ(run.phase().kind(), RunPhase::Kind::idle);
    EXPECT_TRUE(model.hasResults());
    EXPECT_TRUE(model.scanEndedIncomplete());
    EXPECT_EQ(model.stage(), HalvornModel::Stage::results);
    QCoreApplication::processEvents();
    EXPECT_EQ(eventsOf(ActivityType::scan).size(), 1U);
    EXPECT_NE(eventsOf(ActivityType::scan).front().summary.find("Scan stopped"), std::string::npos);
}

TEST_F(Fixture, StopBeforeAnyFigureReturnsToPreScan)
{
    engine->script(Section::cleanup, [](auto&, std::stop_token stop) -> std::vector<ScanCategory> {
        waitForStop(stop);
        return {};
    });
    model.startGuidedScan(ScanDepth::quick);
    auto& run = env.scanRun();
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }));
    stopRun();
    EXPECT_EQ(run.phase().kind(), RunPhase::Kind::idle);
    EXPECT_FALSE(model.hasResults());
    EXPECT_FALSE(model.scanEndedIncomplete());
    EXPECT_EQ(model.stage(), HalvornModel::Stage::preScan);
}

TEST_F(Fixture, CancellationNotFromTheStopNeverStrandsTheRun)
{
    scriptTypicalHome();
    engine->script(Section::protection,
                   [](auto&, auto) -> std::vector<ScanCategory> { throw CancellationError(); });
    scanToEnd(ScanDepth::quick);
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::idle);
    EXPECT_TRUE(model.hasResults());
    EXPECT_EQ(model.stage(), HalvornModel::Stage::results);
    // The page can scan again: the second run reaches the engine and ends as the first did.
    // Its phase is not looked at in between: a scripted scan can run to its end before the
    // start returns, when the worker finishes before the page waits for it.
    const auto scansBefore = engine->scanned().size();
    scanToEnd(ScanDepth::quick);
    EXPECT_GT(engine->scanned().size(), scansBefore);
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::idle);
    EXPECT_TRUE(model.hasResults());
    EXPECT_EQ(model.stage(), HalvornModel::Stage::results);
}

TEST_F(Fixture, RetryWhileScanningStartsNothingAndRequestsAreDropped)
{
    engine->script(Section::cleanup, [](auto&, std::stop_token stop) -> std::vector<ScanCategory> {
        waitForStop(stop);
        return {};
    });
    model.startGuidedScan(ScanDepth::quick);
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }));
    model.startGuidedScan(ScanDepth::quick);
    env.scanRun().requestFullScan();
    model.consumeFullScanRequest();
    EXPECT_FALSE(env.scanRun().pendingFullScanRequest());
    EXPECT_EQ(model.actionMessage(), "A Halvorn scan is already running.")
        << "the command says why it started nothing";
    stopRun();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->scanned(), std::vector<Section>{Section::cleanup});
}

// The menu's scan command, given with results on screen, scans afresh instead of doing nothing.
TEST_F(Fixture, TheScanCommandWithResultsOnScreenScansAgain)
{
    scriptTypicalHome();
    scanToEnd();
    ASSERT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::ready);
    const auto scansBefore = engine->scanned().size();
    env.scanRun().requestFullScan();
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() > scansBefore; }));
    EXPECT_FALSE(env.scanRun().pendingFullScanRequest());
    EXPECT_FALSE(model.actionMessage());
    ASSERT_TRUE(spinUntil([&] {
        return !model.isAnalyzing() && env.scanRun().phase().kind() == RunPhase::Kind::ready;
    }));
    EXPECT_TRUE(model.hasResults());
}

// --- Orb, include toggle ---------------------------------------------------------------------

TEST_F(Fixture, ExcludedSectionsLeaveThePlanAndTheCaption)
{
    scriptTypicalHome();
    scanToEnd();
    model.setIncluded(Section::cleanup, false);
    EXPECT_TRUE(model.safeItems().empty());
    EXPECT_EQ(env.scanRun().readyDetail()->toStdString(),
              "Nothing to auto-clean — 1 finding to review");
    // With nothing safe left, the orb ends the run rather than opening an empty review.
    model.activateOrb();
    EXPECT_FALSE(model.safeCleanReview());
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::done);
    model.activateOrb();
    EXPECT_EQ(model.stage(), HalvornModel::Stage::preScan);
    EXPECT_TRUE(model.score());
}

// --- One score -------------------------------------------------------------------------------

namespace {

// An engine whose measurements are kept and announced, as the background watch does.
class WatchedHalvornEngine : public HalvornEngine, public ProtectionWatching {
public:
    bool isProtectionWatchEnabled() const override { return false; }
    void setProtectionWatchEnabled(bool) override {}
    std::optional<MeasuredScore> lastMeasuredScore() const override { return last; }
    void publish(const HealthScore& score) override
    {
        last = MeasuredScore::from(score);
        AppNotificationCenter::defaultCenter().post(
            AppNotificationName::varnelleProtectionWatchDidMeasure);
    }
    bool notificationsAuthorized() override { return true; }
    std::optional<MeasuredScore> last;
};

} // namespace

// The score the menu bar's check measures is the one the overview shows and the assistant
// reads, before any scan as after one.
TEST(HalvornScore, AScoreMeasuredElsewhereIsTheOneThePageShowsAndTheAssistantReads)
{
    auto engine = std::make_shared<WatchedHalvornEngine>();
    AppEnvironment env{scriptedServices(engine, std::make_shared<RecordingStore>())};
    HalvornModel model{env};
    auto visit = model.appear();
    ASSERT_TRUE(spinUntil([&] { return env.healthSnapshotCache().snapshot().has_value(); }));
    ASSERT_TRUE(model.score());
    EXPECT_EQ(model.score()->value, 80);
    EXPECT_FALSE(model.hasScanned());
    ASSERT_TRUE(engine->last);
    EXPECT_EQ(engine->last->value, 80) << "the page's score is the one the menu bar shows";

    // A check from the menu bar measures 55: it lands here and in what the assistant reads.
    engine->publish(HealthScore(QUuid::createUuid(), 55, std::nullopt,
                                std::chrono::system_clock::now() + std::chrono::seconds(1)));
    ASSERT_TRUE(model.score());
    EXPECT_EQ(model.score()->value, 55);
    EXPECT_EQ(env.healthSnapshotCache().snapshot()->healthScore, 55);
    EXPECT_EQ(env.healthSnapshotCache().snapshot()->healthStatus, model.score()->status);
}

// --- Safe clean ------------------------------------------------------------------------------

TEST_F(Fixture, SafeCleanMovesTheReviewedItemsAndEndsDone)
{
    scriptTypicalHome();
    std::vector<std::string> cleaned;
    engine->cleanScript = [&](const std::vector<ScanItem>& items, std::stop_token) {
        CleanupResult r;
        std::vector<std::string> ids;
        for (const auto& i : items)
            ids.push_back(i.id), r.reclaimedBytes += i.bytes;
        cleaned = ids;
        r.removedItemCount = static_cast<std::int64_t>(ids.size());
        r.removedItemIDs = ids;
        r.movedToTrash = true;
        return r;
    };
    scanToEnd();
    ASSERT_TRUE(env.healthSnapshotCache().snapshot());
    const auto before = *env.healthSnapshotCache().snapshot();
    model.activateOrb();
    ASSERT_TRUE(model.safeCleanReview());
    model.confirmSafeClean(*model.safeCleanReview());
    ASSERT_TRUE(spinUntil(
        [&] { return !model.isCleaning() && eventsOf(ActivityType::cleanup).size() == 1; }));
    EXPECT_EQ(cleaned, std::vector<std::string>{"cache"});
    // The summary speaks of what is left, not of what the scan found before the clean.
    ASSERT_TRUE(env.healthSnapshotCache().snapshot());
    EXPECT_EQ(env.healthSnapshotCache().snapshot()->reclaimableBytes,
              before.reclaimableBytes - 4'000'000);
    EXPECT_EQ(env.healthSnapshotCache().snapshot()->reclaimableItemCount,
              before.reclaimableItemCount - 1);
    // Nothing safe is left, so the run is done; the large file stays for its own review.
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::done);
    EXPECT_EQ(env.scanRun().lastReclaimedBytes(), 4'000'000);
    EXPECT_EQ(tile(Section::cleanup).value, formattedBytes(9'000'000));
    // A section that had nothing to clean is not reported as cleaned.
    EXPECT_EQ(tile(Section::clutter).value, "Nothing");
    EXPECT_EQ(tile(Section::clutter).caption, "No duplicates found");
    ASSERT_TRUE(model.actionMessage());
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(Fixture, ACleanThatWorkedEndsDoneThoughTheScanCouldNotCheckASection)
{
    scriptTypicalHome();
    engine->script(Section::protection, [](auto&, auto) -> std::vector<ScanCategory> {
        throw std::runtime_error("denied");
    });
    engine->cleanScript = [](const std::vector<ScanItem>& items, std::stop_token) {
        CleanupResult r;
        std::vector<std::string> ids;
        for (const auto& i : items) {
            ids.push_back(i.id);
            r.reclaimedBytes += i.bytes;
        }
        r.removedItemCount = static_cast<std::int64_t>(ids.size());
        r.removedItemIDs = ids;
        r.movedToTrash = true;
        return r;
    };
    scanToEnd();
    ASSERT_TRUE(model.errorMessage()); // the section the scan could not check
    model.activateOrb();
    ASSERT_TRUE(model.safeCleanReview());
    model.confirmSafeClean(*model.safeCleanReview());
    ASSERT_TRUE(spinUntil(
        [&] { return !model.isCleaning() && eventsOf(ActivityType::cleanup).size() == 1; }));
    EXPECT_TRUE(model.safeItems().empty());
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::done);
}

TEST_F(Fixture, FailedCleanStaysReportedAfterTheScoreRefresh)
{
    scriptTypicalHome();
    scanToEnd();
    struct Case {
        std::function<CleanupResult(const std::vector<ScanItem>&, std::stop_token)> clean;
        std::string mustContain;
    };
    const Case cases[] = {
        {[](auto&, auto) -> CleanupResult {
             CleanupResult r;
             r.errors = {"cache is in use"};
             return r;
         },
         "in use right now"},
        {[](auto&, auto) -> CleanupResult { throw std::runtime_error("trash unavailable"); },
         "finish that clean-up"},
    };
    for (const auto& c : cases) {
        engine->cleanScript = c.clean;
        const int scoresBefore = engine->scores.load();
        model.activateOrb();
        ASSERT_TRUE(model.safeCleanReview());
        model.confirmSafeClean(*model.safeCleanReview());
        ASSERT_TRUE(spinUntil([&] { return !model.isCleaning(); }));
        EXPECT_GT(engine->scores.load(), scoresBefore);
        ASSERT_TRUE(model.errorMessage()) << c.mustContain;
        EXPECT_NE(QString::fromStdString(*model.errorMessage())
                      .indexOf(QString::fromStdString(c.mustContain), 0, Qt::CaseInsensitive),
                  -1)
            << *model.errorMessage();
        EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::ready);
        // Nothing was lost from the plan.
        EXPECT_EQ(model.safeItems().size(), 1U);
    }
}

TEST_F(Fixture, StoppedCleanIsRecordedOnce)
{
    scriptTypicalHome();
    engine->cleanScript = [](const std::vector<ScanItem>&, std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, stop, [] { return false; });
        CleanupResult r;
        r.cancelled = true;
        return r;
    };
    scanToEnd();
    model.activateOrb();
    model.confirmSafeClean(*model.safeCleanReview());
    ASSERT_TRUE(spinUntil([&] { return env.scanRun().phase().kind() == RunPhase::Kind::running; }));
    stopRun();
    QCoreApplication::processEvents();
    EXPECT_EQ(eventsOf(ActivityType::cleanup).size(), 1U);
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::idle);
}

// --- Score, history, summary -----------------------------------------------------------------

TEST_F(Fixture, AppearRefreshesAndScoreErrorStaysApart)
{
    store->record(
        ActivityRecording::event(ActivityType::scan, Section::halvorn, "earlier", 0, 0, "Test Mac"),
        {});
    auto appeared = model.appear();
    ASSERT_TRUE(spinUntil([&] { return appeared.isReady(); }));
    ASSERT_TRUE(model.score());
    EXPECT_EQ(model.lastEvents().size(), 1U);
    EXPECT_NE(model.summaryText().find("80"), std::string::npos);
    // The computed score is kept in the window's score history.
    ASSERT_EQ(env.healthHistory().snapshots().size(), 1U);
    EXPECT_EQ(env.healthHistory().snapshots()[0].value, 80);

    engine->scoreFails = true;
    auto refreshed = model.refreshScore();
    ASSERT_TRUE(spinUntil([&] { return refreshed.isReady(); }));
    ASSERT_TRUE(model.scoreError());
    EXPECT_NE(model.scoreError()->find("health score"), std::string::npos);
    EXPECT_EQ(model.score()->value, 80); // the previous score stays
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(env.healthHistory().snapshots().size(), 1U); // a failure records nothing
}

} // namespace

// --- Recommendations and the snapshot behind the summary ---------------------------------------

namespace {

TEST_F(Fixture, CompleteScanRanksRecommendationsAndAStopKeepsThem)
{
    EXPECT_FALSE(model.hasScanned());
    // Before any scan the summary is the template's reading of a bare snapshot.
    const auto bare = model.currentHealthSnapshot();
    EXPECT_FALSE(bare.hasScanned);
    EXPECT_FALSE(bare.healthScore);
    EXPECT_EQ(model.summaryText(), DeviceHealthSummaryTemplate::summary(bare));

    // A large removable cache is worth a recommendation.
    engine->script(Section::cleanup, [](auto&, auto) {
        return std::vector{
            category("caches", Section::cleanup, {item("cache", ItemKind::cache, 3'000'000'000)})};
    });
    scanToEnd(ScanDepth::quick);
    EXPECT_TRUE(model.hasScanned());
    ASSERT_FALSE(model.recommendations().empty());
    const auto ranked = model.recommendations();
    const auto snapshot = model.currentHealthSnapshot();
    EXPECT_TRUE(snapshot.hasScanned);
    EXPECT_EQ(snapshot.reclaimableBytes, 3'000'000'000);
    EXPECT_EQ(snapshot.reclaimableItemCount, 1);
    EXPECT_EQ(snapshot.healthScore, 80);
    ASSERT_EQ(snapshot.recommendations.size(), ranked.size());
    EXPECT_EQ(snapshot.recommendations[0].title, ranked[0].title);
    EXPECT_EQ(model.summaryText(), DeviceHealthSummaryTemplate::summary(snapshot));
    EXPECT_FALSE(model.summaryIsFromModel());
    // Published for the other pages, and the score kept in the history.
    EXPECT_EQ(env.healthSnapshotCache().snapshot(), snapshot);
    EXPECT_EQ(env.healthSnapshotCache().recommendations(), ranked);
    EXPECT_EQ(env.healthHistory().snapshots().size(), 1U);

    // A stopped scan leaves the ranked list as it was.
    model.startOver();
    std::atomic<bool> release{false};
    engine->script(Section::cleanup, [&release](auto&, std::stop_token stop) {
        while (!release && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::vector<ScanCategory>{};
    });
    model.startGuidedScan(ScanDepth::quick);
    ASSERT_TRUE(spinUntil([&] { return env.scanRun().activeSection() == Section::cleanup; }));
    stopRun();
    EXPECT_EQ(model.recommendations(), ranked);
}

TEST_F(Fixture, TheLocalModelsSummaryReplacesTheTemplateOnlyForTheLatestFacts)
{
    // A model that fails leaves the template's summary.
    model.setSummarizer([](const DeviceHealthSnapshot&, std::stop_token) -> std::string {
        throw std::runtime_error("no server");
    });
    scanToEnd(ScanDepth::quick);
    workerPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(model.summaryIsFromModel());
    EXPECT_EQ(model.summaryText(),
              DeviceHealthSummaryTemplate::summary(model.currentHealthSnapshot()));

    // A working one: its text for the facts it was given, and only the newest answer counts.
    std::atomic<int> asked{0};
    model.setSummarizer([&asked](const DeviceHealthSnapshot& snapshot, std::stop_token) {
        return "Summary " + std::to_string(++asked) + " of a score of " +
               std::to_string(snapshot.healthScore.value_or(-1));
    });
    model.startOver();
    scanToEnd(ScanDepth::quick);
    ASSERT_TRUE(spinUntil([&] {
        workerPool().waitForDone();
        return model.summaryIsFromModel() &&
               model.summaryText() ==
                   "Summary " + std::to_string(asked.load()) + " of a score of 80";
    }));
}

TEST_F(Fixture, TheSummaryCardSpinsWhileTheModelWritesAndStopsWhateverItAnswers)
{
    // A writer held until the test lets it answer, first with a failure, then with a text.
    std::atomic<bool> release{false};
    std::atomic<bool> fail{true};
    model.setSummarizer([&](const DeviceHealthSnapshot&, std::stop_token stop) -> std::string {
        while (!release && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fail)
            throw std::runtime_error("no server");
        return "Written by the model";
    });
    EXPECT_FALSE(model.isGeneratingSummary());
    scanToEnd(ScanDepth::quick);
    EXPECT_TRUE(model.isGeneratingSummary());
    EXPECT_FALSE(model.summaryIsFromModel());

    release = true;
    ASSERT_TRUE(spinUntil([&] { return !model.isGeneratingSummary(); }));
    EXPECT_FALSE(model.summaryIsFromModel()); // the failure leaves the template, not a spinner

    release = false;
    fail = false;
    engine->value = 61; // new facts: asked again
    auto appeared = model.appear();
    ASSERT_TRUE(spinUntil([&] { return appeared.isReady(); }));
    EXPECT_TRUE(model.isGeneratingSummary());
    release = true;
    ASSERT_TRUE(spinUntil([&] { return !model.isGeneratingSummary(); }));
    EXPECT_TRUE(model.summaryIsFromModel());
    EXPECT_EQ(model.summaryText(), "Written by the model");
}

TEST_F(Fixture, TheLocalModelIsAskedAgainOnlyWhenTheScanOrScoreChanged)
{
    std::atomic<int> asked{0};
    model.setSummarizer([&asked](const DeviceHealthSnapshot& snapshot, std::stop_token) {
        return "Summary " + std::to_string(++asked) + " of a score of " +
               std::to_string(snapshot.healthScore.value_or(-1));
    });
    // Each page visit refreshes score, history and summary; the summary shown after it.
    const auto visit = [&] {
        auto appeared = model.appear();
        EXPECT_TRUE(spinUntil([&] { return appeared.isReady(); }));
        workerPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(model.summaryIsFromModel());
        return model.summaryText();
    };

    EXPECT_EQ(visit(), "Summary 1 of a score of 80");
    EXPECT_EQ(visit(), "Summary 1 of a score of 80"); // same facts: the answer stands
    EXPECT_EQ(asked, 1);

    engine->value = 64;
    EXPECT_EQ(visit(), "Summary 2 of a score of 64");

    engine->script(Section::cleanup, [](auto&, auto) {
        return std::vector{
            category("caches", Section::cleanup, {item("cache", ItemKind::cache, 3'000'000'000)})};
    });
    scanToEnd(ScanDepth::quick);
    ASSERT_TRUE(spinUntil([&] {
        workerPool().waitForDone();
        return asked == 3 && model.summaryIsFromModel();
    }));
    EXPECT_EQ(model.currentHealthSnapshot().reclaimableBytes, 3'000'000'000);
    // A visit after the scan speaks of the same figures the tiles still show: the answer
    // written for them stands.
    EXPECT_EQ(visit(), "Summary 3 of a score of 64");
    EXPECT_EQ(model.currentHealthSnapshot().reclaimableBytes, 3'000'000'000);
    ASSERT_TRUE(env.healthSnapshotCache().snapshot());
    EXPECT_EQ(env.healthSnapshotCache().snapshot()->reclaimableBytes, 3'000'000'000);
    EXPECT_EQ(env.healthSnapshotCache().snapshot()->reclaimableItemCount, 1);
    EXPECT_EQ(asked, 3);

    // A writer that never answers is not asked again for the same facts, and the template's
    // summary stays.
    std::atomic<int> failed{0};
    model.setSummarizer([&failed](const DeviceHealthSnapshot&, std::stop_token) -> std::string {
        ++failed;
        throw std::runtime_error("no server");
    });
    for (int i = 0; i < 2; ++i) {
        auto appeared = model.appear();
        ASSERT_TRUE(spinUntil([&] { return appeared.isReady(); }));
        workerPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(model.summaryIsFromModel());
        EXPECT_EQ(model.summaryText(),
                  DeviceHealthSummaryTemplate::summary(model.currentHealthSnapshot()));
    }
    EXPECT_EQ(failed, 1);
}

// An engine that measures the Trash again after a clean, as the machine's does.
class TrashMeasuringEngine : public HalvornEngine, public TrashMeasuring {
public:
    ScanCategory measureTrash(std::stop_token) override
    {
        std::lock_guard lock(mutex);
        ++measures;
        return trash;
    }
    void setTrash(std::vector<ScanItem> items)
    {
        std::lock_guard lock(mutex);
        trash.items = std::move(items);
    }
    std::mutex mutex;
    ScanCategory trash = category(std::string(TrashCategory::id), Section::cleanup, {});
    std::atomic<int> measures{0};
};

// What the assistant reads follows every clean as the tiles do: a clean on another page takes
// what it moved out of its figures and the tiles', though the Trash it went to is measured
// again and holds it now; emptying the Trash takes out what the Trash held at the scan too.
TEST(HalvornAssistantFiguresTest, ACleanAnywhereLowersWhatTheAssistantReadsByWhatItMoved)
{
    auto engine = std::make_shared<TrashMeasuringEngine>();
    AppEnvironment env{scriptedServices(engine, std::make_shared<RecordingStore>())};
    HalvornModel model{env};
    const ScanItem old = item("old.iso", ItemKind::trash, 30'000'000, true, false);
    const ScanItem cache = item("cache", ItemKind::cache, 4'000'000);
    const ScanItem big = item("big", ItemKind::largeFile, 9'000'000, true, false);
    engine->setTrash({old});
    engine->script(Section::cleanup, [&](auto&, auto) {
        return std::vector{category("caches", Section::cleanup, {cache, big}),
                           category(std::string(TrashCategory::id), Section::cleanup, {old})};
    });
    model.startGuidedScan(ScanDepth::quick);
    ASSERT_TRUE(spinUntil([&] { return !model.isAnalyzing(); }));

    const auto reads = [&env](std::int64_t bytes, std::int64_t count) {
        const auto grounding = AssistantGrounding::read(env.healthSnapshotCache());
        return grounding.snapshotJSON.find("\"reclaimableBytes\" : " + std::to_string(bytes) +
                                           ",\n") != std::string::npos &&
               grounding.snapshotJSON.find("\"reclaimableItemCount\" : " + std::to_string(count) +
                                           ",\n") != std::string::npos &&
               grounding.templateSummary.find(
                   formattedBytes(bytes) + " reclaimable across " + std::to_string(count) +
                   (count == 1 ? " item" : " items")) != std::string::npos;
    };
    ASSERT_TRUE(reads(43'000'000, 3))
        << AssistantGrounding::read(env.healthSnapshotCache()).snapshotJSON;

    // The cleanup page moved the cache into the Trash.
    ScanItem moved = item("Trash/files/cache", ItemKind::trash, 4'000'000, true, false);
    engine->setTrash({old, moved});
    CleanupResult result;
    result.removedItemIDs = {"cache"};
    result.removedItemCount = 1;
    result.reclaimedBytes = 4'000'000;
    result.movedToTrash = true;
    env.cleanNotices().announce(CleanedItems::from({cache}, result));
    // Settled once the Trash has been measured again and the measure has reached the page.
    const auto measured = [&](int count) {
        return spinUntil([&] {
            workerPool().waitForDone();
            QCoreApplication::sendPostedEvents();
            return engine->measures == count;
        });
    };
    const auto cleanupTile = [&model] {
        return std::ranges::find(model.tiles(), Section::cleanup, &ScanResultTile::section)->value;
    };
    ASSERT_TRUE(measured(1));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(reads(39'000'000, 2))
        << AssistantGrounding::read(env.healthSnapshotCache()).snapshotJSON;
    // The tile beside the summary says the same.
    EXPECT_EQ(cleanupTile(), formattedBytes(39'000'000));

    engine->setTrash({});
    env.cleanNotices().announce(CleanedItems::emptiedTrash());
    ASSERT_TRUE(measured(2));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(reads(9'000'000, 1))
        << AssistantGrounding::read(env.healthSnapshotCache()).snapshotJSON;
    EXPECT_EQ(cleanupTile(), formattedBytes(9'000'000));
}

TEST_F(Fixture, RecommendationActionsGoThroughTheNavigator)
{
    std::vector<std::string> order;
    auto& nav = env.navigator();
    QObject::connect(&nav, &Navigator::pendingSectionChanged, &nav,
                     [&] { order.push_back("section"); });
    QObject::connect(&nav, &Navigator::pendingToolIDChanged, &nav,
                     [&] { order.push_back("tool"); });
    Recommendation tool;
    tool.id = "memory";
    tool.action = Recommendation::Action::runTool("freeRAM");
    model.handle(tool);
    EXPECT_EQ(nav.pendingSection(), Section::tools);
    EXPECT_EQ(nav.pendingToolID(), "freeRAM");
    EXPECT_EQ(order, (std::vector<std::string>{"section", "tool"}));

    Recommendation open;
    open.action = Recommendation::Action::navigate(Section::clutter);
    model.handle(open);
    EXPECT_EQ(nav.pendingSection(), Section::clutter);
}

TEST_F(Fixture, BareSnapshotCarriesOnlyTheScore)
{
    auto refreshed = model.refreshScore();
    ASSERT_TRUE(spinUntil([&] { return refreshed.isReady(); }));
    const auto snapshot = model.currentHealthSnapshot();
    EXPECT_FALSE(snapshot.hasScanned);
    EXPECT_EQ(snapshot.healthScore, 80);
    EXPECT_EQ(snapshot.reclaimableBytes, 0);
    EXPECT_EQ(snapshot.securityFlaggedCount, 0);
    EXPECT_FALSE(snapshot.freeDiskBytes);
    EXPECT_TRUE(snapshot.recommendations.empty());
}

} // namespace

// --- Folder grants before a guided scan ---------------------------------------------------------

namespace {

using GrantingEngine = FolderGrantEngine<HalvornEngine>;

TEST(HalvornAccessTest, MissingGrantsAskFirstAndBothAnswersStartTheScan)
{
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "skipped");
        auto engine = std::make_shared<GrantingEngine>();
        AppEnvironment env{scriptedServices(engine, std::make_shared<RecordingStore>())};
        HalvornModel model{env};
        model.startGuidedScan(ScanDepth::quick);
        EXPECT_TRUE(model.access().isPresented());
        EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::idle);
        if (allow)
            model.access().allow(engine.get(), std::nullopt);
        else
            model.access().skip();
        ASSERT_TRUE(spinUntil([&] { return env.scanRun().totalSectionCount() == 3; }));
        ASSERT_TRUE(spinUntil([&] { return !model.isAnalyzing() && !env.scanRun().isBusy(); }));
        EXPECT_EQ(engine->granted, allow);
    }
}

} // namespace

namespace {

// A startup item disabled on the Performance page's login items leaves the overview's
// Protection figures; a resolve on the overview leaves the Protection page's result.
TEST_F(Fixture, AResolveAnywhereLeavesEveryProtectionResult)
{
    scriptTypicalHome();
    ScanItem flagged = item("threat:agent", ItemKind::threat, 10);
    flagged.path = "/home/person/agent";
    engine->script(Section::protection, [flagged](auto&, auto) {
        return std::vector{category("threats", Section::protection,
                                    {flagged, item("bad", ItemKind::threat, 1'000)})};
    });
    engine->script(Section::performance, [](auto&, auto) {
        return std::vector{
            category("startup", Section::performance, {item("agent", ItemKind::loginItem, 10)})};
    });
    // Nothing safe to clean: the orb's caption counts the findings left to review.
    engine->script(Section::cleanup, [](auto&, auto) {
        return std::vector{category("caches", Section::cleanup,
                                    {item("big", ItemKind::largeFile, 9'000'000, true, false)})};
    });
    engine->cleanScript = [](const std::vector<ScanItem>& items, std::stop_token) {
        CleanupResult r;
        std::vector<std::string> ids;
        for (const auto& i : items)
            ids.emplace_back(i.id.view());
        r.removedItemCount = static_cast<std::int64_t>(ids.size());
        r.removedItemIDs = ids;
        return r;
    };
    scanToEnd();
    ASSERT_EQ(model.resultTotals().security, 2);
    const std::string before = tile(Section::protection).value;
    ASSERT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::ready);
    const QString captionBefore = env.scanRun().caption();
    ASSERT_TRUE(captionBefore.startsWith(QStringLiteral("Nothing to auto-clean")))
        << captionBefore.toStdString();

    SectionFindingsModel protection(Section::protection, env);
    SectionFindingsModel login(Section::performance, env);
    for (auto* page : {&protection, &login}) {
        auto scan = page->scan();
        ASSERT_TRUE(spinUntil(
            [&] { return std::holds_alternative<SectionFindingsModel::Results>(page->phase()); }));
    }
    ASSERT_EQ(protection.removableCount(), 2);

    auto disable = login.cleanSelected();
    ASSERT_TRUE(spinUntil([&] { return model.resultTotals().security == 1; }));
    EXPECT_NE(tile(Section::protection).value, before);
    EXPECT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::ready);
    EXPECT_NE(env.scanRun().caption(), captionBefore);
    EXPECT_TRUE(env.scanRun().caption().endsWith(QStringLiteral("findings to review")));
    EXPECT_EQ(protection.removableCount(), 1);
    for (const auto& c : model.scannedCategories())
        for (const auto& i : c.items)
            EXPECT_NE(i.path, flagged.path) << i.id.view();

    auto resolve = model.resolveSecurityItems({item("bad", ItemKind::threat, 1'000)});
    ASSERT_TRUE(spinUntil([&] { return protection.removableCount() == 0; }));
    EXPECT_EQ(model.resultTotals().security, 0);
}

} // namespace
