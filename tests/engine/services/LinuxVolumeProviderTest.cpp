/*
 * Checks LinuxVolumeProvider against an invented machine: a mount table, UUID and label links and
 * a small sysfs tree, all in a temporary folder. Listing joins these by device number and device
 * name and adds figures from a statistics function, which for network mounts is given only a
 * limited time. One fake server hangs until the test lets it go, which shows that a silent server
 * cannot block the list. Further tests cover folders for speed tests inside and outside the
 * sandbox, and the last group runs on the real machine.
 */
#include "engine/services/LinuxVolumeProvider.h"

#include "common/TestSupport.h"
#include "engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// Seven of these twelve rows should be listed. Left out are proc and tmpfs, the snap image, the
// EFI partition, and /srv-bind, which shows device 8:2 a second time. The space in the USB stick's
// path is written as \040 and has to be decoded.
constexpr const char* kMountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
    "28 27 8:3 / /home rw,relatime - ext4 /dev/sda3 rw\n"
    "29 27 8:2 /srv /srv-bind rw,relatime - ext4 /dev/sda2 rw\n"
    "30 27 8:17 / /media/anna/USB\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
    "31 27 0:50 / /mnt/nas rw,relatime - nfs4 nas:/export rw\n"
    "32 27 7:0 / /snap/core/1 ro,relatime - squashfs /dev/loop0 ro\n"
    "33 27 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
    "34 27 11:0 / /mnt/cdrom ro,relatime - iso9660 /dev/sr0 ro\n"
    "35 27 0:60 / /mnt/hang rw,relatime - nfs hang:/x rw\n"
    "36 27 0:61 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "37 27 8:33 / /run/media/anna/Backup rw - ext4 /dev/sdc1 rw\n";

// Statistics by mount path; "/mnt/hang" answers only when the test lets it.
struct FakeStatistics {
    // Guards release, which the test sets while a provider's call may be waiting on it.
    std::mutex lock;
    std::condition_variable released;
    bool release = false;

    std::optional<LinuxVolumeProvider::Statistics> operator()(const std::string& path)
    {
        if (path == "/mnt/hang") {
            std::unique_lock l(lock);
            // Waits without a limit, so a test that lists /mnt/hang has to call letGo at some
            // point. Because of the condition, letting go beforehand works too: the call then
            // returns at once.
            released.wait(l, [this] { return release; });
            return LinuxVolumeProvider::Statistics{1, 1, false};
        }
        // No free space and read-only, as the third value says.
        if (path == "/mnt/cdrom")
            return LinuxVolumeProvider::Statistics{700'000'000, 0, true};
        return LinuxVolumeProvider::Statistics{500'000'000'000, 120'000'000'000, false};
    }
    void letGo()
    {
        // The flag is set under the lock, so a waiter cannot miss the change between testing it
        // and falling asleep.
        std::lock_guard l(lock);
        release = true;
        released.notify_all();
    }
};

class LinuxVolumeProviderTest : public ::testing::Test {
protected:
    LinuxVolumeProviderTest()
    {
        std::ofstream(root() / "mountinfo") << kMountInfo;
        fs::create_directories(root() / "by-uuid");
        fs::create_directories(root() / "by-label");
        // The targets match the device names in the mount table and need not exist on the machine
        // that runs the test.
        fs::create_symlink("/dev/sda2", root() / "by-uuid/UUID-ROOT");
        fs::create_symlink("/dev/sda3", root() / "by-uuid/UUID-HOME");
        fs::create_symlink("/dev/sdb1", root() / "by-uuid/5E1F-0A0B");
        fs::create_symlink("/dev/sda2", root() / "by-label/Debian");
        // Labels escape a space as \x20 where the mount table uses \040, yet both must read "USB
        // STICK" in the end.
        fs::create_symlink("/dev/sdb1", root() / "by-label/USB\\x20STICK");
        // Only these three partitions get a sysfs entry. The others, such as the CD drive at 11:0,
        // stand for devices whose flags cannot be read.
        disk("8:2", "devices/pci0/ata1/block/sda", "sda2", "0");
        disk("8:3", "devices/pci0/ata1/block/sda", "sda3", "0");
        disk("8:17", "devices/pci0/usb1/1-1/block/sdb", "sdb1", "1");
    }

    fs::path root() const { return th.root(); }

    // A partition in the fake sysfs and its disk's removable flag.
    void disk(const std::string& number, const std::string& diskPath, const std::string& part,
              const std::string& removable)
    {
        // The partition's folder lies inside its disk's, and the removable flag belongs to the
        // disk. Starting from 8:17 the provider must follow the link to sdb1 and go up to sdb to
        // find it.
        const auto diskFolder = root() / "sys" / diskPath;
        fs::create_directories(diskFolder / part);
        std::ofstream(diskFolder / "removable") << removable << "\n";
        std::ofstream(diskFolder / part / "partition") << "1\n";
        fs::create_directories(root() / "sys/dev/block");
        fs::create_symlink(diskFolder / part, root() / "sys/dev/block" / number);
    }

    // A network volume whose figures take longer than `networkTimeout` is listed without them:
    // the short default lets the hanging server time out quickly, and a test that needs every
    // server's figures lets the hanging one go and waits as long as a loaded machine may take.
    LinuxVolumeProvider::Environment
    environment(std::chrono::milliseconds networkTimeout = std::chrono::milliseconds(100))
    {
        LinuxVolumeProvider::Environment env;
        env.mountInfo = root() / "mountinfo";
        env.sysBlock = root() / "sys/dev/block";
        env.byUUID = root() / "by-uuid";
        env.byLabel = root() / "by-label";
        env.userName = "anna";
        // Holds its own share of the statistics, so a call still hanging after the fixture is gone
        // does not reach into freed memory.
        env.statistics = [s = stats](const std::string& path) { return (*s)(path); };
        env.networkTimeout = networkTimeout;
        env.isSandboxed = [] { return false; };
        return env;
    }

    TempHome th;
    std::shared_ptr<FakeStatistics> stats = std::make_shared<FakeStatistics>();
};

TEST_F(LinuxVolumeProviderTest, ListsOneEntryPerFileSystemFromTheMountTable)
{
    LinuxVolumeProvider provider(environment());
    const auto volumes = provider.listVolumes();
    // Only now, after the list has returned, so it was made while the server was still silent. The
    // waiting call can then end.
    stats->letGo();

    std::vector<std::string> mounts;
    for (const auto& v : volumes)
        mounts.push_back(v.mountPath);
    // The entries keep the order of the mount table.
    EXPECT_EQ(mounts,
              (std::vector<std::string>{"/", "/home", "/media/anna/USB STICK", "/mnt/nas",
                                        "/mnt/cdrom", "/mnt/hang", "/run/media/anna/Backup"}));

    // The ID comes from the UUID link, the name from the label link and the connection from the
    // disk's flag of 0.
    const auto& root = volumes[0];
    EXPECT_EQ(root.id, "UUID-ROOT");
    EXPECT_EQ(root.name, "Debian");
    EXPECT_EQ(root.connection, DiskConnectionKind::internalFixed);
    EXPECT_EQ(root.filesystem, "ext4");
    EXPECT_EQ(root.capacityBytes, 500'000'000'000);
    EXPECT_EQ(root.freeBytes, 120'000'000'000);
    EXPECT_TRUE(root.isWritable);
    EXPECT_FALSE(root.isNetwork);

    // This partition has no label, so the last part of its mount path serves as the name.
    EXPECT_EQ(volumes[1].name, "home");
    const auto& usb = volumes[2];
    EXPECT_EQ(usb.name, "USB STICK");
    EXPECT_EQ(usb.id, "5E1F-0A0B");
    EXPECT_EQ(usb.connection, DiskConnectionKind::externalRemovable);

    const auto& nas = volumes[3];
    EXPECT_TRUE(nas.isNetwork);
    EXPECT_EQ(nas.connection, DiskConnectionKind::network);

    const auto& cdrom = volumes[4];
    EXPECT_FALSE(cdrom.isWritable);
    EXPECT_EQ(cdrom.connection, DiskConnectionKind::unknown) << "no sysfs entry: flags unknown";

    // The server that never answers is listed without figures.
    const auto& hang = volumes[5];
    EXPECT_EQ(hang.capacityBytes, std::nullopt);
    EXPECT_EQ(hang.freeBytes, std::nullopt);
    EXPECT_FALSE(hang.isWritable);
    // Without a UUID the identifier is put together from name, capacity and type; the capacity
    // that never came counts as 0.
    EXPECT_EQ(hang.id, "vol:hang|0|nfs");
}

TEST_F(LinuxVolumeProviderTest, KeepsTheIdentifierOfAVolumeWithoutUUIDAcrossMounts)
{
    // The identifier is made of the server's figures, so both listings must get them.
    stats->letGo();
    LinuxVolumeProvider first(environment(std::chrono::minutes(1)));
    const auto before = first.listVolumes();
    // Rewrites the table with the NAS alone, now with mount number 40 instead of 31 and other
    // options. None of that may enter the identifier.
    std::ofstream(root() / "mountinfo") << "40 27 0:50 / /mnt/nas rw - nfs4 nas:/export rw\n";
    LinuxVolumeProvider second(environment(std::chrono::minutes(1)));
    const auto after = second.listVolumes();
    const auto nas = std::find_if(before.begin(), before.end(), [](const DiskVolumeInfo& v) {
        return v.mountPath == "/mnt/nas";
    });
    ASSERT_NE(nas, before.end());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, nas->id);
}

TEST_F(LinuxVolumeProviderTest, HandsOutTheMountPathOrTheGrantedFolder)
{
    // Kept in a variable because the second half reuses it with the sandbox switched on.
    auto env = environment();
    LinuxVolumeProvider outside(env);
    DiskVolumeInfo volume;
    volume.id = "UUID-X";
    volume.mountPath = root().string();
    EXPECT_FALSE(outside.needsAccessGrant(volume));
    EXPECT_EQ(outside.speedTestDirectoryFor(volume), root());

    auto defaults = UserDefaults::inMemory();
    env.isSandboxed = [] { return true; };
    // A null chooser means nobody can be asked, so the request below must be answered with false
    // and not left open.
    env.grants = std::make_shared<FolderAccessGrants>(FolderAccessGrants::Environment{
        defaults, root() / "home", nullptr, [] { return true; }, {}});
    LinuxVolumeProvider inside(env);
    EXPECT_TRUE(inside.needsAccessGrant(volume));
    // Until a folder is granted there is no directory at all; the mount path must not be offered
    // in its place.
    EXPECT_EQ(inside.speedTestDirectoryFor(volume), std::nullopt);
    std::optional<bool> granted;
    inside.requestAccess(volume, nullptr, [&granted](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false) << "no chooser, no grant";
    stats->letGo();
}

class MachineVolumesTest : public EngineFixture {};

TEST_F(MachineVolumesTest, ListsThisMachinesRootVolume)
{
    auto o = options();
    o.defaults = UserDefaults::inMemory();
    LinuxMaintenanceEngine e(o);
    const auto volumes = e.listVolumes();
    const auto root = std::find_if(volumes.begin(), volumes.end(),
                                   [](const DiskVolumeInfo& v) { return v.mountPath == "/"; });
    ASSERT_NE(root, volumes.end());
    // The real machine's figures are unknown, so only what holds for a mounted root volume is
    // checked.
    EXPECT_GT(root->capacityBytes.value_or(0), 0);
    EXPECT_FALSE(root->isNetwork);
    EXPECT_FALSE(root->id.empty());
    for (const auto& v : volumes) {
        EXPECT_FALSE(v.mountPath.starts_with("/proc")) << v.mountPath;
        EXPECT_FALSE(v.mountPath.starts_with("/sys")) << v.mountPath;
    }
}

// The startup disk is the one that holds the home folder: the test writes there, whatever the
// cache folder has become, so the disk the sheet names is the disk measured.
TEST_F(MachineVolumesTest, TheStartupDiskIsTestedOnTheDiskThatHoldsTheHomeFolder)
{
    auto o = options();
    o.defaults = UserDefaults::inMemory();
    LinuxMaintenanceEngine e(o);
    // The folder is missing now, and the cache path must still be the answer.
    fs::remove_all(cache());
    EXPECT_EQ(e.speedTestDirectory(), cache()) << "a fresh account's, made by the test";
    fs::create_directories(cache());
    EXPECT_EQ(e.speedTestDirectory(), cache());

    // The real folder has to go first, as a link cannot be created where something already stands.
    fs::remove_all(cache());
    fs::create_directory_symlink(outside("unplugged/cache"), cache());
    EXPECT_EQ(e.speedTestDirectory(), home()) << "a link to nothing";

    // A link to a folder of another file system: memory, as /dev/shm is on most machines.
    struct stat homeInfo {};
    struct stat memoryInfo {};
    // The next cases need a writable folder on another device than the home's. If /dev/shm is
    // absent, on the same device or not writable, they would show nothing, so the test is skipped.
    if (::stat("/dev/shm", &memoryInfo) != 0 || ::stat(home().c_str(), &homeInfo) != 0 ||
        memoryInfo.st_dev == homeInfo.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no other file system to link the cache folder to";
    // Gets a unique name in place of the X's and is removed with its content when the test ends.
    QTemporaryDir memory(QStringLiteral("/dev/shm/varnelle-cache-XXXXXX"));
    ASSERT_TRUE(memory.isValid());
    // Removes only the link; the folder in memory stays and is linked again below.
    fs::remove(cache());
    fs::create_directory_symlink(memory.path().toStdString(), cache());
    EXPECT_EQ(e.speedTestDirectory(), home()) << "a link to another disk";
    fs::remove(cache());
    // The cache is a real folder on the home's disk again, and only the entry inside it leads
    // away. The function is therefore given that path directly.
    fs::create_directories(cache());
    fs::create_directory_symlink(memory.path().toStdString(), cache() / "linked");
    EXPECT_EQ(LinuxVolumeProvider::startupTestDirectory(home(), cache() / "linked"), home());
    // This folder does not exist, so its disk can only be told from the nearest parent that does,
    // which is the link into memory.
    EXPECT_EQ(LinuxVolumeProvider::startupTestDirectory(home(), cache() / "linked/inside"), home())
        << "a folder still to be made, but on the other disk";
}

} // namespace
