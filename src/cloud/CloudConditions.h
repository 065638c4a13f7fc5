#pragma once

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace varnelle {

enum class CloudPauseReason { offline, metered, thermal, lowBattery };
std::string_view rawValue(CloudPauseReason reason);
std::optional<CloudPauseReason> cloudPauseReasonFromRaw(std::string_view raw);

struct CloudNetworkState {
    bool isOnline = true;
    bool isMetered = false;
    bool operator==(const CloudNetworkState&) const = default;
};

// The machine's thermal level; the policy compares the numbers.
enum class CloudThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

struct CloudPowerState {
    std::optional<double> batteryFraction;
    bool isCharging = true; // also true without an internal battery
    bool lowPowerMode = false;
    bool operator==(const CloudPowerState&) const = default;
};

struct CloudPausePolicy {
    bool pauseOnMetered = true;
    int thermalPauseAtRawValue = int(CloudThermalState::serious);
    double lowBatteryFraction = 0.2;
    bool pauseInLowPowerMode = true;

    bool operator==(const CloudPausePolicy&) const = default;
    static CloudPausePolicy standard() { return {}; }

    std::optional<CloudPauseReason> pauseReason(const CloudNetworkState& network,
                                                CloudThermalState thermal,
                                                const CloudPowerState& power) const;
};

class CloudNetworkStatusProvider {
public:
    virtual ~CloudNetworkStatusProvider() = default;
    virtual CloudNetworkState state() = 0;
};

class CloudThermalStatusProvider {
public:
    virtual ~CloudThermalStatusProvider() = default;
    virtual CloudThermalState state() = 0;
};

class CloudPowerStatusProvider {
public:
    virtual ~CloudPowerStatusProvider() = default;
    virtual CloudPowerState state() = 0;
};

// NetworkManager's connectivity and metered flags over the given system bus.
class SystemNetworkStatusProvider : public CloudNetworkStatusProvider {
public:
    explicit SystemNetworkStatusProvider(QDBusConnection systemBus);
    CloudNetworkState state() override;

private:
    QDBusConnection m_bus;
};

// UPower's display device for the battery and power-profiles-daemon's "power-saver" profile
// for low-power mode.
class SystemPowerStatusProvider : public CloudPowerStatusProvider {
public:
    explicit SystemPowerStatusProvider(QDBusConnection systemBus);
    CloudPowerState state() override;

private:
    QDBusConnection m_bus;
};

// The thermal level as the vitals sampler reads it; the assembler passes that reading in, so
// the connector and the sampler never disagree. Without a reading the level is nominal.
class SystemThermalStatusProvider : public CloudThermalStatusProvider {
public:
    explicit SystemThermalStatusProvider(std::function<CloudThermalState()> reading = {});
    CloudThermalState state() override;

private:
    std::function<CloudThermalState()> m_reading;
};

struct CloudConditionMonitor {
    std::shared_ptr<CloudNetworkStatusProvider> network;
    std::shared_ptr<CloudThermalStatusProvider> thermal;
    std::shared_ptr<CloudPowerStatusProvider> power;
    CloudPausePolicy policy;

    static CloudConditionMonitor system(CloudPausePolicy policy, QDBusConnection systemBus,
                                        std::function<CloudThermalState()> thermalReading = {});

    // Reads network, thermal and power, always all three and in this order.
    std::optional<CloudPauseReason> pauseReason() const;
};

} // namespace varnelle
