/*
 * Checks how a path is matched to its mount and what that says about the volume beneath it. The
 * fixture writes a mount table and a small sysfs tree into a temporary folder, and the prober
 * reads those in place of the machine's own. A path goes to the mount that covers it, the mount's
 * type settles network shares, and its device number leads through sysfs to the disk's attributes.
 * Further tests cover the exclusions drawn from these answers, the cache that keeps one answer per
 * device, and the parsing and rereading of the table.
 */
#include "core/scan/ScanScopeProber.h"
#include "core/disk/MountTable.h"
#include "core/scan/ScanScope.h"
#include "core/scan/ScanScopeDeviceCache.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include <sys/stat.h>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders and replaces an earlier file. The stream is a temporary, so
// the text is written out and closed before the function returns.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A fixture machine: an internal NVMe root, a tmpfs, an NFS share, an sshfs mount whose
// name holds a space, and a USB stick, with a sysfs tree to match.
class ProberFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Resolves links in the temporary path, so the mount points written to the table and the
        // paths probed later share one spelling.
        m_root = fs::canonical(m_dir.path().toStdString());
        const auto t = m_root.string();
        // Builds one mount line: device numbers, mount point under the fixture root, then type,
        // source and options after the lone dash. The dash follows the mount options directly, as
        // these lines have no optional fields.
        const auto mount = [&](const std::string& numbers, const std::string& dir,
                               const std::string& rest) {
            return "1 21 " + numbers + " / " + t + dir + " rw - " + rest + "\n";
        };
        // The first entry mounts "/", so fixture paths under no other mount fall to the NVMe
        // partition. Spaces in mount points are written as \040, as in the kernel's table, and the
        // last line is one the parser has to skip.
        writeFile(mountInfo(),
                  "21 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n" +
                      mount("0:25", "/tmpfs", "tmpfs tmpfs rw,size=1024k") +
                      mount("0:52", "/nas", "nfs4 nas:/export rw,vers=4.2") +
                      mount("0:53", "/remote\\040box", "fuse.sshfs ada@host:/ rw") +
                      mount("8:17", "/usb", "vfat /dev/sdb1 rw") +
                      mount("179:1", "/sd", "exfat /dev/mmcblk1p1 rw") +
                      mount("179:9", "/emmc", "ext4 /dev/mmcblk0p1 rw") +
                      mount("0:60", "/home/Work\\040Files", "fuse.onedriver onedriver rw") +
                      mount("0:61", "/home/pCloud", "fuse.pcloud pCloud.fs rw") +
                      mount("0:62", "/dfs", "lustre 10.0.0.1@tcp:/fs rw") +
                      mount("8:33", "/ntfs", "fuseblk /dev/sdc1 rw") + "garbage line\n");
        const auto sys = m_root / "sys";
        const auto nvme = sys / "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
        // The removable flag belongs to the whole disk, while the mount names the partition, so
        // the prober has to get from the partition folder to the disk above it.
        writeFile(nvme / "removable", "0\n");
        writeFile(nvme / "nvme0n1p2/partition", "2\n");
        const auto usb =
            sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host0/target0:0:0/block/sdb";
        writeFile(usb / "removable", "1\n");
        writeFile(usb / "sdb1/partition", "1\n");
        const auto mmc = sys / "devices/platform/soc/mmc_host";
        const auto sdDisk = mmc / "mmc1/mmc1:aaaa/block/mmcblk1";
        // Both MMC disks report themselves as not removable. Just the device type, SD or MMC,
        // tells the card from the soldered chip.
        writeFile(sdDisk / "removable", "0\n");
        writeFile(sdDisk / "device/type", "SD\n");
        writeFile(sdDisk / "mmcblk1p1/partition", "1\n");
        const auto emmcDisk = mmc / "mmc0/mmc0:0001/block/mmcblk0";
        writeFile(emmcDisk / "removable", "0\n");
        writeFile(emmcDisk / "device/type", "MMC\n");
        writeFile(emmcDisk / "mmcblk0p1/partition", "1\n");
        // This folder must exist before links can be made in it. Each link is named by the device
        // numbers in the mount table, such as 179:1, and points to the partition's folder.
        fs::create_directories(sys / "dev/block");
        fs::create_symlink(sdDisk / "mmcblk1p1", sys / "dev/block/179:1");
        fs::create_symlink(emmcDisk / "mmcblk0p1", sys / "dev/block/179:9");
        fs::create_directories(m_root / "sd/DCIM");
        fs::create_directories(m_root / "emmc/home");
        fs::create_symlink(nvme / "nvme0n1p2", sys / "dev/block/259:2");
        fs::create_symlink(usb / "sdb1", sys / "dev/block/8:17");
        // Folders on local mounts are made for real, because a local path that does not exist is
        // reported as absent.
        fs::create_directories(m_root / "usb/photos");
        fs::create_directories(m_root / "tmpfs/work");
        fs::create_directories(m_root / "plain");
    }

    fs::path mountInfo() const { return m_root / "mountinfo"; }

    // Deletes the whole fixture tree when the test object is destroyed.
    QTemporaryDir m_dir;
    fs::path m_root;
};

TEST_F(ProberFixture, AnswersPerMount)
{
    ScanScopeProber prober(mountInfo(), m_root / "sys");

    // No deeper mount covers this folder, so the "/" entry answers.
    const auto internal = prober.probe(m_root / "plain");
    EXPECT_EQ(internal.filesystemType, "ext4");
    EXPECT_EQ(internal.volumeIsLocal, true);
    EXPECT_EQ(internal.volumeIsRemovable, false);
    EXPECT_EQ(internal.volumeIsEjectable, false);

    const auto tmpfs = prober.probe(m_root / "tmpfs/work");
    EXPECT_EQ(tmpfs.filesystemType, "tmpfs");
    EXPECT_EQ(tmpfs.volumeIsRemovable, false);

    const auto stick = prober.probe(m_root / "usb/photos");
    EXPECT_EQ(stick.filesystemType, "vfat");
    EXPECT_EQ(stick.volumeIsRemovable, true);
    EXPECT_EQ(stick.volumeIsEjectable, true);

    // A card in a reader comes out; soldered eMMC storage does not.
    const auto sd = prober.probe(m_root / "sd/DCIM");
    // The disk's own flag says 0, so the volume counts as ejectable but not as removable.
    EXPECT_EQ(sd.volumeIsRemovable, false);
    EXPECT_EQ(sd.volumeIsEjectable, true);
    EXPECT_EQ(prober.probe(m_root / "emmc/home").volumeIsEjectable, false);

    // Network mounts are answered from the table; their folders need not even exist here.
    const auto nas = prober.probe(m_root / "nas/share/deep");
    EXPECT_EQ(nas.filesystemType, "nfs4");
    EXPECT_EQ(nas.volumeIsLocal, false);
    EXPECT_FALSE(nas.isAbsent);
    // The table holds this mount point as "remote\040box"; the match works because the entry is
    // unescaped first.
    const auto ssh = prober.probe(m_root / "remote box/x");
    EXPECT_EQ(ssh.filesystemType, "fuse.sshfs");

    // "/nasty" shares a prefix with "/nas" but is not under it.
    EXPECT_TRUE(prober.probe(m_root / "nasty").isAbsent);
}

TEST_F(ProberFixture, ExclusionsFromTheFixture)
{
    ScanScopeProber prober(mountInfo(), m_root / "sys");
    const fs::path home = m_root / "home";
    const auto check = [&](const fs::path& p, std::vector<fs::path> chosen = {}) {
        return ScanScope::exclusion(p, home, chosen, prober);
    };
    EXPECT_EQ(check(m_root / "plain"), std::nullopt);
    EXPECT_EQ(check(m_root / "nas/share"), ScanScope::Exclusion::networkFilesystem);
    EXPECT_EQ(check(m_root / "remote box"), ScanScope::Exclusion::networkFilesystem);
    EXPECT_EQ(check(m_root / "usb/photos"), ScanScope::Exclusion::removableVolume);
    // Choosing the mount itself opens the folders beneath it.
    EXPECT_EQ(check(m_root / "usb/photos", {m_root / "usb"}), std::nullopt);
    // A path that does not exist is left to the caller and not reported as an offline volume.
    EXPECT_EQ(check(m_root / "gone"), std::nullopt);

    // Cloud drives mounted in the home are never walked, known type or not; FUSE over a disk
    // is local.
    EXPECT_EQ(check(home / "Work Files/Documents"), ScanScope::Exclusion::networkFilesystem);
    // Neither home folder has a name the text rules match, so the mount type decides both. This
    // one is not listed as a network type, yet it still counts as non-local.
    EXPECT_EQ(check(home / "pCloud/x"), ScanScope::Exclusion::nonLocalVolume);
    EXPECT_EQ(check(m_root / "dfs/x"), ScanScope::Exclusion::networkFilesystem);
    // The folder has to exist, since this mount is local. Its device 8:33 has no sysfs link in the
    // fixture.
    fs::create_directories(m_root / "ntfs/files");
    EXPECT_EQ(prober.probe(m_root / "ntfs/files").volumeIsLocal, true);
}

// The answer comes from the text of the mount point alone. It needs a person and a volume below
// /media or /run/media, so "/media/ada" is too short, and the match is on whole components, which
// rules out "/mediaserver".
TEST(ScanScopeProber, MediaMountedForAPersonIsEjectable)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"/media/ada/STICK", true},       {"/run/media/ada/CARD", true},
        {"/media/ada/STICK/inner", true}, {"/media/ada", false},
        {"/run/media/ada", false},        {"/media", false},
        {"/mediaserver/ada/x", false},    {"/mnt/ada/STICK", false},
    };
    for (const auto& [mountPoint, ejectable] : cases)
        EXPECT_EQ(ScanScopeProber::isRemovableMediaMountPoint(mountPoint), ejectable) << mountPoint;
}

TEST_F(ProberFixture, TheDeviceCacheAsksEachDeviceOnceAndNeverTouchesANetworkShare)
{
    ScanScopeProber prober(mountInfo(), m_root / "sys");
    // The cache lives for one operation. The first path probed on a device settles the answer for
    // later ones.
    ScanScopeDeviceCache cache(prober);
    EXPECT_EQ(cache.probe(m_root / "plain").volumeIsRemovable, false);

    // The disk now says otherwise, but its device answered already for this operation: a
    // second path on it, or a device the caller read, gets the first answer.
    writeFile(m_root / "sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/removable", "1\n");
    fs::create_directories(m_root / "plain/deeper");
    EXPECT_EQ(cache.probe(m_root / "plain/deeper"), cache.probe(m_root / "plain"));
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(::stat((m_root / "plain").c_str(), &st), 0);
    // This path was never created, yet it is not reported as absent: with the device given, the
    // stored answer is used without looking at the path.
    EXPECT_EQ(cache.probe(m_root / "plain/listed-but-gone", st.st_dev).volumeIsRemovable, false);
    // A new operation asks again.
    EXPECT_EQ(ScanScopeDeviceCache(prober).probe(m_root / "plain/deeper").volumeIsRemovable, true);

    // A share is judged from the table by the path alone, whatever device is claimed for it.
    const auto nas = cache.probe(m_root / "nas/share/deep", st.st_dev);
    // Had the claimed device been looked up first, the stored ext4 answer for it would have come
    // back.
    EXPECT_EQ(nas.filesystemType, "nfs4");
    EXPECT_EQ(nas.volumeIsLocal, false);

    // A missing path is answered on its own and stands for no device.
    EXPECT_TRUE(cache.probe(m_root / "plain/missing").isAbsent);
    // The path exists from here on. A remembered "absent" would make the next check fail.
    fs::create_directories(m_root / "plain/missing");
    EXPECT_FALSE(cache.probe(m_root / "plain/missing").isAbsent);
}

TEST_F(ProberFixture, TableIsReadAgainOnlyWhenItChanges)
{
    MountTable table(mountInfo());
    EXPECT_EQ(table.mountFor((m_root / "plain").string())->mountPoint, "/");
    // Both this entry and "/" cover the path; the deeper mount wins.
    EXPECT_EQ(table.mountFor((m_root / "usb").string())->mountPoint, (m_root / "usb").string());
    EXPECT_EQ(table.parseCount(), 1);

    // Appends a mount on top of a folder that "/" answered for a moment ago. The temporary stream
    // closes at the end of the statement, so the next lookup sees the whole line.
    std::ofstream(mountInfo(), std::ios::app)
        << "40 21 0:60 / " << (m_root / "plain").string() << " rw - cifs //srv/x rw\n";
    EXPECT_EQ(table.mountFor((m_root / "plain/a").string())->filesystemType, "cifs");
    EXPECT_EQ(table.parseCount(), 2);
    // Called just for its effect on the count: an unchanged table is not parsed again.
    table.mountFor("/");
    EXPECT_EQ(table.parseCount(), 2);
}

TEST(MountTable, ParsesFieldsEscapesAndOverMounts)
{
    // The lines carry one, two and no optional fields before the dash, so later fields must be
    // found from the dash and not by a fixed column. The line with a relative mount point and the
    // one without a dash are dropped, leaving three of five. Two of those share a mount point, and
    // both are kept.
    const auto entries = MountTable::parse(
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "36 35 98:0 /mnt1 /mnt/a\\040b\\134c rw,noatime master:1 shared:2 - ext3 /dev/root "
        "rw,errors=continue\n"
        "50 22 0:30 / /mnt/a\\040b\\134c rw - tmpfs none rw\n"
        "51 1 0:1 / relative rw - tmpfs none rw\n"
        "52 1 0:1 / /short rw tmpfs none rw\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].mountID, 36);
    EXPECT_EQ(entries[1].major, 98u);
    EXPECT_EQ(entries[1].root, "/mnt1");
    EXPECT_EQ(entries[1].mountPoint, "/mnt/a b\\c");
    EXPECT_EQ(entries[1].filesystemType, "ext3");
    EXPECT_EQ(entries[1].source, "/dev/root");
    EXPECT_EQ(entries[1].superOptions, "rw,errors=continue");
    // \011 is a tab. An escape needs three octal digits, so the short \0 stays as written.
    EXPECT_EQ(MountTable::unescape("a\\011b\\0"), "a\tb\\0");
}

TEST(MountTable, TheProcessTableIsParsedOnce)
{
    // With no path given, the table is the one of the running process. Three reads share a single
    // parse.
    MountTable table;
    const auto root = table.mountFor("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->mountPoint, "/");
    table.mountFor("/proc/self");
    table.entries();
    EXPECT_EQ(table.parseCount(), 1);
}

} // namespace
} // namespace varnelle
