/*
 * Checks the speed test's model and its volume list without a window. The model tests start a run,
 * then play the tester by sending events and the end of the run through the shared script, and
 * read the state the model shows between the steps. One test puts the real tester on a temporary
 * folder instead. The list tests hold listings back with a hook in the volume fake, or announce
 * mount changes by hand, to pin down the order in which results arrive. Listings finish on the
 * event loop, so those tests spin it until the result shows.
 */
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/diskspeed/DiskVolumeListModel.h"

#include "common/TestSupport.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"
#include "features/diskspeed/DiskSpeedFakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

namespace varnelle {
namespace {

// A provider the test keeps on its own stack.
std::shared_ptr<DiskVolumeProviding> unowned(DiskVolumeProviding& provider)
{
    // The aliasing constructor paired with an empty owner gives a non-null pointer that owns
    // nothing: no count is kept and nothing is deleted when it goes. The provider must therefore
    // outlive whatever holds this pointer.
    return std::shared_ptr<DiskVolumeProviding>(std::shared_ptr<void>(), &provider);
}

using test::FakeTester;
using test::FakeVolumes;
using test::spinUntil;
using Phase = DiskSpeedModel::Phase;

struct ModelFixture : ::testing::Test {
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<DiskSpeedScratch::Journal> journal =
        std::make_shared<DiskSpeedScratch::Journal>(defaults, "journal");
    FakeVolumes volumes;
    std::shared_ptr<FakeTester::Script> script = std::make_shared<FakeTester::Script>();
    // Declared after volumes and script so that it is destroyed first; it holds an unowned pointer
    // to volumes, and its factory captures this.
    std::unique_ptr<DiskSpeedModel> model;
    int dismissals = 0;

    void make(bool withVolumes = true)
    {
        DiskSpeedModel::Dependencies deps;
        deps.startupDirectory = [] { return std::filesystem::path("/home/me/.cache/varnelle"); };
        deps.volumes = withVolumes ? unowned(volumes) : nullptr;
        deps.defaults = defaults;
        deps.journal = journal;
        // Clears the script in place when the model asks for a tester, so the test's own handle
        // keeps seeing the current run, with counts back at zero and callbacks empty until run.
        deps.makeTester = [this] {
            *script = FakeTester::Script{.runs = 0};
            return std::make_unique<FakeTester>(script);
        };
        model = std::make_unique<DiskSpeedModel>(deps);
        QObject::connect(model.get(), &DiskSpeedModel::dismissRequested, [this] { ++dismissals; });
    }
    // Fires the callback the model passed to run, then pumps the event loop so that work queued by
    // it is done before the caller looks. A run must have been started first.
    void send(const DiskSpeedEvent& e)
    {
        script->events(e);
        QCoreApplication::processEvents();
    }
    // Plays the moment the tester is really done, which a cancel alone does not bring about: the
    // fake just counts cancels, so a run stays in flight until this call.
    void finish()
    {
        script->finished();
        QCoreApplication::processEvents();
    }
    void SetUp() override { make(); }
};

TEST_F(ModelFixture, runOnTheStartupDiskRecordsEachPassAsItCompletes)
{
    model->start();
    EXPECT_EQ(script->passes, 3);
    EXPECT_EQ(script->directory, "/home/me/.cache/varnelle");
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(model->phase(), Phase::idle) << "the phase moves with the first progress";

    send(test::writing(0.5));
    EXPECT_EQ(model->phase(), Phase::writing);
    EXPECT_EQ(model->progress(), 0.5);
    EXPECT_EQ(model->passMeasured(), 1);
    send(test::reading(1.0));
    EXPECT_EQ(model->phase(), Phase::reading);
    send(test::completed(1, 2e9, 3e9));
    EXPECT_EQ(model->historyStore().entries().size(), 1u) << "recorded when the pass completes";
    EXPECT_EQ(model->passMeasured(), 1) << "the full read still belongs to the first pass";
    send(test::writing(0.1));
    EXPECT_EQ(model->passMeasured(), 2) << "the next pass is named once it starts";
    send(test::completed(2, 4e9, 1e9));
    send(test::writing(0.1));
    send(test::completed(3, 1e9, 1e9));
    EXPECT_EQ(model->passMeasured(), 3);
    finish();

    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->phase(), Phase::idle);
    // The best figures come from different passes: writes of 2e9, 4e9 and 1e9 peak in the second,
    // reads of 3e9, 1e9 and 1e9 in the first.
    EXPECT_EQ(model->bestWrite(), 4e9);
    EXPECT_EQ(model->bestRead(), 3e9);
    auto history = model->historyStore().entries();
    ASSERT_EQ(history.size(), 3u);
    for (const auto& e : history) {
        EXPECT_EQ(e.volumeID, "startup-disk");
        EXPECT_EQ(e.volumeName, "Startup disk");
        EXPECT_EQ(e.sizeLabel, "1\u00A0GB");
    }
    EXPECT_TRUE(script->destroyed);
}

TEST_F(ModelFixture, stoppingKeepsCompletedPassesAndStartWaitsForTheRealEnd)
{
    model->start();
    send(test::completed(1, 1e9, 1e9));
    send(test::completed(2, 1e9, 1e9));
    // The third pass gets as far as a fifth of its write and yields no sample, so two remain after
    // the stop.
    send(test::writing(0.2));
    model->requestStop();
    model->requestStop();
    EXPECT_EQ(script->cancels, 1) << "a second stop request does nothing";
    EXPECT_TRUE(model->isStopping());

    // Until the tester has really ended, the run is in flight: Start does nothing.
    model->start();
    EXPECT_EQ(script->runs, 1);
    finish();
    EXPECT_FALSE(model->isStopping());
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->samples().size(), 2u);
    EXPECT_EQ(model->historyStore().entries().size(), 2u);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(ModelFixture, closeAsksDuringARunAndDismissesOnlyAfterTheRunEnded)
{
    model->requestClose();
    EXPECT_EQ(dismissals, 1) << "idle closes at once";

    model->start();
    model->requestClose();
    EXPECT_TRUE(model->pendingCloseConfirm());
    model->keepTesting();
    EXPECT_FALSE(model->pendingCloseConfirm());
    EXPECT_EQ(script->cancels, 0);

    model->requestClose();
    model->performClose(true); // "Stop and Close"
    EXPECT_EQ(script->cancels, 1);
    EXPECT_EQ(dismissals, 1) << "not before the scratch file is gone";
    finish();
    EXPECT_EQ(dismissals, 2);

    // Close while a stop is under way: no question, dismissed after the stop.
    model->start();
    model->requestStop();
    model->requestClose();
    EXPECT_FALSE(model->pendingCloseConfirm());
    finish();
    EXPECT_EQ(dismissals, 3);
}

// The question about closing a running test goes when the run ends by itself: the results show
// and the sheet stays.
TEST_F(ModelFixture, theCloseQuestionEndsWithTheRun)
{
    model->start();
    model->requestClose();
    ASSERT_TRUE(model->pendingCloseConfirm());
    send(test::completed(1, 1e9, 1e9));
    EXPECT_TRUE(model->pendingCloseConfirm()) << "asked while the run goes on";
    finish();
    EXPECT_FALSE(model->pendingCloseConfirm());
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->samples().size(), 1u);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(ModelFixture, failureAndCleanupFailureReachTheErrorRow)
{
    model->start();
    send(test::completed(1, 1e9, 1e9));
    send(test::failed("Couldn't write."));
    EXPECT_EQ(model->errorMessage(), "Couldn't write.");
    // Set before the end because the cleanup result shows up when the run finishes; it then
    // replaces the write error, while the completed pass stays.
    script->cleanupFailure = "The test stopped, but its temporary file could not be removed: x.";
    finish();
    EXPECT_EQ(model->errorMessage(), script->cleanupFailure);
    EXPECT_EQ(model->samples().size(), 1u);
    EXPECT_FALSE(model->isRunning());
}

TEST_F(ModelFixture, pickingAVolumeWithAndWithoutAGrant)
{
    auto usb = test::volume("uuid-1", "Backup", 100'000'000'000);
    volumes.needsGrant = true;
    volumes.grants = false;
    model->chooseDisk();
    ASSERT_TRUE(model->showVolumePicker());
    QObject page;
    model->pick(usb, &page);
    EXPECT_EQ(volumes.askedBy, &page) << "the chooser belongs to the page that asks";
    EXPECT_EQ(model->errorMessage(), "Varnelle needs your permission to write a test file to \u201c"
                                     "Backup\u201d. Choose it again to try once more.");
    EXPECT_TRUE(model->showVolumePicker());
    EXPECT_FALSE(model->selectedVolume());

    volumes.grants = true;
    model->pick(usb, &page);
    EXPECT_EQ(model->selectedVolume(), usb);
    EXPECT_FALSE(model->showVolumePicker());
    EXPECT_FALSE(model->errorMessage());

    // The run records under the volume, and its access ends with the run.
    model->start();
    EXPECT_EQ(volumes.accessBegun, 1);
    send(test::completed(1, 1e9, 1e9));
    finish();
    EXPECT_EQ(volumes.accessEnded, 1);
    EXPECT_EQ(model->historyStore().entries().at(0).volumeID, "uuid-1");
    EXPECT_EQ(model->targetHistory().size(), 1u);

    // A grant gone stale: a plain message, and the last samples stay.
    volumes.directoryAvailable = false;
    model->start();
    EXPECT_EQ(model->errorMessage(), "Varnelle no longer has permission to write to \u201c"
                                     "Backup\u201d. Choose the disk again.");
    EXPECT_EQ(model->samples().size(), 1u);
    EXPECT_FALSE(model->isRunning());

    model->chooseDisk();
    model->pickStartupDisk();
    EXPECT_FALSE(model->selectedVolume());
    EXPECT_TRUE(model->errorMessage()) << "choosing the startup disk leaves the message";
}

// The sheet may close while a folder chooser waits on the person, taking its model along:
// the answer that comes back touches nothing of it.
TEST_F(ModelFixture, aModelGoneWhileItsChooserWaitsIsLeftAlone)
{
    volumes.needsGrant = true;
    model->chooseDisk();
    // Runs inside requestAccess, before the fake calls done, so the model is destroyed while its
    // own pick is still on the stack. The answer then arrives with grants true, the case that
    // would otherwise select the volume and close the picker.
    volumes.whileAsking = [this] { model.reset(); };
    // A plain pointer, because the hook empties model during the call; it must not be used once
    // pick returns.
    DiskSpeedModel* asking = model.get();
    asking->pick(test::volume("uuid-1", "Backup", 100'000'000'000), nullptr);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(volumes.accessRequests, 1);
}

// The settings, the scratch journal and the tester are handed in, never found on their own.
TEST_F(ModelFixture, eachRequiredDependencyIsAskedFor)
{
    const std::vector<std::function<void(DiskSpeedModel::Dependencies&)>> withoutOne{
        [](auto& deps) { deps.defaults = nullptr; },
        [](auto& deps) { deps.journal = nullptr; },
        [](auto& deps) { deps.makeTester = nullptr; },
    };
    for (const auto& drop : withoutOne) {
        DiskSpeedModel::Dependencies deps;
        deps.defaults = defaults;
        deps.journal = journal;
        deps.makeTester = [] { return std::unique_ptr<DiskSpeedTesting>(); };
        drop(deps);
        EXPECT_THROW(DiskSpeedModel{deps}, std::invalid_argument);
    }
}

TEST_F(ModelFixture, appearingShowsTheRecoveryNoteOnceAndDescribesTheStartupDisk)
{
    QTemporaryDir dir;
    auto leftover = dir.filePath(QString::fromStdString(DiskSpeedScratch::newFileName()));
    QFile f(leftover);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A thousand bytes read as 1 KB in the note, which counts in decimal units. The path then goes
    // into the journal, as an interrupted run would leave it.
    f.write(QByteArray(1000, 'x'));
    f.close();
    journal->add(leftover.toStdString());
    // The startup directory /home/me/.cache/varnelle lies under both / and /home. The longer mount
    // path is the one that really holds it, so uuid-home is expected although / comes first in the
    // list.
    auto root = test::volume("uuid-root", "System", 50'000'000'000);
    root.mountPath = "/";
    auto other = test::volume("uuid-home", "Home", 50'000'000'000);
    other.mountPath = "/home";
    volumes.list = {root, other};

    model->appear();
    ASSERT_TRUE(spinUntil([&] { return model->infoMessage() && model->startupInfo(); }));
    EXPECT_EQ(model->infoMessage(),
              "Recovered 1 leftover test file (1\u00A0KB) from an earlier test "
              "that was interrupted.");
    EXPECT_EQ(model->startupInfo()->id, "uuid-home");
    EXPECT_TRUE(model->targetDetail());

    // A new model over the same journal and settings: the leftover has been dealt with, so no
    // second note may appear. The loop is spun first to give a late one time to arrive.
    make();
    model->appear();
    test::spinEventLoop(100);
    EXPECT_FALSE(model->infoMessage());
}

TEST_F(ModelFixture, withoutAVolumeChooserOnlyTheDeviceStorageIsOffered)
{
    make(false);
    EXPECT_EQ(model->targetDisplayName(), "This device's storage");
    model->chooseDisk();
    EXPECT_FALSE(model->showVolumePicker());
}

// The screen driving the real tester on a folder of the test's own.
TEST(DiskSpeedModelReal, runsTheRealTesterOnAScratchFolder)
{
    QTemporaryDir dir(QDir::currentPath() + "/speedscreen-XXXXXX");
    auto defaults = UserDefaults::inMemory();
    auto journal = std::make_shared<DiskSpeedScratch::Journal>(defaults, "journal");
    DiskSpeedModel::Dependencies deps;
    const std::filesystem::path folder = dir.path().toStdString();
    deps.startupDirectory = [folder] { return folder; };
    deps.defaults = defaults;
    deps.journal = journal;
    deps.makeTester = [journal] {
        DiskSpeedTester::Options o;
        // 3,145,828 bytes, which is 100 more than 3 MiB, so the size is not a whole number of MiB
        // and the test stays quick.
        o.bytesOverride = 3 * 1024 * 1024 + 100;
        // Reports 2^50 bytes free, so the outcome does not hang on how full the machine's disk is.
        o.freeSpace = [](const std::filesystem::path&) {
            return std::optional<std::int64_t>(1LL << 50);
        };
        return std::make_unique<DiskSpeedTester>(journal, o);
    };
    DiskSpeedModel model(deps);
    model.start();
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }, 30000));
    if (model.errorMessage())
        GTEST_SKIP() << "this folder cannot be measured: " << *model.errorMessage();
    EXPECT_EQ(model.samples().size(), 3u);
    EXPECT_GT(model.bestWrite(), 0);
    EXPECT_EQ(model.targetHistory().size(), 3u);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(journal->entries().empty());
}

// Volume list.
struct ManualWatcher : VolumeChangeSource {
    // Points at the newest watcher so the test can emit changed on it. The destructor does not
    // clear it, so it may be used just until that watcher is destroyed.
    static inline ManualWatcher* last = nullptr;
    static inline int alive = 0;
    ManualWatcher() { last = this, ++alive; }
    ~ManualWatcher() override { --alive; }
};

TEST(DiskVolumeListModel, listsEligibleVolumesAndFollowsMountChanges)
{
    FakeVolumes volumes;
    volumes.list = {test::volume("a", "Zed", 1), test::volume("b", "Read only", 1, false),
                    test::volume("c", "Share", 1, true, true)};
    DiskVolumeListModel list(unowned(volumes), [] { return std::make_unique<ManualWatcher>(); });
    EXPECT_FALSE(list.hasLoaded());
    list.startObserving();
    list.startObserving();
    EXPECT_EQ(ManualWatcher::alive, 1) << "observes once";
    list.refresh();
    ASSERT_TRUE(spinUntil([&] { return list.hasLoaded(); }));
    ASSERT_EQ(list.volumes().size(), 1u);

    {
        std::lock_guard g(volumes.lock);
        volumes.list.push_back(test::volume("d", "Alpha", 1));
    }
    // Taken before the signal so that one new listing for one change can be checked. Alpha was
    // added last but sorts ahead of Zed.
    const int before = volumes.listings;
    emit ManualWatcher::last->changed();
    ASSERT_TRUE(spinUntil([&] { return list.volumes().size() == 2; }));
    EXPECT_EQ(volumes.listings, before + 1);
    EXPECT_EQ(list.volumes()[0].name, "Alpha");

    {
        std::lock_guard g(volumes.lock);
        volumes.list.clear();
    }
    emit ManualWatcher::last->changed();
    ASSERT_TRUE(spinUntil([&] { return list.volumes().empty(); }));
    EXPECT_TRUE(list.hasLoaded());
    list.stopObserving();
    EXPECT_EQ(ManualWatcher::alive, 0);
    list.stopObserving();
}

TEST(DiskVolumeListModel, onlyTheLatestRefreshPublishes)
{
    FakeVolumes volumes;
    std::atomic<int> call{0};
    std::atomic<bool> releaseFirst{false};
    // call++ yields 0 for the first listing and 1 for the second, so just the first waits. It
    // waits before the fake takes its lock, which is why the list can be replaced meanwhile.
    volumes.beforeListing = [&] {
        if (call++ == 0)
            while (!releaseFirst)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    volumes.list = {test::volume("old", "Old", 1)};
    DiskVolumeListModel list(unowned(volumes), [] { return std::make_unique<ManualWatcher>(); });
    list.refresh(); // slow, sees the old list
    // The second refresh must not begin until the first listing has taken its number, or the wrong
    // one could be held back.
    ASSERT_TRUE(spinUntil([&] { return call == 1; }));
    {
        std::lock_guard g(volumes.lock);
        volumes.list = {test::volume("new", "New", 1)};
    }
    list.refresh(); // fast, sees the new list
    ASSERT_TRUE(spinUntil([&] { return list.hasLoaded(); }));
    // The second result is already in place; the held listing now ends, and the loop is spun so
    // that a late result would have its chance to land.
    releaseFirst = true;
    test::spinEventLoop(200);
    ASSERT_EQ(list.volumes().size(), 1u);
    EXPECT_EQ(list.volumes()[0].id, "new");
}

// A listing still running when the model and every other holder of the provider are gone (the
// window closing at exit) keeps the provider until it ends.
TEST(DiskVolumeListModel, aListingHoldsItsProviderPastTheModel)
{
    auto volumes = std::make_shared<FakeVolumes>();
    std::atomic<bool> listing{false};
    std::atomic<bool> release{false};
    volumes->beforeListing = [&] {
        listing = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::weak_ptr<FakeVolumes> watch = volumes;
    {
        DiskVolumeListModel list(volumes, [] { return std::make_unique<ManualWatcher>(); });
        // Leaves the model's side as the sole holder once the test gives up its share.
        volumes.reset();
        list.refresh();
        // The listing has to be inside the hook before the model goes out of scope. The model's
        // destructor may not wait for it, as release is set after the block and the two would hold
        // each other up.
        ASSERT_TRUE(spinUntil([&] { return listing.load(); }));
    }
    EXPECT_FALSE(watch.expired()) << "the running listing still holds the provider";
    release = true;
    ASSERT_TRUE(spinUntil([&] { return watch.expired(); }));
}

TEST(DiskVolumeListModel, withoutAProviderTheListIsEmptyAndLoaded)
{
    DiskVolumeListModel list(nullptr, [] { return std::make_unique<ManualWatcher>(); });
    // With no provider there is nothing to wait for: the list counts as loaded as soon as refresh
    // returns, without a turn of the event loop.
    list.refresh();
    EXPECT_TRUE(list.hasLoaded());
    EXPECT_TRUE(list.volumes().empty());
}

} // namespace
} // namespace varnelle
