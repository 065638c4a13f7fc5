/*
 * Checks the cloud cleanup scan at two levels: the parser that turns Dropbox settings JSON into
 * folder paths, and whole scans over a temporary home directory. The scan tests first write
 * settings files and cache entries, then run the section, and finally inspect the returned
 * categories or the recorded events. Together they show that settings decide which folders are
 * searched, with a default folder when they yield none, and that what is found is reported but not
 * offered for removal.
 */
#include "engine/EngineFixture.h"
#include "engine/scans/CloudCleanupScan.h"

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

using Folders = std::vector<std::string>;

// The expected lists are sorted and free of repeats: "/z" before "/m" comes back as "/m", "/z",
// and two accounts sharing a path give one entry. Trimming only decides whether a path is blank; a
// kept path retains its trailing space, since that may be part of the real folder name.
TEST(DropboxFolders, ReadsThePathsOfTheSettingsFile)
{
    struct Case {
        std::optional<std::string> json;
        Folders folders;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"not json", {}},
        {"[{\"path\": \"/a\"}]", {}},
        {R"({"personal": {"path": "/home/p/Dropbox"}, "business": {"path": "/home/p/Dropbox"}})",
         {"/home/p/Dropbox"}},
        {R"({"b": {"path": "/z"}, "a": {"path": "/m"}, "c": {"host": 1}, "d": 5})", {"/m", "/z"}},
        {R"({"personal": {"path": "   "}, "x": {"path": 7}})", {}},
        {R"({"personal": {"path": "/home/p/Dropbox "}})", {"/home/p/Dropbox "}},
        {R"({"personal": {"path": "\n"}})", {"\n"}}, // line breaks are not trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudCleanupScan::dropboxFolders(c.json), c.folders) << c.json.value_or("-");
}

class CloudCleanupScanTest : public EngineFixture {};

TEST_F(CloudCleanupScanTest, MeasuresTheCachesOfEveryDropboxFolder)
{
    const auto work = home() / "Work Dropbox";
    th.write("home/.dropbox/info.json",
             R"({"personal": {"path": ")" + (home() / "Dropbox").string() + R"("}})");
    th.write("home/.var/app/com.dropbox.Client/.dropbox/info.json",
             R"({"business": {"path": ")" + work.string() + R"("}})");
    // The dated directory is expected as a single item under its own name, so "blob" must not
    // appear in the list.
    writeFile(home() / "Dropbox/.dropbox.cache/2026-12-01/blob", 9000);
    writeFile(home() / "Dropbox/.dropbox.cache/com.example.tool", 5000);
    writeFile(home() / "Dropbox/document.txt", 9000); // the account's own content
    writeFile(work / ".dropbox.cache/old", 7000);

    const auto categories = scanRecording(Section::cloudCleanup);
    // Stops the test here if the count is wrong, because front() on an empty vector is undefined.
    ASSERT_EQ(categories.size(), 1u);
    const auto& cache = categories.front();
    EXPECT_EQ(cache.id, "cloud.caches");
    EXPECT_EQ(cache.title, "Local cloud-client caches");
    EXPECT_EQ(cache.subtitle, std::nullopt);
    EXPECT_EQ(names(cache), (std::vector<std::string>{"2026-12-01", "com.example.tool", "old"}));
    for (const auto& item : cache.items) {
        EXPECT_EQ(item.id, "cloudCopy:" + item.path);
        EXPECT_EQ(item.kind, ItemKind::cloudCopy);
        EXPECT_FALSE(item.isRemovable);
        EXPECT_FALSE(item.isSelectedByDefault);
        EXPECT_EQ(item.detail, "Local cache only. Manage offline copies in the provider app. "
                               "Cloud-account contents were not scanned.");
        EXPECT_GT(item.bytes, 0);
    }
    // The folders sorted: "…/Dropbox" before "…/Work Dropbox".
    EXPECT_EQ(fs::path(cache.items.back().path).filename(), "old");
}

TEST_F(CloudCleanupScanTest, TheDefaultFolderServesWhenTheSettingsNameNone)
{
    // Two spaces count as a blank path, so the parser yields no folder and the scan falls back to
    // Dropbox in the home directory.
    th.write("home/.dropbox/info.json", R"({"personal": {"path": "  "}})");
    writeFile(home() / "Dropbox/.dropbox.cache/x", 5000);
    const auto categories = scanRecording(Section::cloudCleanup);
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(names(categories.front()), std::vector<std::string>{"x"});
}

TEST_F(CloudCleanupScanTest, NoCacheGivesNoCategoryButItWasAnnounced)
{
    writeFile(home() / "Dropbox/file", 5000); // a Dropbox folder without a cache
    EXPECT_TRUE(scanRecording(Section::cloudCleanup).empty());
    // Guards the index below, and with three events the announcement at index 1 cannot also be the
    // closing update.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].kind(), ScanEvent::Kind::categoryStarted);
    const auto& update = events.back().get<ScanEvent::CategoryUpdated>();
    EXPECT_EQ(update.categoryID, "cloud.caches");
    EXPECT_EQ(update.itemCount, 0);
}

} // namespace
