/*
 * Checks how scan events are throttled and how measured sizes are kept in a bounded cache. A
 * record or revision changes its category's totals at once, but it returns either the item
 * followed by its category's update, or nothing when the shared publishing budget is spent. Totals
 * held back this way come out with a later publication in the same category or with a flush. The
 * spacing checks use a clock moved by hand, so they are exact to the nanosecond. The cache tests
 * cover eviction order and the key parts that tell entries apart.
 */
#include "core/scan/ScanEventCoalescer.h"
#include "core/scan/ScanSizeCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace varnelle {
namespace {

constexpr std::uint64_t kNinth = 111'111'111; // 1/9 s in nanoseconds, rounded down

// A clock the test moves by hand.
struct FakeClock {
    // Atomic because the concurrent test advances the clock on some threads while the coalescer
    // reads it on others.
    std::atomic<std::uint64_t> nanos{1'000'000'000};
    ScanEventCoalescer::Clock clock()
    {
        // The returned function holds a pointer to this object, so the clock must outlive the
        // coalescer. Declaring it first, as the tests do, gives that order of destruction.
        return [this] { return nanos.load(); };
    }
    void advance(std::uint64_t by) { nanos += by; }
};

ScanItem item(std::string id, std::int64_t bytes, bool counts = true)
{
    ScanItem i;
    i.id = std::move(id);
    i.bytes = bytes;
    i.countsTowardTotal = counts;
    return i;
}

std::pair<std::int64_t, std::int64_t> totalsOf(std::int64_t count, std::int64_t bytes)
{
    return {count, bytes};
}

// A publication is exactly two events, the item and then its category's new totals. The size is
// asserted before indexing, since reading past a short vector is undefined. A failed assertion
// leaves just this helper, and the calling test goes on.
void expectPublished(const std::vector<ScanEvent>& events, const std::string& itemID,
                     const std::string& category, std::int64_t count, std::int64_t bytes)
{
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].get<ScanEvent::ItemFound>().item.id, itemID);
    const auto& update = events[1].get<ScanEvent::CategoryUpdated>();
    EXPECT_EQ(update.categoryID, category);
    EXPECT_EQ(update.itemCount, count);
    EXPECT_EQ(update.bytes, bytes);
}

TEST(ScanEventCoalescer, BurstThenOnePerInterval)
{
    FakeClock fake;
    ScanEventCoalescer coalescer(ScanEventCoalescer::defaultInterval,
                                 ScanEventCoalescer::defaultBurst, fake.clock());
    EXPECT_EQ(coalescer.intervalNanos(), kNinth);

    // The budget of 24 is shared: alternate two categories, all at the same instant.
    for (int i = 0; i < 24; ++i) {
        // Twelve items of 10 bytes go to each category, so both stand at 12 items and 120 bytes
        // when the budget runs out.
        const auto cat = i % 2 ? "b" : "a";
        EXPECT_EQ(coalescer.record(item(std::to_string(i), 10), cat).size(), 2u) << i;
    }
    EXPECT_TRUE(coalescer.record(item("held1", 10), "a").empty());
    fake.advance(kNinth - 1);
    // One nanosecond short of the interval, so this is still held. The item adds to the count but
    // not to the bytes: with held1 the category reaches 14 items and 120 + 10 = 130 bytes.
    EXPECT_TRUE(coalescer.record(item("held2", 10, /*counts*/ false), "a").empty());
    EXPECT_EQ(coalescer.totals("a"), totalsOf(14, 130));

    fake.advance(1);
    // Exactly one interval has passed, which is enough. The update includes what was held, so it
    // jumps from 12 items to 15.
    expectPublished(coalescer.record(item("late", 10), "a"), "late", "a", 15, 140);
    // A publication in any category restarts the interval for all of them.
    EXPECT_TRUE(coalescer.record(item("b-held", 1), "b").empty());
    fake.advance(kNinth);
    // Category b stood at 12 items and 120 bytes; the held item and this one add 1 byte each.
    expectPublished(coalescer.record(item("b-late", 1), "b"), "b-late", "b", 14, 122);
}

TEST(ScanEventCoalescer, FlushReportsOnlyMovedTotalsInFirstSeenOrder)
{
    FakeClock fake;
    // The clock stands still in this test, so a burst of 1 lets c1 through and holds the rest.
    ScanEventCoalescer coalescer(1.0, 1, fake.clock());
    EXPECT_EQ(coalescer.record(item("c1", 1), "c").size(), 2u);
    EXPECT_TRUE(coalescer.record(item("a1", 5), "a").empty());
    EXPECT_TRUE(coalescer.record(item("b1", 7), "b").empty());
    EXPECT_TRUE(coalescer.record(item("a2", 5), "a").empty());

    const auto flushed = coalescer.flush();
    ASSERT_EQ(flushed.size(), 2u); // "c" was published whole and is not repeated
    // Category a comes before b because a1 was recorded first. Its two held items are merged into
    // one update of 2 items and 10 bytes.
    EXPECT_EQ(flushed[0].get<ScanEvent::CategoryUpdated>().categoryID, "a");
    EXPECT_EQ(flushed[0].get<ScanEvent::CategoryUpdated>().itemCount, 2);
    EXPECT_EQ(flushed[0].get<ScanEvent::CategoryUpdated>().bytes, 10);
    EXPECT_EQ(flushed[1].get<ScanEvent::CategoryUpdated>().categoryID, "b");
    EXPECT_TRUE(coalescer.flush().empty());
    // Flushing leaves the budget alone: still inside the interval.
    EXPECT_TRUE(coalescer.record(item("a3", 1), "a").empty());
}

TEST(ScanEventCoalescer, ReviseCorrectsBytesButNotCount)
{
    FakeClock fake;
    // The record uses the first of two publications and the first revision the second, so the next
    // revision is held.
    ScanEventCoalescer coalescer(1.0, 2, fake.clock());
    coalescer.record(item("app", 0), "apps");
    expectPublished(coalescer.revise(item("app", 500), "apps", 0), "app", "apps", 1, 500);
    EXPECT_TRUE(coalescer.revise(item("app", 300), "apps", 500).empty());
    // The last argument of a revision is the size counted before. The change is 300 - 500 = -200,
    // which lowers the total from 500 to 300 even though no event came out.
    EXPECT_EQ(coalescer.totals("apps"), totalsOf(1, 300));
    // An item that does not count toward the total leaves the bytes at 300, whatever its new size.
    coalescer.revise(item("x", 900, /*counts*/ false), "apps", 0);
    EXPECT_EQ(coalescer.totals("apps").second, 300);
    // A revision for a category never recorded starts it with no items.
    coalescer.revise(item("y", 40), "new", 10);
    EXPECT_EQ(coalescer.totals("new"), totalsOf(0, 30));
    EXPECT_EQ(coalescer.totals("unknown"), totalsOf(0, 0));
}

TEST(ScanEventCoalescer, ResetRestoresTheBurst)
{
    FakeClock fake;
    ScanEventCoalescer coalescer(1.0, 1, fake.clock());
    coalescer.record(item("1", 1), "a");
    EXPECT_TRUE(coalescer.record(item("2", 1), "a").empty());
    coalescer.reset();
    EXPECT_EQ(coalescer.totals("a"), totalsOf(0, 0));
    EXPECT_TRUE(coalescer.flush().empty());
    // Surviving totals would show 2 earlier items here, and a surviving budget would return
    // nothing.
    expectPublished(coalescer.record(item("3", 1), "a"), "3", "a", 1, 1);
}

TEST(ScanEventCoalescer, ConstructionClampsOddArguments)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double interval : {-1.0, nan, inf, -inf, 0.0}) {
        FakeClock fake;
        ScanEventCoalescer coalescer(interval, 0, fake.clock());
        EXPECT_EQ(coalescer.burst(), 1);
        EXPECT_EQ(coalescer.intervalNanos(), 0u) << interval;
        // Nothing is spaced: every record at the same instant goes out.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(coalescer.record(item(std::to_string(i), 1), "a").size(), 2u);
    }
    EXPECT_EQ(ScanEventCoalescer(0.5, -3).burst(), 1);
    EXPECT_EQ(ScanEventCoalescer(0.5).intervalNanos(), 500'000'000u);
}

TEST(ScanEventCoalescer, ConcurrentRecordersKeepExactTotals)
{
    FakeClock fake;
    ScanEventCoalescer coalescer(ScanEventCoalescer::defaultInterval,
                                 ScanEventCoalescer::defaultBurst, fake.clock());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::atomic<int> published{0};
    {
        // A jthread joins when destroyed, so the end of this block waits for the workers and the
        // checks below read final values.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const auto events =
                        coalescer.record(item(std::to_string(i), 3), t % 2 ? "odd" : "even");
                    if (!events.empty())
                        ++published;
                    // This holds 20 times in 2000 rounds, so four threads pass 80 intervals and
                    // the ceiling is 24 + 80 = 104 publications.
                    if (i % 100 == 0)
                        fake.advance(kNinth);
                }
            });
    }
    // The budget bounds publications: the burst plus one per interval that passed.
    EXPECT_GE(published.load(), 24);
    EXPECT_LE(published.load(), 24 + kThreads * (kPerThread / 100));
    // Two threads feed each category: 2 * 2000 = 4000 items of 3 bytes make 12000 bytes.
    EXPECT_EQ(coalescer.totals("even"), totalsOf(2 * kPerThread, 6 * kPerThread));
    const auto flushed = coalescer.flush();
    // A category whose last record was published has nothing left to flush, so the loop accepts a
    // missing update but not a wrong count.
    for (const auto& e : flushed)
        EXPECT_EQ(e.get<ScanEvent::CategoryUpdated>().itemCount, 2 * kPerThread);
}

TEST(ScanSizeCache, EvictsFirstStoredFirst)
{
    using Key = ScanSizeCache::Key;
    const Key a{"/a", std::nullopt, std::nullopt};
    const Key b{"/b", std::nullopt, std::nullopt};
    const Key c{"/c", std::nullopt, std::nullopt};
    ScanSizeCache cache(2);
    cache.store(1, a);
    cache.store(2, b);
    EXPECT_EQ(cache.bytes(a), 1); // reading does not protect a from eviction
    cache.store(3, c);
    EXPECT_EQ(cache.bytes(a), std::nullopt);
    EXPECT_EQ(cache.bytes(b), 2);
    EXPECT_EQ(cache.bytes(c), 3);

    // Storing a present key again keeps its (oldest) place.
    cache.store(20, b);
    EXPECT_EQ(cache.bytes(b), 20);
    // Category order does not matter here, just age: b is still older than c despite its new
    // value, so bringing a back evicts b.
    cache.store(1, a);
    EXPECT_EQ(cache.bytes(b), std::nullopt);
    EXPECT_EQ(cache.bytes(c), 3);

    cache.removeAll();
    EXPECT_EQ(cache.bytes(c), std::nullopt);
    EXPECT_EQ(ScanSizeCache(0).capacity(), 1u);
    EXPECT_EQ(ScanSizeCache(-5).capacity(), 1u);
}

TEST(ScanSizeCache, KeysDifferByDateAndIdentity)
{
    using Key = ScanSizeCache::Key;
    const Date when{std::chrono::seconds(1'700'000'000)};
    // Room for more than the five keys, so eviction cannot explain a missing value.
    ScanSizeCache cache(10);
    const std::vector<Key> keys{
        {"/app", std::nullopt, std::nullopt},
        {"/app", when, std::nullopt},
        {"/app", when + std::chrono::nanoseconds(1), std::nullopt},
        {"/app", when, "1.2"},
        {"/app", std::nullopt, ""},
    };
    for (std::size_t i = 0; i < keys.size(); ++i)
        cache.store(static_cast<std::int64_t>(i), keys[i]);
    // Reading starts after the last store. If two keys compared equal, the later value would have
    // replaced the earlier one and the index would not match.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(cache.bytes(keys[i]), static_cast<std::int64_t>(i)) << i;
}

} // namespace
} // namespace varnelle
