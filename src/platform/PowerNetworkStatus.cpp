/*
 * Asks NetworkManager, UPower and the power profiles daemon over the system bus for a few
 * properties. Each query goes through property(), which blocks for the answer and turns a failure
 * into an empty optional. The two readers begin with the defaults of their structs, so a service
 * that does not answer leaves its fields at them.
 */
#include "platform/PowerNetworkStatus.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <cmath>

namespace varnelle::platform {

namespace {

// The limit holds for one call. readPower makes up to six in a row, so slow services can hold its
// caller for several seconds.
constexpr int kTimeoutMs = 1000;

std::optional<QVariant> property(const QDBusConnection& bus, const QString& service,
                                 const QString& path, const QString& interface, const QString& name)
{
    if (!bus.isConnected())
        return std::nullopt;
    auto call =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    call << interface << name;
    const auto reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    auto value = reply.arguments().first();
    // Get answers with the value wrapped in a D-Bus variant; left wrapped, it would not convert in
    // the callers' toUInt() or toString().
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// NetworkManager's NMConnectivityState and NMMetered values.
constexpr uint kConnectivityNone = 1;
constexpr uint kConnectivityPortal = 2;
constexpr uint kConnectivityLimited = 3;
constexpr uint kMeteredYes = 1;
constexpr uint kMeteredGuessYes = 3;

// UPower's device type of a battery.
constexpr uint kDeviceTypeBattery = 2;

} // namespace

NetworkManagerReading readNetworkManager(const QDBusConnection& systemBus)
{
    NetworkManagerReading reading;
    const QString service = "org.freedesktop.NetworkManager";
    const QString path = "/org/freedesktop/NetworkManager";
    if (const auto connectivity = property(systemBus, service, path, service, "Connectivity")) {
        // A value that does not convert gives 0, which is none of the three states below and so
        // counts as online.
        const auto value = connectivity->toUInt();
        // Behind a captive portal or without a route to the internet nothing can be listed;
        // "unknown" (checking switched off) counts as online.
        reading.online = value != kConnectivityNone && value != kConnectivityPortal &&
                         value != kConnectivityLimited;
    }
    if (const auto metered = property(systemBus, service, path, service, "Metered")) {
        const auto value = metered->toUInt();
        // NetworkManager's guess that the connection is metered counts like a plain yes.
        reading.metered = value == kMeteredYes || value == kMeteredGuessYes;
    }
    return reading;
}

PowerReading readPower(const QDBusConnection& systemBus)
{
    PowerReading reading;
    const QString upower = "org.freedesktop.UPower";
    const QString device = "/org/freedesktop/UPower/devices/DisplayDevice";
    const QString deviceInterface = "org.freedesktop.UPower.Device";
    const auto type = property(systemBus, upower, device, deviceInterface, "Type");
    const auto present = property(systemBus, upower, device, deviceInterface, "IsPresent");
    const auto percentage = property(systemBus, upower, device, deviceInterface, "Percentage");
    // One missing answer among the three is enough to leave the battery absent and external power
    // true.
    if (type && type->toUInt() == kDeviceTypeBattery && present && present->toBool() &&
        percentage) {
        const double value = percentage->toDouble();
        // std::clamp would pass a NaN through, so it is refused first.
        if (std::isfinite(value)) {
            // UPower gives 0 to 100: 57 becomes 0.57, and 104 is held at 1.0.
            reading.batteryFraction = std::clamp(value / 100.0, 0.0, 1.0);
            const auto onBattery =
                property(systemBus, upower, "/org/freedesktop/UPower", upower, "OnBattery");
            reading.onExternalPower = !(onBattery && onBattery->toBool());
        }
    }
    // power-profiles-daemon answers under its old name and, from 0.20, under UPower's.
    auto profile = property(systemBus, "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                            "net.hadess.PowerProfiles", "ActiveProfile");
    if (!profile)
        profile = property(systemBus, "org.freedesktop.UPower.PowerProfiles",
                           "/org/freedesktop/UPower/PowerProfiles",
                           "org.freedesktop.UPower.PowerProfiles", "ActiveProfile");
    reading.powerSaver = profile && profile->toString() == "power-saver";
    return reading;
}

} // namespace varnelle::platform
