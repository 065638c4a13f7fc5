/*
 * Real directories are listed through DirectoryReader and compared with lstat, the standard
 * library's iterator and the mount table. A reader keeps the folder open: next() hands out entries
 * until it returns nothing, error() then tells a finished listing from a failed one, and
 * openChild() descends from a listed entry. The fixture supplies one entry of each kind, and
 * several tests add enough files to need more than one read. The last two tests look at the file
 * systems of the machine they run on.
 */
#include "platform/DirectoryReader.h"
#include "platform/PseudoFileSystem.h"

#include "common/TestSupport.h"
#include "core/base/Errors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;

// Drains the reader from wherever it stands, so a partly read one yields only the rest. A name
// that comes twice fails at the emplace, and the error check afterwards keeps a listing that broke
// off from passing as complete.
std::map<std::string, DirectoryEntry> readAll(DirectoryReader& reader)
{
    std::map<std::string, DirectoryEntry> out;
    while (auto entry = reader.next()) {
        EXPECT_TRUE(out.emplace(entry->name, *entry).second) << entry->name << " listed twice";
    }
    EXPECT_EQ(reader.error(), 0);
    return out;
}

class DirectoryReaderTest : public ::testing::Test {
protected:
    // Leaves five entries directly in the tree: file, .hidden, sub, link and pipe. The tests count
    // on that number. The size 4097 is not a multiple of 512, so a mix-up of size and allocated
    // bytes would show.
    void SetUp() override
    {
        dir = temp.root() / "tree";
        temp.write("tree/file", std::string(4097, 'x'));
        temp.write("tree/.hidden", "h");
        temp.write("tree/sub/inner", "i");
        // The target is relative and is resolved from the folder of the link, so it leads to
        // tree/sub.
        fs::create_symlink("sub", dir / "link");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    }

    test::TempHome temp;
    fs::path dir;
};

TEST_F(DirectoryReaderTest, StatusOfEveryEntryMatchesLstatAndLinksAreNotFollowed)
{
    auto reader = DirectoryReader::open(dir);
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    auto entries = readAll(reader);
    ASSERT_EQ(entries.size(), 5u); // no "." or ".."

    for (const auto& [name, entry] : entries) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
        EXPECT_TRUE(entry.hasStatus);
        // st_blocks counts units of 512 bytes whatever the block size of the file system, hence
        // the fixed factor.
        EXPECT_EQ(entry.allocatedBytes, static_cast<std::int64_t>(st.st_blocks) * 512) << name;
        EXPECT_EQ(entry.size, st.st_size) << name;
        EXPECT_EQ(entry.device, st.st_dev);
        EXPECT_EQ(entry.inode, st.st_ino);
        EXPECT_EQ(entry.linkCount, st.st_nlink);
        EXPECT_EQ(entry.mode, st.st_mode);
        EXPECT_FALSE(entry.isMountPoint);
        ASSERT_TRUE(entry.modified);
        // Compared as time_t, in whole seconds, because st_mtime carries no fraction.
        EXPECT_EQ(std::chrono::system_clock::to_time_t(*entry.modified), st.st_mtime);
    }
    // Indexing the map would insert a default entry for a missing name; the size and names were
    // checked above, so these lookups find real entries.
    EXPECT_EQ(entries["file"].type, EntryType::regular);
    EXPECT_EQ(entries["file"].size, 4097);
    EXPECT_EQ(entries["sub"].type, EntryType::directory);
    EXPECT_EQ(entries["link"].type, EntryType::symlink);
    EXPECT_EQ(entries["pipe"].type, EntryType::other);
    EXPECT_TRUE(entries[".hidden"].isHidden());
    EXPECT_EQ(reader.self().inode, DirectoryReader::status(dir)->inode);

    // A link to a directory is never entered.
    auto throughLink = reader.openChild(entries["link"]);
    EXPECT_FALSE(throughLink.isOpen());
    // Refusing a link may surface as either error, depending on whether the link itself or the
    // lack of a directory is reported.
    EXPECT_TRUE(throughLink.error() == ELOOP || throughLink.error() == ENOTDIR);
    auto sub = reader.openChild(entries["sub"]);
    ASSERT_TRUE(sub.isOpen());
    EXPECT_EQ(readAll(sub).count("inner"), 1u);
}

TEST_F(DirectoryReaderTest, TypeOnlyListingReadsNoStatus)
{
    // The type is still known without a status, while status fields such as allocatedBytes keep
    // their zero default.
    auto reader = DirectoryReader::open(dir, EntryDetail::typeOnly);
    auto entries = readAll(reader);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_FALSE(entries["file"].hasStatus);
    EXPECT_EQ(entries["file"].allocatedBytes, 0);
    EXPECT_EQ(entries["sub"].type, EntryType::directory);
    EXPECT_EQ(entries["link"].type, EntryType::symlink);
}

TEST_F(DirectoryReaderTest, OpenFailuresCarryTheirErrno)
{
    // A set of errors, because a link as last component may be refused in two ways.
    struct Case {
        fs::path path;
        std::set<int> errors;
    };
    const Case cases[] = {
        {dir / "missing", {ENOENT}},
        {dir / "file", {ENOTDIR}},
        {dir / "link", {ELOOP, ENOTDIR}}, // the last component is never followed
        {dir / "file/below", {ENOTDIR}},
    };
    for (const auto& c : cases) {
        auto reader = DirectoryReader::open(c.path);
        EXPECT_FALSE(reader.isOpen()) << c.path;
        EXPECT_TRUE(c.errors.count(reader.error())) << c.path << ": " << reader.error();
        // Asking a reader that never opened for an entry is allowed and simply yields nothing.
        EXPECT_FALSE(reader.next());
    }
    int error = 0;
    EXPECT_FALSE(DirectoryReader::status(dir / "missing", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(DirectoryReader::status(dir / "link")->type, EntryType::symlink);
}

TEST_F(DirectoryReaderTest, ADirectoryReplacedAfterListingIsNotOpened)
{
    auto reader = DirectoryReader::open(dir);
    std::optional<DirectoryEntry> sub;
    while (auto entry = reader.next())
        if (entry->name == "sub")
            sub = entry;
    ASSERT_TRUE(sub);
    // Renaming keeps the old directory alive, so its inode number stays in use and the new "sub"
    // must get another one. Deleting it instead could let the number be reused, and the two would
    // look the same.
    fs::rename(dir / "sub", dir / "moved");
    fs::create_directory(dir / "sub");
    auto child = reader.openChild(*sub);
    EXPECT_FALSE(child.isOpen());
    // The open itself would succeed, since a directory of that name exists; ESTALE reports that it
    // is not the one that was listed.
    EXPECT_EQ(child.error(), ESTALE);
}

TEST_F(DirectoryReaderTest, StopRequestEndsTheListingBetweenEntries)
{
    auto reader = DirectoryReader::open(dir);
    std::stop_source stop;
    // The first call shows that a token without a request does not disturb the listing. Four
    // entries are still due when the stop comes, so the exception cannot be mistaken for the end.
    ASSERT_TRUE(reader.next(stop.get_token()));
    stop.request_stop();
    EXPECT_THROW(reader.next(stop.get_token()), CancellationError);
}

TEST_F(DirectoryReaderTest, ManyEntriesSpanSeveralReadsAndComeOnce)
{
    // Names of over 200 characters times 1500 make at least 300000 bytes of listing, so that it
    // does not fit in one small buffer. With "inner" from the fixture the total is 1501.
    const std::string longName(200, 'n');
    for (int i = 0; i < 1500; ++i)
        std::ofstream(dir / "sub" / (longName + std::to_string(i)));
    auto reader = DirectoryReader::open(dir / "sub", EntryDetail::typeOnly);
    EXPECT_EQ(readAll(reader).size(), 1501u);
}

TEST_F(DirectoryReaderTest, ANamesOnlyListingIsTheReadersAndLeavesItWhereItWas)
{
    // A small folder and one that spans several reads, each listed by name while a reader of
    // the same descriptor is part-way through its own listing.
    const std::string longName(200, 'n');
    for (int i = 0; i < 1500; ++i)
        std::ofstream(dir / "sub" / (longName + std::to_string(i)));
    for (const auto& folder : {dir, dir / "sub"}) {
        std::set<std::string> byLibrary;
        for (const auto& entry : fs::directory_iterator(folder))
            byLibrary.insert(entry.path().filename().string());
        auto reader = DirectoryReader::open(folder, EntryDetail::typeOnly);
        using Listed = std::tuple<std::string, std::uint64_t, EntryType>;
        // Collects the reader's own order in two parts, three entries before the listing by name
        // and the rest after it. If that listing moved the position of the shared descriptor,
        // entries would be skipped or repeated here.
        std::vector<Listed> listed;
        // Both folders hold at least five entries, so these three results can be dereferenced
        // unchecked.
        for (int i = 0; i < 3; ++i) {
            auto entry = reader.next();
            listed.emplace_back(entry->name, entry->inode, entry->type);
        }
        std::vector<Listed> byName;
        EXPECT_TRUE(
            DirectoryReader::listNames(reader.fd(), [&](std::string_view name, std::uint64_t inode,
                                                        std::optional<EntryType> type) {
                // This file system tells every type in its listing.
                EXPECT_TRUE(type) << name;
                byName.emplace_back(name, inode, type.value_or(EntryType::other));
            }));
        while (auto entry = reader.next())
            listed.emplace_back(entry->name, entry->inode, entry->type);
        // The same names with the same inode numbers and types, in the same order, and each
        // the library's.
        EXPECT_EQ(byName, listed) << folder;
        // The library's iterator leaves out "." and "..", so equal counts also show that the
        // listing by name does.
        EXPECT_EQ(byName.size(), byLibrary.size()) << folder;
        for (const auto& [name, inode, type] : byName) {
            EXPECT_TRUE(byLibrary.count(name)) << name;
            struct stat st {};
            ASSERT_EQ(::lstat((folder / name).c_str(), &st), 0) << name;
            EXPECT_EQ(inode, st.st_ino) << name;
        }
    }

    // An invalid descriptor is reported by returning false, while a stop request below is reported
    // by an exception.
    EXPECT_FALSE(DirectoryReader::listNames(-1, [](auto&&...) {}));
    auto reader = DirectoryReader::open(dir, EntryDetail::typeOnly);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(DirectoryReader::listNames(
                     reader.fd(), [](auto&&...) {}, stop.get_token()),
                 CancellationError);
}

TEST_F(DirectoryReaderTest, StatusReadInPlaceKeepsTheNameAndAgreesWithStatusByName)
{
    auto reader = DirectoryReader::open(dir, EntryDetail::typeOnly);
    ASSERT_TRUE(reader.isOpen());
    struct Case {
        std::string name;
        int error;
    };
    const Case cases[] = {{"file", 0}, {"sub", 0}, {"link", 0}, {"pipe", 0}, {"missing", ENOENT}};
    for (const auto& c : cases) {
        DirectoryEntry entry;
        entry.name = c.name;
        entry.type = EntryType::regular; // as a listing that guessed wrong would leave it
        // A leftover error that no case expects, so the failing case shows whether it was
        // overwritten.
        entry.statusError = 77;
        EXPECT_EQ(DirectoryReader::readStatusAt(reader.fd(), entry), c.error) << c.name;
        EXPECT_EQ(entry.name, c.name);
        if (c.error != 0) {
            EXPECT_FALSE(entry.hasStatus) << c.name;
            EXPECT_EQ(entry.statusError, c.error) << c.name;
            // A missing name has no status to compare with, so only the four existing names go on
            // to the lookup by name.
            continue;
        }
        auto byName = DirectoryReader::statusAt(reader.fd(), c.name);
        ASSERT_TRUE(byName) << c.name;
        EXPECT_EQ(entry, *byName) << c.name; // every field, the type from the status
    }
}

TEST_F(DirectoryReaderTest, ReadersOneAfterAnotherListOnlyTheirOwnFolder)
{
    // Folders of different sizes, opened and closed in turn, some left half read and some
    // replaced by assignment, on two threads: each listing holds its own folder's names and
    // nothing from the one read before it.
    std::map<fs::path, std::set<std::string>> expected;
    // Folder f gets names of its own letter, with a prefix of f * 30 + 1 characters, and 40 + f *
    // 300 files: from 40 short names up to 1540 long ones. A name carried over from another folder
    // would therefore stand out, and the listings differ in how much buffer they need.
    for (int f = 0; f < 6; ++f) {
        const auto folder = dir / ("many" + std::to_string(f));
        fs::create_directory(folder);
        auto& names = expected[folder];
        for (int i = 0; i < 40 + f * 300; ++i) {
            const auto name =
                std::string(f * 30 + 1, static_cast<char>('a' + f)) + std::to_string(i);
            std::ofstream(folder / name);
            names.insert(name);
        }
    }
    auto listAll = [&] {
        int mismatches = 0;
        for (int round = 0; round < 20; ++round) {
            for (const auto& [folder, names] : expected) {
                {
                    // Reads between 0 and 4 entries and is destroyed at the end of the inner
                    // block, before the next reader opens. Without that block it would stay alive
                    // through the whole comparison.
                    auto halfRead = DirectoryReader::open(folder, EntryDetail::typeOnly);
                    for (int i = 0; i < round % 5; ++i)
                        halfRead.next();
                }
                auto reader = DirectoryReader::open(dir / "sub", EntryDetail::typeOnly);
                reader.next();
                // Assigning over a reader that has already delivered an entry must drop what it
                // had buffered from "sub", or "inner" could turn up in this folder's set.
                reader = DirectoryReader::open(folder, EntryDetail::typeOnly);
                std::set<std::string> listed;
                while (auto entry = reader.next())
                    listed.insert(entry->name);
                if (listed != names)
                    ++mismatches;
            }
        }
        return mismatches;
    };
    // Written only by the helper and read only after the join, so it needs no lock. The start
    // value of -1 cannot pass for a clean run. Both threads only read the expected names, which
    // are complete by now.
    int other = -1;
    std::thread helper([&] { other = listAll(); });
    EXPECT_EQ(listAll(), 0);
    helper.join();
    EXPECT_EQ(other, 0);
}

TEST(PseudoFileSystem, KernelViewsAreRecognisedAndMountPointsMarked)
{
    // The match ignores case, and for fuse the part after the dot decides: the portal counts as a
    // kernel view, a remote mount through sshfs does not. tmpfs holds real files and is not one
    // either.
    EXPECT_TRUE(isPseudoFileSystemType("proc"));
    EXPECT_TRUE(isPseudoFileSystemType("CGROUP2"));
    EXPECT_TRUE(isPseudoFileSystemType("fuse.portal"));
    EXPECT_FALSE(isPseudoFileSystemType("fuse.sshfs"));
    EXPECT_FALSE(isPseudoFileSystemType("tmpfs"));
    EXPECT_FALSE(isPseudoFileSystemType("ext4"));

    auto proc = DirectoryReader::open("/proc", EntryDetail::typeOnly);
    ASSERT_TRUE(proc.isOpen());
    EXPECT_TRUE(proc.isOnPseudoFileSystem());
    test::TempHome temp;
    auto home = DirectoryReader::open(temp.home());
    EXPECT_FALSE(home.isOnPseudoFileSystem());

    // /proc is its own mount below "/": the listing of "/" marks it as a boundary.
    auto root = DirectoryReader::open("/");
    // Without this flag the test would pass even if the listing of "/" never delivered "proc".
    bool sawProc = false;
    while (auto entry = root.next()) {
        if (entry->name == "proc") {
            sawProc = true;
            EXPECT_TRUE(entry->isMountPoint);
        }
        // Whether these are separate mounts depends on the machine, so the mark is checked against
        // the device numbers instead of a fixed answer.
        if (entry->name == "tmp" || entry->name == "usr")
            EXPECT_EQ(entry->isMountPoint, entry->device != root.self().device);
    }
    EXPECT_TRUE(sawProc);
}

TEST(PseudoFileSystem, TheMagicAgreesWithTheMountTableOnThisMachine)
{
    // The last line for a mount point is the mount on top, the one an open reaches.
    std::map<std::string, std::string> typeAt;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        // A line such as "22 1 0:21 / /proc rw shared:5 - proc proc rw" gives the mount point
        // /proc from the fifth field and the type proc from the field after the dash.
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint, field, type;
        fields >> id >> parent >> majorMinor >> root >> mountPoint;
        // The number of fields before the dash varies from line to line, so they are skipped until
        // it appears rather than counted.
        while (fields >> field && field != "-") {
        }
        fields >> type;
        // Blanks and some other characters in a mount point are written as backslash escapes; such
        // a path would not open as it stands, so it is left out.
        if (mountPoint.find('\\') == std::string::npos)
            typeAt[mountPoint] = type;
    }
    int checked = 0;
    for (const auto& [mountPoint, type] : typeAt) {
        auto reader = DirectoryReader::open(mountPoint, EntryDetail::typeOnly);
        // A mount point may be a file or closed to this user, which says nothing about its type.
        if (!reader.isOpen())
            continue;
        EXPECT_EQ(reader.isOnPseudoFileSystem(), isPseudoFileSystemType(type))
            << mountPoint << " (" << type << ")";
        ++checked;
    }
    // Keeps the test from passing when every mount point was skipped.
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace varnelle::platform
