/*
 * Checks how byte counters from successive readings become download and upload rates. Two helpers
 * build snapshots whose counters are chosen by the test and whose rates are placeholders. Each
 * test feeds them in turn to one window's `apply`, which rewrites the rates in place and remembers
 * the reading as a possible baseline for later ones. Order and timestamps therefore matter: an
 * expected rate is the counter difference divided by the seconds since the baseline.
 */
#include "monitor/NetworkRateWindow.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

const Date started = Date(std::chrono::seconds(1'700'000'000));

NetworkProcessUsage process(std::int32_t pid, std::int64_t down, std::int64_t up,
                            Date since = started)
{
    // The sampler's own rate is deliberately wrong: the window replaces it.
    return NetworkProcessUsage::make("pid:" + std::to_string(pid), pid, "p" + std::to_string(pid),
                                     down, up, NetworkThroughput::make(999'999, 999'999), 1, true,
                                     since);
}

// Interface upload is a tenth of the download, so 10'000 then 14'000 also means 1'000 then 1'400
// sent.
NetworkSnapshot reading(std::int64_t interfaceDown, std::vector<NetworkProcessUsage> browser,
                        std::vector<NetworkProcessUsage> server = {},
                        std::string interface = "eth0")
{
    NetworkSnapshot s;
    s.totals = NetworkInterfaceTotals::make(interface, interfaceDown, interfaceDown / 10);
    s.throughput = NetworkThroughput::make(123, 456);
    const auto group = [](std::string id, std::vector<NetworkProcessUsage> processes) {
        // The app's own counters stay at zero, so its rate can only come from its processes. The
        // main process is a separate copy of pid 1, also with zero counters, and must be given the
        // rate of the listed pid 1.
        return NetworkAppUsage::make(id, id, std::nullopt, "app", std::nullopt, 0, 0,
                                     NetworkThroughput::make(777, 777), id, 1, std::move(processes),
                                     true, std::optional<NetworkProcessUsage>(process(1, 0, 0)));
    };
    s.apps.push_back(group("browser", std::move(browser)));
    // `apps[1]` exists only when server processes are passed; `apps[0]` is always the browser.
    if (!server.empty())
        s.apps.push_back(group("server", std::move(server)));
    s.perAppAvailable = true;
    return s;
}

TEST(NetworkRateWindow, EveryRateOfAReadingSpansTheSameWindow)
{
    NetworkRateWindow window;
    auto first = reading(10'000, {process(1, 1'000, 100), process(2, 0, 50)});
    window.apply(first, ByteCounters{5'000, 5'000}, 100.0);
    // The first reading has nothing to measure against: unmeasured, never zero.
    EXPECT_FALSE(first.throughput.isMeasured);
    EXPECT_FALSE(first.apps[0].throughput.isMeasured);
    EXPECT_FALSE(first.apps[0].processes[0].throughput.isMeasured);
    EXPECT_FALSE(window.local().isMeasured);

    auto second = reading(14'000, {process(1, 3'000, 300), process(2, 0, 250)});
    window.apply(second, ByteCounters{9'000, 9'000}, 102.0);
    // Down (14'000 - 10'000) / 2 s, up (1'400 - 1'000) / 2 s.
    EXPECT_EQ(second.throughput, NetworkThroughput::make(2'000, 200));
    EXPECT_EQ(second.apps[0].processes[0].throughput, NetworkThroughput::make(1'000, 100));
    EXPECT_EQ(second.apps[0].processes[1].throughput, NetworkThroughput::make(0, 100));
    // The app's rate is the sum of its processes', over the same two seconds.
    EXPECT_EQ(second.apps[0].throughput, NetworkThroughput::make(1'000, 200));
    EXPECT_EQ(second.apps[0].mainProcess->throughput, second.apps[0].processes[0].throughput);
    EXPECT_EQ(window.local(), NetworkThroughput::make(2'000, 2'000));

    // Two seconds on, the baseline is still the first reading: four seconds of bytes.
    auto third = reading(22'000, {process(1, 3'000, 300), process(2, 0, 250)});
    window.apply(third, ByteCounters{9'000, 9'000}, 104.0);
    // Down (22'000 - 10'000) / 4 s. Measured from the second reading it would be 4'000.
    EXPECT_EQ(third.throughput, NetworkThroughput::make(3'000, 300));
    // Both processes sent 200 bytes in four seconds, 50 a second each, which makes the app's 100.
    EXPECT_EQ(third.apps[0].throughput, NetworkThroughput::make(500, 100));
    EXPECT_EQ(window.local(), NetworkThroughput::make(1'000, 1'000));

    // Older readings leave the window: the baseline moves on to the second one.
    auto fourth = reading(22'000, {process(1, 3'000, 300), process(2, 0, 250)});
    window.apply(fourth, ByteCounters{9'000, 9'000}, 106.0);
    // The first reading is now six seconds old, so the second, at 102, is the baseline: (22'000 -
    // 14'000) / 4 s.
    EXPECT_EQ(fourth.throughput, NetworkThroughput::make(2'000, 200));
    EXPECT_EQ(fourth.apps[0].throughput, NetworkThroughput::make(0, 0));
    // Idle is a measured zero: no process counter has moved since the second reading.
    EXPECT_EQ(fourth.apps[0].rateState(), NetworkRateState::idle);
}

TEST(NetworkRateWindow, WhatCannotBeMeasuredStaysUnmeasured)
{
    // The second reading of a pair; the first is taken at 100. Interface and app have separate
    // expectations because either can lose its baseline while the other keeps it.
    struct Case {
        const char* name;
        NetworkSnapshot next;
        double at;
        bool interfaceMeasured;
        bool browserMeasured;
    };
    const Date later = started + std::chrono::seconds(30);
    const std::vector<Case> cases{
        {"too soon", reading(20'000, {process(1, 2'000, 0)}), 100.01, false, false},
        {"too late", reading(20'000, {process(1, 2'000, 0)}), 106.5, false, false},
        {"another interface", reading(20'000, {process(1, 2'000, 0)}, {}, "wlan0"), 102, false,
         true},
        {"counters went down", reading(5'000, {process(1, 500, 0)}), 102, false, false},
        {"the pid names a new process", reading(20'000, {process(1, 2'000, 0, later)}), 102, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRateWindow window;
        auto first = reading(10'000, {process(1, 1'000, 0)});
        window.apply(first, std::nullopt, 100.0);
        // `apply` writes into the snapshot, and the cases are const.
        auto next = c.next;
        window.apply(next, std::nullopt, c.at);
        EXPECT_EQ(next.throughput.isMeasured, c.interfaceMeasured);
        EXPECT_EQ(next.apps[0].throughput.isMeasured, c.browserMeasured);
        // No local counters were passed, so there is no local rate even where the others are
        // measured.
        EXPECT_FALSE(window.local().isMeasured);
    }
}

TEST(NetworkRateWindow, ANewProcessCountsFromItsFirstReadingAndResetForgetsAll)
{
    NetworkRateWindow window;
    auto first = reading(0, {process(1, 1'000, 0)});
    window.apply(first, std::nullopt, 10.0);
    auto second = reading(0, {process(1, 1'000, 0)}, {process(7, 50'000, 0)});
    window.apply(second, std::nullopt, 12.0);
    // Pid 7 has no earlier reading. Counting its 50'000 bytes from zero would show a false burst
    // of 25'000 a second.
    EXPECT_FALSE(second.apps[1].throughput.isMeasured);
    auto third = reading(0, {process(1, 1'000, 0)}, {process(7, 58'000, 0)});
    window.apply(third, std::nullopt, 14.0);
    // Measured from pid 7's own first reading at 12, not the window's oldest at 10: 8'000 bytes /
    // 2 s.
    EXPECT_EQ(third.apps[1].throughput, NetworkThroughput::make(4'000, 0));

    // A reading that arrives after a newer one is measured against those before it, and is
    // no baseline for what follows.
    auto late = reading(0, {process(1, 1'000, 0)}, {process(7, 54'000, 0)});
    window.apply(late, std::nullopt, 13.0);
    // Only the reading at 12 both precedes 13 and holds pid 7: 4'000 bytes / 1 s.
    EXPECT_EQ(late.apps[1].throughput, NetworkThroughput::make(4'000, 0));
    auto fourth = reading(0, {process(1, 1'000, 0)}, {process(7, 62'000, 0)});
    window.apply(fourth, std::nullopt, 16.0);
    // From 12 again: 12'000 bytes / 4 s. The late reading as baseline would give 8'000 / 3 s.
    EXPECT_EQ(fourth.apps[1].throughput, NetworkThroughput::make(3'000, 0));

    window.reset();
    auto afresh = reading(0, {process(1, 9'000, 0)});
    window.apply(afresh, std::nullopt, 18.0);
    // Without the reset, the reading at 14 would still be within reach and give 8'000 bytes / 4 s.
    EXPECT_FALSE(afresh.apps[0].throughput.isMeasured);
    EXPECT_FALSE(afresh.throughput.isMeasured);
}

} // namespace
} // namespace varnelle
