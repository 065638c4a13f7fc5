/*
 * Checks the rules that keep a scan out of certain places. A path is first judged by its text:
 * fixed roots, server paths, cloud folder names and media libraries. If that settles nothing, a
 * probe of the volume decides, and folders the user chose can lift some of these exclusions. Most
 * tests pass in a prepared probe, so the rules run without touching a disk; one probes real
 * folders. The raw text of an exclusion is also its JSON form.
 */
#include "core/base/Errors.h"
#include "core/scan/ScanScope.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

namespace varnelle {
namespace {

using ScanScope::Exclusion;
using ScanScope::Probe;

constexpr const char* kHome = "/home/ada";

TEST(ScanScopeExclusion, RawValuesRoundTrip)
{
    for (auto e : ScanScope::allExclusions()) {
        EXPECT_EQ(ScanScope::exclusionFromRaw(ScanScope::rawValue(e)), e);
        nlohmann::json j = e;
        // The JSON value is the raw text, so changing that text would break the reading of stored
        // values.
        EXPECT_EQ(j.get<Exclusion>(), e);
    }
    EXPECT_EQ(ScanScope::rawValue(Exclusion::removableVolume),
              "a removable volume the user did not choose");
    EXPECT_EQ(ScanScope::exclusionFromRaw("a network file system"), std::nullopt);
    // The name used in code is not a raw value. Decoding throws on it, while the plain lookup
    // above returns nothing for unknown text.
    EXPECT_THROW(nlohmann::json("excludedRoot").get<Exclusion>(), DecodingError);
}

TEST(ScanScopePaths, NormaliseKeepsOnlyAServerPrefix)
{
    // Repeated and trailing slashes collapse, but exactly two leading ones stay because they mark
    // a server path. Three do not: "///server/share" becomes an ordinary "/server/share".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/", "/"},
        {"///", "/"},
        {"/a//b///", "/a/b"},
        {"//server/share/", "//server/share"},
        {"///server/share", "/server/share"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ScanScope::normalise(in), out) << in;
}

TEST(ScanScopePaths, TextRules)
{
    // Matches are on whole components, so "CloudStorageX", "Networks" and "Boxes" pass. Cloud
    // folder names ignore case and may be followed by a space or a dash, as in "Dropbox
    // (Personal)" and "OneDrive-Work". The fixed roots take case into account, and backslash
    // server paths count like those with slashes.
    const std::pair<std::string, std::optional<Exclusion>> cases[] = {
        {"/home/ada/Library/CloudStorage", Exclusion::excludedRoot},
        {"/home/ada/Library/CloudStorage/GoogleDrive-x/a", Exclusion::excludedRoot},
        {"/home/ada//Library/Mobile Documents/", Exclusion::excludedRoot},
        {"/home/ada/Library/CloudStorageX", std::nullopt},
        {"/home/ada/library/cloudstorage", std::nullopt}, // the root table respects case
        {"//server/share", Exclusion::networkFilesystem},
        {"\\\\server\\share", Exclusion::networkFilesystem},
        {"///server/share", std::nullopt},
        {"/Network", Exclusion::excludedRoot},
        {"/Network/Servers", Exclusion::excludedRoot},
        {"/Networks", std::nullopt},
        {"/home/ada/Dropbox (Personal)/a", Exclusion::cloudProviderName},
        {"/home/ada/OneDrive-Work", Exclusion::cloudProviderName},
        {"/home/ada/box/x", Exclusion::cloudProviderName},
        {"/home/ada/Boxes/a", std::nullopt},
        {"/home/ada/Megaphone", std::nullopt},
        {"/home/ada/Documents", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ScanScope::pathExclusion(path, kHome), expected) << path;
    // The home folder's own components count too.
    EXPECT_EQ(ScanScope::pathExclusion("/home/Box/Documents", "/home/Box"),
              Exclusion::cloudProviderName);
}

TEST(ScanScopePaths, MediaLibrariesOpenOnlyBeneathAChosenLibraryFolder)
{
    const std::string library = "/home/ada/Music/Music/Media";
    EXPECT_EQ(ScanScope::mediaLibraryExclusion(library, kHome, {}), Exclusion::mediaLibrary);
    EXPECT_EQ(ScanScope::mediaLibraryExclusion("/home/ada/music/MUSIC/media", kHome, {}),
              Exclusion::mediaLibrary);
    // Choosing the library folder opens its media. Choosing the Music folder one level up, in the
    // next check, does not.
    EXPECT_EQ(ScanScope::mediaLibraryExclusion(library, kHome, {"/home/ada/Music/Music"}),
              std::nullopt);
    EXPECT_EQ(ScanScope::mediaLibraryExclusion(library, kHome, {"/home/ada/Music"}),
              Exclusion::mediaLibrary);
    EXPECT_EQ(ScanScope::mediaLibraryExclusion("/home/ada/Music/Other", kHome, {}), std::nullopt);
}

// Starts from a plain internal disk, so a test case differs from an unrestricted one just in what
// it sets.
Probe probeWith(std::optional<std::string> type, bool absent = false)
{
    Probe p = Probe::localInternal();
    p.filesystemType = std::move(type);
    p.isAbsent = absent;
    return p;
}

TEST(ScanScopeProbe, DecisionOrder)
{
    // No text rule matches this path, so the probe and the chosen folders decide the outcome.
    const std::string path = "/media/ada/Stick/a";
    auto both = Probe::localInternal();
    both.isUbiquitous = true;
    both.isNotDownloadedPlaceholder = true;
    auto remote = probeWith("ext4");
    // Two reasons apply to this probe at once; the expected result below shows that non-local is
    // tested before removable.
    remote.volumeIsLocal = false;
    remote.volumeIsRemovable = true;
    auto removable = probeWith("vfat");
    removable.volumeIsRemovable = true;
    auto ejectable = probeWith("exfat");
    ejectable.volumeIsEjectable = true;

    struct Case {
        const char* name;
        Probe probe;
        std::vector<std::string> chosen;
        std::optional<Exclusion> expected;
    };
    // A missing type alone is not enough to pass: with the absent flag it means there is nothing
    // to exclude, without it the volume counts as offline. Type names ignore case. A chosen folder
    // lifts the removable rule when it contains the path, so "/media/ada/Stick" helps and
    // "/media/ada/Other" does not.
    const Case cases[] = {
        {"ordinary", Probe::localInternal(), {}, std::nullopt},
        {"ubiquitous wins", both, {}, Exclusion::ubiquitousItem},
        {"absent, no type", probeWith(std::nullopt, true), {}, std::nullopt},
        {"unreadable", probeWith(std::nullopt, false), {}, Exclusion::offlineVolume},
        {"type in capitals", probeWith("SMBFS"), {}, Exclusion::networkFilesystem},
        {"linux nfs4", probeWith("nfs4"), {}, Exclusion::networkFilesystem},
        {"sshfs", probeWith("fuse.sshfs"), {}, Exclusion::networkFilesystem},
        {"non-local before removable", remote, {}, Exclusion::nonLocalVolume},
        {"removable", removable, {}, Exclusion::removableVolume},
        {"ejectable", ejectable, {}, Exclusion::removableVolume},
        {"removable but chosen", removable, {"/media/ada/Stick"}, std::nullopt},
        {"chosen elsewhere", removable, {"/media/ada/Other"}, Exclusion::removableVolume},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanScope::exclusion(path, kHome, c.probe, c.chosen), c.expected) << c.name;

    // The text rules come first, whatever the probe says.
    EXPECT_EQ(ScanScope::exclusion("/home/ada/Dropbox", kHome, probeWith("nfs"), {}),
              Exclusion::cloudProviderName);
}

TEST(ScanScopeProbe, EqualityAndHashTakeEveryField)
{
    const auto base = Probe::localInternal();
    auto other = base;
    // An unknown answer must differ from a known one, in equality and in the hash.
    other.volumeIsEjectable = std::nullopt;
    EXPECT_NE(base, other);
    EXPECT_NE(std::hash<Probe>{}(base), std::hash<Probe>{}(other));
    // Goes back to the base value, so the next check depends on a single changed field.
    other = base;
    other.isAbsent = true;
    EXPECT_NE(std::hash<Probe>{}(base), std::hash<Probe>{}(other));
}

TEST(ScanScopeProbe, RealFoldersOfThisMachine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    const auto here = ScanScope::probe(root);
    // The type depends on the machine running the test, so the check asks just that there is one.
    ASSERT_TRUE(here.filesystemType.has_value());
    EXPECT_FALSE(here.isAbsent);
    EXPECT_FALSE(here.isUbiquitous || here.isNotDownloadedPlaceholder || here.isDataless);

    const auto missing = ScanScope::probe(root / "not-there");
    EXPECT_TRUE(missing.isAbsent);
    EXPECT_FALSE(missing.filesystemType.has_value());
    // A missing path has no type and is marked absent, which gives no exclusion instead of an
    // offline volume.
    EXPECT_EQ(ScanScope::exclusion(root / "not-there", "/nonexistent-home", {}), std::nullopt);
}

TEST(ScanScope, AppliesToEverySectionButCloudCleanup)
{
    // Walks the full list of sections, so a newly added one is expected to follow the scope rules
    // unless this test is changed.
    for (auto s : allSections())
        EXPECT_EQ(ScanScope::appliesTo(s), s != Section::cloudCleanup) << rawValue(s);
}

} // namespace
} // namespace varnelle
