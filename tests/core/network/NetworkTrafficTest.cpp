/*
 * Checks the network value types: how rates are clamped and shown, how a snapshot sorts its apps
 * and works out the traffic that they do not account for, and how it all goes to JSON and back. A
 * rate can be unmeasured, which is not the same as a measured zero, and that difference shows in
 * the display texts, the sort order and the leftover rate. The tests build their values with the
 * make() functions and the app() helper, then read the results from the snapshot.
 */
#include "core/base/Errors.h"
#include "core/network/NetworkSnapshot.h"
#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

NetworkAppUsage app(std::string name, NetworkThroughput rate, std::int64_t total = 0)
{
    // One name fills three of the arguments, so names() can tell the entries apart. The connection
    // count is 1 unless a test sets it later.
    return NetworkAppUsage::make(name, name, std::nullopt, "app", std::nullopt, total, 0, rate,
                                 name, 1, {}, true, std::nullopt);
}

std::vector<std::string> names(const std::vector<NetworkAppUsage>& apps)
{
    std::vector<std::string> out;
    for (const auto& a : apps)
        out.push_back(a.appName);
    return out;
}

TEST(NetworkThroughput, ClampsAndDisplays)
{
    const auto t = NetworkThroughput::make(-5, 7);
    EXPECT_EQ(t.downloadBytesPerSec, 0);
    EXPECT_EQ(t.uploadBytesPerSec, 7);
    EXPECT_TRUE(t.isActive());

    // With the flag false, the figures of 500 are not shown and do not make the rate active.
    const auto unmeasured = NetworkThroughput::make(500, 500, false);
    EXPECT_EQ(unmeasured.downloadDisplay(), "Measuring\u2026");
    EXPECT_EQ(unmeasured.totalDisplay(), "Measuring\u2026");
    EXPECT_FALSE(unmeasured.isActive());
    EXPECT_TRUE(unmeasured.isMeasuring());
    EXPECT_EQ(NetworkThroughput::measuringPlaceholder.size(), 12u); // nine letters + 3-byte "…"

    // Idle is a measured zero, so it shows a figure where an unmeasured rate shows the
    // placeholder.
    const auto idle = NetworkThroughput::idle();
    EXPECT_FALSE(idle.isActive());
    EXPECT_EQ(idle.totalDisplay(), formattedBytes(0) + "/s");
    EXPECT_EQ(NetworkThroughput::make(1500, 500).totalDisplay(), formattedBytes(2000) + "/s");
    EXPECT_EQ(formattedRate(-3), formattedBytes(0) + "/s");
    EXPECT_EQ(RateFormatting::string(1000), "1\u00A0KB/s");
}

TEST(NetworkAppUsage, RateStateAndClamping)
{
    EXPECT_EQ(app("a", NetworkThroughput::idle()).rateState(), NetworkRateState::idle);
    // A large total does not stand in for a missing rate: the state is still measuring.
    EXPECT_EQ(app("a", NetworkThroughput::unknown(), 1'000'000).rateState(),
              NetworkRateState::measuring);
    EXPECT_EQ(app("a", NetworkThroughput::make(1, 0)).rateState(), NetworkRateState::active);
    const auto clamped = NetworkAppUsage::make("a", "a", {}, "s", {}, -1, -2,
                                               NetworkThroughput::idle(), "a", -3, {}, false, {});
    EXPECT_EQ(clamped.totalBytes(), 0);
    EXPECT_EQ(clamped.connectionCount, 0);
    // Each count is clamped by itself, so -1 becomes 0 and the sum is 5, not 4.
    EXPECT_EQ(NetworkProcessUsage::make("p", 1, "p", -1, 5, {}, -1, true, {}).totalBytes(), 5);
}

TEST(NetworkSnapshot, UnattributedRate)
{
    NetworkSnapshot s;
    s.perAppAvailable = true;
    s.throughput = NetworkThroughput::make(1000, 400);
    EXPECT_EQ(s.unattributedRate(), NetworkThroughput::make(1000, 400)); // no apps: all of it

    // App b is unmeasured and is skipped, so 1000 - 600 = 400 down and 400 - 100 = 300 up are
    // left.
    s.apps = {app("a", NetworkThroughput::make(600, 100)), app("b", NetworkThroughput::unknown())};
    EXPECT_EQ(s.unattributedRate(), NetworkThroughput::make(400, 300));

    s.apps.push_back(app("c", NetworkThroughput::make(400, 300)));
    EXPECT_EQ(s.unattributedRate(), NetworkThroughput::make(0, 0)); // a measured zero

    // Uploads now add up to 100 + 300 + 1 = 401 against 400. One direction above the interface is
    // enough for no answer at all, not a negative or clamped rate.
    s.apps.push_back(app("d", NetworkThroughput::make(0, 1)));
    EXPECT_EQ(s.unattributedRate(), std::nullopt); // apps above the interface

    s.apps = {app("b", NetworkThroughput::unknown())};
    EXPECT_EQ(s.unattributedRate(), std::nullopt); // nobody measured

    // With no apps, the first check gave the whole rate. The two nullopt results here therefore
    // come from the flag, and then from the unmeasured interface.
    s.apps.clear();
    s.perAppAvailable = false;
    EXPECT_EQ(s.unattributedRate(), std::nullopt);
    s.perAppAvailable = true;
    s.throughput = NetworkThroughput::unknown();
    EXPECT_EQ(s.unattributedRate(), std::nullopt);
}

TEST(NetworkSnapshot, OrderingsAreStable)
{
    NetworkSnapshot s;
    s.apps = {
        app("huge-unmeasured", NetworkThroughput::unknown(), 1'000'000'000),
        app("idle", NetworkThroughput::idle()),
        app("Zed", NetworkThroughput::make(10, 0), 5),
        app("alpha", NetworkThroughput::make(10, 0), 5),
        app("busy", NetworkThroughput::make(50, 50)),
        app("more-total", NetworkThroughput::make(10, 0), 9),
        app("Safari", NetworkThroughput::idle()),
        app("safari", NetworkThroughput::idle()),
    };
    // Sorted by rate, then total, then name regardless of case: more-total has 9 bytes against 5,
    // and alpha goes before Zed, which plain byte order would reverse. The unmeasured app comes
    // last in spite of its total of 1 GB.
    EXPECT_EQ(names(s.appsByRate()),
              (std::vector<std::string>{"busy", "more-total", "alpha", "Zed", "idle", "Safari",
                                        "safari", "huge-unmeasured"}));
    // Ties keep the input order here: Zed stays before alpha at 5 bytes each, and the four apps
    // with a total of 0 follow as they were listed.
    EXPECT_EQ(names(s.appsByTotal()),
              (std::vector<std::string>{"huge-unmeasured", "more-total", "Zed", "alpha", "idle",
                                        "busy", "Safari", "safari"}));
}

TEST(NetworkSnapshot, ProcessesAndConnections)
{
    NetworkSnapshot s;
    auto a = app("a", {});
    a.processes = {NetworkProcessUsage::make("1", 1, "x", 0, 0, {}, 2, true, {}),
                   NetworkProcessUsage::make("2", 2, "y", 0, 0, {}, 3, true, {})};
    // Set by hand to match the 2 + 3 connections of the processes, since app() fills in 1. With
    // the 1 of b, the total is 6.
    a.connectionCount = 5;
    auto b = app("b", {});
    b.processes = {NetworkProcessUsage::make("3", 3, "z", 0, 0, {}, 1, true, {})};
    b.connectionCount = 1;
    s.apps = {a, b};
    ASSERT_EQ(s.allProcesses().size(), 3u);
    // Processes come out app by app, so index 2 is the single process of b.
    EXPECT_EQ(s.allProcesses()[2].pid, 3);
    EXPECT_EQ(s.totalConnectionCount(), 6);
}

TEST(NetworkSnapshot, JsonRoundTripAndOptionalKeys)
{
    NetworkSnapshot s;
    s.totals = NetworkInterfaceTotals::make("wlp2s0", 10, 20);
    auto a = app("Firefox", NetworkThroughput::make(3, 4), 7);
    a.bundleID = "org.mozilla.firefox";
    // This start time and capturedAt below both have odd milliseconds, so a format that cut them
    // to whole seconds would fail the equality check.
    a.processes = {NetworkProcessUsage::make("p1", 11, "firefox", 1, 2,
                                             NetworkThroughput::unknown(), 2, true,
                                             Date(std::chrono::milliseconds(1'700'000'000'123)))};
    a.mainProcess = a.processes.front();
    s.apps = {a, app("curl", NetworkThroughput::idle())};
    s.throughput = NetworkThroughput::make(9, 9);
    s.capturedAt = Date(std::chrono::milliseconds(1'800'000'000'456));
    s.perAppAvailable = true;

    const nlohmann::json j = s;
    // An optional without a value leaves its key out and is not written as null. Reading accepts
    // both forms, as the null note below shows.
    EXPECT_FALSE(j.contains("note"));
    EXPECT_FALSE(j["apps"][1].contains("mainProcess"));
    EXPECT_FALSE(j["apps"][1].contains("bundleID"));
    EXPECT_TRUE(j["apps"][0]["processes"][0].contains("startedAt"));
    const auto back = j.get<NetworkSnapshot>();
    EXPECT_EQ(back, s);
    // Equal snapshots must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<NetworkSnapshot>{}(back), std::hash<NetworkSnapshot>{}(s));

    auto withNull = j;
    withNull["note"] = nullptr;
    EXPECT_EQ(withNull.get<NetworkSnapshot>().note, std::nullopt);

    auto missing = j;
    missing.erase("perAppAvailable");
    EXPECT_THROW(missing.get<NetworkSnapshot>(), DecodingError);
    auto wrongType = j;
    // The wrong type sits deep inside the first app, yet it surfaces as the same DecodingError as
    // a missing key, so a caller has one type to catch.
    wrongType["apps"][0]["connectionCount"] = "many";
    EXPECT_THROW(wrongType.get<NetworkSnapshot>(), DecodingError);
}

TEST(NetworkThroughput, JsonDefaultsAndClamps)
{
    const auto measured =
        nlohmann::json::parse(R"({"downloadBytesPerSec": -1, "uploadBytesPerSec": 5})")
            .get<NetworkThroughput>();
    // A missing isMeasured reads as true, and so does null. downloadBytesPerSec has no such
    // default, as the throw below shows.
    EXPECT_EQ(measured, NetworkThroughput::make(0, 5, true));
    const auto nulled = nlohmann::json::parse(
                            R"({"downloadBytesPerSec": 1, "uploadBytesPerSec": 5,
                                "isMeasured": null})")
                            .get<NetworkThroughput>();
    EXPECT_TRUE(nulled.isMeasured);
    EXPECT_EQ(nlohmann::json(NetworkThroughput::unknown())["isMeasured"], false);
    EXPECT_THROW(nlohmann::json::parse(R"({"uploadBytesPerSec": 5})").get<NetworkThroughput>(),
                 DecodingError);
    // Other records keep what they read, without clamping.
    const auto totals = nlohmann::json::parse(R"({"interfaceName": "eth0", "downloadBytes": -4,
                                  "uploadBytes": 1})")
                            .get<NetworkInterfaceTotals>();
    EXPECT_EQ(totals.downloadBytes, -4);
}

} // namespace
} // namespace varnelle
