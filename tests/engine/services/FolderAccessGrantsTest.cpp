#include "engine/services/FolderAccessGrants.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// Answers each request with the next prepared choice and keeps what it was asked.
class ScriptedChooser : public FolderChooser {
public:
    std::deque<std::optional<fs::path>> answers;
    std::vector<FolderChooserRequest> requests;

    std::optional<fs::path> chooseFolder(const FolderChooserRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class FolderAccessGrantsTest : public ::testing::Test {
protected:
    FolderAccessGrantsTest()
    {
        fs::create_directories(home);
        fs::create_directories(th.root() / "users/homework");
    }

    FolderAccessGrants grants(bool sandboxed = true)
    {
        return FolderAccessGrants({defaults, home, chooser, [sandboxed] { return sandboxed; },
                                   th.root() / "flatpak-info"});
    }

    TempHome th;
    fs::path home = th.root() / "users/home";
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
};

TEST_F(FolderAccessGrantsTest, AcceptsTheTargetOrAnEnclosingFolderOnly)
{
    auto g = grants();
    using Scope = AccessGrant::Scope;
    const std::vector<std::pair<fs::path, bool>> cases{
        {home, true},
        {home.string() + "/", true},
        {th.root() / "users", true},
        {"/", true},
        {th.root() / "users/homework", false}, // beside the home, though its name begins alike
        {home / "Documents", false},
    };
    fs::create_directories(home / "Documents");
    for (const auto& [choice, accepted] : cases) {
        defaults->remove(FolderAccessGrants::key(Scope::home));
        chooser->answers = {choice};
        EXPECT_EQ(g.request(Scope::home), accepted) << choice;
        EXPECT_EQ(defaults->contains("varnelle.accessBookmark.home"), accepted) << choice;
    }
    QObject page;
    chooser->answers = {std::nullopt};
    EXPECT_FALSE(g.request(Scope::home, &page)) << "cancelled";
    EXPECT_EQ(chooser->requests.back().asker, &page) << "the chooser belongs to the asking page";

    const auto& asked = chooser->requests.front();
    EXPECT_EQ(asked.startFolder, home);
    EXPECT_EQ(asked.prompt, "Allow Access");
    EXPECT_EQ(asked.title, "Allow Varnelle to check this folder");
    EXPECT_TRUE(asked.message.starts_with(
        "Click Allow Access to let Varnelle look inside \u201Chome\u201D. This is where your "
        "computer keeps app caches"))
        << asked.message;
}

TEST_F(FolderAccessGrantsTest, AGrantCoversOnlyItsTargetWhateverFolderWasChosen)
{
    auto g = grants();
    fs::create_directories(th.root() / "users/other");
    for (const fs::path& choice : {fs::path("/"), th.root() / "users"}) {
        defaults->remove(FolderAccessGrants::key(AccessGrant::Scope::home));
        chooser->answers = {choice};
        ASSERT_TRUE(g.request(AccessGrant::Scope::home)) << choice;
        EXPECT_TRUE(g.isCovered(home / ".cache/x")) << choice;
        EXPECT_FALSE(g.isCovered(th.root() / "users/other/file")) << choice;
        EXPECT_FALSE(g.isCovered("/etc/passwd")) << choice;
        EXPECT_EQ(g.beginAccess(), std::vector<fs::path>{home}) << choice;
    }
}

TEST_F(FolderAccessGrantsTest, CoversWholePathComponentsOnly)
{
    auto g = grants();
    chooser->answers = {home};
    ASSERT_TRUE(g.request(AccessGrant::Scope::home));
    EXPECT_TRUE(g.isGranted(AccessGrant::Scope::home));
    EXPECT_TRUE(g.isCovered(home));
    EXPECT_TRUE(g.isCovered(home / ".cache/x"));
    EXPECT_FALSE(g.isCovered(th.root() / "users/homework/file"));
    EXPECT_FALSE(g.isCovered(th.root() / "users"));
    EXPECT_EQ(g.beginAccess(), std::vector<fs::path>{home});
}

TEST_F(FolderAccessGrantsTest, ForgetsAGrantWhoseFolderIsGoneOrReplaced)
{
    auto g = grants();
    fs::create_directories(home / "Applications");
    chooser->answers = {home / "Applications"};
    ASSERT_TRUE(g.request(AccessGrant::Scope::applications));
    // Same path, another folder: the grant is stale and is removed on the first read.
    fs::rename(home / "Applications", th.root() / "old-applications");
    fs::create_directories(home / "Applications");
    EXPECT_FALSE(g.isGranted(AccessGrant::Scope::applications));
    EXPECT_FALSE(defaults->contains("varnelle.accessBookmark.applications"));

    defaults->setString("varnelle.accessBookmark.home", "not a grant");
    EXPECT_FALSE(g.isGranted(AccessGrant::Scope::home));
    EXPECT_FALSE(defaults->contains("varnelle.accessBookmark.home"));
}

TEST_F(FolderAccessGrantsTest, AVolumeGrantMustLieOnThatVolume)
{
    auto g = grants();
    fs::create_directories(th.root() / "mnt/disk/speed");
    chooser->answers = {th.root() / "mnt/disk/speed"};
    QObject page;
    EXPECT_TRUE(g.requestVolumeAccess("UUID-1", th.root() / "mnt/disk", "Disk", &page));
    EXPECT_EQ(chooser->requests.back().asker, &page);
    EXPECT_EQ(g.grantedVolumePath("UUID-1"), th.root() / "mnt/disk/speed");
    EXPECT_EQ(chooser->requests.back().title, "Allow Varnelle to test \u201CDisk\u201D");

    // /proc is never on the same device as a folder in the temporary directory.
    chooser->answers = {fs::path("/proc")};
    EXPECT_FALSE(g.requestVolumeAccess("UUID-2", th.root() / "mnt/disk", "Disk"));
    EXPECT_FALSE(defaults->contains("varnelle.accessBookmark.volume.UUID-2"));
}

TEST_F(FolderAccessGrantsTest, ListsTheGrantsOfEachEdition)
{
    auto sandboxed = grants(true);
    const auto rows = sandboxed.grants();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].scope, AccessGrant::Scope::home);
    EXPECT_EQ(rows[0].suggestedPath, home.string());
    EXPECT_EQ(rows[1].scope, AccessGrant::Scope::applications);
    EXPECT_EQ(rows[1].suggestedPath, (home / "Applications").string());
    EXPECT_FALSE(rows[0].isGranted);

    EXPECT_FALSE(sandboxed.hasFullDiskAccess());
    std::ofstream(th.root() / "flatpak-info")
        << "[Application]\nname=x\n[Context]\nfilesystems=xdg-download;host;\n";
    EXPECT_TRUE(sandboxed.hasFullDiskAccess());
    EXPECT_TRUE(sandboxed.request(AccessGrant::Scope::fullDiskAccess));
    EXPECT_TRUE(chooser->requests.empty()) << "no settings pane is pretended";

    auto outside = grants(false);
    const auto fda = outside.fullDiskAccessGrant();
    EXPECT_EQ(fda.title, "Full Disk Access");
    EXPECT_TRUE(fda.isGranted);
}

} // namespace
