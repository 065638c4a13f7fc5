/*
 * Checks two stores that each keep a history under one key of UserDefaults, one for health scores
 * and one for free disk space. Each test makes its own in-memory defaults, records values at
 * chosen times around kStoresNow, and checks both the store's list and the JSON read back through
 * stored(). Several tests build a second store on the same defaults, either to see what loading
 * makes of the saved value or to see two live stores share it. Tests that depend on the current
 * time pass in a Clock they can move.
 */
#include "core/insights/FreeSpaceHistoryStore.h"
#include "core/insights/HealthSnapshotStore.h"
#include "core/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

using namespace std::chrono_literals;

// 2026-12-01 00:00:00 UTC.
const Date kStoresNow = Date(std::chrono::seconds(1'796'083'200));

nlohmann::json stored(const UserDefaults& defaults, const std::string& key)
{
    const auto data = defaults.data(key);
    // A missing key comes back as JSON null, whose size() is 0, so a size check fails in the
    // normal way. Bytes that are not JSON make parse() throw and end the test.
    if (!data)
        return nullptr;
    return nlohmann::json::parse(data->constBegin(), data->constEnd());
}

// Each call makes a fresh random id, so two scores with the same value and time are still
// different entries.
HealthScore score(std::int64_t value, Date at)
{
    return HealthScore(QUuid::createUuid(), value, std::nullopt, at);
}

// Stored times count seconds from 2001-01-01 UTC, which is 978'307'200 seconds after the 1970
// epoch. kStoresNow is therefore 1'796'083'200 - 978'307'200 = 817'776'000 in the JSON.
double referenceSeconds(Date at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count() - 978'307'200.0;
}

// A current time that a test can move. function() captures this, so the Clock must stay in place
// and outlive the stores that hold the function; the tests declare it before them for that reason.
struct Clock {
    Date now = kStoresNow;
    std::function<Date()> function()
    {
        return [this] { return now; };
    }
};

TEST(HealthSnapshotStore, KeepsScoresAtLeastTheIntervalApart)
{
    struct Case {
        std::chrono::seconds after;
        bool kept;
    };
    // The interval is 1800 s, counted from the last kept score, and a gap of exactly that length
    // is enough: 30min is kept, 29min is not. A score with an equal or earlier time is refused
    // too.
    const Case cases[] = {{29min, false}, {30min, true}, {-1min, false}, {0s, false}};
    for (const auto& c : cases) {
        auto defaults = UserDefaults::inMemory();
        HealthSnapshotStore store(defaults, "scores", 400, 1800s);
        store.record(score(90, kStoresNow));
        int notices = 0;
        // Connected after the first record, so notices counts the second one alone: a refused
        // score must not emit the signal.
        QObject::connect(&store, &HealthSnapshotStore::snapshotsChanged, [&] { ++notices; });
        const auto& list = store.record(score(60, kStoresNow + c.after));
        EXPECT_EQ(list.size(), c.kept ? 2u : 1u) << c.after.count();
        EXPECT_EQ(notices, c.kept ? 1 : 0);
        EXPECT_EQ(stored(*defaults, "scores").size(), list.size());
    }
}

TEST(HealthSnapshotStore, StoredFormAndReload)
{
    auto defaults = UserDefaults::inMemory();
    Clock clock;
    {
        // The inner scope destroys the writer before the check, so the store made further down can
        // get its list from the defaults alone.
        HealthSnapshotStore store(defaults, "scores", 400, 1800s, clock.function());
        store.record(score(72, kStoresNow));
    }
    const auto json = stored(*defaults, "scores");
    ASSERT_EQ(json.size(), 1u);
    const auto& entry = json[0];
    // Exactly four keys; the nullopt passed in score() leaves no fifth one.
    EXPECT_EQ(entry.size(), 4u);
    EXPECT_EQ(entry["value"], 72);
    EXPECT_EQ(entry["status"], "attention");
    EXPECT_DOUBLE_EQ(entry["at"].get<double>(), referenceSeconds(kStoresNow));
    const auto id = entry["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // The id is 36 characters, so it has no braces, and it is in upper case. QUuid::toString()
    // gives lower case, which is why the reload check below converts before it compares.
    EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());

    HealthSnapshotStore again(defaults, "scores", 400, 1800s, clock.function());
    ASSERT_EQ(again.snapshots().size(), 1u);
    EXPECT_EQ(again.snapshots()[0].value, 72);
    EXPECT_EQ(again.snapshots()[0].status, HealthStatus::attention);
    EXPECT_EQ(again.snapshots()[0].at, kStoresNow);
    EXPECT_EQ(again.snapshots()[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString(), id);
}

TEST(FreeSpaceHistoryStore, AdmitsRealReadingsAtTheInterval)
{
    struct Case {
        std::int64_t free;
        std::int64_t total;
        std::chrono::seconds after;
        bool kept;
    };
    // A real reading has 0 < free <= total. Of 10 bytes total, 10 free passes, while 0, 11 and -5
    // are refused, as are totals of 0 and -10. The first row fails on time alone, 599 s against an
    // interval of 600 s; the refused readings after 1h fail on their numbers alone.
    const Case cases[] = {
        {5, 10, 10min - 1s, false}, {5, 10, 10min, true}, {10, 10, 1h, true},  {0, 10, 1h, false},
        {0, 0, 1h, false},          {11, 10, 1h, false},  {-5, 10, 1h, false}, {5, -10, 1h, false},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::inMemory();
        FreeSpaceHistoryStore store(defaults, "free", 400, 600s);
        // Seeds the history, since the interval needs an earlier sample to count from. A refused
        // reading then leaves the size at 1.
        ASSERT_TRUE(store.record(1, 10, kStoresNow));
        EXPECT_EQ(store.record(c.free, c.total, kStoresNow + c.after), c.kept)
            << c.free << "/" << c.total << " after " << c.after.count();
        EXPECT_EQ(store.samples().size(), c.kept ? 2u : 1u);
        EXPECT_EQ(stored(*defaults, "free").size(), store.samples().size());
    }
}

TEST(FreeSpaceHistoryStore, TrimsTheOldestAndStoresTheSameList)
{
    auto defaults = UserDefaults::inMemory();
    {
        // 400 readings stored, then the 401st recorded.
        nlohmann::json full = nlohmann::json::array();
        // Samples sit ten minutes apart with free bytes from 1000 to 1399, so each one can be told
        // by its value.
        for (int i = 0; i < 400; ++i)
            full.push_back(
                FreeSpaceSample{QUuid::createUuid(), kStoresNow + i * 10min, 1000 + i, 1'000'000});
        defaults->setData("free", QByteArray::fromStdString(full.dump()));
    }
    FreeSpaceHistoryStore store(defaults, "free", 400, 600s);
    ASSERT_EQ(store.samples().size(), 400u);
    // The last stored sample has index 399, so this time is exactly 600 s later and just meets the
    // interval. The list would now hold 401, so the oldest, 1000, goes and 1001 becomes the front.
    ASSERT_TRUE(store.record(1400, 1'000'000, kStoresNow + 400 * 10min));
    ASSERT_EQ(store.samples().size(), 400u);
    EXPECT_EQ(store.samples().front().freeBytes, 1001);
    EXPECT_EQ(store.samples().back().freeBytes, 1400);
    const auto json = stored(*defaults, "free");
    ASSERT_EQ(json.size(), 400u);
    for (std::size_t i = 0; i < 400; ++i)
        ASSERT_EQ(json[i].get<FreeSpaceSample>(), store.samples()[i]);

    // Loading takes the stored list as it is, whatever the limit of the new store.
    FreeSpaceHistoryStore smaller(defaults, "free", 3, 600s);
    EXPECT_EQ(smaller.samples().size(), 400u);
    // Recording applies the limit in one step: 400 loaded plus 1 new is cut to 3, both in memory
    // and in the defaults.
    ASSERT_TRUE(smaller.record(7, 10, kStoresNow + 401 * 10min));
    EXPECT_EQ(smaller.samples().size(), 3u);
    EXPECT_EQ(stored(*defaults, "free").size(), 3u);
}

// Stored histories with one entry this version cannot use: the others stay.
TEST(FreeSpaceHistoryStore, OneBadEntryKeepsTheOthers)
{
    // Two hours back, so the record at kStoresNow further down is well past the 600 s interval.
    const double t = referenceSeconds(kStoresNow - 2h);
    const auto good = [&](double at, std::int64_t free) {
        return nlohmann::json{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                              {"at", at},
                              {"freeBytes", free},
                              {"totalBytes", 100}};
    };
    struct Case {
        const char* what;
        nlohmann::json bad;
    };
    auto missingTotal = good(t, 5);
    missingTotal.erase("totalBytes");
    auto fractional = good(t, 5);
    fractional["freeBytes"] = 5.5;
    auto badID = good(t, 5);
    badID["id"] = "not-a-uuid";
    // Just 60 s after the first good entry, under the 600 s interval, yet expected to stay:
    // loading does not apply the spacing that record() does.
    auto lowerID = good(t + 60, 9); // any case reads
    lowerID["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto textTime = good(t, 5);
    textTime["at"] = "yesterday";
    const Case cases[] = {
        {"missing totalBytes", missingTotal},
        {"fractional bytes", fractional},
        {"bad id", badID},
        {"time out of range", good(1e300, 5)},
        {"time as text", textTime},
        {"not an object", "entry"},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::inMemory();
        // The bad entry sits in the middle, so a loader that stopped at the first failure would
        // lose the reading with 9 free bytes.
        const nlohmann::json array = {good(t, 1), c.bad, lowerID};
        defaults->setData("free", QByteArray::fromStdString(array.dump()));
        FreeSpaceHistoryStore store(defaults, "free", 400, 600s);
        ASSERT_EQ(store.samples().size(), 2u) << c.what;
        EXPECT_EQ(store.samples()[0].freeBytes, 1);
        EXPECT_EQ(store.samples()[1].freeBytes, 9);
        EXPECT_EQ(stored(*defaults, "free"), array) << "loading writes nothing";

        // The first save keeps the value it could not read in full aside.
        ASSERT_TRUE(store.record(50, 100, kStoresNow));
        EXPECT_EQ(store.keptAsideKey(), "free.unreadable");
        EXPECT_EQ(stored(*defaults, "free.unreadable"), array);
        // Two readable entries plus the new one; the entry that could not be used is left in the
        // copy kept aside.
        EXPECT_EQ(stored(*defaults, "free").size(), 3u);
    }
}

TEST(FreeSpaceHistoryStore, UnreadableValueLoadsEmptyAndFirstRecordReplacesIt)
{
    // Three ways for the whole value to be unusable: broken JSON, valid JSON that is an object and
    // not an array, and a string where stored bytes are expected.
    const std::function<void(UserDefaults&)> values[] = {
        [](UserDefaults& d) { d.setData("free", "{oops"); },
        [](UserDefaults& d) { d.setData("free", R"({"id":"x"})"); },
        [](UserDefaults& d) { d.setString("free", "text"); },
    };
    for (const auto& put : values) {
        auto defaults = UserDefaults::inMemory();
        put(*defaults);
        FreeSpaceHistoryStore store(defaults, "free", 400, 600s);
        EXPECT_TRUE(store.samples().empty());
        ASSERT_TRUE(store.record(5, 10, kStoresNow));
        EXPECT_EQ(stored(*defaults, "free").size(), 1u);
        // Uses contains() and not stored(), because the value kept aside need not be JSON: parsing
        // {oops would throw.
        EXPECT_TRUE(defaults->contains("free.unreadable"));
    }
}

TEST(HealthSnapshotStore, FutureStampedLastEntryCannotBlockRecords)
{
    struct Case {
        std::chrono::hours ahead;
        bool blocks;
    };
    // A day ahead is tolerated (a clock set a little wrong); more is taken as invalid.
    const Case cases[] = {{23h, true}, {25h, false}, {24h * 400, false}};
    // With 23h, the entry ahead stays last, so a score at kStoresNow is older than it and is
    // refused: 2 entries, ending in 81. With 25h, the reloaded list lacks that entry, the last one
    // is 80 from five hours ago, and 90 is added: again 2 entries, but ending in 90.
    for (const auto& c : cases) {
        auto defaults = UserDefaults::inMemory();
        Clock clock;
        {
            HealthSnapshotStore writer(defaults, "scores", 400, 1800s, clock.function());
            writer.record(score(80, kStoresNow - 5h));
            writer.record(score(81, kStoresNow + c.ahead));
        }
        HealthSnapshotStore store(defaults, "scores", 400, 1800s, clock.function());
        EXPECT_EQ(store.snapshots().size(), c.blocks ? 2u : 1u) << c.ahead.count();
        store.record(score(90, kStoresNow));
        EXPECT_EQ(store.snapshots().size(), 2u);
        EXPECT_EQ(store.snapshots().back().value, c.blocks ? 81 : 90);
    }

    // The clock moved back after the history was loaded: the same rule holds at record time.
    auto defaults = UserDefaults::inMemory();
    Clock clock;
    HealthSnapshotStore store(defaults, "scores", 400, 1800s, clock.function());
    store.record(score(70, kStoresNow));
    // Seen from the new time, the score of 70 lies 72 hours ahead, more than the day tolerated.
    // record() has to drop it before it checks the interval, or the new score would look older
    // than the last entry and be refused.
    clock.now = kStoresNow - 72h;
    store.record(score(75, kStoresNow - 72h));
    ASSERT_EQ(store.snapshots().size(), 1u);
    EXPECT_EQ(store.snapshots()[0].value, 75);
}

TEST(HealthSnapshotStore, SecondStoreOnTheSameKeyFollowsTheFirst)
{
    // Two windows, one settings file: neither may drop what the other recorded.
    auto defaults = UserDefaults::inMemory();
    HealthSnapshotStore first(defaults, "scores", 400, 1800s);
    HealthSnapshotStore second(defaults, "scores", 400, 1800s);
    int notices = 0;
    // Listens on the second store while the first one records, so the notice must travel through
    // the defaults they share.
    QObject::connect(&second, &HealthSnapshotStore::snapshotsChanged, [&] { ++notices; });
    first.record(score(90, kStoresNow));
    EXPECT_EQ(notices, 1);
    ASSERT_EQ(second.snapshots().size(), 1u);
    // If the second store still held its empty list, this save would overwrite the 90. The sizes
    // of 2 below show that both scores survive.
    second.record(score(80, kStoresNow + 1h));
    EXPECT_EQ(first.snapshots().size(), 2u);
    EXPECT_EQ(stored(*defaults, "scores").size(), 2u);
}

TEST(FreeSpaceHistoryStore, ReadsTheVolumeOfAPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto reading = FreeSpaceHistoryStore::read(dir.path().toStdString());
    ASSERT_TRUE(reading);
    EXPECT_GT(reading->totalBytes, 0);
    EXPECT_GE(reading->freeBytes, 0);
    EXPECT_LE(reading->freeBytes, reading->totalBytes);

    auto defaults = UserDefaults::inMemory();
    FreeSpaceHistoryStore store(defaults, "free", 400, 600s);
    // A path that does not exist gives no reading, and recordCurrent() then writes nothing, not
    // even an empty list.
    const auto gone = std::filesystem::path(dir.path().toStdString()) / "no" / "such" / "place";
    EXPECT_FALSE(FreeSpaceHistoryStore::read(gone));
    EXPECT_FALSE(store.recordCurrent(gone, kStoresNow));
    EXPECT_TRUE(store.samples().empty());
    EXPECT_FALSE(defaults->contains("free"));
    // The result depends on the machine: a full volume has 0 bytes free, which is refused as a
    // reading, so the expected value comes from isRealReading() and is not a fixed true.
    EXPECT_EQ(store.recordCurrent(dir.path().toStdString(), kStoresNow),
              FreeSpaceHistoryStore::isRealReading(reading->freeBytes, reading->totalBytes));
}

} // namespace
} // namespace varnelle
