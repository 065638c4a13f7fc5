/*
 * Exercises FolderAccessGrants against a temporary home, in-memory defaults and a chooser with
 * scripted answers. A request goes from the grants object to the chooser; the chosen folder is
 * judged against the wanted one, stored under a "varnelle.accessBookmark." key and reported
 * through the callback. The tests look at both ends of that path: the boolean that comes back and
 * the key that is or is not in the defaults. Grants objects built by one fixture share its
 * defaults and chooser, so a key stored through one is seen by the next unless the test removes
 * it.
 */
#include "engine/services/FolderAccessGrants.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// Answers each request with the next prepared choice, at once, and keeps what it was asked.
// Holding, it keeps the answers to give later, as a person answers a dialog.
class ScriptedChooser : public FolderChooser {
public:
    // Taken from the front, one for each request. Once the queue is empty a request is answered
    // with nullopt, just like a cancelled dialog.
    std::deque<std::optional<fs::path>> answers;
    std::vector<FolderChooserRequest> requests;
    bool holding = false;
    // Kept in the order of the requests, so held[0] answers the first one. The callbacks live
    // here, apart from the grants object that handed them over, and can be called after it is
    // gone.
    std::vector<Answer> held;

    void chooseFolder(const FolderChooserRequest& request, Answer answer) override
    {
        // Recorded before the holding check, so a request that is still waiting for its answer can
        // be inspected too.
        requests.push_back(request);
        if (holding) {
            held.push_back(std::move(answer));
            return;
        }
        // The choice leaves the queue before the callback runs, so a callback that asked again
        // would get the next answer and not the same one.
        std::optional<fs::path> choice;
        if (!answers.empty()) {
            choice = answers.front();
            answers.pop_front();
        }
        answer(choice);
    }
};

// What a request answered, with the scripted chooser answering at once.
bool request(FolderAccessGrants& g, AccessGrant::Scope scope, QObject* asker = nullptr)
{
    // The optional tells "refused" from "never answered", which a plain false would blur. The
    // callback writes to this local by reference, so the answer must come before the helper
    // returns: do not use it while the chooser is holding.
    std::optional<bool> answer;
    g.request(scope, asker, [&answer](bool granted) { answer = granted; });
    EXPECT_TRUE(answer.has_value()) << "answered";
    return answer.value_or(false);
}

// The same for a volume, with the same need for an answer given at once.
bool requestVolume(FolderAccessGrants& g, const std::string& id, const fs::path& mount,
                   const std::string& name, QObject* asker = nullptr)
{
    std::optional<bool> answer;
    g.requestVolumeAccess(id, mount, name, asker, [&answer](bool granted) { answer = granted; });
    EXPECT_TRUE(answer.has_value()) << "answered";
    return answer.value_or(false);
}

class FolderAccessGrantsTest : public ::testing::Test {
protected:
    // "homework" begins with the letters of "home" but is a sibling of it. It catches a comparison
    // of path strings that ignores where a component ends.
    FolderAccessGrantsTest()
    {
        fs::create_directories(home);
        fs::create_directories(th.root() / "users/homework");
    }

    // Each call builds a new object over the same defaults and chooser, with the sandbox answer
    // fixed by the argument. The flatpak-info file does not exist until a test writes it.
    FolderAccessGrants grants(bool sandboxed = true)
    {
        return FolderAccessGrants({defaults, home, chooser, [sandboxed] { return sandboxed; },
                                   th.root() / "flatpak-info"});
    }

    // Must stay the first member: home is initialised from th.root(), and members are initialised
    // in the order of their declaration.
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
    // The folder has to exist, or its refusal could be put down to a missing folder and not to its
    // lying inside the target.
    fs::create_directories(home / "Documents");
    for (const auto& [choice, accepted] : cases) {
        // Removes what the round before stored. Without this the key accepted for "/" would still
        // be there when "users/homework" is refused, and the contains check would fail.
        defaults->remove(FolderAccessGrants::key(Scope::home));
        chooser->answers = {choice};
        EXPECT_EQ(request(g, Scope::home), accepted) << choice;
        // The key is spelled out here, while the line that removes it uses key(), so the two
        // together pin the stored name.
        EXPECT_EQ(defaults->contains("varnelle.accessBookmark.home"), accepted) << choice;
    }
    QObject page;
    chooser->answers = {std::nullopt};
    EXPECT_FALSE(request(g, Scope::home, &page)) << "cancelled";
    EXPECT_EQ(chooser->requests.back().asker, &page) << "the chooser belongs to the asking page";

    // The first request of the loop, which asked for the home without an asker. The page above
    // belongs to the last request only.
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
    // Both folders enclose the home. If the chosen folder were stored as the grant, "/" would
    // cover /etc/passwd and "users" would cover users/other.
    for (const fs::path& choice : {fs::path("/"), th.root() / "users"}) {
        defaults->remove(FolderAccessGrants::key(AccessGrant::Scope::home));
        chooser->answers = {choice};
        ASSERT_TRUE(request(g, AccessGrant::Scope::home)) << choice;
        EXPECT_TRUE(g.isCovered(home / ".cache/x")) << choice;
        EXPECT_FALSE(g.isCovered(th.root() / "users/other/file")) << choice;
        EXPECT_FALSE(g.isCovered("/etc/passwd")) << choice;
        // The folder handed out is the target as well, not the wider one that was chosen.
        EXPECT_EQ(g.beginAccess(), std::vector<fs::path>{home}) << choice;
    }
}

TEST_F(FolderAccessGrantsTest, CoversWholePathComponentsOnly)
{
    auto g = grants();
    chooser->answers = {home};
    ASSERT_TRUE(request(g, AccessGrant::Scope::home));
    EXPECT_TRUE(g.isGranted(AccessGrant::Scope::home));
    EXPECT_TRUE(g.isCovered(home));
    EXPECT_TRUE(g.isCovered(home / ".cache/x"));
    // As a string this path starts with the home's path; only a comparison by components refuses
    // it.
    EXPECT_FALSE(g.isCovered(th.root() / "users/homework/file"));
    EXPECT_FALSE(g.isCovered(th.root() / "users"));
    EXPECT_EQ(g.beginAccess(), std::vector<fs::path>{home});
}

TEST_F(FolderAccessGrantsTest, ForgetsAGrantWhoseFolderIsGoneOrReplaced)
{
    auto g = grants();
    fs::create_directories(home / "Applications");
    chooser->answers = {home / "Applications"};
    ASSERT_TRUE(request(g, AccessGrant::Scope::applications));
    // Same path, another folder: the grant is stale and is removed on the first read.
    fs::rename(home / "Applications", th.root() / "old-applications");
    // The old folder lives on under its new name, so the new one is certain to be a different
    // directory and cannot have been given the old inode.
    fs::create_directories(home / "Applications");
    // This read has a side effect: it also removes the stale key. The contains check therefore has
    // to come after it.
    EXPECT_FALSE(g.isGranted(AccessGrant::Scope::applications));
    EXPECT_FALSE(defaults->contains("varnelle.accessBookmark.applications"));

    // A value that cannot be read as a grant counts as none, and the read clears it away in the
    // same manner.
    defaults->setString("varnelle.accessBookmark.home", "not a grant");
    EXPECT_FALSE(g.isGranted(AccessGrant::Scope::home));
    EXPECT_FALSE(defaults->contains("varnelle.accessBookmark.home"));
}

TEST_F(FolderAccessGrantsTest, AVolumeGrantMustLieOnThatVolume)
{
    auto g = grants();
    fs::create_directories(th.root() / "mnt/disk/speed");
    // For a volume the choice may lie below the mount point, whereas a folder below the home is
    // refused as a home grant. The path kept is the chosen folder, not the mount point.
    chooser->answers = {th.root() / "mnt/disk/speed"};
    QObject page;
    EXPECT_TRUE(requestVolume(g, "UUID-1", th.root() / "mnt/disk", "Disk", &page));
    EXPECT_EQ(chooser->requests.back().asker, &page);
    EXPECT_EQ(g.grantedVolumePath("UUID-1"), th.root() / "mnt/disk/speed");
    EXPECT_EQ(chooser->requests.back().title, "Allow Varnelle to test \u201CDisk\u201D");

    // /proc is never on the same device as a folder in the temporary directory.
    chooser->answers = {fs::path("/proc")};
    EXPECT_FALSE(requestVolume(g, "UUID-2", th.root() / "mnt/disk", "Disk"));
    EXPECT_FALSE(defaults->contains("varnelle.accessBookmark.volume.UUID-2"));
}

// The person answers after the request returned. The answer is judged and stored then; grants
// that went before it came store nothing and answer no one.
TEST_F(FolderAccessGrantsTest, JudgesAnAnswerThatComesLater)
{
    // With answers held back the two helpers above cannot be used, so the callbacks collect into a
    // vector that outlives both grants objects.
    chooser->holding = true;
    fs::create_directories(th.root() / "mnt/disk");
    std::vector<bool> answers;
    const auto keep = [&answers](bool granted) { answers.push_back(granted); };
    {
        auto g = grants();
        g.request(AccessGrant::Scope::home, nullptr, keep);
        g.requestVolumeAccess("UUID-1", th.root() / "mnt/disk", "Disk", nullptr, keep);
        EXPECT_TRUE(answers.empty()) << "nothing answered before the person did";
        ASSERT_EQ(chooser->held.size(), 2u);
        // The held callbacks are called while g is alive, so each choice is judged, stored and
        // passed on to keep.
        chooser->held[0](home);
        chooser->held[1](th.root() / "mnt/disk");
        EXPECT_EQ(answers, (std::vector<bool>{true, true}));
        EXPECT_TRUE(g.isGranted(AccessGrant::Scope::home));
        EXPECT_EQ(g.grantedVolumePath("UUID-1"), th.root() / "mnt/disk");
    }
    // Both keys are cleared so that the checks at the end can only find what the second pair of
    // answers stored.
    defaults->remove(FolderAccessGrants::key(AccessGrant::Scope::home));
    defaults->remove(FolderAccessGrants::volumeKey("UUID-1"));
    chooser->held.clear();
    answers.clear();
    {
        // This object is destroyed at the closing brace with both requests still open; the chooser
        // keeps their callbacks.
        auto g = grants();
        g.request(AccessGrant::Scope::home, nullptr, keep);
        g.requestVolumeAccess("UUID-1", th.root() / "mnt/disk", "Disk", nullptr, keep);
    }
    ASSERT_EQ(chooser->held.size(), 2u);
    // These are folders that were accepted above, so only the end of the grants object can explain
    // why nothing is stored or answered.
    chooser->held[0](home);
    chooser->held[1](th.root() / "mnt/disk");
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(defaults->contains(FolderAccessGrants::key(AccessGrant::Scope::home)));
    EXPECT_FALSE(defaults->contains(FolderAccessGrants::volumeKey("UUID-1")));
}

TEST_F(FolderAccessGrantsTest, ListsTheGrantsOfEachEdition)
{
    auto sandboxed = grants(true);
    // Nothing has been requested yet: the rows name what can be asked for, whether or not it is
    // granted.
    const auto rows = sandboxed.grants();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].scope, AccessGrant::Scope::home);
    EXPECT_EQ(rows[0].suggestedPath, home.string());
    EXPECT_EQ(rows[1].scope, AccessGrant::Scope::applications);
    EXPECT_EQ(rows[1].suggestedPath, (home / "Applications").string());
    EXPECT_FALSE(rows[0].isGranted);

    EXPECT_FALSE(sandboxed.hasFullDiskAccess());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next read. The same object answered false a moment ago, so the file is looked at again
    // on each call.
    std::ofstream(th.root() / "flatpak-info")
        << "[Application]\nname=x\n[Context]\nfilesystems=xdg-download;host;\n";
    EXPECT_TRUE(sandboxed.hasFullDiskAccess());
    // The answer comes from the "host" entry written above, without the chooser being asked.
    EXPECT_TRUE(request(sandboxed, AccessGrant::Scope::fullDiskAccess));
    EXPECT_TRUE(chooser->requests.empty()) << "no settings pane is pretended";

    auto outside = grants(false);
    const auto fda = outside.fullDiskAccessGrant();
    EXPECT_EQ(fda.title, "Full Disk Access");
    EXPECT_TRUE(fda.isGranted);
}

} // namespace
