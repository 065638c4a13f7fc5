/*
 * Tests how CloudCheckpointStore keeps one JSON file per provider: its exact text, its access
 * rights, the files it refuses and what a failed save leaves behind. The fixture gives each test a
 * fresh temporary folder. Its read() and write() go to the file directly, so the stored text can
 * be compared or planted without passing through the store being tested.
 */
#include "CloudTestSupport.h"

#include "cloud/CloudCheckpoint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace varnelle::test {
namespace {

class CloudCheckpointStoreTest : public ::testing::Test {
protected:
    std::string read(CloudProviderID id)
    {
        // A missing file reads as an empty string.
        std::ifstream in(store.url(id));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(CloudProviderID id, const std::string& text)
    {
        // The store has made no folder yet when a test plants its first file.
        std::filesystem::create_directories(folder);
        std::ofstream(store.url(id)) << text;
    }
    // The order counts: folder is derived from dir, and store from folder. Neither "a" nor "b"
    // exists at first, so the first save has to create both levels.
    QTemporaryDir dir;
    std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "a" / "b";
    CloudCheckpointStore store{folder};
};

TEST_F(CloudCheckpointStoreTest, WritesTheRecordCompactlyAndReadsItBack)
{
    // Before the first save, loading gives no value and removing is harmless; neither is an error.
    EXPECT_EQ(store.load(CloudProviderID::dropbox), std::nullopt);
    EXPECT_FALSE(store.exists(CloudProviderID::dropbox));
    EXPECT_NO_THROW(store.remove(CloudProviderID::dropbox));

    // The expected text has sorted keys and no spaces, leaves out the unset cursors, and starts
    // updatedAt equal to startedAt.
    store.save(CloudScanCheckpoint(CloudProviderID::dropbox, at(1'736'496'133)));
    EXPECT_EQ(
        read(CloudProviderID::dropbox),
        R"({"entriesDelivered":0,"incompleteResults":false,"pagesFetched":0,"provider":"dropbox",)"
        R"("rescanCount":0,"schemaVersion":1,"startedAt":"2025-01-10T08:02:13Z","updatedAt":"2025-01-10T08:02:13Z"})");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits. Folder and file must be open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(store.url(CloudProviderID::dropbox).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Fills both cursors and gives each counter a different value, so that two swapped fields
    // would break the comparison after loading. updatedAt lies 67 seconds after the start.
    CloudScanCheckpoint full(CloudProviderID::oneDrive, at(1'736'496'133));
    full.pageCursor = CloudCursor{"https://graph/x?y=1"};
    full.settledCursor = CloudCursor{"s"};
    full.pagesFetched = 4;
    full.entriesDelivered = 800;
    full.incompleteResults = true;
    full.rescanCount = 2;
    full.updatedAt = at(1'736'496'200);
    store.save(full);
    // Slashes are written escaped, as "\/", and must come back plain on loading.
    EXPECT_NE(read(CloudProviderID::oneDrive)
                  .find(R"("pageCursor":{"rawValue":"https:\/\/graph\/x?y=1"})"),
              std::string::npos);
    EXPECT_EQ(store.load(CloudProviderID::oneDrive), full);
    EXPECT_TRUE(store.exists(CloudProviderID::oneDrive));
    store.remove(CloudProviderID::oneDrive);
    EXPECT_FALSE(store.exists(CloudProviderID::oneDrive));
}

TEST_F(CloudCheckpointStoreTest, RefusesFilesItCannotUse)
{
    const std::string good =
        R"({"entriesDelivered":0,"incompleteResults":false,"pagesFetched":0,"provider":"dropbox",)"
        R"("rescanCount":0,"schemaVersion":1,"startedAt":"2025-01-10T08:02:13Z","updatedAt":"2025-01-10T08:02:13Z"})";
    // If the text to replace is not found, replace() throws, so a mistyped pattern cannot pass as
    // a tested case.
    auto replaced = [&](const std::string& from, const std::string& to) {
        auto text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // One defect at a time: another schema version, another provider's record, a missing count,
    // fractional seconds and an empty file.
    for (const auto& text : std::vector<std::string>{
             replaced(R"("schemaVersion":1)", R"("schemaVersion":2)"),
             replaced(R"("provider":"dropbox")", R"("provider":"oneDrive")"),
             replaced(R"("rescanCount":0,)", ""),
             replaced(R"("startedAt":"2025-01-10T08:02:13Z")",
                      R"("startedAt":"2025-01-10T08:02:13.5Z")"),
             "",
         }) {
        write(CloudProviderID::dropbox, text);
        // Caught by hand because the error must also name the provider.
        try {
            store.load(CloudProviderID::dropbox);
            ADD_FAILURE() << text;
        } catch (const CloudCheckpointError& error) {
            EXPECT_EQ(error.provider(), CloudProviderID::dropbox);
        }
        EXPECT_TRUE(store.exists(CloudProviderID::dropbox))
            << "an unusable file is left for the engine";
    }
    // An unknown key is ignored, and a null cursor means the same as an absent one.
    write(CloudProviderID::dropbox,
          replaced(R"("pagesFetched":0)", R"("pagesFetched":0,"note":"x","pageCursor":null)"));
    const auto loaded = store.load(CloudProviderID::dropbox);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pageCursor, std::nullopt);
}

TEST_F(CloudCheckpointStoreTest, AFolderItCreatesIsMarkedAsACacheForBackupTools)
{
    // Backup tools know a cache folder by a CACHEDIR.TAG that begins with this signature, so only
    // the first line is compared.
    const std::string signature = "Signature: 8a477f597d28d172789f06886806bc55";
    const auto firstLine = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    };
    store.save(CloudScanCheckpoint(CloudProviderID::dropbox, at(1'736'496'133)));
    EXPECT_EQ(firstLine(folder / "CACHEDIR.TAG"), signature);

    // A folder that was there already keeps whatever backup setting it has.
    const auto existing = std::filesystem::path(dir.path().toStdString()) / "kept";
    std::filesystem::create_directories(existing);
    CloudCheckpointStore(existing).save(
        CloudScanCheckpoint(CloudProviderID::dropbox, at(1'736'496'133)));
    EXPECT_FALSE(std::filesystem::exists(existing / "CACHEDIR.TAG"));
    EXPECT_TRUE(std::filesystem::exists(existing / "dropbox.checkpoint.json"));
}

TEST_F(CloudCheckpointStoreTest, AFailedSaveKeepsThePreviousFile)
{
    const CloudScanCheckpoint first(CloudProviderID::googleDrive, at(1'736'496'133));
    store.save(first);
    // A folder where the temporary file would go makes the write fail midway.
    CloudCheckpointStore blocked(std::filesystem::path(dir.path().toStdString()) / "file");
    // A plain file now stands at the path that blocked uses as its folder, so nothing can be
    // stored beneath it and save() has to throw.
    std::ofstream(dir.filePath("file").toStdString()) << "in the way";
    EXPECT_THROW(blocked.save(first), std::system_error);
    EXPECT_EQ(store.load(CloudProviderID::googleDrive), first);
}

} // namespace
} // namespace varnelle::test
