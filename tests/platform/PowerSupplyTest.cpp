/*
 * Checks hasBattery against fixture folders laid out with one subfolder per supply, its type and
 * scope in small text files. Each case fills a tree of its own, asks once and compares the answer.
 */
#include "platform/PowerSupply.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace varnelle {
namespace {

using test::FixtureTree;

TEST(PowerSupply, OnlyTheMachinesOwnBatteryCounts)
{
    struct Case {
        const char* what;
        std::function<void(const FixtureTree&)> make;
        bool battery;
    };
    const std::vector<Case> cases{
        {"a laptop's mains and battery",
         [](const FixtureTree& t) {
             // The mains entry must not hide the battery beside it, and the scope System leaves
             // that battery counted.
             t.write("AC/type", "Mains\n");
             t.write("BAT0/type", "Battery\n");
             t.write("BAT0/scope", "System\n");
         },
         true},
        {"a battery without a scope", [](const FixtureTree& t) { t.write("BAT1/type", "Battery"); },
         true},
        {"a desktop with mains only", [](const FixtureTree& t) { t.write("ACAD/type", "Mains\n"); },
         false},
        {"a wireless mouse's battery",
         [](const FixtureTree& t) {
             // The type is the same as the laptop battery's; only the scope Device rules this one
             // out.
             t.write("hidpp_battery_0/type", "Battery\n");
             t.write("hidpp_battery_0/scope", "Device\n");
         },
         false},
        {"a supply without a type", [](const FixtureTree& t) { t.mkdir("odd"); }, false},
        {"no supplies at all", [](const FixtureTree&) {}, false},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so no supply carries over into the next.
        FixtureTree supplies;
        c.make(supplies);
        EXPECT_EQ(hasBattery(supplies.root()), c.battery) << c.what;
    }
    FixtureTree empty;
    EXPECT_FALSE(hasBattery(empty.root() / "missing")) << "an unreadable folder";
}

} // namespace
} // namespace varnelle
