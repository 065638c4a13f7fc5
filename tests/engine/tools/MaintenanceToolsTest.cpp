/*
 * Exercises MaintenanceTools end to end on real files in a temporary home: emptying the Trash,
 * flushing the DNS cache and rebuilding the applications database. A test lays out files, scripts
 * or a private bus, builds the tools from the fixture's Environment, takes a ToolAction from
 * availableTools() and hands it to run(), then compares the result with what is left on disk.
 * Refusals arrive as exceptions, which failure() turns into text so that the exact sentence can be
 * compared. Sizes that a run destroys have to be measured before it. Tests that need privileges or
 * an installed program skip themselves when these are lacking.
 */
#include "engine/tools/MaintenanceTools.h"

#include "common/TestSupport.h"
#include "core/base/Errors.h"
#include "engine/EngineTestSupport.h"
#include "engine/HelperTestBus.h"
#include "engine/ToolTestSupport.h"
#include "engine/base/EngineError.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// comparing with expected text fails either way.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `work` on a worker while this thread serves the bus, and hands back its result.
template <typename Work> auto offMainThread(Work work)
{
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one. If the wait runs out, the failure is recorded and result() still blocks until
    // the worker ends.
    auto future = QtConcurrent::run(work);
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, 30000));
    return future.result();
}

class MaintenanceToolsTest : public ::testing::Test {
protected:
    // Points every program, socket and folder into the temporary home, so a run cannot reach the
    // machine's own Trash or caches. The programs do not exist until a test writes scripts at
    // these paths. A test may change the returned copy before building its tools from it.
    MaintenanceTools::Environment environment()
    {
        MaintenanceTools::Environment env;
        env.dataHome = th.dataHome();
        // Reads the member at each call, so a Trash added to `trashes` after the tools were built
        // is still seen. It captures the fixture, which must outlive the tools.
        env.trashDirectories = [this] { return trashes; };
        // No connection was registered under this name, so Qt hands back a disconnected one and
        // resolved counts as absent.
        env.resolvedBus = QDBusConnection(QStringLiteral("varnelle-no-bus"));
        env.nscd = th.root() / "bin/nscd";
        env.nscdSockets = {th.root() / "run/nscd/socket"};
        env.updateDesktopDatabase = th.root() / "bin/update-desktop-database";
        env.updateMimeDatabase = th.root() / "bin/update-mime-database";
        return env;
    }

    // The second member stays empty for the home Trash; a Trash on another disk carries that
    // disk's top folder there.
    platform::TrashDirectory homeTrash() const { return {th.dataHome() / "Trash", {}}; }

    // Puts an entry into a Trash folder, with its info file.
    fs::path trashEntry(const platform::TrashDirectory& trash, const std::string& name,
                        std::size_t bytes)
    {
        // An output stream does not create folders, so the info folder must exist before the next
        // statement. The temporary stream there closes at the end of its statement, so the info
        // file is complete on disk before anything measures it.
        fs::create_directories(trash.info());
        std::ofstream(trash.info() / (name + ".trashinfo"))
            << "[Trash Info]\nPath=/x/" << name << "\nDeletionDate=2026-01-01T00:00:00\n";
        const auto path = trash.files() / name;
        writeFile(path, bytes);
        return path;
    }

    // Builds a fresh list at each call, so the action reflects the files as they are now. An id
    // that is not listed records a test failure and yields an empty action, letting the test run
    // on to its other checks.
    ToolAction tool(std::string_view id)
    {
        for (const auto& t : MaintenanceTools(environment()).availableTools())
            if (t.id == id)
                return t;
        ADD_FAILURE() << id;
        return {};
    }

    // Gives the sentence a person would read. Only PlainLanguageError is caught; another exception
    // type escapes and fails the test. A run that succeeds gives "(no failure)", which matches no
    // expected sentence.
    static std::string failure(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const PlainLanguageError& error) {
            return error.description();
        }
        return "(no failure)";
    }

    TempHome th;
    // Must stay declared after `th`: members are initialised in order, and homeTrash() reads th.
    std::vector<platform::TrashDirectory> trashes{homeTrash()};
};

TEST_F(MaintenanceToolsTest, ListsTheThreeToolsAndRefusesAnEmptyTrash)
{
    MaintenanceTools tools(environment());
    const auto list = tools.availableTools();
    // ASSERT, since the checks below index the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "empty-trash");
    EXPECT_EQ(list[0].title, "Empty Trash");
    EXPECT_TRUE(list[0].isDestructive);
    // Zero is a measured figure here: the Trash was looked at and holds nothing. The rebuild tool
    // below has no figure at all, hence nullopt.
    EXPECT_EQ(list[0].estimatedBytes, 0);
    EXPECT_EQ(list[1].id, "flush-dns");
    EXPECT_EQ(list[1].title, "Fix Website Loading");
    EXPECT_FALSE(list[1].isAvailable) << "neither resolved nor nscd runs here";
    EXPECT_EQ(list[2].id, "rebuild-launch-services");
    EXPECT_EQ(list[2].subtitle,
              "Rechecks your apps so icons, default apps and \"Open With\" menus are right again");
    EXPECT_EQ(list[2].estimatedBytes, std::nullopt);

    EXPECT_EQ(failure([&] { tools.run(list[0], {}); }), "There is nothing to clean.");
}

// A tool with nothing to work on says so in the list, in its own words; one with work does not.
TEST_F(MaintenanceToolsTest, AToolWithNothingToWorkOnSaysSoInTheList)
{
    MaintenanceTools tools(environment());
    auto list = tools.availableTools();
    EXPECT_EQ(list[0].nothingToDo, "Your Trash is already empty.");
    EXPECT_EQ(list[2].nothingToDo, "No Applications folder found to re-register.");

    trashEntry(trashes[0], "old.txt", 10);
    fs::create_directories(th.dataHome() / "applications");
    // The same object is asked again and must look at the disk anew, not repeat its first answer.
    list = tools.availableTools();
    EXPECT_EQ(list[0].nothingToDo, std::nullopt);
    EXPECT_EQ(list[2].nothingToDo, std::nullopt);
    // The DNS tool cannot run here, yet it has no such sentence: being unavailable is told by
    // isAvailable alone.
    EXPECT_EQ(list[1].nothingToDo, std::nullopt);
}

TEST_F(MaintenanceToolsTest, RefusesUnknownOrUnavailableTools)
{
    MaintenanceTools tools(environment());
    ToolAction unknown{"defrag", "Defragment", "", "", false, true, std::nullopt, std::nullopt};
    // The id matches no tool, and the sentence is built from the title in the action that was
    // passed in.
    EXPECT_EQ(failure([&] { tools.run(unknown, {}); }), "Couldn't run Defragment.");
    auto off = tool("rebuild-launch-services");
    // There is no applications folder either, but the expected sentence is the one for an
    // unavailable tool, so the flag is checked before the folder is looked for.
    off.isAvailable = false;
    EXPECT_EQ(failure([&] { tools.run(off, {}); }), "Couldn't run Fix App Icons & Defaults.");
}

TEST_F(MaintenanceToolsTest, EmptiesTheHomeAndVolumeTrashesAndReportsTheMeasuredBytes)
{
    const platform::TrashDirectory volume{th.root() / "disk/.Trash-1000", th.root() / "disk"};
    trashes.push_back(volume);
    trashEntry(homeTrash(), "report.pdf", 20000);
    trashEntry(homeTrash(), "project", 5000);
    writeFile(homeTrash().files() / "project-tree/a/b/c.txt", 9000);
    std::ofstream(homeTrash().info() / "project-tree.trashinfo") << "[Trash Info]\nPath=/x\n";
    // This link has no info file, and it must still be deleted and counted as an entry.
    fs::create_symlink("/etc", homeTrash().files() / "link-to-etc");
    trashEntry(volume, "movie.mkv", 30000);

    MaintenanceTools tools(environment());
    const auto estimate = tools.availableTools()[0].estimatedBytes.value();
    // Measured before the run, while the files still exist. The sum leaves out folders, info files
    // and the link itself, so the estimate may only be equal or larger.
    const auto expected = allocatedOf(homeTrash().files() / "report.pdf") +
                          allocatedOf(homeTrash().files() / "project") +
                          allocatedOf(homeTrash().files() / "project-tree/a/b/c.txt") +
                          allocatedOf(volume.files() / "movie.mkv");
    EXPECT_GE(estimate, expected);

    const auto result = tools.run(tool("empty-trash"), {});
    EXPECT_EQ(result.categoryIds, std::vector<std::string>{"trash"});
    // Counts top-level entries, not files: report.pdf, project, project-tree and link-to-etc at
    // home, and movie.mkv on the volume make 5.
    EXPECT_EQ(result.removedItemCount, 5);
    EXPECT_EQ(result.reclaimedBytes, estimate);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_FALSE(result.removedItemIDs.has_value());
    EXPECT_TRUE(fs::is_empty(homeTrash().files()));
    EXPECT_TRUE(fs::is_empty(homeTrash().info()));
    EXPECT_TRUE(fs::is_empty(volume.files()));
    EXPECT_TRUE(fs::exists("/etc")) << "the link was removed, not followed";
}

// The Trash's figure is what du finds in its folder, less the three folders that stay: its
// entries, their info files (each deleted with its entry) and the directorysizes cache, which
// emptying leaves with no line. Emptying frees exactly that.
TEST_F(MaintenanceToolsTest, TheTrashMeasuresAsDuCountsItAndEmptyingFreesThat)
{
    const auto trash = homeTrash().root;
    trashEntry(homeTrash(), "report.pdf", 20000);
    trashEntry(homeTrash(), "tiny.txt", 10);
    trashEntry(homeTrash(), "empty", 0);
    writeFile(homeTrash().files() / "project/src/a.c", 9000);
    writeFile(homeTrash().files() / "project/src/deep/b.c", 5000);
    std::ofstream(homeTrash().info() / "project.trashinfo") << "[Trash Info]\nPath=/x\n";
    // A cache line holds size, modification time and folder name. The file itself takes up blocks,
    // so du counts it and the estimate has to include it.
    std::ofstream(trash / "directorysizes") << "16384 1700000000 project\n";
    // A lambda because the folders are measured twice, once against the estimate and once against
    // what is left after emptying.
    const auto folders = [&] {
        return allocatedOf(trash) + allocatedOf(homeTrash().files()) +
               allocatedOf(homeTrash().info());
    };
    const auto before = duBytes(trash);
    ASSERT_GT(before, 0);

    MaintenanceTools tools(environment());
    const auto estimate = tools.availableTools()[0].estimatedBytes.value();
    // If du found 60 KiB and the three folders took 12 KiB, the estimate would have to be 48 KiB.
    EXPECT_EQ(estimate, before - folders());

    const auto result = tools.run(tool("empty-trash"), {});
    // The entries are report.pdf, tiny.txt, empty and project. Info files and the cache add bytes
    // but not items.
    EXPECT_EQ(result.removedItemCount, 4);
    EXPECT_TRUE(result.errors.empty());
    const auto after = duBytes(trash);
    EXPECT_EQ(after, folders()) << "only the folders are left";
    EXPECT_EQ(result.reclaimedBytes, before - after);
    EXPECT_EQ(result.reclaimedBytes, estimate);
}

TEST_F(MaintenanceToolsTest, CountsOnlyTheSpaceTheDeletionReallyFreed)
{
    // A file whose other name lives outside the Trash keeps its blocks; a folder whose own
    // hard links are all inside goes whole.
    const auto linked = trashEntry(homeTrash(), "linked.iso", 40000);
    // The file now has two names, and deleting the one in the Trash releases no blocks while the
    // other remains.
    fs::create_hard_link(linked, th.root() / "kept-elsewhere.iso");
    writeFile(homeTrash().files() / "pair/one.bin", 12000);
    fs::create_hard_link(homeTrash().files() / "pair/one.bin", homeTrash().files() / "pair/two");
    std::ofstream(homeTrash().info() / "pair.trashinfo") << "[Trash Info]\nPath=/x\n";
    const auto plain = trashEntry(homeTrash(), "plain.txt", 20000);
    // Two entries holding the two names of one file: emptying the Trash takes both.
    const auto split = trashEntry(homeTrash(), "split-a", 16000);
    // Links have to be tallied over the whole Trash. Looked at alone, split-a has a name outside
    // its own entry and would seem to free nothing; together the two entries hold both names, so
    // the blocks count once.
    fs::create_hard_link(split, homeTrash().files() / "split-b");
    std::ofstream(homeTrash().info() / "split-b.trashinfo") << "[Trash Info]\nPath=/y\n";
    // Every info file goes with its entry, the linked one's too.
    const auto freed = allocatedOf(homeTrash().files() / "pair") +
                       allocatedOf(homeTrash().files() / "pair/one.bin") + allocatedOf(plain) +
                       allocatedOf(split) +
                       allocatedOf(homeTrash().info() / "linked.iso.trashinfo") +
                       allocatedOf(homeTrash().info() / "pair.trashinfo") +
                       allocatedOf(homeTrash().info() / "plain.txt.trashinfo") +
                       allocatedOf(homeTrash().info() / "split-a.trashinfo") +
                       allocatedOf(homeTrash().info() / "split-b.trashinfo");

    MaintenanceTools tools(environment());
    EXPECT_EQ(tools.availableTools()[0].estimatedBytes, freed)
        << "the estimate counts what emptying frees, as the deletion does";
    const auto result = tools.run(tool("empty-trash"), {});
    // linked.iso is among the 5 although its blocks stay in use: the count tells what left the
    // Trash, the bytes tell what was freed.
    EXPECT_EQ(result.removedItemCount, 5);
    EXPECT_EQ(result.reclaimedBytes, freed) << "the linked file's blocks are still in use";
    EXPECT_TRUE(fs::exists(th.root() / "kept-elsewhere.iso"));
    EXPECT_TRUE(fs::is_empty(homeTrash().files()));
}

TEST_F(MaintenanceToolsTest, AnEntryThatCannotBeDeletedBecomesAnErrorLine)
{
    trashEntry(homeTrash(), "a.txt", 4000);
    const auto stuck = homeTrash().files() / "stuck-folder/file";
    writeFile(stuck, 4000);
    std::ofstream(homeTrash().info() / "stuck-folder.trashinfo") << "[Trash Info]\nPath=/x\n";
    trashEntry(homeTrash(), "c.txt", 4000);
    if (!setImmutable(stuck, true))
        GTEST_SKIP() << "this file system keeps no immutable flag";
    // Taken before the run deletes these files. Only the entries that can go are measured, since
    // the stuck one must add nothing to the reclaimed bytes.
    const auto sizeA = allocatedOf(homeTrash().files() / "a.txt") +
                       allocatedOf(homeTrash().info() / "a.txt.trashinfo");
    const auto sizeC = allocatedOf(homeTrash().files() / "c.txt") +
                       allocatedOf(homeTrash().info() / "c.txt.trashinfo");

    MaintenanceTools tools(environment());
    const auto result = tools.run(tool("empty-trash"), {});
    // The flag comes off before any check, so that the temporary home can be deleted whatever the
    // checks say.
    setImmutable(stuck, false);
    EXPECT_EQ(result.removedItemCount, 2);
    EXPECT_EQ(result.reclaimedBytes, sizeA + sizeC);
    // The only file in the folder is the immutable one, so nothing inside went and the line may
    // say that nothing was changed.
    const std::string line = "stuck-folder: Your computer is protecting some of this, so "
                             "Varnelle couldn't delete it for good. Nothing was changed.";
    EXPECT_EQ(result.errors, std::vector<std::string>{line});
    EXPECT_TRUE(fs::exists(homeTrash().info() / "stuck-folder.trashinfo"))
        << "what stays in the Trash keeps its info file";

    // With that entry alone, the run fails with its line.
    ASSERT_TRUE(setImmutable(stuck, true));
    // The same sentence travels two ways: in result.errors when other entries were emptied, and as
    // the exception when no entry could be.
    EXPECT_EQ(failure([&] { tools.run(tool("empty-trash"), {}); }), line);
    setImmutable(stuck, false);
}

// Deleting keeps going past what it cannot remove: the line says what went and what stayed,
// never that nothing was changed.
TEST_F(MaintenanceToolsTest, APartlyDeletedEntrySaysWhatWentAndWhatStayed)
{
    const auto folder = homeTrash().files() / "half-folder";
    for (const char* name : {"a", "b", "c"})
        writeFile(folder / "loose" / name, 4000);
    const auto stuck = folder / "stuck";
    writeFile(stuck, 4000);
    fs::create_directories(homeTrash().info());
    std::ofstream(homeTrash().info() / "half-folder.trashinfo") << "[Trash Info]\nPath=/x\n";
    if (!setImmutable(stuck, true))
        GTEST_SKIP() << "this file system keeps no immutable flag";

    const auto message =
        failure([&] { MaintenanceTools(environment()).run(tool("empty-trash"), {}); });
    setImmutable(stuck, false);
    // The 4 items are the files a, b and c plus the folder loose that held them. The quoted path
    // starts at the entry's name, not at the root of the disk. No whole entry went, so the run
    // throws although some files were deleted.
    EXPECT_EQ(message, "half-folder: Varnelle deleted 4 items inside it for good. The rest is "
                       "still there: your computer won't let Varnelle delete "
                       "\u201chalf-folder/stuck\u201d, which belongs to the system or to another "
                       "user, or is locked.");
    EXPECT_FALSE(fs::exists(folder / "loose"));
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_TRUE(fs::exists(homeTrash().info() / "half-folder.trashinfo"));
}

// A Trash entry with a disk mounted inside it is left whole, with a sentence that does not ask
// to try again; the other entries are emptied.
TEST_F(MaintenanceToolsTest, AnEntryWithADiskMountedInsideItIsLeftWhole)
{
    const auto documents = th.home() / "Documents";
    writeFile(documents / "thesis.odt", 4000);
    const auto entry = homeTrash().files() / "old";
    writeFile(entry / "junk.bin", 4000);
    fs::create_directories(entry / "mnt");
    fs::create_directories(homeTrash().info());
    std::ofstream(homeTrash().info() / "old.trashinfo") << "[Trash Info]\nPath=/x\n";
    trashEntry(homeTrash(), "other.txt", 4000);

    // The callback answers with text instead of using test assertions: an empty string means
    // success, and other text names the step that went wrong. It is compared once the namespace
    // has been left.
    const auto run = runInPrivateMountNamespace([&]() -> std::string {
        if (auto failed = bindMount(documents, entry / "mnt"); !failed.empty())
            return failed;
        const auto result = MaintenanceTools(environment()).run(tool("empty-trash"), {});
        const std::string line = "old: A disk is mounted inside it at \u201cold/mnt\u201d, so it "
                                 "was left in place. Nothing was deleted.";
        if (result.errors != std::vector<std::string>{line})
            return "errors: " + (result.errors.empty() ? "none" : result.errors.front());
        // Only other.txt counts as removed; the entry with the mount is reported in the errors
        // instead.
        if (result.removedItemCount != 1 || fs::exists(homeTrash().files() / "other.txt"))
            return "the other entry was not emptied";
        // junk.bin lies beside the mount, not in it, and could have been deleted. Its survival
        // shows that the mount is found before the first deletion in that entry.
        if (!fs::exists(entry / "junk.bin") || !fs::exists(entry / "mnt/thesis.odt") ||
            !fs::exists(homeTrash().info() / "old.trashinfo"))
            return "the entry with the mount was touched";
        return {};
    });
    if (!run.ran)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
    // The mount shows the real Documents folder, so a deletion that crossed it would have removed
    // this file for good.
    EXPECT_TRUE(fs::exists(documents / "thesis.odt"));
}

TEST_F(MaintenanceToolsTest, SystemToolsReportTheirOwnFailure)
{
    const auto bin = th.root() / "bin";
    struct Case {
        std::string script;
        std::string expected;
    };
    // The program's own words on stderr win, with the space around them trimmed. When stderr is
    // empty or blank, as in the last two cases, the sentence falls back to the file name and exit
    // status.
    const std::vector<Case> cases{
        {"echo '  the cache is locked' >&2\nexit 1", "the cache is locked"},
        {"exit 3", "quiet exited with status 3."},
        {"echo '   ' >&2\nexit 2", "quiet exited with status 2."},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same script, so the name in the fallback sentence is "quiet"
        // throughout.
        const auto program = writeScript(bin / "quiet", c.script);
        EXPECT_EQ(failure([&] { MaintenanceTools::runSystemTool(program, {}); }), c.expected);
    }
    EXPECT_EQ(failure([&] { MaintenanceTools::runSystemTool(bin / "absent", {}); }),
              "Some of this is already gone \u2014 Varnelle couldn't run absent because it isn't "
              "there any more.");

    // Arguments reach the program one by one, never through a shell.
    const auto echo = writeScript(bin / "echo-args", "for a in \"$@\"; do echo \"[$a]\"; done");
    // A shell would split "a b", run the touch command and end the command at the semicolon. The
    // brackets show that each argument arrived whole.
    EXPECT_EQ(MaintenanceTools::runSystemTool(echo, {"a b", "$(touch /tmp/x)", ";"}),
              "[a b]\n[$(touch /tmp/x)]\n[;]\n");
    // A program that writes much to both outputs does not block on a full pipe.
    const auto loud = writeScript(
        bin / "loud", "i=0; while [ $i -lt 2000 ]; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; "
                      "echo yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy >&2; i=$((i+1)); done");
    // Each stdout line is 38 characters and a newline, so 2000 lines give 78000 bytes, more than
    // the 65536 a Linux pipe usually holds. stderr must be drained meanwhile and kept out of the
    // returned text.
    EXPECT_EQ(MaintenanceTools::runSystemTool(loud, {}).size(), 2000u * 39);
}

TEST_F(MaintenanceToolsTest, RebuildsThePersonsApplicationsDatabase)
{
    MaintenanceTools tools(environment());
    EXPECT_EQ(failure([&] { tools.run(tool("rebuild-launch-services"), {}); }),
              "No Applications folder found to re-register.");

    fs::create_directories(th.dataHome() / "applications");
    fs::create_directories(th.dataHome() / "mime/packages");
    const auto log = th.root() / "calls.log";
    writeScript(th.root() / "bin/update-desktop-database",
                "echo \"desktop $*\" >> " + log.string());
    writeScript(th.root() / "bin/update-mime-database", "echo \"mime $*\" >> " + log.string());
    const auto result = tools.run(tool("rebuild-launch-services"), {});
    EXPECT_EQ(result.categoryIds, std::vector<std::string>{"launchservices"});
    EXPECT_EQ(result.removedItemCount, 1);
    // The desktop database is updated first. The MIME program is given the mime folder, not the
    // packages folder inside it.
    EXPECT_EQ(readAll(log), "desktop " + (th.dataHome() / "applications").string() + "\nmime " +
                                (th.dataHome() / "mime").string() + "\n");

    // Replacing the script makes the first program fail, and its stderr text becomes the run's own
    // failure.
    writeScript(th.root() / "bin/update-desktop-database", "echo 'bad entry' >&2; exit 1");
    EXPECT_EQ(failure([&] { tools.run(tool("rebuild-launch-services"), {}); }), "bad entry");
}

TEST_F(MaintenanceToolsTest, RebuildsWithTheRealProgram)
{
    const fs::path real = "/usr/bin/update-desktop-database";
    if (::access(real.c_str(), X_OK) != 0)
        GTEST_SKIP() << "desktop-file-utils is not installed";
    auto env = environment();
    // Only this program is real. The MIME one still points at a script that was not written, and
    // no mime/packages folder exists, so the run has to succeed without it.
    env.updateDesktopDatabase = real;
    std::ofstream(th.write("home/.local/share/applications/viewer.desktop", ""))
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/usr/bin/true %f\n"
           "MimeType=text/x-varnelle-test;\n";
    MaintenanceTools tools(env);
    tools.run(tool("rebuild-launch-services"), {});
    // update-desktop-database writes this cache, which maps each MIME type to the desktop files
    // that declare it.
    EXPECT_NE(readAll(th.dataHome() / "applications/mimeinfo.cache")
                  .find("text/x-varnelle-test=viewer.desktop"),
              std::string::npos);
}

TEST_F(MaintenanceToolsTest, FlushesThroughResolvedOnTheBus)
{
    PrivateBus bus(th.root() / "bus");
    ASSERT_TRUE(bus.started());
    FakeResolved resolved(bus.connect());
    auto env = environment();
    // The tools get a connection of their own, separate from the one the fake service answers on.
    env.resolvedBus = bus.connect();
    MaintenanceTools tools(env);

    // The fake service replies from this thread. Calling the tools here directly would block the
    // very thread that has to answer them.
    const auto list = offMainThread([&] { return tools.availableTools(); });
    ASSERT_TRUE(list[1].isAvailable);
    const auto result = offMainThread([&] { return tools.run(list[1], {}); });
    // Exactly one flush: asking whether the tool is available must not trigger one.
    EXPECT_EQ(resolved.flushes, 1);
    EXPECT_EQ(result.categoryIds, std::vector<std::string>{"dns"});
    EXPECT_EQ(result.removedItemCount, 1);
    EXPECT_EQ(result.reclaimedBytes, 0);

    resolved.failure = QStringLiteral("Access denied");
    // failure() runs inside the worker, so the exception is caught on the thread that threw it and
    // only its text crosses over.
    EXPECT_EQ(offMainThread([&] { return failure([&] { tools.run(list[1], {}); }); }),
              "Access denied");
}

TEST_F(MaintenanceToolsTest, FlushesThroughNscdWhenItRunsAndNeverPretends)
{
    const auto log = th.root() / "nscd.log";
    writeScript(th.root() / "bin/nscd", "echo \"$*\" >> " + log.string());
    MaintenanceTools tools(environment());
    const auto before = tools.availableTools()[1];
    EXPECT_FALSE(before.isAvailable) << "nscd's program alone is not a running nscd";
    // Plays an action kept from an earlier list whose flag no longer holds. run() must look for
    // the service again rather than believe the flag, and the missing log shows that the program
    // was not started.
    auto stale = before;
    stale.isAvailable = true;
    EXPECT_EQ(failure([&] { tools.run(stale, {}); }), "Couldn't run Fix Website Loading.");
    EXPECT_FALSE(fs::exists(log));

    fs::create_directories(th.root() / "run/nscd");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto socket = (th.root() / "run/nscd/socket").string();
    // The address was zeroed and the last byte is left alone, so the path stays terminated. It has
    // to fit in sun_path, or the socket would be created under a shortened name.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // Binding creates the socket file, and closing the descriptor does not remove it. Nothing
    // listens afterwards, so the tool becomes available through the file's presence alone.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    const auto flush = tools.availableTools()[1];
    ASSERT_TRUE(flush.isAvailable);
    EXPECT_EQ(tools.run(flush, {}).categoryIds, std::vector<std::string>{"dns"});
    // A single line shows that nscd was called once, to invalidate its hosts cache, and that
    // listing the tools did not call it.
    EXPECT_EQ(readAll(log), "-i hosts\n");
}

} // namespace
