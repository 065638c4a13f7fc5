/*
 * Clears real temporary trees and compares the bytes reported, the message and what is left on
 * disk. Exact byte counts are measured as allocated blocks before the clear, because the entries
 * are gone afterwards. A table of trees covers the rules for names, links and kept folders;
 * separate tests cover unreadable folders, category lookup, a log held open, a folder swapped
 * between look and removal, and a process without rights to some entries.
 */
#include "helper/daemon/SystemJunkRemover.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

// A folder to clear ("folder") and a place outside it ("outside"), in one temporary dir.
class Tree {
public:
    Tree() : m_root(m_dir.path().toStdString())
    {
        fs::create_directories(folder());
        fs::create_directories(outside());
    }

    fs::path root() const { return m_root; }
    fs::path folder() const { return m_root / "folder"; }
    fs::path outside() const { return m_root / "outside"; }

    // Creates missing parent folders first. The default of 5000 bytes is the size the table test
    // later expects of the "precious" file.
    fs::path file(const fs::path& path, std::size_t size = 5000) const
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << std::string(size, 'x');
        return path;
    }

private:
    // Must stay declared before m_root: members are initialised in declaration order, and the
    // constructor takes m_root from this path. Its destructor deletes the whole tree.
    QTemporaryDir m_dir;
    fs::path m_root;
};

// Uses lstat, so a link is measured itself and not its target; a path that cannot be examined
// counts as 0.
std::int64_t allocated(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    // st_blocks counts 512-byte units whatever the file system's block size: a 5000-byte file in
    // two 4096-byte blocks has 16 units, so 8192 bytes.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// The allocated bytes of a whole tree as it stands, without following links.
std::int64_t allocatedTree(const fs::path& path)
{
    std::int64_t total = allocated(path);
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::directory_iterator(path))
            total += allocatedTree(entry.path());
    return total;
}

struct ClearCase {
    const char* name;
    FolderPolicy policy;
    // Builds the tree and returns the bytes the clear must report.
    std::function<std::int64_t(const Tree&)> build;
    std::vector<std::string> remaining; // relative to root, exactly what is left in "folder"
};

// The iterator does not enter linked directories by default, so "folder/self" shows up as one name
// instead of looping.
std::set<std::string> listTree(const fs::path& root)
{
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root / "folder"); it != fs::end(it); ++it)
        names.insert(it->path().lexically_relative(root).string());
    return names;
}

TEST(SystemJunkRemover, ClearsTheTopLevelOfAFolder)
{
    const std::vector<ClearCase> cases{
        {"empty folder", FolderPolicy::removeFolders, [](const Tree&) { return 0; }, {}},
        {"files and nested folders counted in full",
         FolderPolicy::removeFolders,
         [](const Tree& t) {
             t.file(t.folder() / "a.cache");
             t.file(t.folder() / ".hidden");
             t.file(t.folder() / "big/one/two/deep.bin", 300000);
             t.file(t.folder() / "big/side.bin", 70000);
             // The cleared folder itself stays, so its own blocks are taken off.
             return allocatedTree(t.folder()) - allocated(t.folder());
         },
         {}},
        {"protected names stay, case-sensitive",
         FolderPolicy::removeFolders,
         [](const Tree& t) {
             for (const char* kept : {"Adobe", "apt", "debconf", "journal", "private"})
                 t.file(t.folder() / kept / "state");
             // A plain file, so the name protects an entry whatever its type.
             t.file(t.folder() / "ldconfig");
             t.file(t.folder() / "adobe/state");
             t.file(t.folder() / "APT");
             return allocatedTree(t.folder() / "adobe") + allocated(t.folder() / "APT");
         },
         {"folder/Adobe", "folder/Adobe/state", "folder/apt", "folder/apt/state", "folder/debconf",
          "folder/debconf/state", "folder/journal", "folder/journal/state", "folder/private",
          "folder/private/state", "folder/ldconfig"}},
        {"a link to outside stays and its target is untouched",
         FolderPolicy::removeFolders,
         [](const Tree& t) {
             t.file(t.outside() / "precious");
             fs::create_directory_symlink(t.outside(), t.folder() / "escape");
             fs::create_symlink(t.outside() / "precious", t.folder() / "escapeFile");
             // Resolves to the folder being cleared, not to an entry in it, so it stays like the
             // links to outside.
             fs::create_directory_symlink(t.folder(), t.folder() / "self");
             return 0;
         },
         {"folder/escape", "folder/escapeFile", "folder/self"}},
        {"a link to an entry of the same folder goes as a link",
         FolderPolicy::removeFolders,
         [](const Tree& t) {
             // apt is protected and stays; the link to it is removed, and only the link's own
             // blocks count.
             t.file(t.folder() / "apt/lists");
             fs::create_directory_symlink(t.folder() / "apt", t.folder() / "alias");
             return allocated(t.folder() / "alias");
         },
         {"folder/apt", "folder/apt/lists"}},
        {"links deeper down are removed as links, never followed",
         FolderPolicy::removeFolders,
         [](const Tree& t) {
             t.file(t.outside() / "precious");
             t.file(t.folder() / "pkg/data");
             fs::create_directory_symlink(t.outside(), t.folder() / "pkg/out");
             fs::create_symlink(t.outside() / "precious", t.folder() / "pkg/file");
             return allocatedTree(t.folder() / "pkg");
         },
         {}},
        {"a hard-linked file counts once",
         FolderPolicy::removeFolders,
         [](const Tree& t) {
             t.file(t.folder() / "one", 200000);
             fs::create_hard_link(t.folder() / "one", t.folder() / "two");
             fs::create_directory(t.folder() / "sub");
             fs::create_hard_link(t.folder() / "one", t.folder() / "sub/three");
             // Three names share one inode, so its blocks are added once; allocatedTree would add
             // them three times.
             return allocated(t.folder() / "one") + allocated(t.folder() / "sub");
         },
         {}},
        {"log folders are emptied but kept",
         FolderPolicy::keepFolders,
         [](const Tree& t) {
             t.file(t.folder() / "syslog");
             t.file(t.folder() / "apache2/access.log", 90000);
             t.file(t.folder() / "installer/cdebconf/questions.dat");
             // journal is a protected name here too, so its file stays and is left out of the sum.
             // The emptied folders add nothing either, since they are not removed.
             t.file(t.folder() / "journal/system.journal");
             return allocated(t.folder() / "syslog") +
                    allocated(t.folder() / "apache2/access.log") +
                    allocated(t.folder() / "installer/cdebconf/questions.dat");
         },
         {"folder/apache2", "folder/installer", "folder/installer/cdebconf", "folder/journal",
          "folder/journal/system.journal"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        const std::int64_t expected = c.build(tree);
        const auto reply = clearFolder(tree.folder(), c.policy);
        EXPECT_EQ(reply.message, std::nullopt);
        EXPECT_EQ(reply.bytesRemoved, expected);
        EXPECT_EQ(listTree(tree.root()),
                  std::set<std::string>(c.remaining.begin(), c.remaining.end()));
        if (fs::exists(tree.outside() / "precious"))
            EXPECT_EQ(fs::file_size(tree.outside() / "precious"), 5000u);
    }
}

// A missing path, a link to a readable folder and a plain file give the same kind of reply, with
// no bytes. The link is refused rather than followed.
TEST(SystemJunkRemover, AFolderThatCannotBeListedIsCouldNotRead)
{
    Tree tree;
    tree.file(tree.outside() / "precious");
    fs::create_directory_symlink(tree.outside(), tree.root() / "linked");
    tree.file(tree.root() / "plain");

    for (const fs::path& directory :
         {tree.root() / "missing", tree.root() / "linked", tree.root() / "plain"}) {
        const auto reply = clearFolder(directory, FolderPolicy::removeFolders);
        EXPECT_EQ(reply, (SystemJunkReply{0, "Couldn't read " + directory.string() + "."}));
    }
    EXPECT_TRUE(fs::exists(tree.outside() / "precious"));
}

TEST(SystemJunkRemover, CategoriesPickTheirFolderAndAnUnknownOneTouchesNothing)
{
    Tree tree;
    HelperDaemonConfig config;
    // The position picks the category: 0 is caches, 1 logs, 2 crash reports, so a changed order
    // would clear the wrong folder.
    config.categoryFolders = {(tree.root() / "cache").string(), (tree.root() / "log").string(),
                              (tree.root() / "crash").string()};
    for (const char* name : {"cache", "log", "crash"})
        tree.file(tree.root() / name / "pkg/file");

    for (const char* raw : {"SystemCaches", "System caches", ""})
        EXPECT_EQ(removeSystemJunk(raw, config), (SystemJunkReply{0, "Unknown category."}));
    for (const char* name : {"cache", "log", "crash"})
        EXPECT_TRUE(fs::exists(tree.root() / name / "pkg/file"));

    const auto logs = removeSystemJunk("systemLogs", config);
    EXPECT_EQ(logs.message, std::nullopt);
    EXPECT_GT(logs.bytesRemoved, 0);
    // Logs are cleared with their folders kept, while crash/pkg below goes as a whole, so the
    // category also decides the folder policy.
    EXPECT_TRUE(fs::is_directory(tree.root() / "log/pkg"));
    EXPECT_FALSE(fs::exists(tree.root() / "log/pkg/file"));

    EXPECT_GT(removeSystemJunk("diagnosticReports", config).bytesRemoved, 0);
    EXPECT_FALSE(fs::exists(tree.root() / "crash/pkg"));
    EXPECT_TRUE(fs::exists(tree.root() / "cache/pkg/file"));

    fs::remove_all(tree.root() / "crash");
    EXPECT_EQ(removeSystemJunk("diagnosticReports", config),
              (SystemJunkReply{0, "Couldn't read " + (tree.root() / "crash").string() + "."}));
}

// A service still writing its log keeps one file: the log is emptied in place, not unlinked
// into a file nobody can see any more.
TEST(SystemJunkRemover, ALogStillBeingWrittenIsEmptiedInPlace)
{
    Tree tree;
    const fs::path live = tree.file(tree.folder() / "app/current.log", 120000);
    const fs::path rotated = tree.file(tree.folder() / "app/current.log.1", 80000);
    // O_APPEND makes each write land at the file's current end, so after emptying, the 10 bytes
    // written below give a size of 10.
    const int writer = ::open(live.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Measured now because emptying the live log frees its blocks; both files count in full.
    const std::int64_t expected = allocated(live) + allocated(rotated);

    const auto reply = clearFolder(tree.folder(), FolderPolicy::keepFolders);
    EXPECT_EQ(reply, (SystemJunkReply{expected, std::nullopt}));
    EXPECT_FALSE(fs::exists(rotated));
    ASSERT_TRUE(fs::exists(live));
    EXPECT_EQ(fs::file_size(live), 0u);

    // Had the log been unlinked and created again, these bytes would go to the old inode and the
    // visible file would stay empty.
    ASSERT_EQ(::write(writer, "next line\n", 10), 10);
    ::close(writer);
    EXPECT_EQ(fs::file_size(live), 10u) << "the writer still writes the visible file";
}

// A folder swapped after it was looked at is never entered: neither for a symlink to a
// folder outside, nor for another folder.
TEST(SystemJunkRemover, AFolderSwappedMidWalkIsNotFollowed)
{
    Tree tree;
    tree.file(tree.outside() / "precious");
    tree.file(tree.folder() / "victim/data");
    tree.file(tree.folder() / "other/data");
    const int folderFd = ::open(tree.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    struct stat seen {};
    // Records the entry as a walk would have seen it before the swap; removeEntry gets this record
    // and must notice that the name now leads elsewhere.
    ASSERT_EQ(::fstatat(folderFd, "victim", &seen, AT_SYMLINK_NOFOLLOW), 0);
    struct stat device {};
    ASSERT_EQ(::fstat(folderFd, &device), 0);

    fs::rename(tree.folder() / "victim", tree.root() / "moved");
    fs::create_directory_symlink(tree.outside(), tree.folder() / "victim");
    FolderClearer clearer(device.st_dev, FolderPolicy::removeFolders);
    EXPECT_FALSE(clearer.removeEntry(folderFd, "victim", seen));
    EXPECT_TRUE(fs::exists(tree.outside() / "precious"));

    fs::remove(tree.folder() / "victim");
    // This time the name leads to a real folder on the same device, so a check for links alone
    // would not notice; its inode differs from the record.
    fs::rename(tree.folder() / "other", tree.folder() / "victim");
    EXPECT_FALSE(clearer.removeEntry(folderFd, "victim", seen));
    EXPECT_TRUE(fs::exists(tree.folder() / "victim/data"));
    EXPECT_EQ(clearer.bytes(), 0);
    ::close(folderFd);
}

// Run as an unprivileged user, so the entries owned by root in a sticky folder cannot be
// removed: they stay, and only what was removed is counted.
TEST(SystemJunkRemover, AnEntryThatCannotBeRemovedIsNotCounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop a child to nobody";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);

    // The user nobody must pass through root, which QTemporaryDir creates for its owner alone,
    // hence 0755. Mode 01777 lets anyone write in folder, but the sticky bit lets only an entry's
    // owner, the folder's owner or root remove it.
    Tree tree;
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.folder().c_str(), 01777);
    tree.file(tree.folder() / "rootfile");
    tree.file(tree.folder() / "rootdir/inner");
    const fs::path mine = tree.file(tree.folder() / "mine", 40000);
    ::chown(mine.c_str(), nobody->pw_uid, nobody->pw_gid);
    const std::int64_t expected = allocated(mine);

    // The clear runs in a child because giving up root cannot be undone in this process; the pipe
    // brings its count back.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. _exit ends the child without returning into the test runner or running the Tree
        // destructor.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        const auto reply = clearFolder(tree.folder(), FolderPolicy::removeFolders);
        // A reply with a message becomes -1, so a failure cannot pass for a count.
        const std::int64_t bytes = reply.message ? -1 : reply.bytesRemoved;
        const bool written = ::write(pipeFds[1], &bytes, sizeof bytes) == sizeof bytes;
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::int64_t bytes = -2;
    // The parent closed its own write end above, so if the child dies without writing, this read
    // returns 0 instead of waiting forever.
    ASSERT_EQ(::read(pipeFds[0], &bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(tree.folder() / "rootfile"));
    EXPECT_TRUE(fs::exists(tree.folder() / "rootdir/inner"));
}

} // namespace
} // namespace varnelle
