/*
 * Decides whether cloud work should pause, and for what reason. CloudConditionMonitor asks its
 * three providers for the network, heat and power state and hands the readings to
 * CloudPausePolicy, which depends on nothing but those readings and its own settings. Network and
 * power are read over the system bus, heat through a function the caller supplies.
 */
#include "cloud/CloudConditions.h"

#include "platform/PowerNetworkStatus.h"

namespace varnelle {

std::string_view rawValue(CloudPauseReason reason)
{
    switch (reason) {
    case CloudPauseReason::offline:
        return "offline";
    case CloudPauseReason::metered:
        return "metered";
    case CloudPauseReason::thermal:
        return "thermal";
    case CloudPauseReason::lowBattery:
        return "lowBattery";
    }
    return "";
}

// Inverts rawValue by trying each listed reason, so a new reason has to be added to this list as
// well as to the switch. The match is exact: "lowbattery" finds nothing.
std::optional<CloudPauseReason> cloudPauseReasonFromRaw(std::string_view raw)
{
    for (const auto reason : {CloudPauseReason::offline, CloudPauseReason::metered,
                              CloudPauseReason::thermal, CloudPauseReason::lowBattery})
        if (rawValue(reason) == raw)
            return reason;
    return std::nullopt;
}

// The first match wins, so being offline hides a metered link, and either hides heat or a low
// battery.
std::optional<CloudPauseReason> CloudPausePolicy::pauseReason(const CloudNetworkState& network,
                                                              CloudThermalState thermal,
                                                              const CloudPowerState& power) const
{
    if (!network.isOnline)
        return CloudPauseReason::offline;
    if (network.isMetered && pauseOnMetered)
        return CloudPauseReason::metered;
    if (int(thermal) >= thermalPauseAtRawValue)
        return CloudPauseReason::thermal;
    // Stands before the charger check, so power saver pauses even while charging, which a low
    // charge does not. An unknown charge gives no pause, and the comparison below is strict: with
    // a limit of 0.2, a charge of exactly 0.2 carries on.
    if (pauseInLowPowerMode && power.lowPowerMode)
        return CloudPauseReason::lowBattery;
    if (!power.batteryFraction || power.isCharging)
        return std::nullopt;
    if (*power.batteryFraction < lowBatteryFraction)
        return CloudPauseReason::lowBattery;
    return std::nullopt;
}

SystemNetworkStatusProvider::SystemNetworkStatusProvider(QDBusConnection systemBus)
    : m_bus(std::move(systemBus))
{
}

CloudNetworkState SystemNetworkStatusProvider::state()
{
    const auto reading = platform::readNetworkManager(m_bus);
    return {reading.online, reading.metered};
}

SystemPowerStatusProvider::SystemPowerStatusProvider(QDBusConnection systemBus)
    : m_bus(std::move(systemBus))
{
}

CloudPowerState SystemPowerStatusProvider::state()
{
    const auto reading = platform::readPower(m_bus);
    return {reading.batteryFraction, reading.onExternalPower, reading.powerSaver};
}

SystemThermalStatusProvider::SystemThermalStatusProvider(std::function<CloudThermalState()> reading)
    : m_reading(std::move(reading))
{
}

CloudThermalState SystemThermalStatusProvider::state()
{
    // Calling an empty function would throw, so without a reading heat counts as nominal.
    return m_reading ? m_reading() : CloudThermalState::nominal;
}

CloudConditionMonitor CloudConditionMonitor::system(CloudPausePolicy policy,
                                                    QDBusConnection systemBus,
                                                    std::function<CloudThermalState()> thermal)
{
    return {std::make_shared<SystemNetworkStatusProvider>(systemBus),
            std::make_shared<SystemThermalStatusProvider>(std::move(thermal)),
            std::make_shared<SystemPowerStatusProvider>(systemBus), policy};
}

std::optional<CloudPauseReason> CloudConditionMonitor::pauseReason() const
{
    // All three states are read before the policy decides, so the thermal function runs even when
    // the network alone settles the answer.
    const auto n = network->state();
    const auto t = thermal->state();
    const auto p = power->state();
    return policy.pauseReason(n, t, p);
}

} // namespace varnelle
