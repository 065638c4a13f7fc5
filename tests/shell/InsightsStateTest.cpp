#include "common/TestSupport.h"
#include "core/insights/DeviceHealthSnapshotCache.h"
#include "core/insights/FreeSpaceHistoryStore.h"
#include "core/insights/HealthSnapshotStore.h"
#include "shell/AppEnvironment.h"
#include "shell/FreeSpaceRecording.h"
#include "shell/ScanRunModel.h"
#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

TEST(AppEnvironmentInsights, RelaysCacheChangesAndKeepsHistoriesInItsSettings)
{
    auto services = test::scriptedServices();
    auto defaults = services.defaults;
    AppEnvironment env(std::move(services));

    int changes = 0;
    QObject::connect(&env, &AppEnvironment::changed, [&] { ++changes; });
    env.healthSnapshotCache().update(DeviceHealthSnapshot(), {});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(env.healthSnapshotCache().snapshot(), DeviceHealthSnapshot());

    const Date now = std::chrono::system_clock::now();
    env.healthHistory().record(HealthScore(QUuid::createUuid(), 88, std::nullopt, now));
    EXPECT_TRUE(env.freeSpaceHistory().record(40, 100, now));
    EXPECT_TRUE(defaults->contains("varnelle.healthSnapshots"));
    EXPECT_TRUE(defaults->contains("varnelle.freeSpaceHistory"));

    // A second window over the same settings sees the same histories.
    AppEnvironment second(test::scriptedServices());
    EXPECT_TRUE(second.healthHistory().snapshots().empty()); // other settings, nothing shared
    auto sharedServices = test::scriptedServices();
    sharedServices.defaults = defaults;
    AppEnvironment third(std::move(sharedServices));
    EXPECT_EQ(third.healthHistory().snapshots().size(), 1u);
    EXPECT_EQ(third.freeSpaceHistory().samples().size(), 1u);
}

// The reading is of the volume that holds the home folder: the test's own, never the
// machine's.
TEST(AppEnvironmentInsights, RecordsFreeSpaceWhenShownAndWhenARunFinishes)
{
    test::TempHome home;
    AppEnvironment env(test::scriptedServices());
    int attempts = 0;
    int kept = 0;
    QObject::connect(&env.freeSpaceRecording(), &FreeSpaceRecording::attempted, [&](bool k) {
        ++attempts;
        kept += k;
    });
    env.freeSpaceRecording().recordNow();
    ASSERT_TRUE(test::spinUntil([&] { return attempts == 1; }));
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(env.freeSpaceHistory().samples().size(), 1u);
    EXPECT_EQ(env.freeSpaceRecording().problem(), std::nullopt);

    // The end of a scan reads again; ten minutes have not passed, so the store refuses it.
    env.scanRun().beginScan(1);
    env.scanRun().finishScan(0);
    ASSERT_TRUE(test::spinUntil([&] { return attempts == 2; }));
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(env.freeSpaceHistory().samples().size(), 1u);
}

// A home that is not there (as package builders set HOME) gives no reading, and says which
// folder it could not measure.
TEST(AppEnvironmentInsights, AHomeThatCannotBeMeasuredIsSaidNotLeftSilent)
{
    test::TempHome home;
    const auto missing = home.root() / "nonexistent";
    qputenv("HOME", QByteArray::fromStdString(missing.string()));
    AppEnvironment env(test::scriptedServices());
    int attempts = 0;
    QObject::connect(&env.freeSpaceRecording(), &FreeSpaceRecording::attempted,
                     [&](bool) { ++attempts; });
    env.freeSpaceRecording().recordNow();
    ASSERT_TRUE(test::spinUntil([&] { return attempts == 1; }));
    EXPECT_TRUE(env.freeSpaceHistory().samples().empty());
    EXPECT_EQ(env.freeSpaceRecording().problem(), "The free space of " + missing.string() +
                                                      " could not be read, so none was recorded.");
}

} // namespace
} // namespace varnelle
