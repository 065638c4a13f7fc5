// What tells a file from another one later given its inode number, and the rename to the
// Trash (or the deletion from it) checked after it happens.
#include "platform/FileIdentity.h"
#include "platform/DirectoryReader.h"
#include "platform/FreedesktopTrash.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string refusal(const std::function<void()>& move)
{
    try {
        move();
    } catch (const TrashError& error) {
        return error.description();
    }
    return "(moved)";
}

// The inodes of what a Trash's files/ folder holds, its top entries only.
std::set<std::uint64_t> trashedInodes(const fs::path& files)
{
    std::set<std::uint64_t> inodes;
    std::error_code ec;
    for (auto it = fs::directory_iterator(files, ec); !ec && it != fs::directory_iterator(); ++it)
        if (auto status = DirectoryReader::status(it->path()))
            inodes.insert(status->inode);
    return inodes;
}

} // namespace

// On ext4 with 128-byte inodes there is no birth time and the status change time has whole
// seconds only: a file deleted and made again within the second under the same inode number
// shows the same device, inode and stamp. Its generation number is another, and tells it apart;
// an identity without one is not moved on at all.
TEST(FileIdentity, OnACoarseFileSystemAFileMadeAgainIsToldApartOrLeftAlone)
{
    test::TempHome temp;
    const auto mount = temp.root() / "coarse";
    const auto run = test::runInPrivateMountNamespace([&]() -> std::string {
        if (auto failed = test::mountCoarseExt4(temp.root() / "coarse.img", mount); !failed.empty())
            return failed;
        const auto path = mount / "cache-entry";
        std::optional<DirectoryEntry> first;
        std::optional<DirectoryEntry> again;
        FileIdentity found;
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::ofstream(path) << "found";
            first = DirectoryReader::status(path);
            found = FileIdentity::of(*first, path);
            fs::remove(path);
            std::ofstream(path) << "made again";
            again = DirectoryReader::status(path);
            if (again->inode == first->inode && again->identityStamp() == first->identityStamp())
                break;
            fs::remove(path);
        }
        if (first->created || FileIdentity::stampTellsApart(first->identityStamp()))
            return "the image keeps finer times than whole seconds";
        if (again->inode != first->inode || again->identityStamp() != first->identityStamp())
            return "skip: the file system did not give the inode number out again in time";
        if (!found.generation)
            return "no generation number was read";
        if (!found.matches(*again))
            return "device, inode and stamp alone already told the two apart";

        if (found.isEntry(path, *again))
            return "the file made again was taken for the one found";
        const FreedesktopTrash trash(temp.dataHome());
        const auto stale = refusal([&] { trash.moveToTrash(path, found); });
        if (stale != "It is no longer what was found, so it was left in place.")
            return "moving the file made again: " + stale;
        const FileIdentity vague{found.device, found.inode, found.stamp, std::nullopt};
        if (vague.canTellApart() || vague.isEntry(path, *again))
            return "an identity of whole seconds alone passed";
        const auto unchecked = refusal([&] { trash.moveToTrash(path, vague); });
        if (unchecked != "Varnelle couldn't check that it is still what was found, so it was "
                         "left in place.")
            return "moving on whole seconds alone: " + unchecked;
        if (readFile(path) != "made again")
            return "the file made again was touched";

        // The file itself is still recognised and goes, to its disk's own Trash.
        const auto itself = FileIdentity::of(*again, path);
        if (!itself.isEntry(path, *again))
            return "the file was not recognised as itself";
        const auto moved = trash.moveToTrash(path, itself);
        if (readFile(moved.trashedPath) != "made again" || fs::exists(path))
            return "the file itself was not moved";

        // Deleting for good asks the same of a Trash entry.
        const auto entry = DirectoryReader::status(moved.trashedPath);
        const FileIdentity entryIdentity = FileIdentity::of(*entry, moved.trashedPath);
        const auto name = moved.trashedPath.filename().string();
        fs::remove(moved.trashedPath);
        std::ofstream(moved.trashedPath) << "another";
        const auto replaced = DirectoryReader::status(moved.trashedPath);
        if (replaced->inode == entry->inode &&
            replaced->identityStamp() == entry->identityStamp()) {
            const auto kept = trash.deleteForever(moved.trash, name, {}, entryIdentity);
            if (kept.removed || kept.error != ESTALE || readFile(moved.trashedPath) != "another")
                return "a Trash entry made again was deleted";
        }
        const auto now = DirectoryReader::status(moved.trashedPath);
        if (!trash.deleteForever(moved.trash, name, {}, FileIdentity::of(*now, moved.trashedPath))
                 .removed)
            return "the Trash entry itself was not deleted";
        return {};
    });
    if (!run.ran || run.message.starts_with("skip: "))
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

// Exchanges the places of two paths over and over (renameat2 with RENAME_EXCHANGE) on a thread
// of its own, as another program of the person's could. Paused, it is between two exchanges.
class Exchanger {
public:
    Exchanger(fs::path a, fs::path b)
        : m_a(std::move(a)), m_b(std::move(b)), m_thread([this] { run(); })
    {
    }
    ~Exchanger()
    {
        m_stop = true;
        m_thread.join();
    }
    void pause()
    {
        m_paused = true;
        while (!m_idle)
            std::this_thread::yield();
    }
    // Lets it run again, and waits for its next exchange (bounded: both paths may be missing).
    void resume()
    {
        const int before = m_swaps;
        m_paused = false;
        for (int i = 0; i < 1'000'000 && (m_idle || m_swaps == before); ++i)
            std::this_thread::yield();
    }
    int swaps() const { return m_swaps; }

private:
    void run()
    {
        while (!m_stop) {
            if (m_paused) {
                m_idle = true;
                std::this_thread::yield();
                continue;
            }
            m_idle = false;
            if (::renameat2(AT_FDCWD, m_a.c_str(), AT_FDCWD, m_b.c_str(), RENAME_EXCHANGE) == 0)
                ++m_swaps;
        }
    }

    fs::path m_a, m_b;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{true};
    std::atomic<bool> m_idle{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};

// A folder swapped in for the reviewed one between the last look and the rename (another
// program exchanging two folders' places, over and over) must not stay in the Trash: the rename
// is checked after it happens and what should not have gone is put back.
TEST(FileIdentity, AFolderSwappedInDuringTheMoveIsPutBack)
{
    test::TempHome temp;
    const FreedesktopTrash trash(temp.dataHome());
    const auto reviewed = temp.home() / ".cache/appA";
    const auto precious = temp.home() / "Documents/precious";
    temp.write("home/Documents/precious/thesis.odt", "irreplaceable");
    const auto preciousInode = DirectoryReader::status(precious)->inode;
    const auto files = trash.homeTrash().files();
    const auto isPrecious = [&](const fs::path& path) {
        const auto status = DirectoryReader::status(path);
        return status && status->inode == preciousInode;
    };

    Exchanger exchanger(reviewed, precious);
    int moved = 0;
    std::string failure;
    for (int round = 0; round < 300 && failure.empty(); ++round) {
        // The scan's view: the reviewed folder in its place, the precious one in its own.
        exchanger.pause();
        if (isPrecious(reviewed))
            ::renameat2(AT_FDCWD, reviewed.c_str(), AT_FDCWD, precious.c_str(), RENAME_EXCHANGE);
        if (!DirectoryReader::status(reviewed))
            temp.write("home/.cache/appA/cache.bin", "c");
        const auto seen = DirectoryReader::status(reviewed);
        const auto identity = FileIdentity::of(*seen, reviewed);
        exchanger.resume();
        try {
            const auto result = trash.moveToTrash(reviewed, identity);
            ++moved;
            if (DirectoryReader::status(result.trashedPath)->inode != seen->inode)
                failure = "the Trash holds something else than what was reviewed";
        } catch (const TrashError&) {
        }
        if (trashedInodes(files).contains(preciousInode))
            failure = "the precious folder is in the Trash after round " + std::to_string(round);
    }
    exchanger.pause();
    EXPECT_EQ(failure, "");
    EXPECT_GT(exchanger.swaps(), 0) << "the exchanger never ran";
    EXPECT_GT(moved, 0) << "the reviewed folder never went";
    EXPECT_FALSE(trashedInodes(files).contains(preciousInode));
    EXPECT_EQ(readFile((isPrecious(precious) ? precious : reviewed) / "thesis.odt"),
              "irreplaceable");
}

// Deleting a Trash entry for good while another program exchanges it with a folder elsewhere:
// only the entry that was found is ever deleted, never the folder swapped in under its name.
TEST(FileIdentity, AFolderSwappedInBeforeADeletionIsPutBackAndKept)
{
    test::TempHome temp;
    const FreedesktopTrash trash(temp.dataHome());
    const auto precious = temp.home() / "Documents/precious";
    temp.write("home/Documents/precious/thesis.odt", "irreplaceable");
    const auto preciousInode = DirectoryReader::status(precious)->inode;
    const auto entry = trash.homeTrash().files() / "old";
    const auto isPrecious = [&](const fs::path& path) {
        const auto status = DirectoryReader::status(path);
        return status && status->inode == preciousInode;
    };

    Exchanger exchanger(entry, precious);
    int deleted = 0;
    std::string failure;
    for (int round = 0; round < 300 && failure.empty(); ++round) {
        exchanger.pause();
        if (isPrecious(entry))
            ::renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, precious.c_str(), RENAME_EXCHANGE);
        if (!DirectoryReader::status(entry)) {
            temp.write("home/old/junk.bin", "j");
            if (trash.moveToTrash(temp.home() / "old").trashedPath != entry)
                failure = "the new entry got another name";
        }
        const auto identity = FileIdentity::of(*DirectoryReader::status(entry), entry);
        exchanger.resume();
        if (trash.deleteForever(trash.homeTrash(), "old", {}, identity).removed)
            ++deleted;
        exchanger.pause();
        if (!DirectoryReader::status(precious / "thesis.odt") &&
            !DirectoryReader::status(entry / "thesis.odt"))
            failure = "the precious folder was deleted in round " + std::to_string(round);
    }
    exchanger.pause();
    EXPECT_EQ(failure, "");
    EXPECT_GT(exchanger.swaps(), 0) << "the exchanger never ran";
    EXPECT_GT(deleted, 0) << "the entry that was found was never deleted";
    EXPECT_EQ(readFile((isPrecious(precious) ? precious : entry) / "thesis.odt"), "irreplaceable");
    // Nothing is left set aside under a name of its own.
    for (const auto& name : FreedesktopTrash::entryNames(trash.homeTrash()))
        EXPECT_FALSE(name.starts_with(".varnelle-deleting")) << name;
}

} // namespace varnelle::platform
