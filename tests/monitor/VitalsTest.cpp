#include "monitor/CPUIntervalMeter.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/LinuxVitalsSampler.h"
#include "monitor/ThermalReading.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <unistd.h>

namespace varnelle {
namespace {

using test::FixtureTree;

TEST(CPUIntervalMeter, MeasuresIntervalsOfHalfASecondOrMore)
{
    CPUIntervalMeter meter;
    const CPUTickCounters first{100, 50, 800, 50};
    EXPECT_EQ(meter.reading(first, 10.0), std::nullopt);
    // No ticks elapsed: no reading, but the counters become the baseline.
    EXPECT_EQ(meter.reading(first, 11.0), std::nullopt);
    const auto reading = meter.reading({200, 100, 1600, 100}, 12.0);
    ASSERT_TRUE(reading);
    EXPECT_DOUBLE_EQ(reading->total, 0.2);
    EXPECT_DOUBLE_EQ(reading->user, 0.1);
    EXPECT_DOUBLE_EQ(reading->system, 0.1);

    // Too soon: the last reading, and the baseline stays where it was.
    EXPECT_EQ(meter.reading({300, 100, 1600, 100}, 12.3), reading);
    const auto later = meter.reading({300, 100, 1700, 100}, 12.6);
    ASSERT_TRUE(later);
    EXPECT_DOUBLE_EQ(later->total, 0.5);

    // A counter that went backwards re-seeds; the next interval measures normally.
    EXPECT_EQ(meter.reading({10, 10, 10, 10}, 14.0), later);
    const auto afterReset = meter.reading({10, 10, 110, 10}, 15.0);
    ASSERT_TRUE(afterReset);
    EXPECT_DOUBLE_EQ(afterReset->total, 0.0);
    // A time that is not a number never measures.
    EXPECT_EQ(meter.reading({20, 10, 110, 10}, std::nan("")), afterReset);

    meter.reset();
    EXPECT_EQ(meter.latest(), std::nullopt);
}

TEST(LinuxVitalsSampler, ReadsAFixtureMachine)
{
    FixtureTree proc;
    FixtureTree sys;
    proc.write("stat", "cpu  100 50 40 800 0 5 5 0 0 0\ncpu0 1 1 1 1\ncpu1 1 1 1 1\n");
    proc.write("meminfo", "MemTotal: 8000 kB\nMemAvailable: 2000 kB\nSwapTotal: 1000 kB\n"
                          "SwapFree: 250 kB\nZswap: 0 kB\n");
    proc.write("pressure/memory", "some avg10=12.00 avg60=1 avg300=0 total=1\n"
                                  "full avg10=0.00 avg60=0 avg300=0 total=0\n");
    proc.write("self/status", "Name:\tvarnelle\nVmRSS:\t 9000 kB\nRssAnon:\t 3000 kB\n"
                              "VmSwap:\t 100 kB\n");
    sys.write("block/zram0/mm_stat", "4096 1024 2048 0 2048 0 0 0 0\n");
    double now = 100.0;
    LinuxVitalsSampler sampler(
        {platform::ProcFs(proc.root()), sys.root(), [&] { return now; }, {}});

    const auto first = sampler.capture();
    EXPECT_FALSE(first.cpuMeasured);
    EXPECT_EQ(first.cpuUsage, 0);
    EXPECT_EQ(first.coreCount, 2);
    EXPECT_EQ(first.memoryTotalBytes, 8000 * 1024);
    EXPECT_EQ(first.memoryUsedBytes, 6000 * 1024);
    EXPECT_EQ(first.swapTotalBytes, 1000 * 1024);
    EXPECT_EQ(first.swapUsedBytes, 750 * 1024);
    EXPECT_EQ(first.memoryCompressedBytes, 2048);
    EXPECT_EQ(first.appMemoryBytes, 3000 * 1024); // its own pages, as its list row counts
    EXPECT_EQ(first.memoryPressure, MemoryPressure::warning);

    // user 100→150, nice 50→50, system 40+5+5→60+5+5, idle 800→900: busy 70 of 170.
    proc.write("stat", "cpu  150 50 60 900 0 5 5 0 0 0\ncpu0 1 1 1 1\ncpu1 1 1 1 1\n");
    now = 101.0;
    const auto second = sampler.capture();
    EXPECT_TRUE(second.cpuMeasured);
    EXPECT_DOUBLE_EQ(second.cpuUsage, 70.0 / 170.0);
    EXPECT_DOUBLE_EQ(second.userCPU, 50.0 / 170.0);
    EXPECT_DOUBLE_EQ(second.systemCPU, 20.0 / 170.0);
}

TEST(LinuxVitalsSampler, MissingFilesDegradeSingleFigures)
{
    FixtureTree empty;
    LinuxVitalsSampler sampler({platform::ProcFs(empty.root()), empty.root(), [] { return 1.0; },
                                [] { return std::int64_t{16} << 30; }});
    const auto vitals = sampler.capture();
    EXPECT_FALSE(vitals.cpuMeasured);
    EXPECT_EQ(vitals.memoryUsedBytes, 0);
    // The total falls back to the installed memory, so a used fraction never divides by 0.
    EXPECT_EQ(vitals.memoryTotalBytes, std::int64_t{16} << 30);
    EXPECT_EQ(vitals.memoryCompressedBytes, std::nullopt);
    EXPECT_EQ(vitals.swapUsedBytes, std::nullopt);
    EXPECT_EQ(vitals.appMemoryBytes, 0);
    EXPECT_EQ(vitals.memoryPressure, MemoryPressure::normal);
    EXPECT_GE(vitals.coreCount, 1);
    EXPECT_EQ(sampler.thermalState(), ThermalState::unknown);
}

TEST(LinuxVitalsSampler, WithoutMeminfoTheTotalIsThisMachinesMemory)
{
    FixtureTree empty;
    LinuxVitalsSampler sampler(
        {platform::ProcFs(empty.root()), empty.root(), [] { return 1.0; }, {}});
    const auto total = sampler.capture().memoryTotalBytes;
    const auto meminfo = platform::ProcFs().memInfo();
    ASSERT_TRUE(meminfo && meminfo->memTotal);
    // The kernel keeps a little memory back from MemTotal; both count the same memory.
    EXPECT_GE(total, *meminfo->memTotal);
    EXPECT_LT(total, *meminfo->memTotal + (std::int64_t{1} << 30));
}

TEST(LinuxVitalsSampler, PressureLevelsFromStall)
{
    using platform::MemoryStall;
    const struct {
        std::optional<MemoryStall> stall;
        MemoryPressure expected;
    } cases[] = {
        {std::nullopt, MemoryPressure::normal},
        {MemoryStall{0, 0}, MemoryPressure::normal},
        {MemoryStall{9.99, 0}, MemoryPressure::normal},
        {MemoryStall{10, 0}, MemoryPressure::warning},
        {MemoryStall{39.9, 9.9}, MemoryPressure::warning},
        {MemoryStall{40, 0}, MemoryPressure::critical},
        {MemoryStall{15, 10}, MemoryPressure::critical},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxVitalsSampler::pressureForStall(c.stall), c.expected);
}

TEST(LinuxVitalsSampler, RealMachineAgreesWithProcMeminfo)
{
    // `free -b` prints MemTotal and MemTotal − MemAvailable from the same file; the two reads
    // are a moment apart, so allow 64 MiB of drift.
    LinuxVitalsSampler sampler;
    const auto vitals = sampler.capture();
    const auto info = platform::ProcFs().memInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(vitals.memoryTotalBytes, info->memTotal);
    EXPECT_NEAR(static_cast<double>(vitals.memoryUsedBytes),
                static_cast<double>(*info->usedBytes()), 64.0 * 1024 * 1024);
    EXPECT_GT(vitals.appMemoryBytes, 0);
}

// The application's own memory names one quantity on the vitals and in the process list:
// this test's own process, listed between two readings of the vitals, reads between them.
TEST(LinuxVitalsSampler, TheApplicationsMemoryReadsAsItsListRowDoes)
{
    LinuxVitalsSampler vitalsSampler;
    LinuxProcessSampler processSampler;
    const auto before = vitalsSampler.capture().appMemoryBytes;
    const auto samples = processSampler.sampleProcesses();
    const auto after = vitalsSampler.capture().appMemoryBytes;
    const auto self = std::find_if(samples.begin(), samples.end(),
                                   [](const ProcSample& s) { return s.pid == ::getpid(); });
    ASSERT_NE(self, samples.end());
    const auto listed = self->memoryBytes();
    EXPECT_GT(listed, 0);
    EXPECT_LT(listed, self->resident);
    // The memory may move while the list is read; a page or two of slack either way.
    constexpr std::int64_t slack = 64 * 1024;
    EXPECT_GE(listed, std::min(before, after) - slack);
    EXPECT_LE(listed, std::max(before, after) + slack);
}

TEST(ThermalState, TextsAndRingFallAsTheStateWorsens)
{
    EXPECT_EQ(label(ThermalState::serious), "Serious");
    EXPECT_EQ(consumerLabel(ThermalState::fair), "Working normally");
    EXPECT_EQ(guidance(ThermalState::nominal), "Your computer is running at a normal temperature.");
    EXPECT_EQ(
        guidance(ThermalState::critical),
        "Your computer is hot. Linux is actively reducing performance to protect the hardware.");
    EXPECT_EQ(label(ThermalState::unknown), "Unknown");
    EXPECT_EQ(guidance(ThermalState::unknown), "Thermal state could not be read.");
    EXPECT_EQ(ringFraction(ThermalState::unknown), 0);
    double previous = 2;
    for (const auto state : {ThermalState::nominal, ThermalState::fair, ThermalState::serious,
                             ThermalState::critical}) {
        EXPECT_LT(ringFraction(state), previous);
        previous = ringFraction(state);
    }
    // A value outside the known ones reads as unknown.
    EXPECT_EQ(label(static_cast<ThermalState>(42)), "Unknown");
}

TEST(ThermalState, FromZonesAndTripPoints)
{
    using platform::ThermalZone;
    const auto zone = [](std::optional<long> temp) {
        return ThermalZone{
            "z", "acpitz", temp, {{"active", 50000}, {"passive", 80000}, {"critical", 100000}}};
    };
    EXPECT_EQ(thermalStateFromZones({}), ThermalState::unknown);
    EXPECT_EQ(thermalStateFromZones({ThermalZone{"z", "t", 40000, {}}}), ThermalState::unknown);
    EXPECT_EQ(thermalStateFromZones({zone(std::nullopt)}), ThermalState::unknown);
    EXPECT_EQ(thermalStateFromZones({zone(40000)}), ThermalState::nominal);
    EXPECT_EQ(thermalStateFromZones({zone(50000)}), ThermalState::fair);
    EXPECT_EQ(thermalStateFromZones({zone(85000)}), ThermalState::serious);
    EXPECT_EQ(thermalStateFromZones({zone(100000)}), ThermalState::critical);
    // The worst zone decides.
    EXPECT_EQ(thermalStateFromZones({zone(40000), zone(85000), zone(std::nullopt)}),
              ThermalState::serious);
}

} // namespace
} // namespace varnelle
