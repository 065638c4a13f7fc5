#include "core/network/ThroughputDiffer.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

CounterSample sample(std::int64_t received, std::int64_t sent, double at,
                     std::string source = "eth0")
{
    return CounterSample{std::move(source), {received, sent}, at};
}

NetworkThroughput measured(std::int64_t down, std::int64_t up)
{
    return NetworkThroughput::make(down, up, true);
}

TEST(ThroughputDiffer, MeasuresOnlyHonestIntervals)
{
    ThroughputDiffer differ;
    EXPECT_FALSE(differ.hasBaseline());
    EXPECT_EQ(differ.rate(sample(1000, 0, 10.0)), NetworkThroughput::unknown());
    EXPECT_EQ(differ.rate(sample(2000, 0, 11.0)), measured(1000, 0));

    // Too early: unknown, and the next sample measures over the whole time since the baseline.
    EXPECT_EQ(differ.rate(sample(2100, 0, 11.03)), NetworkThroughput::unknown());
    EXPECT_EQ(differ.rate(sample(3000, 0, 12.0)), measured(1000, 0));

    // A long pause re-baselines; the sample after it measures.
    EXPECT_EQ(differ.rate(sample(9000, 0, 133.0)), NetworkThroughput::unknown());
    EXPECT_EQ(differ.rate(sample(9500, 50, 134.0)), measured(500, 50));

    // Another interface re-baselines however soon it comes, with higher counters or not.
    EXPECT_EQ(differ.rate(sample(99999, 99999, 135.0, "wlan0")), NetworkThroughput::unknown());
    EXPECT_EQ(differ.previous()->source, "wlan0");

    // One counter going down (a reset or wrap) gives unknown for both and re-baselines.
    EXPECT_EQ(differ.rate(sample(100000, 10, 136.0, "wlan0")), NetworkThroughput::unknown());
    EXPECT_EQ(differ.rate(sample(100100, 20, 137.0, "wlan0")), measured(100, 10));

    differ.reset();
    EXPECT_FALSE(differ.hasBaseline());
    EXPECT_EQ(differ.rate(sample(1, 1, 200.0)), NetworkThroughput::unknown());
}

TEST(ThroughputDiffer, IntervalLimitsAndRounding)
{
    const struct {
        std::int64_t bytes;
        double interval;
        std::optional<std::int64_t> rate; // none: unmeasured
    } cases[] = {
        {5, 2.0, 3}, // 2.5 rounds away from zero
        {3, 2.0, 2}, // 1.5
        {1, 4.0, 0}, // 0.25 is still measured
        {10, 0.05, 200}, {10, 120.0, 0}, {10, 0.049, std::nullopt}, {10, 120.001, std::nullopt},
    };
    for (const auto& c : cases) {
        ThroughputDiffer differ;
        differ.rate(sample(0, 0, 10.0));
        const auto rate = differ.rate(sample(c.bytes, 0, 10.0 + c.interval));
        if (c.rate)
            EXPECT_EQ(rate, measured(*c.rate, 0)) << c.bytes << " over " << c.interval;
        else
            EXPECT_FALSE(rate.isMeasured) << c.interval;
    }
}

TEST(ProcessThroughputDiffer, NewResetAndVanishedProcesses)
{
    ProcessThroughputDiffer differ;
    auto first = differ.rates({{10, {1000, 0}}, {20, {500, 500}}}, 1.0);
    EXPECT_EQ(first.perProcess.at(10), NetworkThroughput::unknown());
    EXPECT_EQ(first.perProcess.at(20), NetworkThroughput::unknown());
    EXPECT_EQ(first.aggregate, NetworkThroughput::unknown());
    EXPECT_EQ(first.contributingProcessCount, 0);

    auto second = differ.rates({{10, {1500, 0}}, {20, {400, 500}}, {30, {7, 7}}}, 2.0);
    EXPECT_EQ(second.perProcess.at(10), measured(500, 0));
    EXPECT_EQ(second.perProcess.at(20), NetworkThroughput::unknown());
    EXPECT_EQ(second.perProcess.at(30), NetworkThroughput::unknown());
    EXPECT_EQ(second.aggregate, measured(500, 0));
    EXPECT_EQ(second.contributingProcessCount, 1);

    // Process 10 vanished: no entry, and it is forgotten; 20 and 30 measure from the last call.
    auto third = differ.rates({{20, {500, 600}}, {30, {17, 7}}}, 3.0);
    EXPECT_EQ(third.perProcess.count(10), 0u);
    EXPECT_EQ(third.perProcess.at(20), measured(100, 100));
    EXPECT_EQ(third.perProcess.at(30), measured(10, 0));
    EXPECT_EQ(third.aggregate, measured(110, 100));
    EXPECT_EQ(third.contributingProcessCount, 2);

    // Too soon keeps the baseline; a long pause re-seeds.
    EXPECT_EQ(differ.rates({{20, {900, 600}}}, 3.01).aggregate, NetworkThroughput::unknown());
    EXPECT_EQ(differ.rates({{20, {900, 600}}}, 4.0).perProcess.at(20), measured(400, 0));
    EXPECT_EQ(differ.rates({{20, {950, 600}}}, 125.0).aggregate, NetworkThroughput::unknown());
    EXPECT_EQ(differ.rates({{20, {960, 600}}}, 126.0).perProcess.at(20), measured(10, 0));

    differ.reset();
    EXPECT_FALSE(differ.hasBaseline());
    EXPECT_EQ(differ.rates({{20, {999, 999}}}, 127.0).perProcess.at(20),
              NetworkThroughput::unknown());
}

} // namespace
} // namespace varnelle
