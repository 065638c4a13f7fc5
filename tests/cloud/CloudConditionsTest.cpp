/*
 * Tests when cloud work pauses, first as a pure rule and then with readings taken over D-Bus. The
 * policy turns network, thermal and power states into at most one reason. The system providers
 * fill those states from fake NetworkManager, UPower and power profile services on a private bus,
 * and the monitor joins providers and policy.
 */
#include "CloudTestSupport.h"
#include "FakePropertyService.h"
#include "common/PrivateSessionBus.h"

#include "cloud/CloudConditions.h"

#include <gtest/gtest.h>

namespace varnelle::test {
namespace {

using R = CloudPauseReason;
using T = CloudThermalState;

TEST(CloudPausePolicyTest, FirstRuleThatAppliesDecides)
{
    const auto standard = CloudPausePolicy::standard();
    // Each variant turns off one switch, so a changed result can be put down to that switch.
    auto lenient = standard;
    lenient.pauseOnMetered = false;
    auto noLowPower = standard;
    noLowPower.pauseInLowPowerMode = false;
    struct Case {
        CloudPausePolicy policy;
        CloudNetworkState network;
        T thermal;
        CloudPowerState power;
        std::optional<R> reason;
    };
    // The first case is offline, metered and too hot at once, and offline wins. A charge of 0.2 is
    // still enough while 0.19 is low, so the limit itself does not pause. On external power even
    // 0.05 is accepted, but low power mode pauses there too unless the policy ignores it. Heat
    // counts from serious upwards.
    const std::vector<Case> cases{
        {standard, {false, true}, T::critical, {}, R::offline},
        {standard, {true, true}, T::nominal, {}, R::metered},
        {lenient, {true, true}, T::nominal, {0.1, false, false}, R::lowBattery},
        {standard, {true, false}, T::nominal, {0.2, false, false}, std::nullopt},
        {standard, {true, false}, T::nominal, {0.19, false, false}, R::lowBattery},
        {standard, {true, false}, T::nominal, {0.05, true, false}, std::nullopt},
        {standard, {true, false}, T::nominal, {std::nullopt, true, true}, R::lowBattery},
        {noLowPower, {true, false}, T::nominal, {std::nullopt, true, true}, std::nullopt},
        {standard, {true, false}, T::fair, {}, std::nullopt},
        {standard, {true, false}, T::serious, {}, R::thermal},
        {standard, {true, false}, T::critical, {}, R::thermal},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.policy.pauseReason(c.network, c.thermal, c.power), c.reason) << "case " << i;
    }
    // The stored names are matched with their exact case; anything else gives no reason.
    EXPECT_EQ(cloudPauseReasonFromRaw("lowBattery"), R::lowBattery);
    EXPECT_EQ(cloudPauseReasonFromRaw("LowBattery"), std::nullopt);
}

// Every test gets its own bus, so the fakes of one are not there for the next.
class SystemConditionsTest : public ::testing::Test {
protected:
    PrivateSessionBus bus;
};

TEST_F(SystemConditionsTest, ReadsNetworkManagerUPowerAndThePowerProfile)
{
    ASSERT_TRUE(bus.started());
    const QString nm = "org.freedesktop.NetworkManager";
    FakePropertyService networkManager(bus.connect(), nm, "/org/freedesktop/NetworkManager");
    networkManager.set(nm, "Connectivity", 4u);
    networkManager.set(nm, "Metered", 3u); // guessed yes
    const QString upower = "org.freedesktop.UPower";
    FakePropertyService display(bus.connect(), upower,
                                "/org/freedesktop/UPower/devices/DisplayDevice");
    display.set(upower + ".Device", "Type", 2u);
    display.set(upower + ".Device", "IsPresent", true);
    display.set(upower + ".Device", "Percentage", 15.0);
    // OnBattery belongs to the UPower object itself and not to the display device, so the fake has
    // to answer on a second path.
    display.serve("/org/freedesktop/UPower");
    display.set(upower, "OnBattery", true);
    auto clientBus = bus.connect();

    SystemNetworkStatusProvider network(clientBus);
    EXPECT_EQ(network.state(), (CloudNetworkState{true, true}));
    // Changed after the provider was built: state() has to give the new values without a new
    // provider.
    networkManager.set(nm, "Connectivity", 3u); // limited: no way to the internet
    networkManager.set(nm, "Metered", 2u);
    EXPECT_EQ(network.state(), (CloudNetworkState{false, false}));

    SystemPowerStatusProvider power(clientBus);
    // 15 percent becomes 0.15, and OnBattery turns into false for external power.
    EXPECT_EQ(power.state(), (CloudPowerState{0.15, false, false}));

    // This service appears only now, and the existing provider must still notice it.
    FakePropertyService profiles(bus.connect(), "net.hadess.PowerProfiles",
                                 "/net/hadess/PowerProfiles");
    profiles.set("net.hadess.PowerProfiles", "ActiveProfile", QString("power-saver"));
    EXPECT_TRUE(power.state().lowPowerMode);

    // The thermal state is fixed so that the temperature of the test machine plays no part.
    // Battery and power profile would both give a reason here, but the network is still offline
    // and comes first.
    auto monitor = CloudConditionMonitor::system(CloudPausePolicy::standard(), clientBus,
                                                 [] { return CloudThermalState::nominal; });
    EXPECT_EQ(monitor.pauseReason(), R::offline);
}

TEST_F(SystemConditionsTest, AbsentServicesGiveNoReason)
{
    ASSERT_TRUE(bus.started());
    auto clientBus = bus.connect();
    // What cannot be read counts as harmless: online, unmetered, on external power and with an
    // unknown charge.
    EXPECT_EQ(SystemNetworkStatusProvider(clientBus).state(), (CloudNetworkState{true, false}));
    EXPECT_EQ(SystemPowerStatusProvider(clientBus).state(),
              (CloudPowerState{std::nullopt, true, false}));
    EXPECT_EQ(SystemThermalStatusProvider().state(), CloudThermalState::nominal);
    EXPECT_EQ(CloudConditionMonitor::system(CloudPausePolicy::standard(), clientBus).pauseReason(),
              std::nullopt);
}

} // namespace
} // namespace varnelle::test
