/*
 * Tests how optional abilities are found on an engine, and the small records and states that go
 * with them. PartialEngine implements a few of the interfaces, and capability() must return a
 * pointer for those and null for the rest. The same class, used through ProcessManager, shows what
 * the interface does by default when an engine doesn't override forcing or start times. The
 * remaining tests check helper explanations, byte totals and JSON for service records.
 */
#include "core/access/PhotosAccessGate.h"
#include "core/access/SystemAccessProvider.h"
#include "core/account/AuthService.h"
#include "core/activity/ActivityStore.h"
#include "core/base/Errors.h"
#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/capabilities/EngineCapabilities.h"
#include "core/capabilities/HelperState.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/PrivilegedHelping.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/health/HalvornActions.h"
#include "core/health/QuickActionOutcome.h"
#include "core/insights/AiReport.h"
#include "core/scan/RunningAppProbe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace varnelle {
namespace {

// An engine that can read vitals, list and end processes (with the interface's defaults for
// forcing and start times) and group them, and nothing more.
class PartialEngine : public MaintenanceEngine,
                      public SystemVitalsProvider,
                      public ProcessManager,
                      public AppProcessGrouping {
public:
    // MaintenanceEngine
    HealthScore computeHealthScore(std::stop_token) override { return {}; }
    bool isSectionAvailable(Section) const override { return true; }
    using MaintenanceEngine::scan;
    // The using line above keeps the base class's other scan overloads visible; this override
    // alone would hide them.
    std::vector<ScanCategory> scan(Section, std::stop_token, const ScanListeners&) override
    {
        return {};
    }
    CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override { return {}; }
    std::vector<ToolAction> availableTools() const override { return {}; }
    CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
    std::string deviceName() const override { return "test-host"; }

    // SystemVitalsProvider
    SystemVitals captureVitals() override
    {
        SystemVitals v;
        v.coreCount = 8;
        return v;
    }

    // ProcessManager
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    // Only notes the pid, so a test can see that a request arrived while no real process is
    // touched.
    void terminateProcessSince(std::int32_t pid, std::optional<Date>) override
    {
        terminated.insert(pid);
    }
    // The interface's default check with a start time rests on this answer, as the class doesn't
    // override that one.
    bool isProcessRunning(std::int32_t pid) override { return running.count(pid) > 0; }

    // AppProcessGrouping
    std::vector<AppProcessGroup> appProcessGroups(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    void quitApp(const AppProcessGroup&) override {}

    // 42 is the one pid that counts as running. Ending it doesn't remove it from here; the two
    // sets are independent.
    std::set<std::int32_t> running{42};
    std::set<std::int32_t> terminated;
};

TEST(EngineCapabilities, FoundOnlyWhereImplemented)
{
    // The pointer has the base type, so the lookups below have to find the other interfaces from
    // the object itself.
    std::shared_ptr<MaintenanceEngine> engine = std::make_shared<PartialEngine>();

    auto vitals = capability<SystemVitalsProvider>(engine);
    ASSERT_TRUE(vitals);
    EXPECT_EQ(vitals->captureVitals().coreCount, 8);
    auto processes = capability<ProcessManager>(engine);
    ASSERT_TRUE(processes);
    processes->terminateProcessSince(42, std::nullopt);
    // The cast is valid because the object was created as a PartialEngine above. It proves that
    // the call through the capability reached this same engine.
    EXPECT_EQ(static_cast<PartialEngine&>(*engine).terminated, std::set<std::int32_t>{42});
    // This capability is a temporary that ends with the statement, so it is not among the holders
    // counted further down.
    EXPECT_TRUE(capability<AppProcessGrouping>(engine));

    EXPECT_FALSE(capability<NetworkMonitor>(engine));
    EXPECT_FALSE(capability<DiskVolumeProviding>(engine));
    EXPECT_FALSE(capability<HalvornActions>(engine));
    EXPECT_FALSE(capability<MaintenanceScheduler>(engine));
    EXPECT_FALSE(capability<PhotosAccessGate>(engine));
    EXPECT_FALSE(capability<ProcessPriorityManager>(engine));
    EXPECT_FALSE(capability<RunningAppProbe>(engine));
    EXPECT_FALSE(capability<SystemAccessProvider>(engine));
    // A null engine gives a null capability instead of a crash.
    EXPECT_FALSE(capability<SystemVitalsProvider>(std::shared_ptr<MaintenanceEngine>()));

    // A capability shares ownership: it keeps the engine alive past its last other holder.
    std::weak_ptr<MaintenanceEngine> weak = engine;
    engine.reset();
    // vitals and processes each still own a share. The engine goes only when both have been reset,
    // so resetting one of them would not be enough.
    EXPECT_FALSE(weak.expired());
    vitals.reset();
    processes.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ProcessManager, DefaultsForForcingAndStartTimes)
{
    PartialEngine engine;
    ProcessManager& processes = engine;
    EXPECT_TRUE(processes.supportsTerminate());
    EXPECT_FALSE(processes.supportsForceTerminate());
    // No start time, a default one and one an hour after the epoch all give the same answers: 42
    // runs and 7 doesn't. The default ignores the start time.
    for (const auto& startedAt : {std::optional<Date>(), std::optional<Date>(Date{}),
                                  std::optional<Date>(Date(std::chrono::hours(1)))}) {
        EXPECT_TRUE(processes.isProcessRunningSince(42, startedAt));
        EXPECT_FALSE(processes.isProcessRunningSince(7, startedAt));
    }
    try {
        processes.forceTerminateProcessSince(42, std::nullopt);
        // Reached only if the call above didn't throw.
        FAIL() << "forcing is not offered";
    } catch (const PlainLanguageError& e) {
        EXPECT_EQ(e.description(), "Varnelle couldn't force that app to close.");
    }
    // A refused force must not turn into an ordinary request to quit, which would have put 42 in
    // this set.
    EXPECT_TRUE(engine.terminated.empty());
}

TEST(HelperState, Explanations)
{
    EXPECT_EQ(HelperState::failed("The helper did not answer.").explanation(),
              "The helper did not answer.");
    // A failed state explains itself with exactly the message it was given, even an empty one.
    EXPECT_EQ(HelperState::failed("").explanation(), "");
    EXPECT_EQ(HelperState::unsupported().explanation(), "");
    EXPECT_EQ(HelperState::awaitingApproval().explanation(),
              "Waiting for your approval in the password prompt. "
              "Until you allow it, nothing changes.");
    EXPECT_NE(HelperState::ready().explanation().find("Installed."), std::string::npos);
    // The message is part of the comparison, so two failures with different texts are different
    // states.
    EXPECT_NE(HelperState::failed("a"), HelperState::failed("b"));
}

TEST(QuickActionOutcome, ProcessedBytesSaturate)
{
    QuickActionOutcome outcome;
    outcome.reclaimedBytes = 300;
    outcome.movedBytes = 700;
    EXPECT_EQ(outcome.processedBytes(), 1000);
    // reclaimedBytes is still 300, so a plain sum would overflow; the total stops at the largest
    // value.
    outcome.movedBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(outcome.processedBytes(), std::numeric_limits<std::int64_t>::max());
}

TEST(ServiceRecords, AuthUserAndAiReportJson)
{
    const auto user =
        nlohmann::json::parse(R"({"id": "u1", "displayName": "Ada"})").get<AuthUser>();
    EXPECT_EQ(user.email, std::nullopt);
    EXPECT_EQ(user.displayName, "Ada");
    const nlohmann::json written = user;
    // An email that was absent on reading stays absent on writing, with no null in its place.
    EXPECT_FALSE(written.contains("email"));
    EXPECT_EQ(written.get<AuthUser>(), user);
    // The error comes from the missing required fields; the email that is present doesn't make up
    // for them.
    EXPECT_THROW(nlohmann::json::parse(R"({"email": "a@b"})").get<AuthUser>(), DecodingError);

    const AiReport report{"r1",   "wrong", "q?", "a.", Date(std::chrono::milliseconds(1'234)),
                          "host", "Linux"};
    const nlohmann::json j = report;
    EXPECT_EQ(j.get<AiReport>(), report);
    // Equal records must have equal hashes, so the copy read back has to hash like the first.
    EXPECT_EQ(std::hash<AiReport>{}(j.get<AiReport>()), std::hash<AiReport>{}(report));
    // All seven keys of a report are required, unlike the optional email above.
    for (const char* key : {"id", "reason", "question", "answer", "at", "deviceName", "platform"}) {
        auto missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<AiReport>(), DecodingError) << key;
    }
}

} // namespace
} // namespace varnelle
