/*
 * Checks the live readings behind the menu bar: disk byte totals, network and disk counters
 * stamped by an injected clock, and the text lines built from recent samples. The first two tests
 * write small proc and sys trees and point the platform readers at their roots, so no real device
 * is consulted. The last one fills sample rings with fixed times and passes the current time in,
 * which makes ageing exact.
 */
#include "monitor/DiskIOCounterReader.h"
#include "monitor/LinuxLiveCounters.h"
#include "monitor/MenuBarLiveSummary.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using test::FixtureTree;

TEST(DiskIOCounterReader, SumsPhysicalDisksWithTheirSetAsSource)
{
    FixtureTree proc;
    FixtureTree sys;
    EXPECT_EQ(DiskIOCounterReader::read(1.0, platform::DiskStats(proc.root(), sys.root())),
              std::nullopt);
    // After the name, the third number is sectors read and the seventh is sectors written. The two
    // whole disks give 4 + 2 = 6 read and 2 + 20 = 22 written; sda1 repeats its parent's traffic
    // and must not be added again.
    proc.write("diskstats", " 259 0 nvme0n1 1 0 4 0 1 0 2 0 0 0 0\n"
                            "   8 0 sda 1 0 2 0 1 0 20 0 0 0 0\n"
                            "   8 1 sda1 1 0 2 0 1 0 20 0 0 0 0\n");
    EXPECT_EQ(DiskIOCounterReader::read(1.0, platform::DiskStats(proc.root(), sys.root())),
              std::nullopt); // no physical disk behind them
    // The device entry in sysfs is what marks a block device as backed by hardware.
    sys.mkdir("block/nvme0n1/device");
    sys.mkdir("block/sda/device");
    const auto sample =
        DiskIOCounterReader::read(5.0, platform::DiskStats(proc.root(), sys.root()));
    ASSERT_TRUE(sample);
    // Ordered by device number, neither as the table lists them nor as text, where 259 would come
    // first.
    EXPECT_EQ(sample->source, "8:0,259:0");
    EXPECT_EQ(sample->counters, (ByteCounters{6 * 512, 22 * 512}));
    EXPECT_EQ(sample->at, 5.0);
}

TEST(LinuxLiveCounters, InterfaceAndDisksOnTheMonotonicClock)
{
    FixtureTree sys;
    FixtureTree proc;
    // What the kernel writes for a connected interface: no IFF_RUNNING among the flags.
    sys.write("class/net/wlan0/flags", "0x1003\n");
    sys.write("class/net/wlan0/operstate", "up\n");
    sys.write("class/net/wlan0/carrier", "1\n");
    sys.write("class/net/wlan0/statistics/rx_bytes", "777\n");
    sys.write("class/net/wlan0/statistics/tx_bytes", "333\n");
    LinuxLiveCounters::Options options;
    options.network.net = platform::NetInterfaces(sys.root(), proc.root());
    options.network.resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(proc.root()), [] { return ApplicationIndex(); });
    options.disks = platform::DiskStats(proc.root(), sys.root());
    options.clock = [] { return 42.0; };
    LinuxLiveCounters counters(std::move(options));
    EXPECT_EQ(counters.networkCounters(), (CounterSample{"wlan0", {777, 333}, 42.0}));
    // The proc tree holds no diskstats, which yields no sample instead of zeros.
    EXPECT_EQ(counters.diskCounters(), std::nullopt);
    sys.write("class/net/wlan0/operstate", "down\n");
    EXPECT_EQ(counters.networkCounters(), std::nullopt);
}

TEST(MenuBarLiveSummary, LinesGoStaleAfterAMinute)
{
    using namespace MenuBarLiveSummary;
    SampleRing<VitalsSample> vitals;
    SampleRing<NetworkRateSample> network;
    SampleRing<DiskIOSample> disk;
    const auto empty = lines(vitals, network, disk, false, 10);
    EXPECT_EQ(empty.cpuAndMemory, "CPU and memory: Measuring…");
    EXPECT_EQ(empty.network, "Network: Measuring…");
    EXPECT_EQ(empty.all().size(), 2u);

    vitals.append({0.256, 0.5}, 100);
    network.append({2000, 0}, 100);
    disk.append({1500000, 0}, 100);
    // The samples are exactly 60 s old here and still count; at 161 they are 61 s old and the
    // lines fall back to measuring.
    const auto fresh = lines(vitals, network, disk, true, 160);
    EXPECT_EQ(fresh.cpuAndMemory, "CPU 26% · Memory 50%");
    EXPECT_EQ(fresh.network, "Network ↓ 2\u00A0KB/s · ↑ 0\u00A0bytes/s");
    EXPECT_EQ(fresh.disk, "Disk read 1.5\u00A0MB/s · write 0\u00A0bytes/s");
    EXPECT_EQ(fresh.all().size(), 3u);
    const auto stale = lines(vitals, network, disk, true, 161);
    EXPECT_EQ(stale.cpuAndMemory, "CPU and memory: Measuring…");
    EXPECT_EQ(stale.disk, "Disk: Measuring…");

    EXPECT_EQ(percent(0.004), "0%");
    // Halves round up, and the result is clamped to 0 to 100 with NaN read as 0.
    EXPECT_EQ(percent(0.005), "1%");
    EXPECT_EQ(percent(1.7), "100%");
    EXPECT_EQ(percent(-0.2), "0%");
    EXPECT_EQ(percent(std::nan("")), "0%");
}

} // namespace
} // namespace varnelle
