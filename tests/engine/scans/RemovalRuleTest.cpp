/*
 * Tests the rule that decides whether a path may be offered for removal. reaches() judges the path
 * by its spelling against the home folder and the granted folders, while allows() also needs a
 * file that exists and can be deleted. Both tests run tables of cases with the sandbox on and off.
 */
#include "engine/scans/RemovalRule.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varnelle;
using varnelle::test::TempHome;

namespace {

TEST(RemovalRule, TheSandboxReachesOnlyTheHomeAndTheGrantedFolders)
{
    // Home folder, sandbox flag, granted folders. One grant ends in a slash to show that this
    // changes nothing.
    const RemovalRule sandbox{"/home/p", true, {"/media/disk/Work", "/srv/shared/"}};
    RemovalRule outside = sandbox;
    outside.sandboxed = false;
    // The near misses matter most: "/home/pat" and "/media/disk/Workshop" begin with the letters
    // of an allowed folder without lying inside it, and "Work/../Other" begins inside a grant but
    // leads out of it.
    struct Case {
        const char* path;
        bool reached;
    } cases[] = {
        {"/home/p/.cache/x", true},
        {"/home/p/a", true},
        {"/home/p", false},  // the home folder itself
        {"/home/p/", false}, // nor by another spelling
        {"/home/pat/x", false},
        {"/media/disk/Work", true}, // a granted folder covers itself
        {"/media/disk/Work/a/b", true},
        {"/media/disk/Work/", true},
        {"/media/disk/Workshop", false},
        {"/media/disk/Work/../Other", false},
        {"/media/disk", false},
        {"/srv/shared/x", true}, // granted with a trailing "/"
        {"/srv/sharedx", false},
        {"/etc/passwd", false},
        {"/tmp/left-behind", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sandbox.reaches(c.path), c.reached) << c.path;
        // Outside the sandbox the home and the grants do not matter.
        EXPECT_TRUE(outside.reaches(c.path)) << c.path;
    }
    // Without a grant only the home is reached.
    const RemovalRule ungranted{"/home/p", true, {}};
    EXPECT_TRUE(ungranted.reaches("/home/p/x"));
    EXPECT_FALSE(ungranted.reaches("/media/disk/Work/a"));
}

// The missing file lies in the home folder, so reach alone would admit it; it is refused with and
// without the sandbox because nothing is there. The file in tmp is refused in the sandbox until
// its folder is granted, as the last row shows.
TEST(RemovalRule, AllowsWhatItReachesAndThePersonCanDelete)
{
    TempHome temp;
    const auto inHome = temp.write("home/.cache/app/x", "x");
    const auto inTemp = temp.write("tmp/left-behind/file", "x");
    const auto missing = temp.home() / ".cache/gone";
    const std::string home = temp.home().string();
    struct Case {
        RemovalRule rule;
        std::filesystem::path path;
        bool allowed;
    } cases[] = {
        {{home, false, {}}, inHome, true},
        {{home, false, {}}, inTemp, true},
        {{home, false, {}}, missing, false},
        {{home, true, {}}, inHome, true},
        {{home, true, {}}, inTemp, false},
        {{home, true, {}}, missing, false},
        {{home, true, {(temp.root() / "tmp").string()}}, inTemp, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.allows(c.path.string()), c.allowed)
            << c.path << (c.rule.sandboxed ? " sandboxed" : "");
}

} // namespace
