/*
 * Tests the path and name rules that cleanup scans rely on: which folder names are build output
 * and how they are described, which cache children stay unlisted, how overlapping paths are found,
 * and whether the quick scope filter matches the full rules. The tests need no files on disk,
 * since they compare names and path strings.
 */
#include "engine/scans/BuildOutputRules.h"
#include "engine/scans/CleanupRoots.h"
#include "engine/walk/PathOverlap.h"
#include "engine/walk/ScopePathFilter.h"

#include <gtest/gtest.h>

using namespace varnelle;

TEST(BuildOutputRules, NamesSuffixesAndNotes)
{
    for (auto name : {"DerivedData", ".gradle", "Pods", "__pycache__", ".next", ".build",
                      "App.build", "Run.xcresult", "Ship.xcarchive"})
        EXPECT_TRUE(BuildOutputRules::isOutputName(name)) << name;
    // Case matters, so "pods" fails where "Pods" passes. Plain "build" is refused here while
    // note() below has a text for it: the two functions do not cover the same names.
    for (auto name : {"build", "pods", "node_modules", "builds", "target", "DerivedDataX.txt"})
        EXPECT_FALSE(BuildOutputRules::isOutputName(name)) << name;

    // The suffix decides for result bundles and archives, whatever comes before it. The last two
    // rows share the general sentence used for names without a text of their own.
    struct Case {
        const char* name;
        const char* note;
    } cases[] = {
        {"Tests.xcresult", "A test run's results, rebuilt by the next test run"},
        {"App.xcarchive", "A build archive; the app can be archived again"},
        {"DerivedData", "Xcode's build folder, rebuilt on the next build"},
        {"Pods", "CocoaPods dependencies, restored by pod install"},
        {"build", "Compiled output, rebuilt on the next build"},
        {".gradle", "Gradle's project cache, rebuilt on the next build"},
        {".build", "Rebuilt automatically the next time this project is built"},
        {"__pycache__", "Rebuilt automatically the next time this project is built"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildOutputRules::note(c.name), c.note) << c.name;
    EXPECT_EQ(BuildOutputRules::detail("Pods", "shop"),
              "CocoaPods dependencies, restored by pod install \u2014 in shop.");
}

// "keyring-abc" matches by its prefix, dash included, so plain "keyring" stays listed. The speed
// test files need both the prefix and the ".tmp" ending.
TEST(CleanupRoots, NeverListedCacheChildren)
{
    for (auto name : {"keyring-abc", "sessions", "rclone", "varnelle-speedtest-1234.tmp",
                      "com.brinmoor.varnelle"})
        EXPECT_TRUE(CleanupRoots::isNeverListedCacheChild(name)) << name;
    for (auto name : {"fontconfig", "keyring", "thumbnails", "varnelle-speedtest-1.log"})
        EXPECT_FALSE(CleanupRoots::isNeverListedCacheChild(name)) << name;
}

TEST(CleanupRoots, SpecificRootsDoNotNestInsideOneAnother)
{
    HomeFolders folders{"/h", "/h/.cache", "/h/.config", "/h/.local/share"};
    std::vector<std::string> all;
    for (const auto& p : CleanupRoots::resolved(CleanupRoots::kDeveloperCaches, folders))
        all.push_back(p.string());
    for (const auto& p : CleanupRoots::resolved(CleanupRoots::kDeveloperData, folders))
        all.push_back(p.string());
    for (const auto& p : CleanupRoots::resolved(CleanupRoots::kBrowserCaches, folders))
        all.push_back(p.string());
    // An empty result means that no root equals or lies inside another, across all three lists
    // together. A new root below an existing one, or a repeat of one, makes this fail.
    EXPECT_TRUE(PathOverlap::coveredIndices(all).empty());
}

TEST(PathOverlap, AncestorsAndContainment)
{
    EXPECT_TRUE(PathOverlap::isAtOrUnder("/a/b", "/a"));
    // A trailing slash does not change the answer, and "/" holds every absolute path.
    EXPECT_TRUE(PathOverlap::isAtOrUnder("/a/b/", "/a/b"));
    EXPECT_FALSE(PathOverlap::isAtOrUnder("/ab", "/a"));
    EXPECT_TRUE(PathOverlap::isAtOrUnder("/x", "/"));

    const std::vector<std::string> roots{"/h/.cache/mozilla/firefox", "/h/.cache/pip"};
    // Asks from the folder's side: is it a root, or does a root lie inside it? The parent of
    // firefox therefore counts, while p1 below firefox does not.
    EXPECT_TRUE(PathOverlap::equalsOrContainsAny("/h/.cache/mozilla", roots));
    EXPECT_TRUE(PathOverlap::equalsOrContainsAny("/h/.cache/pip", roots));
    EXPECT_FALSE(PathOverlap::equalsOrContainsAny("/h/.cache/pipx", roots));
    EXPECT_FALSE(PathOverlap::equalsOrContainsAny("/h/.cache/mozilla/firefox/p1", roots));

    // Items inside another listed item (and repeats) are covered, whatever the input order.
    const std::vector<std::string> paths{"/a/b/c", "/a/b", "/ab", "/a/b", "/a/bc", "/z"};
    // Index 0, "/a/b/c", lies inside "/a/b". Index 3 repeats index 1, and the earlier one is kept.
    // "/a/bc" merely shares letters with "/a/b".
    EXPECT_EQ(PathOverlap::coveredIndices(paths), (std::vector<std::size_t>{0, 3}));
    // A name holding a control byte sorts apart from the folder's own children.
    const std::string control = std::string("/h/a") + '\x01' + "c";
    // Byte 1 sorts before the slash, so in plain string order the control name and its child stand
    // between "/h/a" and "/h/a/z". Comparing neighbours alone would miss that index 2 lies in
    // index 0; index 3 lies in index 1.
    const std::vector<std::string> odd{"/h/a", control, "/h/a/z", control + "/d"};
    EXPECT_EQ(PathOverlap::coveredIndices(odd), (std::vector<std::size_t>{2, 3}));
}

TEST(ScopePathFilter, AgreesWithTheFullRulesForEntriesOfInScopeFolders)
{
    const std::string home = "/home/ada";
    ScopePathFilter filter(home, {});
    const std::vector<std::string> paths{
        "/home/ada/Library/CloudStorage",
        "/home/ada/Library/CloudStorageX",
        "/home/ada/Dropbox (Personal)",
        "/home/ada/code/OneDrive-Work",
        "/home/ada/code/Boxes",
        "/home/ada/code/box",
        "/home/ada/code/Megaphone",
        "/home/ada/Music/Music",
        "/home/ada/music/MUSIC",
        "/home/ada/Music/Musicals",
        "/home/ada/Movies/iMovie Library.imovielibrary",
        "/home/ada/code/\u212Aoofr",
        "/home/ada/Bilder/Ünïcode",
        "/Network",
        "/home/ada/.cache/fontconfig",
    };
    for (const auto& path : paths) {
        // The expectation is computed, not written down: the test holds the filter to the two full
        // rules, whatever they answer. The media library rule is asked just when the path rule
        // finds nothing, so the path rule's reason wins.
        auto expected = ScanScope::pathExclusion(path, home);
        if (!expected)
            expected = ScanScope::mediaLibraryExclusion(path, home, {});
        EXPECT_EQ(filter.childExclusion(path), expected) << path;
    }
}
