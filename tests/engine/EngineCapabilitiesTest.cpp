/*
 * Looks up each capability interface the screens use on one engine object, checks that the answer
 * is that very object, and then checks what it reports about this process and machine. The other
 * tests go through a consumer: the memory watch has to find its vitals provider on the engine, and
 * the scheduler switch is judged by the slot it fills and empties. Each test builds an engine of
 * its own from the fixture's options, held by a shared_ptr because the lookups and the watch take
 * one.
 */
#include "core/capabilities/EngineCapabilities.h"
#include "core/access/SystemAccessProvider.h"
#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/PrivilegedHelping.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/health/HalvornActions.h"
#include "core/process/ProcessPriority.h"
#include "core/protection/ProtectionWatching.h"
#include "core/scan/RunningAppProbe.h"
#include "monitor/MaintenanceScheduleSlot.h"
#include "monitor/MemoryWatchService.h"

#include "engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace varnelle::test {
namespace {

class EngineCapabilities : public EngineFixture {
protected:
    // Separate from the fixture's engine(), which is owned by a unique_ptr and so cannot be shared
    // with a lookup or a service.
    std::shared_ptr<MaintenanceEngine> sharedEngine()
    {
        auto o = options();
        o.defaults = UserDefaults::inMemory();
        return std::make_shared<LinuxMaintenanceEngine>(std::move(o));
    }

    // Whether the capability is found and is the engine object itself.
    template <typename Capability> bool found(const std::shared_ptr<MaintenanceEngine>& engine)
    {
        // The two interfaces may sit at different addresses inside one object, so the capability
        // is cast back to MaintenanceEngine before comparing. An adapter that is no engine casts
        // to null and fails the comparison; a capability not found fails before the cast.
        const auto asCapability = capability<Capability>(engine);
        return asCapability && dynamic_cast<MaintenanceEngine*>(asCapability.get()) == engine.get();
    }
};

// What the screens look for on the one engine object they are given.
TEST_F(EngineCapabilities, TheScreensFindEveryCapabilityOnTheOneEngine)
{
    const auto engine = sharedEngine();
    EXPECT_TRUE(found<SystemVitalsProvider>(engine));
    EXPECT_TRUE(found<ProcessManager>(engine));
    EXPECT_TRUE(found<ProcessPriorityManager>(engine));
    EXPECT_TRUE(found<AppProcessGrouping>(engine));
    EXPECT_TRUE(found<NetworkMonitor>(engine));
    EXPECT_TRUE(found<MaintenanceScheduler>(engine));
    EXPECT_TRUE(found<HalvornActions>(engine));
    EXPECT_TRUE(found<SystemAccessProvider>(engine));
    EXPECT_TRUE(found<DiskVolumeProviding>(engine));
    EXPECT_TRUE(found<ProtectionWatching>(engine));
    EXPECT_TRUE(found<RunningAppProbe>(engine));
    EXPECT_TRUE(found<PrivilegedHelping>(engine));

    // And each answers from this machine.
    const auto vitals = capability<SystemVitalsProvider>(engine)->captureVitals();
    EXPECT_GT(vitals.memoryTotalBytes, 0);
    EXPECT_GE(vitals.coreCount, 1);

    // The limit is far above a usual process count, so sorting by memory cannot push this small
    // test process off the end of the list.
    const auto processes =
        capability<ProcessManager>(engine)->topProcesses(100000, ProcessSort::memory, {});
    EXPECT_TRUE(std::any_of(processes.begin(), processes.end(),
                            [](const RunningProcess& p) { return p.pid == ::getpid(); }));
    EXPECT_TRUE(capability<ProcessManager>(engine)->isProcessRunning(::getpid()));

    const auto grouping = capability<AppProcessGrouping>(engine);
    EXPECT_TRUE(grouping->supportsForceQuit());
    EXPECT_FALSE(grouping->appProcessGroups(512, ProcessSort::memory, {}).empty());
    // The tests may run under nice: the answer is this process's own niceness.
    EXPECT_EQ(capability<ProcessPriorityManager>(engine)->priority(::getpid()),
              processPriorityForNice(::getpriority(PRIO_PROCESS, 0)));

    const auto network = capability<NetworkMonitor>(engine);
    EXPECT_TRUE(network->isNetworkMonitorAvailable());
    // Drops any earlier throughput sample, so the snapshot below is taken without one. Only the
    // absence of an exception is checked, as the traffic itself differs from machine to machine.
    network->resetThroughputBaseline();
    EXPECT_NO_THROW(network->captureNetworkSnapshot({}));
}

TEST_F(EngineCapabilities, TheMemoryWatchFindsItsProviderOnTheEngine)
{
    const auto engine = sharedEngine();
    MemoryWatchService watch(engine, UserDefaults::inMemory(), nullptr);
    watch.start();
    // The running state stands for the lookup having succeeded, so it has to be read before
    // stop().
    EXPECT_TRUE(watch.isRunning()) << "the watch found no vitals provider on the engine";
    watch.stop();
}

TEST_F(EngineCapabilities, TheSchedulerSwitchStartsAndStopsTheHourlySchedule)
{
    auto o = options();
    o.defaults = UserDefaults::inMemory();
    // The test keeps its own share of the slot, because the options are moved into the engine
    // below. Both then point at the same slot, and what the scheduler puts there can be read from
    // here.
    const auto held = std::make_shared<MaintenanceScheduleSlot>();
    o.scheduleSlot = held;
    const std::shared_ptr<MaintenanceEngine> engine =
        std::make_shared<LinuxMaintenanceEngine>(std::move(o));
    const auto scheduler = capability<MaintenanceScheduler>(engine);
    const MaintenanceScheduleSlot& slot = *held;
    EXPECT_FALSE(scheduler->isAutoMaintenanceEnabled());
    scheduler->setAutoMaintenanceEnabled(true);
    EXPECT_TRUE(scheduler->isAutoMaintenanceEnabled());
    // An assertion that ends the test, since the next line dereferences the pointer.
    ASSERT_NE(slot.current(), nullptr);
    EXPECT_TRUE(slot.current()->isValid());
    scheduler->setAutoMaintenanceEnabled(false);
    EXPECT_FALSE(scheduler->isAutoMaintenanceEnabled());
    // Switching off has to empty the slot as well as clear the setting; a schedule left there
    // would contradict the switch.
    EXPECT_EQ(slot.current(), nullptr);
}

} // namespace
} // namespace varnelle::test
