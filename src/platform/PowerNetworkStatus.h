#pragma once

#include <QDBusConnection>

#include <optional>

namespace varnelle::platform {

// What NetworkManager says about the connection. A bus without NetworkManager reads as
// online and not metered: missing information never holds work back.
struct NetworkManagerReading {
    bool online = true;
    bool metered = false;
};
NetworkManagerReading readNetworkManager(const QDBusConnection& systemBus);

// UPower's display device and the power profile. Without UPower (or without a battery)
// `batteryFraction` is absent and `onExternalPower` true; without a profiles daemon
// `powerSaver` is false.
struct PowerReading {
    std::optional<double> batteryFraction;
    bool onExternalPower = true;
    bool powerSaver = false;
};
PowerReading readPower(const QDBusConnection& systemBus);

} // namespace varnelle::platform
