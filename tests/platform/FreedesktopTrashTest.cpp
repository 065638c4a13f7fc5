/*
 * Runs FreedesktopTrash on real folders, since what it promises depends on renames, inodes, modes
 * and mounts. One fixture covers the home Trash with a fixed clock, the other a Trash on /dev/shm
 * as a second disk, and some tests mount things inside a private mount namespace. A move must
 * produce both the item under files/ and its description under info/, while a refusal must leave
 * the item in place and no new description behind. Cases that need mounts or a second disk skip
 * themselves where the system doesn't allow them.
 */
#include "platform/FreedesktopTrash.h"
#include "platform/DirectoryReader.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A file that can't be opened reads as an empty string, so comparing with expected contents also
// fails when the file is missing.
std::string trashedText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder that is missing or can't be opened counts as 0, so an expected 0 also holds when the
// Trash folder was never made.
std::size_t countEntries(const fs::path& dir)
{
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

// The fixed moment given to the Trash as its clock, so that the DeletionDate in an info file can
// be compared exactly.
const system_clock::time_point kWhen =
    system_clock::from_time_t(1772600767); // 2026-03-04 05:06:07 UTC

class FreedesktopTrashTest : public ::testing::Test {
protected:
    test::TempHome temp;
    // Must stay below temp: members are initialised in the order they are declared, and this one
    // takes its data folder from temp.
    FreedesktopTrash trash{temp.dataHome(), ::getuid(), [] { return kWhen; }};
};

TEST(FreedesktopTrashFormat, PathsArePercentEncodedAndDatesLocal)
{
    // The ü is two bytes in UTF-8, C3 and BC, and each is encoded by itself. The percent sign
    // becomes %25, or a reader would take it for the start of a code.
    EXPECT_EQ(FreedesktopTrash::percentEncodePath("/home/ana/my file ü%.txt"),
              "/home/ana/my%20file%20%C3%BC%25.txt");
    EXPECT_EQ(FreedesktopTrash::percentEncodePath("a-b_c.d~e/f"), "a-b_c.d~e/f");

    // The time zone belongs to the whole process, so the old one is kept and put back for the
    // tests that run after this one.
    const char* oldTz = std::getenv("TZ");
    // A copy, because the pointer from getenv may no longer hold the old value once setenv has
    // run.
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The date carries no zone and is local: 05:06:07 UTC is 06:06:07 in Berlin, which is one hour
    // ahead in early March.
    EXPECT_EQ(FreedesktopTrash::deletionDate(kWhen), "2026-03-04T06:06:07");
    // A variable that was not set before is removed again, as an empty value would be a setting of
    // its own.
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(FreedesktopTrashTest, AnItemOnTheHomeFileSystemGoesToTheHomeTrashWithItsInfo)
{
    const auto original = temp.write("home/Downloads/my file ü.txt", "content");
    const auto moved = trash.moveToTrash(original);

    const auto root = temp.dataHome() / "Trash";
    EXPECT_EQ(moved.trash.root, root);
    EXPECT_TRUE(moved.trash.isHomeTrash());
    EXPECT_EQ(moved.originalPath, original);
    // The name on disk keeps its space and its ü; only the Path line inside the info file is
    // encoded.
    EXPECT_EQ(moved.trashedPath, root / "files/my file ü.txt");
    EXPECT_EQ(moved.infoPath, root / "info/my file ü.txt.trashinfo");
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(trashedText(moved.trashedPath), "content");
    // Compares the whole text, so an extra line, another order or a missing last newline fails
    // too.
    EXPECT_EQ(trashedText(moved.infoPath),
              "[Trash Info]\nPath=" + FreedesktopTrash::percentEncodePath(original.string()) +
                  "\nDeletionDate=" + FreedesktopTrash::deletionDate(kWhen) + "\n");
    EXPECT_NE(trashedText(moved.infoPath).find("my%20file%20%C3%BC.txt"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    // Only the owner may look into the Trash, so the group and other bits must all be clear.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FreedesktopTrashTest, TakenNamesGetNewOnes)
{
    const auto first = trash.moveToTrash(temp.write("home/a/report.pdf", "1"));
    const auto second = trash.moveToTrash(temp.write("home/b/report.pdf", "2"));
    // An info file without its item, and an item without its info, both hold their name.
    temp.write("home/.local/share/Trash/info/report.3.pdf.trashinfo", "orphan");
    temp.write("home/.local/share/Trash/files/report.4.pdf", "orphan");
    // report.pdf and report.2.pdf are taken by the moves above, report.3.pdf by an info file alone
    // and report.4.pdf by an item alone, so the first free name is report.5.pdf.
    const auto fifth = trash.moveToTrash(temp.write("home/c/report.pdf", "5"));
    const auto dotfile = trash.moveToTrash(temp.write("home/.profile", "p"));
    const auto dotfile2 = trash.moveToTrash(temp.write("home/d/.profile", "p2"));

    EXPECT_EQ(first.trashedPath.filename(), "report.pdf");
    EXPECT_EQ(second.trashedPath.filename(), "report.2.pdf");
    EXPECT_EQ(fifth.trashedPath.filename(), "report.5.pdf");
    EXPECT_EQ(trashedText(fifth.trashedPath), "5");
    // The stray info file must keep its text: a name counts as taken even when only half of the
    // pair exists.
    EXPECT_EQ(trashedText(temp.dataHome() / "Trash/info/report.3.pdf.trashinfo"), "orphan");
    EXPECT_EQ(dotfile.trashedPath.filename(), ".profile");
    // The leading dot of .profile doesn't start an extension, so the number goes at the end, while
    // report.pdf gets it before .pdf.
    EXPECT_EQ(dotfile2.trashedPath.filename(), ".profile.2");
    EXPECT_EQ(dotfile2.infoPath.filename(), ".profile.2.trashinfo");
}

TEST_F(FreedesktopTrashTest, FoldersAndLinksMoveAsTheyAre)
{
    temp.write("home/project/src/main.cpp", "int main() {}");
    const auto target = temp.write("home/target.txt", "target");
    fs::create_symlink(target, temp.home() / "link");

    // With the trailing slash the path's own filename() is empty, yet the entry must still be
    // called project.
    const auto folder = trash.moveToTrash(temp.home() / "project/");
    EXPECT_EQ(folder.trashedPath.filename(), "project");
    EXPECT_TRUE(fs::exists(folder.trashedPath / "src/main.cpp"));

    // The link itself goes to the Trash, and the file it points at stays where it was.
    const auto link = trash.moveToTrash(temp.home() / "link");
    EXPECT_TRUE(fs::is_symlink(link.trashedPath));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(FreedesktopTrashTest, RefusalsLeaveTheItemAndNoInfoBehind)
{
    const auto keep = temp.write("home/keep.txt", "k");
    const auto inTrash = trash.moveToTrash(temp.write("home/old.txt", "o"));

    // In order: a path that isn't absolute, the root folder, a missing file, an item already in
    // the Trash, the Trash itself, and a folder that holds the Trash and so can't be moved into
    // it.
    const fs::path refused[] = {"relative/path",
                                "/",
                                temp.home() / "missing.txt",
                                inTrash.trashedPath,
                                temp.dataHome() / "Trash",
                                temp.home() / ".local"};
    for (const auto& path : refused) {
        EXPECT_THROW(trash.moveToTrash(path), TrashError) << path;
    }
    // The loop above already showed that this call throws; this looks at the code and the wording
    // it throws with.
    try {
        trash.moveToTrash(temp.home() / "missing.txt");
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.description(), "No such file or directory.");
    }
    // The one info file belongs to old.txt, so none of the refusals left another.
    EXPECT_EQ(countEntries(temp.dataHome() / "Trash/info"), 1u);

    // A file that is not the one the caller found (replaced since) stays where it is.
    const auto found = DirectoryReader::status(keep);
    // Both files exist until the rename, so they can't share an inode number, and the replacement
    // ends up under the name that was looked at before.
    fs::rename(temp.write("home/replacement.txt", "replaced"), keep); // a new inode
    try {
        trash.moveToTrash(keep, FileIdentity{found->device, found->inode});
        ADD_FAILURE() << "moved a replaced file";
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), ESTALE);
    }
    // Deleted and made again under the same inode number (ext4 hands a freed number out again
    // at once): another file all the same, told apart by its birth time.
    const auto original = DirectoryReader::status(keep);
    // Tries up to 20 times to be given the same inode number again. If that doesn't happen, the
    // check below is left out, as it would only repeat the one above.
    for (int attempt = 0; attempt < 20; ++attempt) {
        fs::remove(keep);
        temp.write("home/keep.txt", "made again");
        if (DirectoryReader::status(keep)->inode == original->inode)
            break;
    }
    if (DirectoryReader::status(keep)->inode == original->inode) {
        try {
            trash.moveToTrash(
                keep, FileIdentity{original->device, original->inode, original->identityStamp()});
            ADD_FAILURE() << "moved a file made again under the same inode";
        } catch (const TrashError& error) {
            EXPECT_EQ(error.code(), ESTALE);
            EXPECT_EQ(error.description(),
                      "It is no longer what was found, so it was left in place.");
        }
        EXPECT_EQ(trashedText(keep), "made again");
    }
    const auto now = DirectoryReader::status(keep);
    // An identity taken from the file as it is now lets it go, which shows that the refusals above
    // came from the mismatch and not from the file or its place.
    EXPECT_NO_THROW(
        trash.moveToTrash(keep, FileIdentity{now->device, now->inode, now->identityStamp()}));
    // The file has just gone to the Trash, so it is written again for the last check of this test.
    temp.write("home/keep.txt", "k");

    // The info folder cannot be made: a file is in its way.
    test::TempHome other;
    // The files folder is there already, which leaves the info folder as the only thing that can't
    // be made.
    fs::create_directories(other.dataHome() / "Trash/files");
    other.write("home/.local/share/Trash/info", "in the way");
    FreedesktopTrash blocked(other.dataHome());
    const auto item = other.write("home/item.txt", "i");
    EXPECT_THROW(blocked.moveToTrash(item), TrashError);
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::exists(keep));
}

TEST_F(FreedesktopTrashTest, DeletingForeverRemovesTheEntryItsInfoAndItsSizeLine)
{
    temp.write("home/big dir/x", std::string(10000, 'x'));
    const auto dir = trash.moveToTrash(temp.home() / "big dir");
    const auto file = trash.moveToTrash(temp.write("home/small.txt", "s"));
    const auto root = temp.dataHome() / "Trash";
    // Each line holds a size, a time and the encoded name of a folder in the Trash. The line for
    // "big dir" has to be found as big%20dir, and the line for the other name must survive.
    temp.write("home/.local/share/Trash/directorysizes",
               "16384 1700000000 big%20dir\n4096 1700000001 other\n");

    EXPECT_EQ(FreedesktopTrash::entryNames(trash.homeTrash()).size(), 2u);
    const auto result = trash.deleteForever(trash.homeTrash(), "big dir");
    EXPECT_TRUE(result.removed);
    // A lower bound only, since the space a file and its folder take up depends on the file
    // system.
    EXPECT_GT(result.bytesFreed, 10000);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.trashedPath)));
    EXPECT_FALSE(fs::exists(dir.infoPath));
    EXPECT_EQ(trashedText(root / "directorysizes"), "4096 1700000001 other\n");
    EXPECT_TRUE(fs::exists(file.trashedPath));

    const auto again = trash.deleteForever(trash.homeTrash(), "big dir");
    EXPECT_TRUE(again.removed); // already gone counts as removed
    // A missing entry would count as removed, as the line above shows, so false here means that
    // the name itself was refused.
    EXPECT_FALSE(trash.deleteForever(trash.homeTrash(), "../outside").removed);
    EXPECT_EQ(FreedesktopTrash::entryNames(trash.homeTrash()),
              std::vector<std::string>{"small.txt"});

    // Trash folders of other disks may follow, depending on the machine, so only the first place
    // is fixed.
    const auto folders = trash.personalTrashDirectories();
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), trash.homeTrash());
}

TEST(FreedesktopTrashMounts, MountPointsAtOrBelowAPathAreFound)
{
    // Lines in the form of /proc/self/mountinfo. The fourth field is the folder within the disk
    // that is mounted, the fifth is where it is mounted, and only the fifth counts here. A space
    // in a path is written as \040 and must come back as a space.
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 8:1 /home/ana/Documents/precious /home/ana/.cache/appA/mnt rw - ext4 /dev/sda1 rw\n"
        "31 22 0:40 / /home/ana/.cache/appAB rw - tmpfs tmpfs rw\n"
        "32 22 0:41 / /home/ana/.cache/appC/my\\040disk rw - tmpfs tmpfs rw\n"
        "33 22 0:42 / /home/ana/.cache/appD rw - tmpfs tmpfs rw\n";
    const struct {
        const char* path;
        std::vector<fs::path> mounts;
    } cases[] = {
        {"/home/ana/.cache/appA", {"/home/ana/.cache/appA/mnt"}},
        {"/home/ana/.cache/appA/", {"/home/ana/.cache/appA/mnt"}},
        {"/home/ana/.cache/appA/mnt", {"/home/ana/.cache/appA/mnt"}},
        {"/home/ana/.cache/appA/other", {}},
        {"/home/ana/.cache/app", {}}, // a name that only starts the same holds nothing
        {"/home/ana/.cache/appC", {"/home/ana/.cache/appC/my disk"}},
        {"/home/ana/.cache/appD", {"/home/ana/.cache/appD"}}, // a mount itself
        {"/home/ana/Documents", {}}, // where a bind mount comes from is not inside it
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreedesktopTrash::mountPointsWithin(c.path, table), c.mounts) << c.path;
    // Of the five mounts the one at / lies above the path. The other four are below it: appA/mnt,
    // appAB, appC/my disk and appD.
    EXPECT_EQ(FreedesktopTrash::mountPointsWithin("/home/ana/.cache", table).size(), 4u);
}

// A folder with someone's documents bind-mounted inside it must never reach the Trash (where
// emptying it deletes them), nor be deleted from the Trash around the mount.
TEST_F(FreedesktopTrashTest, AnItemWithADiskMountedInsideItIsLeftWhole)
{
    const auto precious = temp.write("home/Documents/precious/thesis.odt", "years of work");
    const auto appA = temp.cacheHome() / "appA";
    temp.write("home/.cache/appA/junk.bin", "junk");
    fs::create_directories(appA / "mnt");
    const auto files = temp.dataHome() / "Trash/files";
    // This entry is put into the Trash by hand, so that a mount can be placed inside it later on.
    temp.write("home/.local/share/Trash/files/old/keep.txt", "k");
    temp.write("home/.local/share/Trash/info/old.trashinfo", "[Trash Info]\nPath=/old\n");
    fs::create_directories(files / "old/deep/mnt");

    // The body returns what went wrong first, or an empty text when all went well, and the test
    // checks that text afterwards.
    const auto run = test::runInPrivateMountNamespace([&]() -> std::string {
        if (auto failed = test::bindMount(precious.parent_path(), appA / "mnt"); !failed.empty())
            return failed;
        try {
            trash.moveToTrash(appA);
            return "the folder was moved to the Trash with the disk inside it";
        } catch (const TrashError& error) {
            if (error.description() != "A disk is mounted inside it, so it was left in place.")
                return "refused with: " + error.description();
        }
        if (!fs::exists(appA / "mnt/thesis.odt") || !fs::exists(appA / "junk.bin"))
            return "the folder did not stay whole";
        // The one expected file is old.trashinfo from the setup; a second would belong to the
        // refused appA.
        if (countEntries(temp.dataHome() / "Trash/info") != 1)
            return "an info file was left behind";

        if (auto failed = test::bindMount(precious.parent_path(), files / "old/deep/mnt");
            !failed.empty())
            return failed;
        // The mount lies two folders down, yet it has to be found before anything is deleted:
        // FdDelete on its own would remove everything around a mount and stop only there. Hence
        // the demand for 0 removed entries and an untouched keep.txt.
        const auto result = trash.deleteForever(trash.homeTrash(), "old");
        if (result.removed || result.error != EXDEV || result.errorPath != "old/deep/mnt" ||
            result.entriesRemoved != 0)
            return "deleting for good did not refuse the entry: error " +
                   std::to_string(result.error) + " at " + result.errorPath;
        if (!fs::exists(files / "old/keep.txt") ||
            !fs::exists(temp.dataHome() / "Trash/info/old.trashinfo"))
            return "the entry or its info was touched";
        if (!fs::exists(files / "old/deep/mnt/thesis.odt"))
            return "the mounted documents were touched";
        return {};
    });
    if (!run.ran)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
    // A bind mount shows the same files, not copies, so a deletion through either mount would be
    // seen here.
    EXPECT_EQ(trashedText(precious), "years of work");
}

// A folder mounted read-only over another of the same disk lets nothing go: the reason given
// is that, not another disk (the rename across the mounts fails as if it were one).
TEST_F(FreedesktopTrashTest, AnItemWhereFilesCanOnlyBeReadIsRefusedForThatReason)
{
    const auto item = temp.write("home/Shared/notes.txt", "n");
    fs::create_directories(temp.home() / "ReadOnly");
    const auto run = test::runInPrivateMountNamespace([&]() -> std::string {
        const auto target = temp.home() / "ReadOnly";
        if (auto failed = test::bindMount(item.parent_path(), target); !failed.empty())
            return failed;
        // A bind mount ignores the read-only flag when it is first made, so it takes this second
        // call to set it.
        if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0)
            return std::string("no read-only remount: ") + std::strerror(errno);
        try {
            trash.moveToTrash(target / "notes.txt");
            return "moved out of a read-only folder";
        } catch (const TrashError& error) {
            if (error.code() != EROFS ||
                error.description() !=
                    "It is where files can only be read, not changed, so it was left in place.")
                return "refused with: " + error.description();
        }
        if (!fs::exists(target / "notes.txt"))
            return "the item did not stay";
        if (countEntries(temp.dataHome() / "Trash/info") != 0)
            return "an info file was left behind";
        return {};
    });
    if (!run.ran)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(trashedText(item), "n");
}

// A rename needs write and search on the folder, not read: a folder that may not be listed
// (0300) still gives up an entry named in it.
TEST_F(FreedesktopTrashTest, AFolderThatMayNotBeListedStillGivesUpItsEntries)
{
    if (::geteuid() == 0) {
        // Root reads every folder: the test runs again as an ordinary user.
        const auto exitCode = test::rerunCurrentTestAsNobody();
        ASSERT_TRUE(exitCode) << "could not run the test as nobody";
        EXPECT_EQ(*exitCode, 0) << "the test failed when run as nobody";
        return;
    }
    const auto item = temp.write("home/Drop/report.pdf", "r");
    ASSERT_EQ(::chmod(item.parent_path().c_str(), 0300), 0);
    // Looking up an entry by its name needs only search permission on the folder, so this must
    // work where listing the folder would fail.
    const auto found = DirectoryReader::status(item);
    ASSERT_TRUE(found);
    // The error is caught so that the folder's mode is put back below in either case; without
    // that, an ordinary user couldn't list the folder to clean it up.
    try {
        const auto moved = trash.moveToTrash(item, FileIdentity::of(*found, item));
        EXPECT_EQ(trashedText(moved.trashedPath), "r");
    } catch (const TrashError& error) {
        ADD_FAILURE() << "refused: " << error.description();
    }
    ::chmod(item.parent_path().c_str(), 0700);
    EXPECT_FALSE(fs::exists(item));
}

TEST_F(FreedesktopTrashTest, AVanishedEntryLosesItsInfoAndSizeLineButAPresentOneKeepsThem)
{
    const auto gone = trash.moveToTrash(temp.write("home/gone.txt", "g"));
    const auto here = trash.moveToTrash(temp.write("home/here.txt", "h"));
    const auto root = temp.dataHome() / "Trash";
    temp.write("home/.local/share/Trash/directorysizes",
               "4096 1700000000 gone.txt\n4096 1700000001 here.txt\n");
    // Only the item goes, as if another program had deleted it; its info file and size line stay
    // behind.
    fs::remove(gone.trashedPath);

    trash.forgetVanishedEntry(trash.homeTrash(), "gone.txt");
    trash.forgetVanishedEntry(trash.homeTrash(), "here.txt");
    // Seen from files/, this name leads to the info folder itself, which must still be there
    // afterwards with the file for here.txt in it.
    trash.forgetVanishedEntry(trash.homeTrash(), "../info");

    EXPECT_FALSE(fs::exists(gone.infoPath));
    EXPECT_TRUE(fs::exists(here.infoPath));
    EXPECT_TRUE(fs::exists(here.trashedPath));
    EXPECT_EQ(trashedText(root / "directorysizes"), "4096 1700000001 here.txt\n");
}

// Items on another file system use that file system's Trash. /dev/shm is a tmpfs of its own;
// each test works in a private folder there that stands in for the top directory.
class VolumeTrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat shm {
        }, home{};
        // The two places must be on different devices. On a single one the item would belong in
        // the home Trash, and the tests would say nothing about other disks.
        if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.home().c_str(), &home) != 0 ||
            shm.st_dev == home.st_dev || ::access("/dev/shm", W_OK) != 0)
            GTEST_SKIP() << "no second writable file system";
        // mkdtemp writes the final name over the X characters, so this must be an array that can
        // be changed.
        char pattern[] = "/dev/shm/varnelle-trash-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        topdir = pattern;
        fs::create_directories(topdir / "data");
        item = topdir / "data/file.txt";
        std::ofstream(item) << "volume";
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped the test, and topdir is still empty then.
        if (!topdir.empty())
            fs::remove_all(topdir);
    }

    // Gives a fixed answer in place of the search for the top directory, which would find /dev/shm
    // itself, a folder shared with the whole machine. The path is captured by value because the
    // function is called after this method has returned.
    FreedesktopTrash trashWithTopdir(fs::path top)
    {
        return FreedesktopTrash(
            temp.dataHome(), ::getuid(), [] { return kWhen; },
            [top](const fs::path&, std::uint64_t) { return top; });
    }

    test::TempHome temp;
    fs::path topdir;
    fs::path item;
    // Part of both folder names: for user 1000 they are .Trash/1000 in a shared Trash and
    // .Trash-1000 for a private one.
    const std::string uid = std::to_string(::getuid());
};

TEST_F(VolumeTrashTest, TheOwnTrashFolderIsMadeWhenNoSharedOneExists)
{
    const auto moved = trashWithTopdir(topdir).moveToTrash(item);
    EXPECT_EQ(moved.trash.root, topdir / (".Trash-" + uid));
    EXPECT_EQ(moved.trash.topdir, topdir);
    EXPECT_EQ(moved.trashedPath, topdir / (".Trash-" + uid) / "files/file.txt");
    // On another disk the path is written relative to its top directory, so it stays right when
    // the disk is mounted somewhere else.
    EXPECT_NE(trashedText(moved.infoPath).find("\nPath=data/file.txt\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(moved.trash.root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(temp.dataHome() / "Trash/files/file.txt"));
}

TEST_F(VolumeTrashTest, TheSharedTrashIsUsedOnlyWhenStickyAndNotALink)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path expectedRoot;
    };
    // The sticky bit keeps users from removing or renaming each other's folders in a shared one.
    // Without it, or when .Trash is a link that could lead anywhere, the private folder has to be
    // used.
    const Case cases[] = {
        {"sticky shared folder",
         [&] {
             fs::create_directory(topdir / ".Trash");
             ::chmod((topdir / ".Trash").c_str(), 01777);
         },
         topdir / ".Trash" / uid},
        {"shared folder without the sticky bit",
         [&] {
             fs::create_directory(topdir / ".Trash");
             ::chmod((topdir / ".Trash").c_str(), 0777);
         },
         topdir / (".Trash-" + uid)},
        {"shared folder that is a link to a sticky one",
         [&] {
             fs::create_directory(topdir / "real");
             ::chmod((topdir / "real").c_str(), 01777);
             fs::create_directory_symlink(topdir / "real", topdir / ".Trash");
         },
         topdir / (".Trash-" + uid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, or its .Trash would decide the outcome of the next
        // one.
        for (const auto& e : fs::directory_iterator(topdir))
            if (e.path().filename() != "data")
                fs::remove_all(e.path());
        // The previous case moved the file to the Trash, so each one starts with a new file.
        std::ofstream(item) << "volume";
        c.prepare();
        const auto moved = trashWithTopdir(topdir).moveToTrash(item);
        EXPECT_EQ(moved.trash.root, c.expectedRoot);
        EXPECT_TRUE(fs::exists(moved.trashedPath));
    }
}

TEST_F(VolumeTrashTest, WithoutAUsableTrashTheItemStaysAndIsNeverCopied)
{
    // With no shared .Trash here and a file where the private folder belongs, this disk has no
    // place for a Trash. The home Trash can't stand in, as it lies on another device.
    std::ofstream(topdir / (".Trash-" + uid)) << "a file in the way";
    EXPECT_THROW(trashWithTopdir(topdir).moveToTrash(item), TrashError);
    EXPECT_TRUE(fs::exists(item));

    // A Trash folder on another file system than the item would need a copy: refused.
    fs::remove(topdir / (".Trash-" + uid));
    const auto elsewhere = temp.root() / "elsewhere";
    fs::create_directory(elsewhere);
    try {
        trashWithTopdir(elsewhere).moveToTrash(item);
        ADD_FAILURE() << "moved across file systems";
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), EXDEV);
    }
    EXPECT_EQ(trashedText(item), "volume");
    // Whether the folders were made before the refusal doesn't matter, since a missing one counts
    // as 0 as well.
    EXPECT_EQ(countEntries(elsewhere / (".Trash-" + uid) / "files"), 0u);
    EXPECT_EQ(countEntries(temp.dataHome() / "Trash/files"), 0u);
}

// A disk with no free inodes cannot take a Trash folder: that is said as a full disk (the
// system's own reason, worded by the clean), not as a disk without a Trash.
TEST(FreedesktopTrashFullDisk, ADiskWithoutFreeInodesIsSaidToBeFull)
{
    test::TempHome temp;
    const auto disk = temp.root() / "disk";
    fs::create_directories(disk);
    const auto run = test::runInPrivateMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "nr_inodes=16,size=1m") != 0)
            return std::string("no tmpfs: ") + std::strerror(errno);
        const auto item = disk / "file.txt";
        std::ofstream(item) << "kept";
        // Has no limit of its own and ends only because the mount above gives out no more than 16
        // inodes. The fillers are empty, so it is the inodes that run out and not the 1 MB of
        // space.
        for (int n = 0;; ++n) {
            const auto filler = disk / ("filler-" + std::to_string(n));
            const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            ::close(fd);
        }
        const FreedesktopTrash trash(
            temp.dataHome(), ::getuid(), [] { return kWhen; },
            [&](const fs::path&, std::uint64_t) { return disk; });
        try {
            trash.moveToTrash(item);
            return "moved to a Trash on a full disk";
        } catch (const TrashError& error) {
            // The error must carry the system's own code and no ready sentence, so that the caller
            // can still word it.
            if (error.code() != ENOSPC || error.isSentence())
                return "refused with: " + error.description();
        }
        if (!fs::exists(item))
            return "the item did not stay";
        return {};
    });
    if (!run.ran)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

TEST_F(VolumeTrashTest, TheTopDirectoryIsWhereTheDeviceChanges)
{
    // topdir is a plain folder on the same device as data, so it isn't the answer: /dev/shm is the
    // last folder upwards before the device changes.
    EXPECT_EQ(
        FreedesktopTrash::topDirectoryOf(topdir / "data", DirectoryReader::status(topdir)->device),
        "/dev/shm");
    const fs::path shared = "/dev/shm/.Trash-" + uid;
    // Noted before the move, which may make the folder. symlink_status also counts a link whose
    // target is missing.
    const bool existed = fs::exists(fs::symlink_status(shared));
    // Uses the real search for the top directory, unlike the other tests of this fixture.
    const auto moved = FreedesktopTrash(temp.dataHome()).moveToTrash(item);
    EXPECT_EQ(moved.trash.topdir, "/dev/shm");

    // The mounted disk itself is not an item, and no Trash is made on the disk below it.
    const bool rootTrashExisted = fs::exists(fs::symlink_status("/.Trash-" + uid));
    try {
        FreedesktopTrash(temp.dataHome()).moveToTrash("/dev/shm");
        ADD_FAILURE() << "moved a mount point";
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), EBUSY);
    }
    // Compared with the state before, not with false, as the machine may have had such a folder
    // already.
    EXPECT_EQ(fs::exists(fs::symlink_status("/.Trash-" + uid)), rootTrashExisted);
    // Leave the shared /dev/shm as it was: remove this test's entry, and the folders only
    // when this test made them (rmdir keeps them if anyone else put something there).
    FreedesktopTrash(temp.dataHome()).deleteForever(moved.trash, moved.trashedPath.filename());
    if (!existed) {
        ::rmdir((shared / "files").c_str());
        ::rmdir((shared / "info").c_str());
        ::rmdir(shared.c_str());
    }
}

} // namespace
} // namespace varnelle::platform
