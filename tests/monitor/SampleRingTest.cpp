#include "monitor/LiveSamples.h"
#include "monitor/NetworkRateHistory.h"
#include "monitor/SampleRing.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

std::vector<double> stamps(const SampleRing<int>& ring)
{
    std::vector<double> out;
    for (const auto& s : ring.samples())
        out.push_back(s.at);
    return out;
}

TEST(SampleRing, DiscardsStaleStampsAndThinsOldSamples)
{
    SampleRing<int> ring;
    EXPECT_TRUE(ring.isEmpty());
    ring.append(1, 1000);
    ring.append(2, 1000); // same stamp: only the first stays
    ring.append(3, 999);  // earlier: ignored
    EXPECT_EQ(stamps(ring), (std::vector<double>{1000}));

    // Exactly 60 s old is still fine; exactly 300 s old is kept as a coarse sample.
    SampleRing<int> edges;
    edges.append(0, 1000);
    edges.append(0, 1240);
    edges.append(0, 1300);
    EXPECT_EQ(stamps(edges), (std::vector<double>{1000, 1240, 1300}));
    edges.append(0, 1300.5); // now the first is over 300 s old
    EXPECT_EQ(stamps(edges), (std::vector<double>{1240, 1300, 1300.5}));

    // Two coarse samples in one 10-second step leave the later; across a step both stay.
    SampleRing<int> coarse;
    coarse.append(0, 1001);
    coarse.append(0, 1005);
    coarse.append(0, 1008);
    coarse.append(0, 1012);
    coarse.append(0, 1200);
    EXPECT_EQ(stamps(coarse), (std::vector<double>{1008, 1012, 1200}));

    // A wall-clock step does not matter: stamps are monotonic seconds.
    SampleRing<int> every2;
    for (int i = 0; i < 1000; ++i)
        every2.append(i, 5000 + 2.0 * i);
    EXPECT_GE(every2.samples().size(), 55u);
    EXPECT_LE(every2.samples().size(), 56u);
    SampleRing<int> every15;
    for (int i = 0; i < 1000; ++i)
        every15.append(i, 15.0 * i);
    EXPECT_EQ(every15.samples().size(), 21u);
    EXPECT_LE(every2.samples().size(), SampleRing<int>::maxSamples);
}

TEST(SampleRing, WindowsAndSegments)
{
    SampleRing<int> ring;
    for (const double at : {0.0, 2.0, 40.0, 42.0})
        ring.append(0, 100 + at);
    const auto runs = ring.segments(300, 142, 30);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[1].size(), 2u);
    ring.append(0, 172); // exactly 30 s after the last: the run goes on
    EXPECT_EQ(ring.segments(60, 172, 30).size(), 1u);
    EXPECT_EQ(ring.segments(60, 172, 30)[0].size(), 3u);
    EXPECT_TRUE(ring.window(60, 172 + 61).empty());
    EXPECT_EQ(ring.window(60, 130).size(), 4u); // later samples have negative age
    EXPECT_TRUE(SampleRing<int>().segments(60, 0, 30).empty());
    ring.removeAll();
    EXPECT_TRUE(ring.isEmpty());

    const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(SampleRing<int>::dateOf(90, 100, wall), wall - std::chrono::seconds(10));
}

TEST(NetworkRateHistory, RecordsMeasuredRatesAndSparkline)
{
    NetworkRateHistory history;
    int changes = 0;
    QObject::connect(&history, &NetworkRateHistory::ringChanged, [&] { ++changes; });
    EXPECT_FALSE(history.record(NetworkThroughput::unknown(), 1));
    EXPECT_TRUE(history.ring().isEmpty());
    EXPECT_TRUE(history.recentTotals().empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(history.record(NetworkThroughput::make(i, 10), 10.0 + i));
    EXPECT_EQ(history.recentTotals(), (std::vector<std::int64_t>{10, 11, 12}));
    for (int i = 3; i < 20; ++i)
        history.record(NetworkThroughput::make(i, 10), 10.0 + i);
    EXPECT_EQ(history.recentTotals(),
              (std::vector<std::int64_t>{22, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(changes, 20);
    EXPECT_EQ(DiskIOSample::from(NetworkThroughput::unknown()), std::nullopt);
    EXPECT_EQ(DiskIOSample::from(NetworkThroughput::make(5, 6)), (DiskIOSample{5, 6}));
    EXPECT_EQ(info(HistoryRange::fiveMinutes).label, "5 min");
    EXPECT_EQ(historyRangeFromRaw("oneMinute"), HistoryRange::oneMinute);
    EXPECT_EQ(historyRangeFromRaw("tenMinutes"), std::nullopt);
}

} // namespace
} // namespace varnelle
