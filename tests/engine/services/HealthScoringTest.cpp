/*
 * Checks the health score on plain numbers first and then through an engine working on the
 * fixture's folders. A score starts from a base set by the free fraction of the volume, loses
 * points for reclaimable space and memory pressure, and is then given a status. The engine tests
 * choose the memory pressure themselves but read the real free space of "/", so they derive the
 * expected value instead of fixing it. The remaining tests cover the tune-up, whose plan is passed
 * back in to be carried out, the security check and the interfaces the engine offers.
 */
#include "engine/services/HealthScoring.h"

#include "core/access/SectionAccess.h"
#include "core/base/Errors.h"
#include "engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

TEST(HealthScoring, FreeSpaceBandsIncludeTheirLowerEdge)
{
    // Edges are paired with a value just below them: 0.0199 still gives 65 while 0.02 gives 75.
    // NaN compares false with every number, so its row settles which end it falls to: the full 100
    // and not the lowest band.
    const std::vector<std::pair<double, int>> cases{
        {0.0, 65},
        {0.0199, 65},
        {0.02, 75},
        {0.0499, 75},
        {0.05, 82},
        {0.10, 90},
        {0.1499, 90},
        {0.15, 95},
        {0.20, 100},
        {1.0, 100},
        {std::numeric_limits<double>::quiet_NaN(), 100}};
    for (const auto& [fraction, base] : cases)
        EXPECT_EQ(HealthScoring::baseScore(fraction), base) << fraction;
}

TEST(HealthScoring, PenalisesWholeGibibytesAndMemoryPressure)
{
    // Only whole GiB count, so one byte short of 1,073,741,824 costs nothing. The penalty stops at
    // 20, which is why 25 GiB costs no more than that, and a negative size costs nothing instead
    // of adding points.
    EXPECT_EQ(HealthScoring::reclaimablePenalty(1'073'741'823), 0);
    EXPECT_EQ(HealthScoring::reclaimablePenalty(1'073'741'824), 1);
    EXPECT_EQ(HealthScoring::reclaimablePenalty(25LL << 30), 20);
    EXPECT_EQ(HealthScoring::reclaimablePenalty(-5), 0);

    // The time is passed in, so scoring needs no clock here.
    const Date now{};
    // 30 % free, 3.7 GiB reclaimable, normal pressure.
    EXPECT_EQ(HealthScoring::score(0.30, static_cast<std::int64_t>(3.7 * (1LL << 30)),
                                   MemoryPressure::normal, now)
                  .value,
              97);
    // The lowest base and both full penalties: 65 for 1 % free, minus 20 for the capped 40 GiB,
    // minus 20 for critical pressure, leaves 25.
    const auto worst = HealthScoring::score(0.01, 40LL << 30, MemoryPressure::critical, now);
    EXPECT_EQ(worst.value, 25);
    EXPECT_EQ(worst.status, HealthStatus::critical);
    // A warning costs 10 of the base of 100, and 90 still counts as healthy.
    EXPECT_EQ(HealthScoring::score(0.5, 0, MemoryPressure::warning, now).value, 90);
    EXPECT_EQ(HealthScoring::score(0.5, 0, MemoryPressure::warning, now).status,
              HealthStatus::healthy);
}

TEST(HealthScoring, ReadsTheStartupVolumeAndFailsPlainlyWhenItCannot)
{
    // The free space of the machine running the test is unknown, so only the range can be checked.
    const double fraction = HealthScoring::volumeFreeFraction("/");
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
    EXPECT_THROW(HealthScoring::volumeFreeFraction("/no/such/volume"), PlainLanguageError);
}

TEST(HealthScoring, SumsUpTheSecurityCheck)
{
    // Only isRemovable differs between the items, so it alone decides which of them can be
    // resolved.
    auto item = [](bool removable) {
        ScanItem i;
        i.path = "/x";
        i.isRemovable = removable;
        return i;
    };
    ScanCategory startup;
    startup.items = {item(true)};
    ScanCategory traces;
    traces.items = {item(false), item(false), item(false)};

    // Every flagged item is counted, but only removable ones become remediable. The part after the
    // dash appears only if there is one of those, and the noun follows the count.
    auto one = HealthScoring::securityCheckOutcome({startup});
    EXPECT_EQ(one.summary, "Security Check flagged 1 item to review \u2014 1 can be resolved now");
    EXPECT_EQ(one.remediableItems.size(), 1u);
    EXPECT_EQ(one.itemCount, 1);

    auto three = HealthScoring::securityCheckOutcome({traces});
    EXPECT_EQ(three.summary, "Security Check flagged 3 items to review");
    EXPECT_TRUE(three.remediableItems.empty());
    // A check finds things but frees no space, so its outcome claims no bytes.
    EXPECT_EQ(three.reclaimedBytes, 0);

    EXPECT_EQ(HealthScoring::securityCheckOutcome({}).summary,
              "Security Check: no suspicious startup items or privacy traces found.");
}

class EngineHealthTest : public EngineFixture {
protected:
    // The engine lives in m_engine and the next call replaces it, so a reference from an earlier
    // call must not be used afterwards.
    LinuxMaintenanceEngine& engineWith(MemoryPressure pressure)
    {
        auto o = options();
        o.defaults = UserDefaults::inMemory();
        o.memoryPressure = [pressure] { return pressure; };
        m_engine = std::make_unique<LinuxMaintenanceEngine>(o);
        return *m_engine;
    }
};

TEST_F(EngineHealthTest, ScoresFromFreeSpaceReclaimableSpaceAndPressure)
{
    writeFile(cache() / "someapp/blob", 300'000);
    auto& e = engineWith(MemoryPressure::critical);
    // The base is worked out with the same functions, as the free space cannot be known
    // beforehand. Because bases come in bands, a small change on the disk between the two readings
    // normally makes no difference.
    const auto expectedBase = HealthScoring::baseScore(HealthScoring::volumeFreeFraction("/"));
    const auto score = e.computeHealthScore({});
    EXPECT_EQ(score.value, expectedBase - 20) << "less than a GiB to reclaim costs nothing";
    EXPECT_EQ(score.status, healthStatusForScore(score.value));
}

TEST_F(EngineHealthTest, AStoppedMeasurementIsNoScore)
{
    auto& e = engineWith(MemoryPressure::normal);
    // The stop is requested before the call, so the result does not depend on timing. It has to
    // surface as an exception, since a score from a partial measurement would look like a real
    // one.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(e.computeHealthScore(stop.get_token()), CancellationError);
}

TEST_F(EngineHealthTest, QuickActionsRunWithTheirOwnStopToken)
{
    writeFile(cache() / "someapp/blob", 300'000);
    auto& e = engineWith(MemoryPressure::normal);
    // A stream that ended earlier leaves nothing behind that could cut the plan short.
    auto stream = e.scanStream(Section::cleanup);
    // Read to its end, so the scan is over before the plan is asked for.
    while (stream.next()) {
    }
    const auto plan = e.planTuneUp({});
    ASSERT_FALSE(plan.empty());
    for (const auto& item : plan)
        EXPECT_TRUE(item.isSelectedByDefault && item.isRemovable);

    // Large files alone are not a tune-up: nothing is cleaned.
    ScanItem big = plan.front();
    // A copy of an item from the plan with only its kind changed, so the refusal can only be due
    // to the kind.
    big.kind = ItemKind::largeFile;
    const auto outcome = e.performTuneUp({big}, {});
    EXPECT_EQ(outcome.summary, "Tune-up: nothing to reclaim \u2014 your computer is already tidy.");
    EXPECT_EQ(outcome.itemCount, 0);
    EXPECT_TRUE(fs::exists(cache() / "someapp/blob"));

    // The Trash estimate, too, runs with a token of its own.
    writeFile(data() / "Trash/files/old.iso", 50'000);
    // The first tool must be the Trash. An estimate that is missing turns into 0 and fails the
    // comparison; a larger one passes, as the Trash may hold more than this file.
    EXPECT_GE(e.availableTools().front().estimatedBytes.value_or(0),
              allocatedOf(data() / "Trash/files/old.iso"));

    // Has to come last, because it removes the blob that the check above expects to find. The two
    // byte counts are added since the test accepts both moving and deleting.
    const auto cleaned = e.performTuneUp(plan, {});
    EXPECT_GT(cleaned.movedBytes + cleaned.reclaimedBytes, 0);
    EXPECT_FALSE(fs::exists(cache() / "someapp/blob"));
}

TEST_F(EngineHealthTest, TheTuneUpPlanAndTheSecurityCheckReportNoScanProgress)
{
    writeFile(cache() / "someapp/blob", 300'000);
    auto& e = engineWith(MemoryPressure::normal);
    // A section scan reports where it is to its own listener, from its own call: a plan or a
    // check that runs next has no listener to reach.
    std::vector<std::string> reported;
    e.scan(Section::cleanup, {},
           {{}, [&](Section, const std::string& path) { reported.push_back(path); }});
    // Shows that the listener works at all; without this the empty list at the end would prove
    // nothing.
    EXPECT_FALSE(reported.empty()) << "a section scan reports where it is";
    reported.clear();
    ASSERT_FALSE(e.planTuneUp({}).empty());
    e.performSecurityCheck({});
    // The streamed message is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(reported.empty()) << "no section is being scanned, yet " << reported.front();
}

TEST_F(EngineHealthTest, AnswersEveryCapabilityOfThisHalf)
{
    auto o = options();
    o.defaults = UserDefaults::inMemory();
    // Held as the base interface on purpose. A dynamic cast gives null for an interface the engine
    // does not implement, so each cast below is itself the check.
    std::shared_ptr<MaintenanceEngine> e = std::make_shared<LinuxMaintenanceEngine>(o);
    auto access = std::dynamic_pointer_cast<SystemAccessProvider>(e);
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->requiresAccessGrants());
    const auto grants = access->accessGrants();
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].scope, AccessGrant::Scope::fullDiskAccess);
    EXPECT_TRUE(grants[0].isGranted) << "outside the sandbox the process reads what the person can";
    EXPECT_TRUE(SectionAccess::missing(Section::cleanup, access.get()).empty())
        << "no section asks for access outside the sandbox";
    EXPECT_TRUE(std::dynamic_pointer_cast<DiskVolumeProviding>(e));
    EXPECT_TRUE(std::dynamic_pointer_cast<HalvornActions>(e));
    EXPECT_TRUE(std::dynamic_pointer_cast<PrivilegedHelping>(e)) << "the tools page's helper";
    auto watch = std::dynamic_pointer_cast<ProtectionWatching>(e);
    ASSERT_TRUE(watch);
    // The defaults are fresh, so the watch is off and has no score to show.
    EXPECT_FALSE(watch->isProtectionWatchEnabled());
    EXPECT_EQ(watch->lastMeasuredScore(), std::nullopt);
    EXPECT_EQ(e->availableTools().size(), 3u);
}

} // namespace
