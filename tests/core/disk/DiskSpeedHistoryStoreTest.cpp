/*
 * Checks a speed history saved as a JSON array under one key of an in-memory defaults object. A
 * second Store over the same defaults stands for a restart and picks up what the first one
 * recorded. Damaged data loads as an empty history and is moved to a side key only when a record
 * is about to replace it. The size limit works the same way: loading keeps a long list whole, and
 * recording cuts it.
 */
#include "core/disk/DiskSpeedHistoryStore.h"
#include "core/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

using Store = DiskSpeedHistoryStore;

// A key without data gives a null JSON value, whose size is 0, while malformed text makes the
// parse throw and fails the test.
nlohmann::json stored(UserDefaults& d, const std::string& key = "history")
{
    auto data = d.data(key);
    return data ? nlohmann::json::parse(data->toStdString()) : nlohmann::json();
}

TEST(DiskSpeedHistoryStore, roundTripsAcrossStores)
{
    auto defaults = UserDefaults::inMemory();
    {
        // The inner scope ends this store's life, so the reloaded one can get its entries from the
        // defaults alone.
        Store store(defaults, "history", 200);
        EXPECT_TRUE(store.entries().empty());
        store.record({1, 2e9, 3e9}, "startup-disk", "Startup disk", "1 GB");
        store.record({2, 4e8, 5e8}, "uuid-a", "Backup", "5 GB \u2014 stress");
    }
    auto json = stored(*defaults);
    ASSERT_EQ(json.size(), 2u);
    for (const char* key :
         {"id", "at", "volumeID", "volumeName", "sizeLabel", "writeSpeed", "readSpeed"})
        EXPECT_TRUE(json[0].contains(key)) << key;
    EXPECT_TRUE(json[0]["at"].is_number());

    Store reloaded(defaults, "history", 200);
    ASSERT_EQ(reloaded.entries().size(), 2u);
    const auto& e = reloaded.entries()[1];
    EXPECT_EQ(e.volumeID, "uuid-a");
    EXPECT_EQ(e.sizeLabel, "5 GB \u2014 stress");
    EXPECT_EQ(e.writeSpeed, 4e8);
    EXPECT_EQ(e.readSpeed, 5e8);
    EXPECT_EQ(e.id, QString::fromStdString(e.id).toUpper().toStdString());
    // The absolute difference tolerates rounding either way when the time passes through a JSON
    // number.
    EXPECT_LT(std::chrono::abs(e.at - std::chrono::system_clock::now()), std::chrono::minutes(1));
}

TEST(DiskSpeedHistoryStore, unreadableValueIsKeptAsideBeforeTheFirstSave)
{
    struct Case {
        const char* what;
        std::function<void(UserDefaults&)> store;
    } cases[] = {
        {"not JSON", [](UserDefaults& d) { d.setData("history", "{oops"); }},
        {"an entry lacks a key",
         [](UserDefaults& d) {
             // This is valid JSON, but readSpeed is absent, which makes the whole value count as
             // unreadable.
             d.setData("history", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","at":1,
                 "volumeID":"a","volumeName":"A","sizeLabel":"1 GB","writeSpeed":1}])");
         }},
        {"not data at all", [](UserDefaults& d) { d.setString("history", "text"); }},
        {"a time no date can hold",
         [](UserDefaults& d) {
             // 1e300 is a finite double and parses well; it fails only as a point in time.
             d.setData("history", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","at":1e300,
                 "volumeID":"a","volumeName":"A","sizeLabel":"1 GB","writeSpeed":1,
                 "readSpeed":1}])");
         }},
    };
    for (const auto& c : cases) {
        // Each case needs fresh defaults, or the backup left by the previous one would push this
        // one's side key to the -2 name.
        auto defaults = UserDefaults::inMemory();
        c.store(*defaults);
        Store store(defaults, "history", 200);
        EXPECT_TRUE(store.entries().empty()) << c.what;
        EXPECT_FALSE(defaults->contains("history.unreadable")) << "nothing moves before a save";
        store.record({1, 1, 1}, "a", "A", "1 GB");
        EXPECT_EQ(store.keptAsideKey(), "history.unreadable") << c.what;
        EXPECT_TRUE(defaults->contains("history.unreadable")) << c.what;
        EXPECT_EQ(stored(*defaults).size(), 1u) << c.what;
        // A second bad value does not overwrite the first backup.
        defaults->setData("history", "{again");
        // The plain side key is already taken by the first backup, so the next one gets a numbered
        // name.
        Store second(defaults, "history", 200);
        second.record({1, 1, 1}, "a", "A", "1 GB");
        EXPECT_EQ(second.keptAsideKey(), "history.unreadable-2") << c.what;
    }
}

TEST(DiskSpeedHistoryStore, trimsTheOldestOnRecordOnly)
{
    auto defaults = UserDefaults::inMemory();
    {
        Store store(defaults, "history", 200);
        // The 201st record pushes out the entry with write speed 1, leaving 2 to 201.
        for (int i = 1; i <= 201; ++i)
            store.record({i, double(i), 0}, "v", "V", "1 GB");
        ASSERT_EQ(store.entries().size(), 200u);
        EXPECT_EQ(store.entries().front().writeSpeed, 2);
        EXPECT_EQ(stored(*defaults).size(), 200u);
    }
    Store small(defaults, "history", 3);
    EXPECT_EQ(small.entries().size(), 200u) << "loads whole";
    // 200 loaded entries plus this one are cut to the last three, with write speeds 200, 201 and
    // 999, so the front is 200.
    small.record({1, 999, 0}, "v", "V", "1 GB");
    ASSERT_EQ(small.entries().size(), 3u);
    EXPECT_EQ(small.entries().front().writeSpeed, 200);
}

TEST(DiskSpeedHistoryStore, perVolumeHistoryIsNewestFirstAndExact)
{
    auto defaults = UserDefaults::inMemory();
    nlohmann::json json = nlohmann::json::array();
    // For "Disk", time 20 comes first, and the two rows at time 10 keep their stored order, which
    // gives write speeds 2, 1, 3.
    const std::pair<double, const char*> rows[] = {
        {10, "Disk"}, {20, "Disk"}, {10, "Disk"}, {30, "disk"}};
    int n = 0;
    // Braced lists are evaluated left to right, so the id uses n before ++n raises it: ids end in
    // 0 to 3 while write speeds run from 1 to 4.
    for (auto [at, volume] : rows)
        json.push_back({{"id", "0F8FAD5B-D9CB-469F-A165-70867728950" + std::to_string(n)},
                        {"at", at},
                        {"volumeID", volume},
                        {"volumeName", "D"},
                        {"sizeLabel", "1 GB"},
                        {"writeSpeed", ++n},
                        {"readSpeed", 0}});
    defaults->setData("history", QByteArray::fromStdString(json.dump()));
    Store store(defaults, "history", 200);
    EXPECT_TRUE(store.history("none").empty());
    std::vector<double> order;
    for (const auto& e : store.history("Disk"))
        order.push_back(e.writeSpeed);
    EXPECT_EQ(order, (std::vector<double>{2, 1, 3}));
    // Volume IDs match by exact case, so "disk" finds only its own row.
    EXPECT_EQ(store.history("disk").size(), 1u);
}

} // namespace
} // namespace varnelle
