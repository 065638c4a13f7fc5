/*
 * Checks the readers of thermal zones, compressed memory, disk counters and network interfaces
 * against small file trees that stand in for /sys and /proc. Each reader is given the tree's root,
 * so a test writes the files, asks for a reading and compares it with figures worked out from the
 * text. Several tests keep one reader across changes to the files, because a reading must show the
 * present state and not the one before. A few run against the real kernel files, where the
 * expected value is taken from the system at run time. Throughout, a source that is absent is told
 * apart from one that reads as zero.
 */
#include "platform/CompressedMemory.h"
#include "platform/DiskStats.h"
#include "platform/NetInterfaces.h"
#include "platform/TextFile.h"
#include "platform/ThermalZones.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

namespace varnelle::platform {
namespace {

using test::FixtureTree;

TEST(ThermalZones, ReadsTemperaturesAndTripPoints)
{
    FixtureTree tree;
    // Zone 1 is written before zone 0, yet the checks below expect zone 0 first, so the result has
    // to be in name order and not in order of creation.
    tree.write("class/thermal/thermal_zone1/type", "x86_pkg_temp\n");
    tree.write("class/thermal/thermal_zone1/temp", "55000\n");
    tree.write("class/thermal/thermal_zone1/trip_point_0_temp", "90000\n");
    tree.write("class/thermal/thermal_zone1/trip_point_0_type", "passive\n");
    tree.write("class/thermal/thermal_zone1/trip_point_1_temp", "105000\n");
    tree.write("class/thermal/thermal_zone1/trip_point_1_type", "critical\n");
    // A sensor that is not ready and a trip without a usable temperature.
    tree.write("class/thermal/thermal_zone0/type", "acpitz\n");
    // This is absolute zero, -273.15 degrees in thousandths, so it cannot be a real measurement.
    // The zone stays in the list but has no temperature.
    tree.write("class/thermal/thermal_zone0/temp", "-273150\n");
    tree.write("class/thermal/thermal_zone0/trip_point_0_temp", "junk\n");
    tree.write("class/thermal/thermal_zone0/trip_point_0_type", "hot\n");
    // Cooling devices share the folder with the zones and must not be counted, which is why two
    // entries are expected below.
    tree.mkdir("class/thermal/cooling_device0");

    const auto zones = ThermalZones(tree.root()).read();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].name, "thermal_zone0");
    EXPECT_EQ(zones[0].milliCelsius, std::nullopt);
    EXPECT_TRUE(zones[0].trips.empty());
    EXPECT_EQ(zones[1].type, "x86_pkg_temp");
    EXPECT_EQ(zones[1].milliCelsius, 55000);
    EXPECT_EQ(zones[1].trips, (std::vector<ThermalTrip>{{"passive", 90000}, {"critical", 105000}}));

    // A missing folder gives an empty list, not a failure.
    EXPECT_TRUE(ThermalZones(tree.root() / "none").read().empty());
}

TEST(CompressedMemory, ZramAndZswapWherePresent)
{
    FixtureTree tree;
    MemInfo info;
    info.memTotal = 1 << 30;
    info.zswap = 4096;
    // With no zram device and no memory figures there is nothing to report, which is no value and
    // not 0.
    EXPECT_EQ(CompressedMemory(tree.root()).bytes(std::nullopt), std::nullopt);
    // A Zswap line of 0 with zswap switched off is no compressed memory at all.
    MemInfo off = info;
    off.zswap = 0;
    EXPECT_EQ(CompressedMemory(tree.root()).bytes(off), std::nullopt);

    // The third column, 350000, is the one that counts, not the 1000000 or the 300000 before it.
    // The broken zram1 and the plain disk vda add nothing and do not spoil the sum.
    tree.write("block/zram0/mm_stat", "  1000000   300000   350000        0   400000   0 0 0 0\n");
    tree.write("block/zram1/mm_stat", "broken\n");
    tree.write("block/vda/size", "100\n");
    EXPECT_EQ(CompressedMemory(tree.root()).bytes(std::nullopt), 350000);
    // The two kinds are added: 350000 from zram and 4096 from zswap make 354096.
    EXPECT_EQ(CompressedMemory(tree.root()).bytes(info), 350000 + 4096);
    tree.write("module/zswap/parameters/enabled", "Y\n");
    // With zswap enabled its 0 is a valid figure, so the sum is 350000 + 0.
    EXPECT_EQ(CompressedMemory(tree.root()).bytes(off), 350000);
}

// One reader asked again and again, as the vitals sampler does: devices that come, go and come
// back are counted as they are at each reading.
TEST(CompressedMemory, DevicesThatComeAndGoBetweenReadings)
{
    FixtureTree tree;
    // The same object serves every reading below, so anything it keeps between calls has to
    // survive devices being added, changed and removed.
    const CompressedMemory memory(tree.root());
    EXPECT_EQ(memory.bytes(std::nullopt), std::nullopt);
    tree.write("block/zram0/mm_stat", "1000 300 350 0 400 0 0 0 0\n");
    EXPECT_EQ(memory.bytes(std::nullopt), 350);
    tree.write("block/zram1/mm_stat", "1000 300 20 0 400 0 0 0 0\n");
    // Both devices count: 350 + 20.
    EXPECT_EQ(memory.bytes(std::nullopt), 370);
    tree.write("block/zram0/mm_stat", "1000 300 500 0 400 0 0 0 0\n");
    // The rewritten figure replaces the old 350, giving 500 + 20.
    EXPECT_EQ(memory.bytes(std::nullopt), 520);
    std::filesystem::remove_all(tree.root() / "block/zram0");
    EXPECT_EQ(memory.bytes(std::nullopt), 20);
    tree.write("block/zram0/mm_stat", "1000 300 7 0 400 0 0 0 0\n");
    // A device back under its old name is read anew: 7 + 20, with nothing left over from the
    // earlier 350 or 500.
    EXPECT_EQ(memory.bytes(std::nullopt), 27);
    std::filesystem::remove_all(tree.root() / "block");
    // Once the whole folder is gone the answer is no value again, not 0 and not the last sum.
    EXPECT_EQ(memory.bytes(std::nullopt), std::nullopt);

    MemInfo info;
    info.zswap = 0;
    EXPECT_EQ(memory.bytes(info), std::nullopt);
    tree.write("module/zswap/parameters/enabled", "Y\n");
    EXPECT_EQ(memory.bytes(info), 0); // switched on since the last reading
    tree.write("module/zswap/parameters/enabled", "N\n");
    EXPECT_EQ(memory.bytes(info), std::nullopt);
}

// Under the real /sys the device folder is kept open and listed again from its start: every
// reading finds the devices there are.
TEST(CompressedMemory, TheKernelsDeviceListIsReadAgainEveryTime)
{
    // The expectation is taken from the machine itself, so the test holds with or without zram
    // devices. The error code overloads keep a missing /sys/block from throwing; the loop then
    // simply ends.
    bool zram = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/sys/block", error), end; !error && it != end;
         it.increment(error))
        zram = zram || it->path().filename().string().rfind("zram", 0) == 0;
    const CompressedMemory memory;
    // One pass would not do: a folder handle left at its end lists nothing the second time, and on
    // a machine with zram the value would vanish.
    for (int reading = 0; reading < 3; ++reading)
        EXPECT_EQ(memory.bytes(std::nullopt).has_value(), zram) << reading;
}

TEST(DiskStats, PhysicalDisksOnly)
{
    FixtureTree proc;
    FixtureTree sys;
    // After the name, the third figure is sectors read and the seventh sectors written. The
    // nvme0n1 row has 11 figures where vda has 15, and both forms must be accepted. The sdz row
    // has a letter for its sectors read, and the last line is too short to be a row.
    proc.write("diskstats", "   7       0 loop0 100 0 2000 10 0 0 0 0 0 10 10 0 0 0 0\n"
                            " 253       0 vda 500 10 4000 100 200 5 16000 300 0 400 400 0 0 0 0\n"
                            " 253       1 vda1 400 10 3000 90 150 5 12000 200 0 300 300 0 0 0 0\n"
                            " 259       0 nvme0n1 10 0 8 1 20 0 24 2 0 3 3\n"
                            " 252       0 dm-0 900 0 9000 10 900 0 9000 10 0 10 10 0 0 0 0\n"
                            " 251       0 zram0 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0\n"
                            "   8       0 sdz 1 0 x 0 1 0 8 0 0 0 0\n"
                            "short line\n");
    // A device entry under block/NAME marks a physical disk. loop0 and dm-0 have a folder without
    // one, while vda1 and zram0 have no folder here, so those four are left out. sdz has the entry
    // and is dropped for its unreadable row alone.
    sys.mkdir("block/vda/device");
    sys.mkdir("block/nvme0n1/device");
    sys.mkdir("block/loop0");
    sys.mkdir("block/dm-0");
    sys.mkdir("block/sdz/device");
    const auto disks = DiskStats(proc.root(), sys.root()).physicalDisks();
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2u);
    // Sectors are counted in units of 512 bytes: 4000 read make 2048000 bytes and 16000 written
    // make 8192000.
    EXPECT_EQ((*disks)[0], (DiskCounters{"vda", 253, 0, 4000 * 512, 16000 * 512}));
    EXPECT_EQ((*disks)[1].name, "nvme0n1");
    EXPECT_EQ((*disks)[1].writtenBytes, 24 * 512);
    // A missing diskstats file gives no value, so it cannot be mistaken for a machine without
    // disks.
    EXPECT_EQ(DiskStats(proc.root() / "gone", sys.root()).physicalDisks(), std::nullopt);
}

// Writes the files of one interface below class/net. The wireless and device folders matter by
// their presence alone, so they are left empty. The defaults describe a wired card: a device
// folder, no wireless folder and link type 1.
void addInterface(const FixtureTree& tree, const std::string& name, const std::string& flags,
                  const std::string& oper, long rx, long tx, bool wireless = false,
                  bool device = true, int type = 1)
{
    const std::string base = "class/net/" + name + "/";
    tree.write(base + "flags", flags + "\n");
    tree.write(base + "operstate", oper + "\n");
    tree.write(base + "type", std::to_string(type) + "\n");
    tree.write(base + "statistics/rx_bytes", std::to_string(rx) + "\n");
    tree.write(base + "statistics/tx_bytes", std::to_string(tx) + "\n");
    if (wireless)
        tree.mkdir(base + "wireless");
    if (device)
        tree.mkdir(base + "device");
}

TEST(NetInterfaces, ActiveInterfacesLabelsAndOddCounters)
{
    FixtureTree sys;
    FixtureTree proc;
    // Loopback has the up bit set in 0x9 and still must not be listed as active.
    addInterface(sys, "lo", "0x9", "unknown", 500, 500, false, false, 772);
    addInterface(sys, "enp3s0", "0x1003", "up", 9000, 1000);
    addInterface(sys, "wlp2s0", "0x1003", "up", 100, 50, true);
    addInterface(sys, "enp4s0", "0x1003", "down", 7, 7); // up but no carrier
    addInterface(sys, "docker0", "0x1003", "up", 1, 1, false, false);
    // Overwrites the count written just above. The interface stays in the list and its received
    // bytes read as 0.
    sys.write("class/net/docker0/statistics/rx_bytes", "not a number\n");
    // Tunnels report no operational state: the carrier says whether traffic flows.
    addInterface(sys, "wg0", "0x91", "unknown", 3, 3, false, false, 65534);
    sys.write("class/net/wg0/carrier", "1\n");
    addInterface(sys, "tun0", "0x1091", "unknown", 3, 3, false, false, 65534);
    sys.write("class/net/tun0/carrier", "0\n");
    // The lowest flag bit means up. 0x1002 lacks it where 0x1003 has it, so the flags overrule the
    // operstate of up.
    addInterface(sys, "eth9", "0x1002", "up", 3, 3); // administratively down

    NetInterfaces net(sys.root(), proc.root());
    const auto active = net.active();
    ASSERT_TRUE(active);
    std::vector<std::string> names;
    for (const auto& i : *active)
        names.push_back(i.name);
    // Four of the eight remain, in name order. The checks below rely on that order when they pick
    // entries by position.
    EXPECT_EQ(names, (std::vector<std::string>{"docker0", "enp3s0", "wg0", "wlp2s0"}));
    EXPECT_EQ((*active)[0].receivedBytes, 0);
    EXPECT_EQ((*active)[1].receivedBytes, 9000);
    EXPECT_EQ(net.label((*active)[1]), "enp3s0 · Ethernet");
    EXPECT_EQ(net.label((*active)[3]), "wlp2s0 · Wi-Fi");
    // docker0 has the same link type as enp3s0 but no device folder, so it gets its bare name and
    // no Ethernet suffix.
    EXPECT_EQ(net.label((*active)[0]), "docker0");

    // The proc tree holds no route table here, which means no default route.
    EXPECT_EQ(net.defaultRouteInterface(), std::nullopt);
    EXPECT_EQ(NetInterfaces(sys.root() / "none", proc.root()).all(), std::nullopt);
}

// Under the real /sys the interfaces come from one netlink dump; each figure must be what the
// files say. The counters only grow, so the dump, taken second, reads at least the files'.
TEST(NetInterfaces, TheLinkDumpReadsWhatTheFilesSay)
{
    const NetInterfaces net;
    const auto files = net.allFromFiles();
    const auto dumped = net.all();
    ASSERT_TRUE(files);
    ASSERT_TRUE(dumped);
    ASSERT_EQ(dumped->size(), files->size());
    // Entries are paired by position, so both lists must have the same order as well as the same
    // length.
    for (std::size_t i = 0; i < files->size(); ++i) {
        const auto& file = (*files)[i];
        const auto& dump = (*dumped)[i];
        SCOPED_TRACE(file.name);
        EXPECT_EQ(dump.name, file.name);
        EXPECT_EQ(dump.isUpAndRunning(), file.isUpAndRunning());
        EXPECT_EQ(dump.isLoopback(), file.isLoopback());
        EXPECT_EQ(dump.hasLink, file.hasLink);
        EXPECT_EQ(dump.isWireless, file.isWireless);
        EXPECT_GE(dump.receivedBytes, file.receivedBytes);
        EXPECT_GE(dump.sentBytes, file.sentBytes);
        // The dump numbers its interfaces, so their labels are kept; each says what the
        // files say, the first time and after.
        EXPECT_GT(dump.index, 0);
        EXPECT_EQ(file.index, 0);
        EXPECT_EQ(net.label(dump), net.label(file));
        EXPECT_EQ(net.label(dump), net.label(file));
    }
    // Another interface under the same name (another index) is looked up afresh.
    if (!dumped->empty()) {
        // The shifted index must miss the label that was kept, and the flipped wireless mark makes
        // a fresh label differ. A label kept by name alone would come back unchanged and fail the
        // check.
        auto renumbered = dumped->front();
        renumbered.index += 100000;
        renumbered.isWireless = !renumbered.isWireless;
        EXPECT_NE(net.label(renumbered), net.label(dumped->front()));
    }
}

TEST(NetInterfaces, DefaultRouteIsTheLowestMetricGatewayRoute)
{
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A default route has destination 0, and flags 0003 mean up (1) plus gateway (2). The first
    // row goes to a subnet. The tun0 row has the lowest metric, 0, but flags 0001 and so no
    // gateway. Of the two that remain, wlp2s0 with 100 beats enp3s0 with 600 although it comes
    // later.
    const std::string table = header +
                              "enp3s0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n" +
                              "enp3s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
                              "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" +
                              "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(NetInterfaces::parseDefaultRoute(table), "wlp2s0");
    EXPECT_EQ(NetInterfaces::parseDefaultRoute(header), std::nullopt);
    // A destination that is not hexadecimal makes the row unusable, and no other row is left to
    // choose.
    EXPECT_EQ(NetInterfaces::parseDefaultRoute(header + "eth0\tzz\t0\t3\t0\t0\t0\t0\n"),
              std::nullopt);

    FixtureTree proc;
    proc.write("net/route", table);
    const NetInterfaces net("/sys", proc.root());
    EXPECT_EQ(net.defaultRouteInterface(), "wlp2s0");
    // The table is read again at every asking.
    proc.write("net/route",
               header + "enp3s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    EXPECT_EQ(net.defaultRouteInterface(), "enp3s0");
    // So is the kernel's, through a handle kept open.
    const NetInterfaces real;
    // Asked repeatedly because an open handle has to go back to the start of the table each time;
    // left at the end it would read no routes from the second call on.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(real.defaultRouteInterface(),
                  NetInterfaces::parseDefaultRoute(readTextFile("/proc/net/route").value_or("")));
}

} // namespace
} // namespace varnelle::platform
