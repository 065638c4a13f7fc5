/*
 * Builds a small dpkg admin folder under a temporary root and checks what DpkgFileIndex reports
 * from it. The fixture writes a status database, md5sums lists and a diversions file; the tests
 * pass that folder and a set of wanted paths to build(), then ask find() about single paths.
 * build() gives an empty result when the database can't be read, so its result is asserted before
 * it is used. Tests that need a different database overwrite or remove parts of the folder first.
 */
#include "platform/DpkgFileIndex.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace varnelle::platform {
namespace {

class DpkgFileIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        admin = temp.root() / "dpkg";
        // Each stanza stands for a case: coreutils has a continued field, agent lists checksums
        // for its conffiles right here, and removed has only its configuration left and must not
        // count as installed.
        temp.write("dpkg/status", "Package: coreutils\n"
                                  "Status: install ok installed\n"
                                  "Architecture: amd64\n"
                                  "Description: tools\n"
                                  " continued description\n"
                                  "\n"
                                  "Package: agent\n"
                                  "Status: install ok installed\n"
                                  "Architecture: amd64\n"
                                  "Conffiles:\n"
                                  " /etc/agent/agent.conf 0123456789abcdef0123456789abcdef\n"
                                  " /etc/agent/old.conf fedcba9876543210fedcba9876543210 obsolete\n"
                                  "Version: 1.0\n"
                                  "\n"
                                  "Package: removed\n"
                                  "Status: deinstall ok config-files\n"
                                  "Architecture: amd64\n");
        // Paths in md5sums files have no leading slash, while find() is asked with one: bin/cat
        // here is /bin/cat there.
        temp.write("dpkg/info/coreutils.md5sums", "11111111111111111111111111111111  usr/bin/ls\n"
                                                  "22222222222222222222222222222222  bin/cat\n");
        // Multi-arch packages keep their files under "<name>:<arch>".
        temp.write("dpkg/info/agent:amd64.md5sums",
                   "33333333333333333333333333333333  usr/lib/agent/agentd\n");
        temp.write("dpkg/info/removed.md5sums", "44444444444444444444444444444444  usr/bin/gone\n");
        // A diversion takes three lines: the path, where the original file went, and the package
        // that diverted it.
        temp.write("dpkg/diversions", "/usr/bin/ls\n/usr/bin/ls.distrib\nlocal-tools\n");
    }

    test::TempHome temp;
    std::filesystem::path admin;
};

TEST_F(DpkgFileIndexTest, FindsOwnersChecksumsConffilesAndDiversions)
{
    auto index =
        DpkgFileIndex::build(admin, {"/bin/cat", "/usr/lib/agent/agentd", "/etc/agent/agent.conf",
                                     "/usr/bin/ls", "/usr/bin/gone", "/opt/unowned"});
    ASSERT_TRUE(index);
    using O = DpkgFileIndex::Ownership;
    EXPECT_EQ(index->find("/bin/cat"), (O{"coreutils", "22222222222222222222222222222222", false}));
    // The list is named agent:amd64, yet the owner comes back as plain agent.
    EXPECT_EQ(index->find("/usr/lib/agent/agentd"),
              (O{"agent", "33333333333333333333333333333333", false}));
    // No md5sums list names this path; its checksum comes from the Conffiles field of the status
    // file.
    EXPECT_EQ(index->find("/etc/agent/agent.conf"),
              (O{"agent", "0123456789abcdef0123456789abcdef", false}));
    // The checksum listed by coreutils belongs to the file that was moved aside, so none is given
    // for the diverted path.
    EXPECT_EQ(index->find("/usr/bin/ls"), (O{"local-tools", std::nullopt, true}));
    EXPECT_EQ(index->find("/usr/bin/gone"), std::nullopt); // not installed any more
    EXPECT_EQ(index->find("/opt/unowned"), std::nullopt);
    EXPECT_EQ(index->find("/usr/bin/cat"), std::nullopt); // only wanted paths are kept
    EXPECT_EQ(index->installedPackages(), (std::set<std::string>{"agent", "coreutils"}));
}

TEST_F(DpkgFileIndexTest, AnUnreadableDatabaseSaysNothing)
{
    EXPECT_FALSE(DpkgFileIndex::build(temp.root() / "nowhere", {"/bin/cat"}));
    // The status file is still there: losing the info folder alone is enough for build() to give
    // nothing.
    std::filesystem::remove_all(admin / "info");
    EXPECT_FALSE(DpkgFileIndex::build(admin, {"/bin/cat"}));
}

TEST_F(DpkgFileIndexTest, APackageNameNeverLeadsOutOfTheInfoFolder)
{
    // "../decoy" would read dpkg/decoy.md5sums, a file no package installed.
    temp.write("dpkg/status", "Package: ../decoy\nStatus: install ok installed\n");
    temp.write("dpkg/decoy.md5sums", "55555555555555555555555555555555  usr/bin/decoy\n");
    const auto index = DpkgFileIndex::build(admin, {"/usr/bin/decoy"});
    // A bad package name costs that package its files, not the whole index.
    ASSERT_TRUE(index);
    EXPECT_EQ(index->find("/usr/bin/decoy"), std::nullopt);
}

} // namespace
} // namespace varnelle::platform
