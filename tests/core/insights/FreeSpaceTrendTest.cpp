#include "core/insights/FreeSpaceTrend.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace varnelle {
namespace {

using namespace std::chrono_literals;

const Date kNow = Date(std::chrono::seconds(1'796'083'200));
constexpr std::int64_t GB = 1'000'000'000;

FreeSpaceSample sample(Date at, std::int64_t free, std::int64_t total)
{
    return FreeSpaceSample{QUuid::createUuid(), at, free, total};
}

// `count` samples `step` apart, ending at `last`, falling by `perStep` from the oldest on.
std::vector<FreeSpaceSample> falling(int count, std::chrono::duration<double> step, Date last,
                                     std::int64_t lastFree, std::int64_t perStep,
                                     std::int64_t total)
{
    std::vector<FreeSpaceSample> out;
    for (int i = 0; i < count; ++i) {
        const int stepsBeforeLast = count - 1 - i;
        out.push_back(
            sample(last - std::chrono::duration_cast<Date::duration>(step * stepsBeforeLast),
                   lastFree + perStep * stepsBeforeLast, total));
    }
    return out;
}

// Six samples a day apart on a 500 GB disk, losing 10 GB a day, 200 GB free at the last.
std::vector<FreeSpaceSample> reference(Date last = kNow)
{
    return falling(6, 24h, last, 200 * GB, 10 * GB, 500 * GB);
}

TEST(FreeSpaceTrend, Forecasts)
{
    auto risen = reference();
    risen[2].freeBytes += 30 * GB; // a 20 GB rise: only the last four samples remain
    auto smallRise = reference();
    smallRise[3].freeBytes += 15 * GB; // a 5 GB rise
    // On a 1 TB disk a 10 GB rise is no cleanup: the samples are only out of order.
    auto shuffled = falling(6, 24h, kNow, 200 * GB, 10 * GB, 1000 * GB);
    std::swap(shuffled[2], shuffled[3]);
    // On the 500 GB disk the same kind of swap reads, in the order given, as a 20 GB cleanup.
    auto shuffledRise = reference();
    std::swap(shuffledRise[1], shuffledRise[4]);
    auto withUnreal = reference();
    withUnreal.insert(withUnreal.begin() + 2, sample(kNow - 100h, 900 * GB, 500 * GB));
    withUnreal.insert(withUnreal.begin() + 4, sample(kNow - 50h, 0, 500 * GB));
    withUnreal.insert(withUnreal.begin() + 1, sample(kNow - 110h, 5 * GB, 0));

    struct Case {
        const char* what;
        std::vector<FreeSpaceSample> samples;
        Date now;
        std::optional<int> days;
    };
    const Case cases[] = {
        {"reference", reference(), kNow, 20},
        {"three days stale", reference(kNow - 72h), kNow, 17},
        {"eight days stale", reference(kNow - 192h), kNow, std::nullopt},
        {"last sample in the future counts as fresh", reference(kNow + 5h), kNow, 20},
        {"four samples", falling(4, 80h, kNow, 200 * GB, 10 * GB, 500 * GB), kNow, std::nullopt},
        {"span of 1.9 days", falling(5, 0.475 * 24h, kNow, 200 * GB, 10 * GB, 500 * GB), kNow,
         std::nullopt},
        {"cleanup leaves four", risen, kNow, std::nullopt},
        {"rise below the threshold", smallRise, kNow, 21},
        {"out of order is sorted", shuffled, kNow, 20},
        {"window cut in the order given", shuffledRise, kNow, std::nullopt},
        {"unreal readings ignored", withUnreal, kNow, 20},
        {"flat", falling(6, 24h, kNow, 200 * GB, 0, 500 * GB), kNow, std::nullopt},
        {"rising", falling(6, 24h, kNow, 200 * GB, -1 * GB, 500 * GB), kNow, std::nullopt},
        // 1 GB over four days on 1 TB is 0.1 % of the capacity: steady.
        {"slow decline", falling(5, 24h, kNow, 500 * GB, GB / 4, 1000 * GB), kNow, std::nullopt},
        // 400 days away.
        {"too far", falling(6, 24h, kNow, 400 * GB, 1 * GB, 500 * GB), kNow, std::nullopt},
        // 0.4 days away rounds to 0 and is raised to 1.
        {"under a day", falling(6, 24h, kNow, 4 * GB, 10 * GB, 500 * GB), kNow, 1},
        {"full before now", falling(6, 24h, kNow - 48h, 4 * GB, 10 * GB, 500 * GB), kNow,
         std::nullopt},
        {"all at one instant", falling(6, 0s, kNow, 200 * GB, 10 * GB, 500 * GB), kNow,
         std::nullopt},
        {"empty", {}, kNow, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeSpaceTrend::daysToFull(c.samples, c.now), c.days) << c.what;
}

TEST(FreeSpaceTrend, CleanupThresholdFollowsCapacity)
{
    struct Case {
        std::int64_t total;
        std::int64_t rise;
        bool restarts;
    };
    const Case cases[] = {
        {500 * GB, 20 * GB, true}, {500 * GB, 10 * GB, true},   {500 * GB, 10 * GB - 1, false},
        {500 * GB, 5 * GB, false}, {2000 * GB, 30 * GB, false}, {2000 * GB, 40 * GB, true},
        {20 * GB, GB, true},       {20 * GB, GB - 1, false},    {20 * GB, 400'000'000, false},
    };
    for (const auto& c : cases) {
        std::vector<FreeSpaceSample> samples{sample(kNow - 3h, c.total / 2, c.total),
                                             sample(kNow - 2h, c.total / 2 - 1, c.total),
                                             sample(kNow - 1h, c.total / 2 - 1 + c.rise, c.total),
                                             sample(kNow, c.total / 2 - 2 + c.rise, c.total)};
        const auto window = FreeSpaceTrend::windowSinceLastCleanup(samples);
        EXPECT_EQ(window.size(), c.restarts ? 2u : 4u) << c.total << " rise " << c.rise;
        EXPECT_EQ(window.back(), samples.back());
    }

    // The last cleanup wins, and the window is cut in the order given.
    std::vector<FreeSpaceSample> twice{
        sample(kNow, 10 * GB, 100 * GB), sample(kNow, 20 * GB, 100 * GB),
        sample(kNow, 19 * GB, 100 * GB), sample(kNow, 30 * GB, 100 * GB),
        sample(kNow, 29 * GB, 100 * GB)};
    const auto window = FreeSpaceTrend::windowSinceLastCleanup(twice);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0], twice[3]);
    EXPECT_EQ(FreeSpaceTrend::windowSinceLastCleanup({twice[0]}).size(), 1u);
}

TEST(FreeSpaceTrend, Captions)
{
    EXPECT_EQ(FreeSpaceTrend::caption(reference(), kNow), "On pace to fill in about 20 days.");
    EXPECT_EQ(FreeSpaceTrend::caption(falling(6, 24h, kNow, 4 * GB, 10 * GB, 500 * GB), kNow),
              "On pace to fill in about a day.");
    EXPECT_EQ(FreeSpaceTrend::caption({}, kNow), std::nullopt);
}

} // namespace
} // namespace varnelle
